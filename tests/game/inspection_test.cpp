#include "game/commands.h"
#include "game/inspection.h"
#include "support/game_fakes.h"
#include "support/hand_set_arena.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>

namespace ternox::game {
namespace {

using tests::MakeMachine;
using tests::PlaceMachine;
using tests::Put;
using State = TMachineWatch::TState;

TEST(InstructionText, writesTheSlotAsTheListingDoes)
{
    struct TCase {
        const char* line;
        const char* text;
    };
    const TCase cases[] = {
        { "mov", "mov" }, { "kll 5", "kll" }, // operands an operation does not read are not shown
        { "trn 1", "trn 1" }, { "jmp -1", "jmp 255 (-1)" }, { "crt -4,2", "crt 252 (-4), 2" },
        { "set #1,255", "set #1, 255 (-1)" }, { "add #3,#4", "add #3, #4" },
        { "xyz 3,4", "xyz 3, 4" }, // not an operation: everything parsed
        { "MOV",
            "MOV 0, 0" }, // upper case is no operation either { "", "" }, // an empty slot is empty
    };
    for (const auto& [line, text] : cases)
        EXPECT_EQ(InstructionText(engine::ParseInstructionLine(line)), text) << line;
}

TEST(DirectionText, namesEachWayAndAnUnknownOneByItsValue)
{
    EXPECT_EQ(DirectionText(1), "влево");
    EXPECT_EQ(DirectionText(2), "вверх");
    EXPECT_EQ(DirectionText(3), "вправо");
    EXPECT_EQ(DirectionText(4), "вниз");
    EXPECT_EQ(DirectionText(0), "нет (0)");
}

// A battle set up by hand, run cycle by cycle with a watch on one cell.
class WatchTest : public ::testing::Test {
protected:
    void Cycle()
    {
        Watch.BeforeCycle(Battle);
        RunCycle(Battle);
        Watch.AfterCycle(Battle);
    }
    std::pair<int, int> At() const { return { Watch.X(), Watch.Y() }; }

    std::unique_ptr<TBattle> Owned = std::make_unique<TBattle>();
    TBattle& Battle = *Owned;
    TMachineWatch Watch;
};

TEST_F(WatchTest, followsAMachineThatMovesByItsOwnMovAndStaysWithItWhileItStands)
{
    PlaceMachine(Battle, 5, 5, engine::Right, 1, { "mov", "trn 1", "jmp -2" });
    PlaceMachine(Battle, 15, 15, engine::Up, 2, { "jmp 0" });
    Watch.Watch(Battle, 5, 5);
    // mov, trn 1, jmp -2, mov, trn 1
    const std::pair<int, int> path[] = { { 6, 5 }, { 6, 5 }, { 6, 5 }, { 6, 6 }, { 6, 6 } };
    for (const auto& where : path) {
        Cycle();
        ASSERT_EQ(Watch.State(), State::Machine);
        EXPECT_EQ(At(), where) << "cycle " << Battle.Cycles;
    }
    EXPECT_EQ(Watch.Last().Dir, engine::Left); // the second trn 1
}

TEST_F(WatchTest, tellsTwinsApartWhenOneMovesIntoTheCellTheOtherLeft)
{
    // Two machines of one record, both facing left at a mov: the left one moves first (scan
    // order), then the right one moves into the cell it left.
    PlaceMachine(Battle, 5, 5, engine::Left, 1, { "mov", "jmp 0" });
    PlaceMachine(Battle, 6, 5, engine::Left, 1, { "mov", "jmp 0" });
    PlaceMachine(Battle, 15, 15, engine::Up, 2, { "jmp 0" });
    TMachineWatch right;
    Watch.Watch(Battle, 5, 5);
    right.Watch(Battle, 6, 5);
    right.BeforeCycle(Battle);
    Cycle();
    right.AfterCycle(Battle);
    EXPECT_EQ(At(), std::make_pair(4, 5));
    EXPECT_EQ(std::make_pair(right.X(), right.Y()), std::make_pair(5, 5));
}

TEST_F(WatchTest, aMovBlockedByATwinLeavesTheWatchInPlace)
{
    // Facing right the left twin's mov finds its neighbour still there; the neighbour moves.
    PlaceMachine(Battle, 5, 5, engine::Right, 1, { "mov", "jmp 0" });
    PlaceMachine(Battle, 6, 5, engine::Right, 1, { "mov", "jmp 0" });
    PlaceMachine(Battle, 15, 15, engine::Up, 2, { "jmp 0" });
    Watch.Watch(Battle, 5, 5);
    Cycle();
    EXPECT_EQ(Watch.State(), State::Machine);
    EXPECT_EQ(At(), std::make_pair(5, 5));
    EXPECT_EQ(Watch.Last().IP, 2);
}

TEST_F(WatchTest, aMachineMadeByACrtIsNotTheWatchedOne)
{
    PlaceMachine(Battle, 5, 5, engine::Right, 1, { "crt 0,1", "jmp -1" });
    PlaceMachine(Battle, 15, 15, engine::Up, 2, { "jmp 0" });
    Watch.Watch(Battle, 5, 5);
    Cycle();
    ASSERT_FALSE(Battle.Arena.Empty(6, 5)); // the new machine
    EXPECT_EQ(At(), std::make_pair(5, 5));
    EXPECT_EQ(Watch.Last().Generation, 1);
}

TEST_F(WatchTest, aKilledMachineIsReportedWithItsCycleAndItsLastRecordKept)
{
    PlaceMachine(Battle, 5, 5, engine::Right, 1, { "trn 2", "kll" });
    engine::TCell victim = MakeMachine(Battle, engine::Up, 2, { "add 3,1", "jmp -1" });
    victim.Prog.Regs[2] = 40;
    Put(Battle, 6, 5, victim);
    PlaceMachine(Battle, 15, 15, engine::Up, 3, { "jmp 0" });
    Watch.Watch(Battle, 6, 5);
    Cycle(); // the killer only advances, the victim adds
    ASSERT_EQ(Watch.State(), State::Machine);
    Cycle(); // the kll, before the victim's turn
    EXPECT_EQ(Watch.State(), State::Killed);
    EXPECT_EQ(Watch.KilledIn(), 2);
    EXPECT_EQ(Watch.Last().Prog.Regs[2], 41); // as it stood before its last cycle
    const TInspection view = Inspect(Battle, Watch);
    EXPECT_EQ(view.Status, "Машина уничтожена в цикле 2");
    EXPECT_EQ(view.Registers[2], "41");
    Cycle(); // the watch stays on the dead machine
    EXPECT_EQ(Watch.State(), State::Killed);
    EXPECT_EQ(Watch.KilledIn(), 2);
}

TEST_F(WatchTest, anEmptyCellShowsTheRecordACrtIntoItWouldInherit)
{
    engine::TCell stale = MakeMachine(Battle, engine::Down, 2, { "mov", "set 2,9", "jmp -2" });
    stale.Empty = 1;
    stale.IP = 3;
    stale.Prog.Regs = { 1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200 };
    Battle.Arena.Set(8, 3, stale);
    Battle.ProgramCount = 2;
    engine::TMemorySource file("Walker\n");
    Battle.Programs[2].Name = engine::ReadProgram(file).Name;
    Watch.Watch(Battle, 8, 3);
    const TInspection view = Inspect(Battle, Watch);
    EXPECT_EQ(view.State, State::EmptyCell);
    EXPECT_EQ(view.Status, "Пустая клетка: след последней машины");
    EXPECT_EQ(view.Program, "2: Walker");
    EXPECT_EQ(view.Cell, "(8, 3)");
    EXPECT_EQ(view.Registers[1], "9");
    EXPECT_EQ(view.Registers[11], "200 (-56)");
    EXPECT_EQ(view.Code[1].Text, "set 2, 9");
    EXPECT_TRUE(view.Code[2].AtIP);
    EXPECT_EQ(view.Code[3].Text, "");

    // A never-used cell holds nothing at all.
    Watch.Watch(Battle, 1, 1);
    const TInspection fresh = Inspect(Battle, Watch);
    EXPECT_EQ(fresh.State, State::EmptyCell);
    EXPECT_EQ(fresh.Owner, 0);
    EXPECT_EQ(fresh.Program, "");
    for (const auto& slot : fresh.Code) {
        EXPECT_EQ(slot.Text, "");
        EXPECT_FALSE(slot.Rewritten);
    }
}

TEST_F(WatchTest, aWatchedEmptyCellWatchesTheMachineThatComesIntoIt)
{
    PlaceMachine(Battle, 5, 5, engine::Right, 1, { "mov", "jmp 0" });
    PlaceMachine(Battle, 15, 15, engine::Up, 2, { "jmp 0" });
    Watch.Watch(Battle, 6, 5);
    ASSERT_EQ(Watch.State(), State::EmptyCell);
    Cycle();
    EXPECT_EQ(Watch.State(), State::Machine);
    Cycle(); // and then follows it
    EXPECT_EQ(At(), std::make_pair(6, 5));
}

TEST_F(WatchTest, slotsACrtWroteAreMarkedAgainstTheProgramFile)
{
    // The new machine gets the creator's slots 2 and 3 as its 1 and 2; its slot 3 is what
    // the cell held, here nothing, while the file has "trn 1" there.
    const std::initializer_list<std::string_view> code = { "crt 1,2", "mov", "trn 1" };
    PlaceMachine(Battle, 5, 5, engine::Right, 1, code);
    PlaceMachine(Battle, 15, 15, engine::Up, 2, { "jmp 0" });
    Battle.Programs[1].Code = MakeMachine(Battle, engine::Right, 1, code).Prog.Code;
    RunCycle(Battle);
    Watch.Watch(Battle, 6, 5);
    const TInspection made = Inspect(Battle, Watch);
    ASSERT_EQ(made.State, State::Machine);
    EXPECT_EQ(made.Generation, "2");
    const bool rewritten[] = { true, true, true, false };
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(made.Code[size_t(slot - 1)].Rewritten, rewritten[slot - 1]) << "slot " << slot;
    EXPECT_EQ(made.Code[0].Text, "mov");
    EXPECT_TRUE(made.Code[0].AtIP);

    Watch.Watch(Battle, 5, 5); // the creator still carries the file's code
    for (const auto& slot : Inspect(Battle, Watch).Code)
        EXPECT_FALSE(slot.Rewritten);
}

TEST_F(WatchTest, registersShowTheirSignedValueWhereItDiffers)
{
    engine::TCell cell = MakeMachine(Battle, engine::Left, 1, { "mov" });
    cell.Prog.Regs = { 0, 255, 127, 128, 1, 0, 0, 0, 0, 0, 0, 0 };
    cell.IP = 101; // past the last slot: no row is marked
    Put(Battle, 3, 4, cell);
    Watch.Watch(Battle, 3, 4);
    const TInspection view = Inspect(Battle, Watch);
    const char* expected[] = { "0", "255 (-1)", "127", "128 (-128)", "1" };
    for (size_t r = 0; r < 5; ++r)
        EXPECT_EQ(view.Registers[r], expected[r]) << "register " << r + 1;
    EXPECT_EQ(view.IP, 101);
    for (const auto& slot : view.Code)
        EXPECT_FALSE(slot.AtIP);
    EXPECT_EQ(view.Direction, "влево");
    EXPECT_EQ(view.Color, Battle.Palette[1]);
}

// A program loaded from a source shows each slot's source line, its label and comment
// included, and the labels its jmp and crt name; a machine made by a crt shows the lines of
// the slots it runs copies of.
TEST(SourceInInspection, showsEachSlotsLineAndTheLabelsOfJumpTargets)
{
    tests::TFakeTimer tmrMain;
    tests::TFakeTimer tmrTime;
    tests::TFakeDialog dialog;
    tests::TFakeScreen screen;
    TGame game { tmrMain, tmrTime, dialog, screen, "/opt/ternox/bin/ternox" };
    tests::TTempDir dir;
    const std::string layer = dir.Write("layer.tsm",
        ".name Layer\n"
        "start:  crt 3, 4    ; the mine\n"
        "        trn 1\n"
        "stand:  jmp 0\n"
        "mine:   scn         ; look\n"
        "        jmp -1\n");
    game.LoadProgram(layer);
    game.LoadProgram(dir.Write("plain.prg", "Plain\njmp 0\n"));
    ASSERT_NE(game.Source(1), nullptr);
    EXPECT_EQ(game.Source(2), nullptr);
    TBattle& battle = game.Battle();
    game.StartEmulation();
    game.TogglePause();
    battle.Arena.Reset();
    battle.Processes = {};
    const engine::TCell start = tests::MakeMachine(
        battle, engine::Right, 1, { "crt 3,4", "trn 1", "jmp 0", "scn", "jmp -1" });
    tests::Put(battle, 4, 4, start);
    game.Debugger().Started(battle);
    TMachineWatch watch;
    watch.Watch(battle, 4, 4);
    const auto view = [&] {
        return Inspect(battle, watch, game.Source(1), &game.Debugger().Counter().Origins());
    };
    const TInspection before = view();
    EXPECT_EQ(before.Code[0].Source, "строка 2: start:  crt 3, 4    ; the mine");
    EXPECT_EQ(before.Code[0].Target, "mine"); // crt 3, 4 copies from slot 4 on
    EXPECT_EQ(before.Code[2].Target, "stand");
    EXPECT_EQ(before.Code[3].Source, "строка 5: mine:   scn         ; look");
    EXPECT_EQ(before.Code[4].Target, "mine");
    EXPECT_EQ(before.Code[5].Source, "");

    // The mine, made in front, runs copies of slots 4 and 5 at its own 1 and 2.
    game.StepCycles(1);
    ASSERT_FALSE(battle.Arena.Empty(5, 4));
    watch.Watch(battle, 5, 4);
    const TInspection mine = view();
    EXPECT_EQ(mine.Code[0].Source, "строка 5: mine:   scn         ; look");
    EXPECT_EQ(mine.Code[1].Source, "строка 6:         jmp -1");
    EXPECT_EQ(mine.Code[1].Target, "mine");
    // Without a source, nothing of the kind.
    const TInspection plain = Inspect(battle, watch);
    EXPECT_EQ(plain.Code[0].Source, "");
}

} // namespace
} // namespace ternox::game
