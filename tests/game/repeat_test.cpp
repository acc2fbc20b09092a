#include "engine/repeat.h"
#include "game/battle.h"
#include "support/cell_grid.h"
#include "support/hand_set_arena.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ternox::engine {
namespace {

using tests::MakeMachine;
using tests::PlaceMachine;

// Two machines standing and a stale record in an empty cell, which a crt there would
// inherit from.
std::unique_ptr<TState> Arranged()
{
    auto state = std::make_unique<TState>();
    PlaceMachine(*state, 3, 4, Right, 1, { "add 2,1", "jmp -1" });
    PlaceMachine(*state, 10, 12, Up, 2, { "scn", "jmp -1" });
    TCell stale = MakeMachine(*state, Left, 1, { "mov", "trn 1" });
    stale.Empty = 1;
    stale.Prog.Regs[0] = 7;
    state->Arena.Set(7, 7, stale);
    return state;
}

// Rewrites the record of cell (x, y) through `change`.
void Change(TState& state, int x, int y, const std::function<void(TCell&)>& change)
{
    TCell cell = state.Arena(x, y);
    change(cell);
    state.Arena.Set(x, y, cell);
}

struct TAlike {
    std::string What;
    std::function<void(TState&)> Alter;
    bool Repeats; // the altered state is still the one taken
};

// States that agree with the one taken in what the cheap tests look at first (the counts,
// which cells hold machines) but not in a whole record, are not taken for a repeat; marks
// that every cycle clears are no part of the state.
TEST(StateSnapshotTest, takesOnlyTheSameWholeRecordsForARepeat)
{
    const std::vector<TAlike> cases {
        { "nothing changed", [](TState&) {}, true },
        { "the Acted marks",
            [](TState& s) {
                Change(s, 3, 4, [](TCell& c) { c.Acted = 1; });
                Change(s, 7, 7, [](TCell& c) { c.Acted = 1; });
            },
            true },
        { "a standing machine's register",
            [](TState& s) { Change(s, 3, 4, [](TCell& c) { c.Prog.Regs[1] = 1; }); }, false },
        { "a standing machine's IP", [](TState& s) { Change(s, 3, 4, [](TCell& c) { c.IP = 2; }); },
            false },
        { "a standing machine's direction",
            [](TState& s) { Change(s, 10, 12, [](TCell& c) { c.Dir = Down; }); }, false },
        { "a standing machine's generation",
            [](TState& s) { Change(s, 10, 12, [](TCell& c) { c.Generation = 2; }); }, false },
        { "a standing machine's colour",
            [](TState& s) { Change(s, 10, 12, [](TCell& c) { c.Prog.Color = 1; }); }, false },
        { "a slot of a standing machine's code past its program",
            [](TState& s) {
                Change(s, 3, 4, [](TCell& c) { c.Prog.Code[60] = ParseInstructionLine("mov"); });
            },
            false },
        { "a slot past its program written and emptied again",
            [](TState& s) {
                Change(s, 3, 4, [](TCell& c) { c.Prog.Code[60] = ParseInstructionLine("mov"); });
                Change(s, 3, 4, [](TCell& c) { c.Prog.Code[60] = TInstruction {}; });
            },
            true },
        { "the name a standing machine carries",
            [](TState& s) { Change(s, 3, 4, [](TCell& c) { c.Prog.Name.Length = 1; }); }, false },
        { "a stale register in an empty cell",
            [](TState& s) { Change(s, 7, 7, [](TCell& c) { c.Prog.Regs[0] = 8; }); }, false },
        { "a stale code slot in an empty cell",
            [](TState& s) {
                Change(s, 7, 7, [](TCell& c) { c.Prog.Code[1] = ParseInstructionLine("trn 0"); });
            },
            false },
        { "a stale IP in an empty cell",
            [](TState& s) { Change(s, 7, 7, [](TCell& c) { c.IP = 9; }); }, false },
        { "the deepest generation a stale record carries",
            [](TState& s) { Change(s, 7, 7, [](TCell& c) { c.Prog.MaxGeneration = 4; }); }, false },
        { "a record in a cell never used",
            [](TState& s) { Change(s, 20, 20, [](TCell& c) { c.Generation = 3; }); }, false },
        { "a program's deepest generation", [](TState& s) { s.Programs[1].MaxGeneration = 2; },
            false },
        { "a machine standing in another cell, the counts alike",
            [](TState& s) {
                TCell moved = s.Arena(3, 4);
                s.Arena.Set(4, 4, moved);
                moved.Empty = 1;
                s.Arena.Set(3, 4, moved);
            },
            false },
        { "a program's count", [](TState& s) { ++s.Processes[2]; }, false },
    };
    const auto taken = Arranged();
    TStateSnapshot snapshot;
    snapshot.Take(*taken);
    for (const TAlike& alike : cases) {
        SCOPED_TRACE(alike.What);
        auto state = Arranged();
        alike.Alter(*state);
        EXPECT_EQ(snapshot.Matches(*state), alike.Repeats);
    }
}

// Cells that share one code block, and groups of machines, are the arena's own storage: the
// same records stored cell by cell are the same state, both ways round.
TEST(StateSnapshotTest, seesTheRecordsNotHowTheArenaStoresThem)
{
    auto fought = std::make_unique<game::TBattle>();
    for (const char* text : { "Breeder\ncrt 0,3\nmov\ntrn 1\njmp -3\n", "Sitter\njmp 0\n" }) {
        TMemorySource source(text);
        LoadProgram(*fought, source);
    }
    game::StartGame(*fought, 4);
    fought->ResultAcknowledged = true;
    for (int cycle = 0; cycle < 60; ++cycle)
        game::RunCycle(*fought);
    ASSERT_GT(tests::MachinesOnArena(*fought), 16) << "too few machines to stand in groups";

    auto stored = std::make_unique<TState>();
    stored->Programs = fought->Programs;
    stored->ProgramCount = fought->ProgramCount;
    stored->Processes = fought->Processes;
    tests::Store(stored->Arena, tests::Grid(fought->Arena));

    TStateSnapshot snapshot;
    snapshot.Take(*fought);
    EXPECT_TRUE(snapshot.Matches(*stored));
    snapshot.Take(*stored);
    EXPECT_TRUE(snapshot.Matches(*fought));
    game::RunCycle(*fought);
    EXPECT_FALSE(snapshot.Matches(*fought)) << "a breeding battle went back in one cycle";
}

// A machine that turns and counts in register 2 comes back to its record every 12 cycles:
// three slots a round, four turns and four additions of 64 before both are as they were.
const char* const Turner = "Turner\ntrn 1\nadd 2,64\njmp -2\n";

struct TCrowd {
    int Machines;
    int32_t Period; // what the watch finds: 0 for any multiple of 12 and of the checks' gap
    const char* Add = "add 2,64"; // with "add 2,8", 32 rounds: a period of 96 cycles
};

// The watch finds a period of the battle, which its state repeats after: on a crowded arena,
// checked every cycle or every few, the battle's own; with a few machines, checked seldom, a
// multiple of it. A period longer than the first gap between saves is found after saves
// further on.
TEST(RepeatWatchTest, findsAPeriodAfterWhichTheBattleIsInTheSameState)
{
    for (const TCrowd crowd : { TCrowd { 2, 0 }, TCrowd { 16, 12 }, TCrowd { 64, 12 },
             TCrowd { 130, 12 }, TCrowd { 130, 96, "add 2,8" } }) {
        SCOPED_TRACE(std::to_string(crowd.Machines) + " machines, " + crowd.Add);
        const auto start = [&] {
            auto battle = std::make_unique<game::TBattle>();
            for (int k = 0; k < 2; ++k) {
                TMemorySource source(Turner);
                LoadProgram(*battle, source);
            }
            for (int i = 0; i < crowd.Machines; ++i) {
                const TCell machine = MakeMachine(
                    *battle, Left + i % 4, 1 + i % 2, { "trn 1", crowd.Add, "jmp -2" });
                tests::Put(*battle, 1 + i % ArenaSize, 1 + i / ArenaSize, machine);
            }
            battle->TournamentMode = true;
            return battle;
        };
        auto battle = start();
        game::TRepeatWatch watch;
        watch.Start();
        bool found = false;
        while (!found && battle->Cycles < 1000) {
            game::RunCycle(*battle);
            found = watch.Due() && watch.Repeats(*battle, battle->Cycles);
        }
        ASSERT_TRUE(found);
        if (crowd.Period != 0) {
            EXPECT_EQ(watch.Period(), crowd.Period);
        } else {
            EXPECT_EQ(watch.Period() % 12, 0);
            EXPECT_EQ(watch.Period() % game::TRepeatWatch::GapFor(crowd.Machines), 0);
        }
        EXPECT_EQ(watch.ExecutedPerPeriod(), uint64_t(crowd.Machines) * uint64_t(watch.Period()));

        // The same battle, a period earlier, stood exactly where this one stands.
        auto earlier = start();
        while (earlier->Cycles < battle->Cycles - watch.Period())
            game::RunCycle(*earlier);
        EXPECT_TRUE(tests::Grid(earlier->Arena) == tests::Grid(battle->Arena));
        EXPECT_EQ(earlier->Executed + watch.ExecutedPerPeriod(), battle->Executed);
    }
}

} // namespace
} // namespace ternox::engine
