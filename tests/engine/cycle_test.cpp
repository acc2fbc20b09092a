/*
 * Runs whole cycles with RunMachines on an arena set by hand and checks which machines act, in
 * what order and how often. The tests place machines in the fixture's Battle state, run one or
 * more cycles and read back cells, the Processes counts or the number of machines standing. The
 * cases rest on a scan from top to bottom and left to right within a row, and on one turn at most
 * per cycle, even for a machine that moves or is made ahead of the scan.
 */
#include "engine/arena.h"
#include "support/cell_grid.h"
#include "support/hand_set_arena.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace ternox::engine;
using ternox::tests::Grid;
using ternox::tests::MachinesOnArena;
using ternox::tests::MakeMachine;
using ternox::tests::PlaceMachine;
using ternox::tests::Put;
using ternox::tests::TCellGrid;

namespace {

// Directions count from 1, so index 0 is a filler.
constexpr std::string_view DirNames[5] = { "", "Left", "Up", "Right", "Down" };

class CycleTest : public testing::Test {
protected:
    // Must stay declared before Battle, which is bound to the object it owns: members are
    // initialised in the order of declaration.
    std::unique_ptr<TState> Owned = std::make_unique<TState>();
    TState& Battle = *Owned;
};

struct TWalkCase {
    // 1 to 4, clockwise from left; y grows downwards, so up is a StepY of -1.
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
        // Facing right or down, the machine steps into a cell the scan has yet to reach, so a
        // second turn in the same cycle would show here. With Dir 3 it stands at (12, 10) with IP
        // 3 after cycle 2.
        const int x = 10 + cycle * c.StepX;
        const int y = 10 + cycle * c.StepY;
        ASSERT_EQ(Battle.Arena(x, y).Empty, 0) << "cycle " << cycle;
        EXPECT_EQ(Battle.Arena(x, y).IP, cycle + 1) << "cycle " << cycle;
        EXPECT_EQ(MachinesOnArena(Battle), 1);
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
    // The range 0,1 copies slots 1 and 2, so the new machine starts with the same crt and would
    // leave IP 1 if it ran.
    PlaceMachine(Battle, 10, 10, c.Dir, 1, { "crt 0,1", "mov" });
    RunMachines(Battle);
    const TCell made = Battle.Arena(c.X, c.Y);
    ASSERT_EQ(made.Empty, 0);
    EXPECT_EQ(made.IP, 1) << "the new machine ran";
    EXPECT_EQ(MachinesOnArena(Battle), 2);

    // The creator's mov is now blocked by the machine it made, so a third machine can only come
    // from the new one's own crt.
    RunMachines(Battle);
    EXPECT_EQ(MachinesOnArena(Battle), 3) << "the new machine did not run in the next cycle";
}

INSTANTIATE_TEST_SUITE_P(Directions, CreatedMachineTest,
    testing::Values(TCreateCase { 1, 9, 10 }, TCreateCase { 2, 10, 9 }, TCreateCase { 3, 11, 10 },
        TCreateCase { 4, 10, 11 }));

TEST_F(CycleTest, aMachineKilledBeforeItsTurnDoesNotAct)
{
    PlaceMachine(Battle, 5, 5, 3, 1, { "kll" });
    // Faces down and not back at the killer, because a kll does nothing to a machine that faces
    // it.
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
    // One placed, one created, one killed.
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
    // A scan by columns would reach (5, 5) before (6, 4) and give this cell to program 2.
    EXPECT_EQ(Battle.Arena(6, 5).Owner, 1);
    EXPECT_EQ(Battle.Arena(8, 8).Owner, 1);
    EXPECT_EQ(Battle.Processes[1], 4);
    EXPECT_EQ(Battle.Processes[2], 2);
}

TEST_F(CycleTest, twoMachinesFacingEachOtherCannotKillEachOther)
{
    // The jmp in slot 2 returns to the kll in slot 1, so ten cycles give each machine five
    // attempts.
    PlaceMachine(Battle, 5, 5, 3, 1, { "kll", "jmp -1" });
    PlaceMachine(Battle, 6, 5, 1, 2, { "kll", "jmp -1" });
    for (int cycle = 0; cycle < 10; ++cycle)
        RunMachines(Battle);
    EXPECT_EQ(MachinesOnArena(Battle), 2);
    EXPECT_EQ(Battle.Processes[1], 1);
    EXPECT_EQ(Battle.Processes[2], 1);
}

TEST_F(CycleTest, validateNamesAMachineThatFacesNoneOfTheFourWaysButNotAStaleRecord)
{
    TCell stale = MakeMachine(Battle, 7, 1, { "trn 0" });
    stale.Empty = 1; // an emptied cell keeps whatever direction its record held
    Battle.Arena.Set(3, 3, stale);
    PlaceMachine(Battle, 10, 10, 3, 1, { "trn 0" });
    EXPECT_STREQ(Validate(Battle), nullptr);
    for (const int dir : { 0, 5, 255 }) {
        PlaceMachine(Battle, 10, 10, dir, 1, { "trn 0" });
        EXPECT_STREQ(Validate(Battle), "a machine faces none of the four ways") << "Dir " << dir;
    }
}

TEST_F(CycleTest, clearsActedBeforeTheTurnsAndLeavesStandingMachinesUnmarked)
{
    TCell marked = MakeMachine(Battle, 3, 1, { "trn 1" });
    marked.Acted = 1;
    Put(Battle, 5, 5, marked);
    // A capitalised Mov is no instruction: the machine stands still and nothing sets its mark
    // again, so the 0 below comes from the clearing.
    TCell standing = MakeMachine(Battle, 3, 1, { "Mov" });
    standing.Acted = 1;
    Put(Battle, 9, 9, standing);
    RunMachines(Battle);
    EXPECT_EQ(Battle.Arena(5, 5).Dir, 4) << "a machine marked from the cycle before did not act";
    EXPECT_EQ(Battle.Arena(9, 9).Acted, 0);
    EXPECT_EQ(Battle.Arena(9, 9).IP, 1);
}

} // namespace
