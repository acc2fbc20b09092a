#include "engine/arena.h"
#include "game/battle.h"
#include "hand_set_arena.h"
#include "support/cell_grid.h"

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
using ternox::testing::Grid;
using ternox::testing::TCellGrid;
using ternox::tests::Machines;
using ternox::tests::MakeMachine;
using ternox::tests::PlaceMachine;
using ternox::tests::Put;

namespace {

constexpr std::string_view DirNames[5] = { "", "Left", "Up", "Right", "Down" };

class CycleTest : public testing::Test {
protected:
    std::unique_ptr<TBattle> Owned = std::make_unique<TBattle>();
    TBattle& Battle = *Owned;
};

struct TWalkCase {
    int Dir;
    int StepX, StepY;
};

class WalkTest : public CycleTest, public testing::WithParamInterface<TWalkCase> { };

TEST_P(WalkTest, aMovingMachineTakesOneStepPerCycleWhicheverWayItFaces)
{
    const TWalkCase& c = GetParam();
    PlaceMachine(Battle, 10, 10, c.Dir, 1, { "mov", "mov", "mov" });
    for (int cycle = 1; cycle <= 3; ++cycle) {
        RunMachines(Battle);
        const int x = 10 + cycle * c.StepX;
        const int y = 10 + cycle * c.StepY;
        ASSERT_EQ(Battle.Arena(x, y).Empty, 0) << "cycle " << cycle;
        EXPECT_EQ(Battle.Arena(x, y).IP, cycle + 1) << "cycle " << cycle;
        EXPECT_EQ(Machines(Battle), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, WalkTest,
    testing::Values(TWalkCase { 1, -1, 0 }, TWalkCase { 2, 0, -1 }, TWalkCase { 3, 1, 0 },
        TWalkCase { 4, 0, 1 }),
    [](const testing::TestParamInfo<TWalkCase>& info) {
        return std::string(DirNames[info.param.Dir]);
    });

struct TCreateCase {
    int Dir;
    int X, Y; // where the new machine stands
};

class CreatedMachineTest : public CycleTest, public testing::WithParamInterface<TCreateCase> { };

TEST_P(CreatedMachineTest, doesNotRunInTheCycleItIsMadeIn)
{
    const TCreateCase& c = GetParam();
    PlaceMachine(Battle, 10, 10, c.Dir, 1, { "crt 0,1", "mov" });
    RunMachines(Battle);
    const TCell made = Battle.Arena(c.X, c.Y);
    ASSERT_EQ(made.Empty, 0);
    EXPECT_EQ(made.IP, 1) << "the new machine ran";
    EXPECT_EQ(Machines(Battle), 2);

    RunMachines(Battle);
    EXPECT_EQ(Machines(Battle), 3) << "the new machine did not run in the next cycle";
}

INSTANTIATE_TEST_SUITE_P(Directions, CreatedMachineTest,
    testing::Values(TCreateCase { 1, 9, 10 }, TCreateCase { 2, 10, 9 }, TCreateCase { 3, 11, 10 },
        TCreateCase { 4, 10, 11 }));

TEST_F(CycleTest, aMachineKilledBeforeItsTurnDoesNotAct)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "kll" });
    PlaceMachine(Battle, 6, 5, 4, 2, { "crt 0,0" });
    RunMachines(Battle);
    EXPECT_EQ(Battle.Arena(6, 5).Empty, 1);
    EXPECT_EQ(Battle.Arena(6, 6).Empty, 1) << "the killed machine still made one";
    EXPECT_EQ(Battle.Processes[2], 0);
}

TEST_F(CycleTest, aMachineEarlierInTheScanActsBeforeItIsKilled)
{
    PlaceMachine(Battle, 5, 5, 1, 1, { "kll" });
    PlaceMachine(Battle, 4, 5, 4, 2, { "crt 0,0" });
    RunMachines(Battle);
    EXPECT_EQ(Battle.Arena(4, 5).Empty, 1);
    EXPECT_EQ(Battle.Arena(4, 6).Empty, 0);
    EXPECT_EQ(Battle.Processes[2], 1);
}

TEST_F(CycleTest, rowsRunTopToBottomAndLeftToRightWithinARow)
{
    // Two machines race to create into one free cell; the first in the scan gets it.
    PlaceMachine(Battle, 6, 4, 4, 1, { "crt 0,0" }); // a row higher, a column further right
    PlaceMachine(Battle, 5, 5, 3, 2, { "crt 0,0" });
    PlaceMachine(Battle, 7, 8, 3, 1, { "crt 0,0" }); // one row, from either side
    PlaceMachine(Battle, 9, 8, 1, 2, { "crt 0,0" });
    RunMachines(Battle);
    EXPECT_EQ(Battle.Arena(6, 5).Owner, 1);
    EXPECT_EQ(Battle.Arena(8, 8).Owner, 1);
    EXPECT_EQ(Battle.Processes[1], 4);
    EXPECT_EQ(Battle.Processes[2], 2);
}

TEST_F(CycleTest, twoMachinesFacingEachOtherCannotKillEachOther)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "kll", "jmp -1" });
    PlaceMachine(Battle, 6, 5, 1, 2, { "kll", "jmp -1" });
    for (int cycle = 0; cycle < 10; ++cycle)
        RunMachines(Battle);
    EXPECT_EQ(Machines(Battle), 2);
    EXPECT_EQ(Battle.Processes[1], 1);
    EXPECT_EQ(Battle.Processes[2], 1);
}

TEST_F(CycleTest, clearsActedBeforeTheTurnsAndLeavesStandingMachinesUnmarked)
{
    TCell marked = MakeMachine(Battle, 3, 1, { "trn 1" });
    marked.Acted = 1;
    Put(Battle, 5, 5, marked);
    TCell standing = MakeMachine(Battle, 3, 1, { "Mov" });
    standing.Acted = 1;
    Put(Battle, 9, 9, standing);
    RunMachines(Battle);
    EXPECT_EQ(Battle.Arena(5, 5).Dir, 4) << "a machine marked from the cycle before did not act";
    EXPECT_EQ(Battle.Arena(9, 9).Acted, 0);
    EXPECT_EQ(Battle.Arena(9, 9).IP, 1);
}

struct TVictoryCase {
    std::string_view Title;
    bool Tournament;
    std::vector<int> Processes; // of programs 1..ProgramCount
    TOutcome Outcome;
    int Winner;
};

class CheckVictoryTest : public CycleTest, public testing::WithParamInterface<TVictoryCase> { };

TEST_P(CheckVictoryTest, findsTheWinnerTheModeAsksFor)
{
    const TVictoryCase& c = GetParam();
    Battle.ProgramCount = int(c.Processes.size());
    TCell machine = MakeMachine(Battle, 1, 1, { "mov" });
    machine.Prog.Regs[0] = 4;
    Put(Battle, 3, 3, machine);
    for (size_t k = 0; k < c.Processes.size(); ++k)
        Battle.Processes[k + 1] = c.Processes[k];
    Battle.TournamentMode = c.Tournament;
    Battle.Cycles = 17;
    TCellGrid expected = Grid(Battle.Arena);

    EXPECT_EQ(CheckVictory(Battle), c.Outcome);

    const bool decided = c.Outcome != TOutcome::Undecided;
    EXPECT_EQ(Battle.Winner, c.Winner);
    EXPECT_EQ(Battle.ResultShown, decided);
    EXPECT_EQ(Battle.Cycles, 17);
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
        EXPECT_FALSE(Battle.ResultShown);
        EXPECT_EQ(Battle.TournamentMode, tournament);
    }
}

TEST_F(CycleTest, noVictoryWithoutPrograms)
{
    EXPECT_EQ(CheckVictory(Battle), TOutcome::Undecided);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_FALSE(Battle.ResultShown);
}

// Program 1 kills the last machine of program 2 in the first cycle.
class DecidingCycleTest : public CycleTest {
protected:
    void SetUp() override
    {
        PlaceMachine(Battle, 5, 5, 3, 1, { "kll", "jmp 0" });
        PlaceMachine(Battle, 6, 5, 4, 2, { "jmp 0" });
    }
};

TEST_F(DecidingCycleTest, anInteractiveVictoryIsCountedAndLeavesTheArena)
{
    EXPECT_EQ(RunCycle(Battle), TOutcome::InteractiveVictory);
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_TRUE(Battle.ResultShown);
    EXPECT_EQ(Battle.Cycles, 1);
    EXPECT_EQ(Battle.Arena(5, 5).Empty, 0);
}

TEST_F(DecidingCycleTest, aTournamentVictoryIsNotCountedAndEmptiesTheArena)
{
    Battle.TournamentMode = true;
    EXPECT_EQ(RunCycle(Battle), TOutcome::TournamentVictory);
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_TRUE(Battle.ResultShown);
    EXPECT_TRUE(Battle.TournamentOver);
    EXPECT_FALSE(Battle.TournamentMode);
    EXPECT_EQ(Battle.Cycles, 0);
    EXPECT_EQ(Machines(Battle), 0);
}

TEST_F(CycleTest, anUndecidedCycleIsCounted)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "jmp 0" });
    PlaceMachine(Battle, 15, 15, 3, 2, { "jmp 0" });
    for (bool tournament : { false, true }) {
        Battle.TournamentMode = tournament;
        Battle.Cycles = 0;
        EXPECT_EQ(RunCycle(Battle), TOutcome::Undecided);
        EXPECT_EQ(Battle.Cycles, 1);
        EXPECT_EQ(Battle.Winner, 0);
    }
}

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
    EXPECT_EQ(Battle.Arena(5, 5).Dir, 1);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_FALSE(Battle.ResultShown);
}

// Program 1 waits `cycles - 1` cycles and kills program 2's only machine in cycle `cycles`.
void SetUpKillInCycle(TBattle& battle, int cycles)
{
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
    SetUpKillInCycle(Battle, 10);
    FightTournament(Battle, 10);
    EXPECT_FALSE(Battle.IsDraw);
    EXPECT_EQ(Battle.Winner, 1);
    EXPECT_TRUE(Battle.ResultShown);
    EXPECT_EQ(Battle.Cycles, 9) << "the deciding cycle is not counted";
    EXPECT_EQ(Machines(Battle), 0);
}

TEST_F(CycleTest, aTournamentEndsInADrawOnceTheCyclesReachTheLimit)
{
    SetUpKillInCycle(Battle, 10);
    FightTournament(Battle, 9);
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_TRUE(Battle.ResultShown);
    EXPECT_FALSE(Battle.ResultAcknowledged);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_EQ(Battle.Cycles, 9);
    EXPECT_EQ(Machines(Battle), 0) << "the arena is emptied after a draw";
    EXPECT_EQ(Battle.Processes[2], 1);
}

TEST_F(CycleTest, programsThatNeverMeetDrawAfterExactlyTheLimit)
{
    for (const char* text : { "one\njmp 0\n", "two\ntrn 1\njmp -1\n" }) {
        TMemorySource source(text);
        LoadProgram(Battle, source);
    }
    Battle.TournamentMode = true;
    Battle.TournamentOver = true; // left from an earlier tournament
    ternox::game::StartBattle(Battle, 3);
    FightTournament(Battle, 5000);
    EXPECT_TRUE(Battle.IsDraw);
    EXPECT_EQ(Battle.Cycles, 5000);
    EXPECT_EQ(Battle.Winner, 0);
    EXPECT_EQ(Machines(Battle), 0);
}

} // namespace
