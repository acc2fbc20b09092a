// The game's own rules around the engine's cycle: the victory test, the cycle count, the
// tournament loop and its observer, the starts and the seeds of successive battles.
#include "engine/arena.h"
#include "game/battle.h"
#include "game/seed.h"
#include "support/cell_grid.h"
#include "support/hand_set_arena.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace ternox::engine;
using ternox::game::CheckVictory;
using ternox::game::FightTournament;
using ternox::game::RunCycle;
using ternox::game::TBattle;
using ternox::game::TOutcome;
using ternox::tests::Grid;
using ternox::tests::MachinesOnArena;
using ternox::tests::MakeMachine;
using ternox::tests::PlaceMachine;
using ternox::tests::Put;
using ternox::tests::TCellGrid;

namespace {

// Each TEST_F gets its own fixture object and so a battle with fresh values; nothing a test writes
// to Battle reaches the next one. Loops inside a test do share the battle, and have to reset what
// they check.
class CycleTest : public testing::Test {
protected:
    std::unique_ptr<TBattle> Owned = std::make_unique<TBattle>();
    // Bound to the battle Owned holds, so Owned must stay declared above it: members are
    // initialised in the order of their declaration, and the other way round this would
    // dereference a pointer not yet set.
    TBattle& Battle = *Owned;
};

// One row of the victory table: the mode and the living machines of each program go in, the
// outcome and the winner's number come out. A Winner of 0 means that nobody has won.
struct TVictoryCase {
    std::string_view Title;
    bool Tournament;
    std::vector<int> Processes; // of programs 1..ProgramCount
    TOutcome Outcome;
    int Winner;
};

class CheckVictoryTest : public CycleTest, public testing::WithParamInterface<TVictoryCase> { };

// Calls CheckVictory by itself, outside a cycle, on process counts written by hand. The winner
// therefore has to come from Processes: the arena holds the same single machine in each row, also
// in the row where program 2 wins and in those where all counts are 0.
TEST_P(CheckVictoryTest, findsTheWinnerTheModeAsksFor)
{
    const TVictoryCase& c = GetParam();
    Battle.ProgramCount = int(c.Processes.size());
    TCell machine = MakeMachine(Battle, 1, 1, { "mov" });
    machine.Prog.Regs[0] = 4;
    Put(Battle, 3, 3, machine);
    // Processes is indexed by program number, so the first entry of the row goes to index 1. The
    // counts are written after the machine is put down, so that CheckVictory sees the row's
    // numbers whatever the Put did to them.
    for (size_t k = 0; k < c.Processes.size(); ++k)
        Battle.Processes[k + 1] = c.Processes[k];
    Battle.TournamentMode = c.Tournament;
    // A number other than 0, so that both a reset and an increment would show: CheckVictory has to
    // leave the counter alone, since counting is part of RunCycle.
    Battle.Cycles = 17;
    // Taken before the call, as the call may empty the arena. After a tournament victory the
    // expected arena is this snapshot with Empty set in each cell; for the other outcomes it is
    // the snapshot as it stands.
    TCellGrid expected = Grid(Battle.Arena);

    EXPECT_EQ(CheckVictory(Battle), c.Outcome);

    EXPECT_EQ(Battle.Winner, c.Winner);
    EXPECT_EQ(Battle.Cycles, 17);
    // A tournament victory also ends the mode: TournamentMode goes off and TournamentOver on. An
    // interactive victory touches neither of them, nor the arena.
    if (c.Outcome == TOutcome::TournamentVictory) {
        EXPECT_FALSE(Battle.TournamentMode);
        EXPECT_TRUE(Battle.TournamentOver);
        for (TCell& cell : expected.Cells)
            cell.Empty = 1;
    } else {
        EXPECT_EQ(Battle.TournamentMode, c.Tournament);
        EXPECT_FALSE(Battle.TournamentOver);
    }
    EXPECT_TRUE(Grid(Battle.Arena) == expected);
}

// The modes part when no program has a machine left: with counts 0, 0, 0 the interactive game
// names program 3, the last, and the tournament program 1, the first. With one program alive both
// name that one, and with two alive both stay undecided. A game of a single program is won at once
// in either mode.
INSTANTIATE_TEST_SUITE_P(Modes, CheckVictoryTest,
    testing::Values(
        TVictoryCase { "InteractiveFirstLeft", false, { 1, 0 }, TOutcome::InteractiveVictory, 1 },
        TVictoryCase { "InteractiveSecondLeft", false, { 0, 3 }, TOutcome::InteractiveVictory, 2 },
        TVictoryCase {
            "InteractiveAllDeadGivesTheLast", false, { 0, 0, 0 }, TOutcome::InteractiveVictory, 3 },
        TVictoryCase { "InteractiveSingleProgram", false, { 1 }, TOutcome::InteractiveVictory, 1 },
        TVictoryCase { "InteractiveSingleProgramWithoutMachines", false, { 0 },
            TOutcome::InteractiveVictory, 1 },
        TVictoryCase { "InteractiveLateProgramCountsAsBeaten", false, { 2, 0, 0 },
            TOutcome::InteractiveVictory, 1 },
        TVictoryCase { "InteractiveTwoAlive", false, { 1, 0, 1 }, TOutcome::Undecided, 0 },
        TVictoryCase { "TournamentLastLeft", true, { 0, 0, 4 }, TOutcome::TournamentVictory, 3 },
        TVictoryCase {
            "TournamentAllDeadGivesTheFirst", true, { 0, 0, 0 }, TOutcome::TournamentVictory, 1 },
        TVictoryCase { "TournamentSingleProgram", true, { 1 }, TOutcome::TournamentVictory, 1 },
        TVictoryCase { "TournamentTwoAlive", true, { 1, 1 }, TOutcome::Undecided, 0 }),
    [](const testing::TestParamInfo<TVictoryCase>& info) { return std::string(info.param.Title); });

// The counts 1 and 0 would be a win for program 1 in both modes, so ResultAcknowledged is what
// holds the test back. The battle is not renewed between the passes, because an undecided call
// leaves the winner and the tournament flags as they were.
TEST_F(CycleTest, noVictoryTestRunsOnceTheResultIsAcknowledged)
{
    for (bool tournament : { false, true }) {
        Battle.ProgramCount = 2;
        Battle.Processes[1] = 1;
        Battle.Processes[2] = 0;
        Battle.TournamentMode = tournament;
        Battle.ResultAcknowledged = true;
        EXPECT_EQ(CheckVictory(Battle), TOutcome::Undecided);
        EXPECT_EQ(Battle.Winner, 0);
        EXPECT_EQ(Battle.TournamentMode, tournament);
        EXPECT_FALSE(Battle.TournamentOver);
    }
}

// With nothing loaded there is no first or last program to name, so the rule for a battle where
// all are dead must not apply here.
TEST_F(CycleTest, noVictoryWithoutPrograms)
{
    EXPECT_EQ(CheckVictory(Battle), TOutcome::Undecided);
    EXPECT_EQ(Battle.Winner, 0);
}

// Program 1 kills the last machine of program 2 in the first cycle.
class DecidingCycleTest : public CycleTest {
protected:
    // The killer stands at (5, 5) and faces direction 3, which is towards (6, 5), so its first
    // instruction hits the victim there. The victim jumps to its own instruction and stays in its
    // cell.
    void SetUp() override
    {
        PlaceMachine(Battle, 5, 5, 3, 1, { "kll", "jmp 0" });
        PlaceMachine(Battle, 6, 5, 4, 2, { "jmp 0" });
    }
};

// The interactive victory is found in a cycle that still counts, hence Cycles 1, and the killer
// remains in its cell for the player to see.
TEST_F(DecidingCycleTest, anInteractiveVictoryIsCountedAndLeavesTheArena)
{
    EXPECT_EQ(RunCycle(Battle), TOutcome::InteractiveVictory);
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_EQ(Battle.Cycles, 1);
    EXPECT_EQ(Battle.Arena(5, 5).Empty, 0);
}

// The same kill with the mode switched on: the deciding cycle ran but leaves Cycles at 0, and the
// surviving killer is cleared away with the rest of the arena.
TEST_F(DecidingCycleTest, aTournamentVictoryIsNotCountedAndEmptiesTheArena)
{
    Battle.TournamentMode = true;
    EXPECT_EQ(RunCycle(Battle), TOutcome::TournamentVictory);
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_TRUE(Battle.TournamentOver);
    EXPECT_FALSE(Battle.TournamentMode);
    EXPECT_EQ(Battle.Cycles, 0);
    EXPECT_EQ(MachinesOnArena(Battle), 0);
}

TEST_F(CycleTest, anUndecidedCycleIsCounted)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "jmp 0" });
    PlaceMachine(Battle, 15, 15, 3, 2, { "jmp 0" });
    // Both machines jump in place, so the arena serves for both passes. The counter is set back
    // before each, or the second pass would end at 2.
    for (bool tournament : { false, true }) {
        Battle.TournamentMode = tournament;
        Battle.Cycles = 0;
        EXPECT_EQ(RunCycle(Battle), TOutcome::Undecided);
        EXPECT_EQ(Battle.Cycles, 1);
        EXPECT_EQ(Battle.Winner, 0);
    }
}

// A lone program meets the interactive victory rule from the outset, yet the test comes after the
// machines' turns: `trn 1` has already taken the direction from 3 to 4 when the win is reported.
TEST_F(CycleTest, aSingleProgramWinsAtTheEndOfTheFirstCycle)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "trn 1", "jmp -1" });
    EXPECT_EQ(RunCycle(Battle), TOutcome::InteractiveVictory);
    EXPECT_EQ(Battle.Arena(5, 5).Dir, 4) << "the machine has its turn before the test";
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_EQ(Battle.Cycles, 1);
}

TEST_F(CycleTest, anAcknowledgedResultLetsTheBattleRunOn)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "trn 1", "jmp -1" });
    Battle.ResultAcknowledged = true;
    for (int cycle = 1; cycle <= 4; ++cycle)
        EXPECT_EQ(RunCycle(Battle), TOutcome::Undecided);
    EXPECT_EQ(Battle.Cycles, 4);
    // Two instructions alternate, one a cycle: `trn 1` in cycle 1 turns 3 to 4, the jump takes
    // cycle 2, `trn 1` in cycle 3 turns 4 to 1, since directions wrap after 4, and the jump takes
    // cycle 4.
    EXPECT_EQ(Battle.Arena(5, 5).Dir, 1);
    EXPECT_EQ(Battle.Winner, 0);
}

// Program 1 waits `cycles - 1` cycles and kills program 2's only machine in cycle `cycles`.
void SetUpKillInCycle(TBattle& battle, int cycles)
{
    // For a kill in cycle 10, slots 0 to 8 get `trn 2` and slot 9 gets `kll`; for cycle 1 the loop
    // does not run and `kll` is the first instruction. `trn 2` spends a cycle without turning the
    // killer away from its victim. The cycle must be at least 1, as the slot of `kll` is one less.
    TCell killer = MakeMachine(battle, 3, 1);
    for (int slot = 1; slot < cycles; ++slot)
        killer.Prog.Code[size_t(slot - 1)] = ParseInstructionLine("trn 2");
    killer.Prog.Code[size_t(cycles - 1)] = ParseInstructionLine("kll");
    Put(battle, 5, 5, killer);
    PlaceMachine(battle, 6, 5, 4, 2, { "jmp 0" });
    battle.TournamentMode = true;
}

TEST_F(CycleTest, aTournamentWinInTheLastAllowedCycleIsAWin)
{
    // Nine undecided cycles bring the counter to 9, still below the limit of 10, so the tenth runs
    // and makes the kill.
    SetUpKillInCycle(Battle, 10);
    FightTournament(Battle, 10);
    EXPECT_FALSE(Battle.IsDraw);
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_EQ(Battle.Cycles, 9) << "the deciding cycle is not counted";
    EXPECT_EQ(MachinesOnArena(Battle), 0);
}

TEST_F(CycleTest, aTournamentEndsInADrawOnceTheCyclesReachTheLimit)
{
    SetUpKillInCycle(Battle, 10);
    // The same battle with a limit one lower: the counter reaches 9 before the cycle of the kill
    // can start, and nobody wins.
    FightTournament(Battle, 9);
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_FALSE(Battle.ResultAcknowledged);
    EXPECT_FALSE(Battle.TournamentMode);
    EXPECT_TRUE(Battle.TournamentOver);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_EQ(Battle.Cycles, 9);
    EXPECT_EQ(MachinesOnArena(Battle), 0) << "the arena is emptied after a draw";
    // Emptying the arena after a draw does not touch the process counts, so they still tell who
    // was alive at the end.
    EXPECT_EQ(Battle.Processes[2], 1);
}

TEST_F(CycleTest, programsThatNeverMeetDrawAfterExactlyTheLimit)
{
    // The first line of a text is the program's name and the rest its instructions. One program
    // jumps in place and the other turns in place, so neither leaves its cell or kills, wherever
    // the seed puts them.
    for (const char* text : { "one\njmp 0\n", "two\ntrn 1\njmp -1\n" }) {
        TMemorySource source(text);
        LoadProgram(Battle, source);
    }
    Battle.TournamentOver = true; // left from an earlier tournament
    ternox::game::StartTournament(Battle, 3);
    FightTournament(Battle, 5000);
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_EQ(Battle.Cycles, 5000);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_EQ(MachinesOnArena(Battle), 0);
}

// Notes what the tournament loop tells its observer, in order.
class TNotingObserver final : public ternox::game::TTournamentObserver {
public:
    void Started(const TBattle& battle) override
    {
        // Each note carries the number of machines at the moment of the call, which is how the
        // tests tell whether the arena had been emptied yet.
        Notes.push_back("started with " + std::to_string(MachinesOnArena(battle)));
    }
    void CycleRan(const TBattle& battle, int32_t ran) override
    {
        // Both counters are noted because they part in a deciding cycle: `ran` includes it and
        // battle.Cycles does not, as in "cycle 3 counted 2".
        Notes.push_back("cycle " + std::to_string(ran) + " counted " + std::to_string(battle.Cycles)
            + " with " + std::to_string(MachinesOnArena(battle)));
    }
    void Decided(const TBattle& battle) override
    {
        // Reads IsDraw during the call, so the loop has to set it before it tells the observer.
        Notes.push_back((battle.IsDraw ? "draw" : "win") + std::string(" decided with ")
            + std::to_string(MachinesOnArena(battle)));
    }
    std::vector<std::string> Notes;
};

TEST_F(CycleTest, theObserverSeesTheStartEveryCycleAndTheWinBeforeTheArenaIsEmptied)
{
    SetUpKillInCycle(Battle, 3);
    TNotingObserver observer;
    FightTournament(Battle, 10, &observer);
    // The deciding cycle ran (and is told) but is not counted; the win is told before the
    // arena is emptied, the cycle after it.
    EXPECT_EQ(observer.Notes,
        (std::vector<std::string> { "started with 2", "cycle 1 counted 1 with 2",
            "cycle 2 counted 2 with 2", "win decided with 1", "cycle 3 counted 2 with 0" }));
}

// A draw is found between cycles, not within one, so its note is the last and no cycle follows it,
// unlike a win.
TEST_F(CycleTest, theObserverSeesADrawBeforeTheArenaIsEmptied)
{
    SetUpKillInCycle(Battle, 10);
    TNotingObserver observer;
    FightTournament(Battle, 2, &observer);
    EXPECT_EQ(observer.Notes,
        (std::vector<std::string> { "started with 2", "cycle 1 counted 1 with 2",
            "cycle 2 counted 2 with 2", "draw decided with 2" }));
    EXPECT_EQ(MachinesOnArena(Battle), 0);
}

TEST_F(CycleTest, aLimitOfNoCyclesRunsNoneAndDrawsWithTheArenaAsPlaced)
{
    // The kill is set for the very first cycle: if the limit were tested only after a cycle had
    // run, this would be a win for program 1 instead of a draw.
    SetUpKillInCycle(Battle, 1);
    TNotingObserver observer;
    FightTournament(Battle, 0, &observer);
    EXPECT_EQ(
        observer.Notes, (std::vector<std::string> { "started with 2", "draw decided with 2" }));
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_EQ(Battle.Cycles, 0);
    EXPECT_EQ(Battle.Executed, 0u) << "a machine had its turn";
}

// A battle with two programs loaded, started once before so that its values are not those
// of a fresh battle.
std::unique_ptr<TBattle> UsedBattle()
{
    auto battle = std::make_unique<TBattle>();
    for (const char* text : { "one\njmp 0\n", "two\ntrn 1\njmp -1\n" }) {
        TMemorySource source(text);
        LoadProgram(*battle, source);
    }
    // Values that a start has to clear. Were they left as in a fresh battle, a start that forgot
    // one of them would still pass.
    battle->IsDraw = true;
    battle->ResultAcknowledged = true;
    battle->Winner = 2;
    battle->Cycles = 77;
    battle->Seconds = 12;
    battle->TournamentOver = true;
    return battle;
}

// A start function with the two flags it should leave behind. Both starts have the same signature,
// so a plain function pointer takes either.
struct TStartCase {
    const char* Name;
    void (*Start)(TBattle& battle, uint64_t seed);
    bool Running;
    bool TournamentMode;
};

class StartTest : public testing::TestWithParam<TStartCase> { };

TEST_P(StartTest, seedsTheArenaFromTheSeedAndClearsTheResultAndCounters)
{
    auto battle = UsedBattle();
    GetParam().Start(*battle, 1234);

    // The arena is as seeding with that seed makes it.
    auto expected = UsedBattle();
    // A second generator from the same seed on an equal battle. The arenas match only if the start
    // hands its generator to SeedArena before drawing anything else from it.
    TSplitMix64 random(1234);
    SeedArena(*expected, random);
    EXPECT_TRUE(battle->Arena == expected->Arena);
    EXPECT_EQ(battle->Processes, expected->Processes);

    EXPECT_EQ(battle->Running, GetParam().Running);
    EXPECT_EQ(battle->TournamentMode, GetParam().TournamentMode);
    EXPECT_FALSE(battle->TournamentOver);
    EXPECT_FALSE(battle->IsDraw);
    EXPECT_FALSE(battle->ResultAcknowledged);
    EXPECT_EQ(battle->Winner, 0);
    EXPECT_EQ(battle->Cycles, 0);
    EXPECT_EQ(battle->Seconds, 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, StartTest,
    testing::Values(TStartCase { "Game", ternox::game::StartGame, true, false },
        TStartCase { "Tournament", ternox::game::StartTournament, false, true }),
    [](const testing::TestParamInfo<TStartCase>& info) { return std::string(info.param.Name); });

TEST(SeededBattles, runTheSameTwiceFromTheSameSeed)
{
    auto first = std::make_unique<TBattle>();
    auto second = std::make_unique<TBattle>();
    for (TBattle* battle : { first.get(), second.get() }) {
        for (const char* text : { "a\nmov\ntrn 1\ncrt -1,1\nkll\njmp -3\n",
                 "b\nscn\ncmp #1,2\njmp 2\nkll\nmov\ntrn 0\njmp -6\n" }) {
            TMemorySource source(text);
            LoadProgram(*battle, source);
        }
        ternox::game::StartGame(*battle, 99);
        // Has to come after StartGame, which clears the flag. With it set, the battle runs its
        // full 300 cycles even if one program dies out, so the later cycles are compared too.
        battle->ResultAcknowledged = true;
        for (int cycle = 0; cycle < 300; ++cycle)
            RunCycle(*battle);
    }
    EXPECT_TRUE(first->Arena == second->Arena);
    EXPECT_TRUE(first->Processes == second->Processes);
}

struct TSeedCase {
    uint64_t First;
    std::vector<uint64_t> Seeds; // of battles 1, 2, 3
};

class SeedSourceTest : public testing::TestWithParam<TSeedCase> { };

TEST_P(SeedSourceTest, givesTheFirstSeedThenOneMoreForEachBattle)
{
    ternox::game::TSeedSource seeds(GetParam().First);
    EXPECT_EQ(seeds.First(), GetParam().First);
    // Battle r has the seed First + r - 1. Of is asked before Next for the same battle and both
    // must agree, so asking does not move the sequence on; Battles comes to 3, not 6, after three
    // calls of each.
    for (uint64_t r = 1; r <= 3; ++r) {
        EXPECT_EQ(seeds.Of(r), GetParam().Seeds[r - 1]) << "battle " << r;
        EXPECT_EQ(seeds.Next(), GetParam().Seeds[r - 1]) << "battle " << r;
    }
    EXPECT_EQ(seeds.Battles(), 3u);
}

// The last row passes the top of the 64 bits: after 0xFFFFFFFFFFFFFFFE and 0xFFFFFFFFFFFFFFFF the
// third seed wraps to 0, as unsigned arithmetic does.
INSTANTIATE_TEST_SUITE_P(Seeds, SeedSourceTest,
    testing::Values(TSeedCase { 42, { 42, 43, 44 } }, TSeedCase { 0, { 0, 1, 2 } },
        TSeedCase { 0xFFFFFFFFFFFFFFFEull, { 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull, 0 } }));

TEST(SeedSource, withoutAFirstSeedTakesTheClockOnceAndCountsOnFromIt)
{
    // The clock is read on both sides of the construction, so the seed taken in between must lie
    // in that range. First and Next then have to agree, which shows that the clock is not read
    // again.
    const uint64_t before = ternox::game::ClockSeed();
    ternox::game::TSeedSource seeds;
    const uint64_t after = ternox::game::ClockSeed();
    EXPECT_GE(seeds.First(), before);
    EXPECT_LE(seeds.First(), after);
    const uint64_t first = seeds.Next();
    EXPECT_EQ(first, seeds.First());
    EXPECT_EQ(seeds.Next(), first + 1);
}

} // namespace
