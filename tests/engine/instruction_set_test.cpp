/*
 * Runs single instructions with ExecuteInstruction on an arena set by hand and checks the effect
 * of trn, jmp, set, add, cmp, mov, kll, scn and crt. Many tests take the same path: place
 * machines, take a snapshot with Grid, edit in it just the fields the rule changes, run the
 * instruction and compare the whole grid, so that a stray write to another cell or field shows. An
 * emptied cell keeps its old record, and several cases place such a record to check that it is not
 * taken for a machine. CellInFront and EmptyAllCells are tested directly too.
 */
#include "engine/arena.h"
#include "support/cell_grid.h"
#include "support/hand_set_arena.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

using namespace ternox::engine;
using ternox::tests::Grid;
using ternox::tests::MakeMachine;
using ternox::tests::PlaceMachine;
using ternox::tests::Put;
using ternox::tests::TCellGrid;

namespace {

// The cell in front of (10, 10) and the direction that faces back, for each direction,
// straight from the direction table of the arena.
constexpr int FrontX[5] = { 0, 9, 10, 11, 10 };
constexpr int FrontY[5] = { 0, 10, 9, 10, 11 };
// Facing back is two steps round the circle of four: 1 and 3 are opposites, and so are 2 and 4.
constexpr int FacingBackTo[5] = { 0, 3, 4, 1, 2 };

using TRegisters = std::vector<std::pair<int, int>>; // register index 1..12, value

// An instruction that changes nothing but its own machine's IP, Dir, registers and Acted.
struct TOwnCellCase {
    // Becomes part of the test's name, so it must be unique within its suite and hold no spaces or
    // punctuation.
    std::string_view Title;
    std::string_view Line; // put into slot IP
    // May lie outside 1..100; Line is then put into no slot.
    int IP;
    int Dir;
    TRegisters Regs; // set before the instruction runs
    int ExpectedIP;
    int ExpectedDir;
    // A register not listed here must keep the value it had before.
    TRegisters ExpectedRegs; // the registers that change
    bool Acted;
};

// GoogleTest prints the parameter through this, so a failure shows the instruction and not the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TOwnCellCase& c)
{
    return out << c.Line;
}

class OwnCellInstructionTest : public testing::TestWithParam<TOwnCellCase> {
protected:
    TState State;
};

TEST_P(OwnCellInstructionTest, changesOnlyWhatItsRuleSays)
{
    const TOwnCellCase& c = GetParam();
    TCell machine = MakeMachine(State, c.Dir, 1);
    // Every other slot turns the machine: reading the wrong slot shows in its direction.
    for (TInstruction& slot : machine.Prog.Code)
        slot = ParseInstructionLine("trn 1");
    // An IP of 0 or 101 would index outside the array. In those cases all slots keep trn 1, so a
    // machine that read any slot at all would turn.
    if (c.IP >= 1 && c.IP <= 100)
        machine.Prog.Code[size_t(c.IP - 1)] = ParseInstructionLine(c.Line);
    machine.IP = uint8_t(c.IP);
    for (const auto& [index, value] : c.Regs)
        machine.Prog.Regs[size_t(index - 1)] = uint8_t(value);
    Put(State, 10, 10, machine);
    // A neighbour of another program fills the cell in front, so a write that reaches beyond the
    // machine's own cell shows in the comparison.
    PlaceMachine(State, FrontX[c.Dir], FrontY[c.Dir], 2, 2, { "mov" });

    // Taken once both machines stand and before the instruction runs. The reference below points
    // into this snapshot, so each edit through it changes what the whole grid is compared with.
    TCellGrid expected = Grid(State.Arena);
    TCell& after = expected(10, 10);
    after.IP = uint8_t(c.ExpectedIP);
    after.Dir = uint8_t(c.ExpectedDir);
    for (const auto& [index, value] : c.ExpectedRegs)
        after.Prog.Regs[size_t(index - 1)] = uint8_t(value);
    after.Acted = c.Acted;
    const auto processes = State.Processes;

    ExecuteInstruction(State, 10, 10);

    const TCell actual = State.Arena(10, 10);
    // The checks by field tell which one is wrong; the comparison of the grids only tells that
    // something is.
    EXPECT_EQ(int(actual.IP), c.ExpectedIP);
    EXPECT_EQ(int(actual.Dir), c.ExpectedDir);
    EXPECT_EQ(actual.Prog.Regs, after.Prog.Regs);
    EXPECT_EQ(int(actual.Acted), int(c.Acted));
    EXPECT_TRUE(Grid(State.Arena) == expected) << "another field or cell changed";
    EXPECT_TRUE(State.Processes == processes);
}

std::string TitleOf(const testing::TestParamInfo<TOwnCellCase>& info)
{
    return std::string(info.param.Title);
}

// The operand counts as a byte: 257 is 1 and turns clockwise, while -1 is 255 and, like 2, turns
// nothing but still advances the IP and spends the turn. Clockwise from 4 wraps to 1,
// anticlockwise from 1 to 4. In the #13 case register 1 holds 1, so an index that wrapped round
// from 13 to 1 would turn the machine the other way.
INSTANTIATE_TEST_SUITE_P(Trn, OwnCellInstructionTest,
    testing::Values(TOwnCellCase { "ClockwiseFromLeft", "trn 1", 5, 1, {}, 6, 2, {}, true },
        TOwnCellCase { "ClockwiseFromUp", "trn 1", 5, 2, {}, 6, 3, {}, true },
        TOwnCellCase { "ClockwiseFromRight", "trn 1", 5, 3, {}, 6, 4, {}, true },
        TOwnCellCase { "ClockwiseFromDownWraps", "trn 1", 5, 4, {}, 6, 1, {}, true },
        TOwnCellCase { "AnticlockwiseFromLeftWraps", "trn 0", 5, 1, {}, 6, 4, {}, true },
        TOwnCellCase { "AnticlockwiseFromUp", "trn 0", 5, 2, {}, 6, 1, {}, true },
        TOwnCellCase { "AnticlockwiseFromRight", "trn 0", 5, 3, {}, 6, 2, {}, true },
        TOwnCellCase { "AnticlockwiseFromDown", "trn 0", 5, 4, {}, 6, 3, {}, true },
        TOwnCellCase { "TwoDoesNotTurn", "trn 2", 5, 2, {}, 6, 2, {}, true },
        TOwnCellCase { "MinusOneDoesNotTurn", "trn -1", 5, 2, {}, 6, 2, {}, true },
        TOwnCellCase { "TwoHundredFiftySevenIsOne", "trn 257", 5, 2, {}, 6, 3, {}, true },
        TOwnCellCase { "RegisterHoldingOne", "trn #3", 5, 2, { { 3, 1 } }, 6, 3, {}, true },
        TOwnCellCase { "RegisterHoldingZero", "trn #3", 5, 2, { { 3, 0 } }, 6, 1, {}, true },
        TOwnCellCase {
            "RegisterOutOfRangeReadsZero", "trn #13", 5, 2, { { 1, 1 } }, 6, 1, {}, true }),
    TitleOf);

// The offset is added to the jmp's own slot modulo 256, with no further step: 10 + 255 = 265 gives
// 9, and 100 + 200 = 300 gives 44. The result is not held within 1..100, so 100 + 156 gives 0 and
// 100 + 1 gives 101, where the machine then stands still.
INSTANTIATE_TEST_SUITE_P(Jmp, OwnCellInstructionTest,
    testing::Values(TOwnCellCase { "ZeroStays", "jmp 0", 10, 3, {}, 10, 3, {}, true },
        TOwnCellCase { "OneGoesToTheNextSlot", "jmp 1", 10, 3, {}, 11, 3, {}, true },
        TOwnCellCase { "TwoHundredFiftyFiveGoesBackOne", "jmp 255", 10, 3, {}, 9, 3, {}, true },
        TOwnCellCase { "MinusThree", "jmp -3", 10, 3, {}, 7, 3, {}, true },
        TOwnCellCase { "ByRegister", "jmp #2", 10, 3, { { 2, 5 } }, 15, 3, {}, true },
        TOwnCellCase { "RegisterZeroReadsZero", "jmp #0", 10, 3, {}, 10, 3, {}, true },
        TOwnCellCase { "WrapsModulo256", "jmp 200", 100, 3, {}, 44, 3, {}, true },
        TOwnCellCase { "WrapsToZero", "jmp 156", 100, 3, {}, 0, 3, {}, true },
        TOwnCellCase { "LeavesTheSlotRange", "jmp 1", 100, 3, {}, 101, 3, {}, true }),
    TitleOf);

// A # in the first operand makes the target indirect: with 3 in register 1, set #1,7 writes
// register 3 and leaves register 1 alone. A target outside 1..12 drops the write, yet the IP
// advances and the turn is spent. The 200 in register 5 is out of range both as it stands and as
// the signed byte 200 - 256 = -56.
INSTANTIATE_TEST_SUITE_P(Set, OwnCellInstructionTest,
    testing::Values(TOwnCellCase { "Constant", "set 3,7", 5, 3, {}, 6, 3, { { 3, 7 } }, true },
        TOwnCellCase {
            "RegisterNamesTheTarget", "set #1,7", 5, 3, { { 1, 3 } }, 6, 3, { { 3, 7 } }, true },
        TOwnCellCase {
            "RegisterGivesTheValue", "set 2,#4", 5, 3, { { 4, 9 } }, 6, 3, { { 2, 9 } }, true },
        TOwnCellCase { "LastRegister", "set 12,200", 5, 3, {}, 6, 3, { { 12, 200 } }, true },
        TOwnCellCase { "NegativeValueWraps", "set 1,-1", 5, 3, {}, 6, 3, { { 1, 255 } }, true },
        TOwnCellCase { "ThirteenIsDropped", "set 13,1", 5, 3, {}, 6, 3, {}, true },
        TOwnCellCase { "ZeroIsDropped", "set 0,1", 5, 3, {}, 6, 3, {}, true },
        TOwnCellCase { "MinusOneIsDropped", "set -1,1", 5, 3, {}, 6, 3, {}, true },
        TOwnCellCase { "TwoHundredIsMinusFiftySixAndDropped", "set #5,1", 5, 3, { { 5, 200 } }, 6,
            3, {}, true },
        TOwnCellCase {
            "IndexFromRegister", "set #5,1", 5, 3, { { 5, 12 } }, 6, 3, { { 12, 1 } }, true },
        TOwnCellCase { "ValueFromRegisterOutOfRangeIsZero", "set 1,#13", 5, 3, { { 1, 5 } }, 6, 3,
            { { 1, 0 } }, true },
        TOwnCellCase {
            "AtTheLastSlotLeavesTheRange", "set 1,1", 100, 3, {}, 101, 3, { { 1, 1 } }, true }),
    TitleOf);

// Sums wrap modulo 256: 5 + 255 = 260 leaves 4, and 1 + (-2) leaves 255. In add #2,3 register 2
// holds 4, so register 4 goes from 10 to 13 and register 2 stays. The last case lists no changed
// register because adding the zero read from #13 leaves 5.
INSTANTIATE_TEST_SUITE_P(Add, OwnCellInstructionTest,
    testing::Values(TOwnCellCase { "TwoHundredFiftyFiveLowersByOne", "add 1,255", 5, 3,
                        { { 1, 5 } }, 6, 3, { { 1, 4 } }, true },
        TOwnCellCase { "WrapsPast255", "add 1,1", 5, 3, { { 1, 255 } }, 6, 3, { { 1, 0 } }, true },
        TOwnCellCase { "RegisterNamesTheTarget", "add #2,3", 5, 3, { { 2, 4 }, { 4, 10 } }, 6, 3,
            { { 4, 13 } }, true },
        TOwnCellCase {
            "RegisterToItself", "add 2,#2", 5, 3, { { 2, 7 } }, 6, 3, { { 2, 14 } }, true },
        TOwnCellCase {
            "NegativeConstant", "add 12,-2", 5, 3, { { 12, 1 } }, 6, 3, { { 12, 255 } }, true },
        TOwnCellCase { "ThirteenIsDropped", "add 13,1", 5, 3, { { 1, 1 } }, 6, 3, {}, true },
        TOwnCellCase {
            "ValueFromRegisterOutOfRangeIsZero", "add 1,#13", 5, 3, { { 1, 5 } }, 6, 3, {}, true }),
    TitleOf);

// Equal operands go on to the next slot, 5 to 6, and different ones skip it, 5 to 7. The constants
// 255 and -1 are the same byte and so are equal. A skip from slot 100 ends at 102, as the IP is
// not held within the slots.
INSTANTIATE_TEST_SUITE_P(Cmp, OwnCellInstructionTest,
    testing::Values(TOwnCellCase { "EqualGoesOn", "cmp 5,5", 5, 3, {}, 6, 3, {}, true },
        TOwnCellCase { "DifferentSkipsOne", "cmp 5,6", 5, 3, {}, 7, 3, {}, true },
        TOwnCellCase {
            "EqualRegisters", "cmp #1,#2", 5, 3, { { 1, 9 }, { 2, 9 } }, 6, 3, {}, true },
        TOwnCellCase {
            "DifferentRegisters", "cmp #1,#2", 5, 3, { { 1, 9 }, { 2, 8 } }, 7, 3, {}, true },
        TOwnCellCase { "RegisterAndConstant", "cmp #1,7", 5, 3, { { 1, 7 } }, 6, 3, {}, true },
        TOwnCellCase { "BytesCompareModulo256", "cmp 255,-1", 5, 3, {}, 6, 3, {}, true },
        TOwnCellCase { "RegisterOutOfRangeReadsZero", "cmp #20,0", 5, 3, {}, 6, 3, {}, true },
        TOwnCellCase { "SkipLeavesTheSlotRange", "cmp 1,2", 100, 3, {}, 102, 3, {}, true }),
    TitleOf);

// An operation the language does not have, and an IP outside the slots (where every slot
// reads as the empty instruction): the machine stands still and has not acted.
INSTANTIATE_TEST_SUITE_P(Unknown, OwnCellInstructionTest,
    testing::Values(TOwnCellCase { "CapitalisedMnemonic", "Mov", 5, 3, {}, 5, 3, {}, false },
        TOwnCellCase { "UpperCaseSet", "SET 1,5", 5, 3, {}, 5, 3, {}, false },
        TOwnCellCase { "EmptyLine", "", 5, 3, {}, 5, 3, {}, false },
        TOwnCellCase { "TwoCharacters", "mo", 5, 3, {}, 5, 3, {}, false },
        TOwnCellCase { "NoSuchOperation", "xyz 1,2", 5, 3, {}, 5, 3, {}, false },
        TOwnCellCase { "IpZero", "", 0, 3, {}, 0, 3, {}, false },
        TOwnCellCase { "Ip101", "", 101, 3, {}, 101, 3, {}, false },
        TOwnCellCase { "Ip200", "", 200, 3, {}, 200, 3, {}, false },
        TOwnCellCase { "Ip255", "", 255, 3, {}, 255, 3, {}, false }),
    TitleOf);

// GoogleTest builds a new fixture for each test, so no machine or count carries over from one to
// the next.
class InstructionTest : public testing::Test {
protected:
    TState State;
};

TEST_F(InstructionTest, trnOneFourTimesComesBackToTheFirstDirection)
{
    PlaceMachine(State, 10, 10, 2, 1, { "trn 1", "trn 1", "trn 1", "trn 1" });
    for (int turn = 0; turn < 4; ++turn) {
        // This is a copy, so the cleared mark counts only once Set writes it back. RunMachines,
        // which clears the marks at the start of a cycle, is not used here.
        TCell machine = State.Arena(10, 10);
        machine.Acted = 0;
        State.Arena.Set(10, 10, machine);
        ExecuteInstruction(State, 10, 10);
    }
    // The turns go 2, 3, 4, 1 and back to 2, while the IP goes from 1 to 5.
    EXPECT_EQ(State.Arena(10, 10).Dir, 2);
    EXPECT_EQ(State.Arena(10, 10).IP, 5);
}

struct TMoveCase {
    int X, Y, Dir;
    int ToX, ToY; // where the machine stands afterwards
};

class MovTest : public testing::TestWithParam<TMoveCase> {
protected:
    TState State;
};

TEST_P(MovTest, movesIntoTheFreeCellInFrontOrStaysAtTheEdge)
{
    const TMoveCase& c = GetParam();
    PlaceMachine(State, c.X, c.Y, c.Dir, 1, { "mov", "kll" });
    // IP and Acted change whether or not the machine gets to move, so one expected record serves
    // both outcomes.
    TCell expected = State.Arena(c.X, c.Y);
    expected.IP = 2;
    expected.Acted = 1;
    TCellGrid arena = Grid(State.Arena);

    ExecuteInstruction(State, c.X, c.Y);

    arena(c.ToX, c.ToY) = expected;
    // At the edge the target is the origin itself, and marking it empty would wipe out the machine
    // that stayed.
    if (c.ToX != c.X || c.ToY != c.Y) {
        arena(c.X, c.Y) = expected;
        arena(c.X, c.Y).Empty = 1; // the origin keeps its stale record
    }
    EXPECT_TRUE(State.Arena(c.ToX, c.ToY) == expected);
    EXPECT_TRUE(Grid(State.Arena) == arena);
    EXPECT_EQ(State.Processes[1], 1);
}

// The moves from (2, 2) and (19, 19) end on the outermost cells, 1 and 20, which still belong to
// the arena. From there, facing outwards, the machine stays where it is.
INSTANTIATE_TEST_SUITE_P(Directions, MovTest,
    testing::Values(TMoveCase { 10, 10, 1, 9, 10 }, TMoveCase { 10, 10, 2, 10, 9 },
        TMoveCase { 10, 10, 3, 11, 10 }, TMoveCase { 10, 10, 4, 10, 11 },
        TMoveCase { 2, 2, 1, 1, 2 }, TMoveCase { 19, 19, 4, 19, 20 }, TMoveCase { 1, 7, 1, 1, 7 },
        TMoveCase { 7, 1, 2, 7, 1 }, TMoveCase { 20, 7, 3, 20, 7 }, TMoveCase { 7, 20, 4, 7, 20 },
        TMoveCase { 1, 1, 2, 1, 1 }, TMoveCase { 20, 20, 3, 20, 20 }));

TEST_F(InstructionTest, movIntoAFreeCellCopiesTheWholeRecordOverWhatTheCellHeld)
{
    // The old record differs from the mover's in owner, direction, code, registers and name
    // length, so a field left out of the copy would keep its stale value and fail the comparison.
    TCell stale = MakeMachine(State, 1, 3, { "kll", "kll", "kll" });
    stale.Prog.Regs.fill(99);
    stale.Prog.Name.Length = 3;
    stale.Empty = 1;
    Put(State, 11, 10, stale);
    // Putting the record on the arena counted it as a living machine, but it stands for a dead
    // one.
    State.Processes[3] = 0;

    TCell machine = MakeMachine(State, 3, 2, { "mov", "scn" });
    machine.Prog.Regs = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    machine.Prog.Name.Length = 2;
    machine.Prog.Name.Chars[0] = 'm';
    machine.Prog.Name.Chars[1] = '2';
    machine.Prog.MaxGeneration = 6;
    machine.Prog.Color = 0x00ABCDEF;
    machine.Generation = 7;
    Put(State, 10, 10, machine);
    TCell moved = State.Arena(10, 10);
    moved.IP = 2;
    moved.Acted = 1;

    ExecuteInstruction(State, 10, 10);

    EXPECT_TRUE(State.Arena(11, 10) == moved);
    // The record left behind already has IP 2 and Acted 1, not the values from before the move.
    TCell left = moved;
    left.Empty = 1;
    EXPECT_TRUE(State.Arena(10, 10) == left) << "the origin keeps the record, marked empty";
}

TEST_F(InstructionTest, movIntoAnOccupiedCellOnlyAdvances)
{
    PlaceMachine(State, 10, 10, 3, 1, { "mov" });
    PlaceMachine(State, 11, 10, 1, 2, { "kll" });
    TCellGrid expected = Grid(State.Arena);
    expected(10, 10).IP = 2;
    expected(10, 10).Acted = 1;

    ExecuteInstruction(State, 10, 10);

    EXPECT_EQ(State.Arena(10, 10).Empty, 0);
    EXPECT_TRUE(Grid(State.Arena) == expected);
}

class KllTest : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    TState State;
};

TEST_P(KllTest, killsTheMachineInFrontUnlessItFacesBack)
{
    const auto [dir, targetDir] = GetParam();
    PlaceMachine(State, 10, 10, dir, 1, { "kll" });
    PlaceMachine(State, FrontX[dir], FrontY[dir], targetDir, 2, { "mov" });
    // With a second machine of program 2 a kill takes the count from 2 to 1, which tells lowering
    // it by one from resetting it to zero.
    PlaceMachine(State, 1, 1, 4, 2, { "mov" });
    // For dir 1 the target stands at (9, 10), and it survives only with direction 3, looking back
    // at the killer.
    const bool killed = targetDir != FacingBackTo[dir];
    TCellGrid expected = Grid(State.Arena);
    expected(10, 10).IP = 2;
    expected(10, 10).Acted = 1;
    if (killed)
        expected(FrontX[dir], FrontY[dir]).Empty = 1; // the rest of the record stays

    ExecuteInstruction(State, 10, 10);

    EXPECT_EQ(State.Arena(FrontX[dir], FrontY[dir]).Empty, killed ? 1 : 0);
    EXPECT_EQ(State.Processes[2], killed ? 1 : 2);
    EXPECT_EQ(State.Processes[1], 1);
    EXPECT_TRUE(Grid(State.Arena) == expected);
}

// Range leaves out its end, so both values run from 1 to 4: sixteen pairs, four of which face each
// other.
INSTANTIATE_TEST_SUITE_P(EveryFacing, KllTest,
    testing::Combine(testing::Range(1, 5), testing::Range(1, 5)),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
        return "Dir" + std::to_string(std::get<0>(info.param)) + "AtDir"
            + std::to_string(std::get<1>(info.param));
    });

TEST_F(InstructionTest, kllAtAMachineOfItsOwnProgramLowersItsOwnProcesses)
{
    PlaceMachine(State, 10, 10, 4, 1, { "kll" });
    // Both machines face down, so the target does not look back, and sharing a program does not
    // protect it.
    PlaceMachine(State, 10, 11, 4, 1, { "mov" });
    ExecuteInstruction(State, 10, 10);
    EXPECT_EQ(State.Arena(10, 11).Empty, 1);
    // The count lowered is that of the killed machine's owner, here the killer's own program: 2
    // becomes 1.
    EXPECT_EQ(State.Processes[1], 1);
}

TEST_F(InstructionTest, kllAtTheEdgeOrAtAnEmptiedCellOnlyAdvances)
{
    PlaceMachine(State, 1, 5, 1, 1, { "kll" });
    PlaceMachine(State, 5, 5, 3, 1, { "kll" });
    TCell stale = MakeMachine(State, 4, 2, { "mov" }); // a stale record of program 2
    stale.Empty = 1;
    Put(State, 6, 5, stale);
    TCellGrid expected = Grid(State.Arena);
    // Both runs act on the same arena, so the expected grid gathers the two changes and is
    // compared once at the end.
    for (auto [x, y] : { std::pair { 1, 5 }, std::pair { 5, 5 } }) {
        expected(x, y).IP = 2;
        expected(x, y).Acted = 1;
        ExecuteInstruction(State, x, y);
    }
    EXPECT_TRUE(Grid(State.Arena) == expected);
    // Placing the record raised this count to 1; a kll that took it for a machine would bring it
    // to 0.
    EXPECT_EQ(State.Processes[2], 1) << "the stale record counted as a kill";
}

// Edge means there is no cell in front at all, while StaleRecord is an empty cell that still holds
// an old machine's record.
enum class TInFront { Edge, Nothing, StaleRecord, Friend, Foe };

struct TScanCase {
    std::string_view Title;
    TInFront Front;
    // 0 for no machine, 1 for one of the scanner's own program, 2 for one of another program.
    int Seen;
};

class ScnTest : public testing::TestWithParam<TScanCase> {
protected:
    TState State;
};

TEST_P(ScnTest, putsWhatStandsInFrontIntoRegisterOne)
{
    const TScanCase& c = GetParam();
    // The scanner faces right, so from column 20 it looks over the edge.
    const int x = c.Front == TInFront::Edge ? 20 : 10;
    TCell machine = MakeMachine(State, 3, 1, { "scn" });
    // 77 is none of the possible results: register 1 must be overwritten even when the answer is
    // 0, and register 2 must keep its 77.
    machine.Prog.Regs[0] = 77;
    machine.Prog.Regs[1] = 77;
    Put(State, x, 10, machine);
    if (c.Front == TInFront::StaleRecord) {
        TCell stale = MakeMachine(State, 2, 2);
        stale.Empty = 1;
        Put(State, 11, 10, stale);
    }
    if (c.Front == TInFront::Friend)
        PlaceMachine(State, 11, 10, 2, 1);
    if (c.Front == TInFront::Foe)
        PlaceMachine(State, 11, 10, 2, 2);

    ExecuteInstruction(State, x, 10);

    const TCell scanner = State.Arena(x, 10);
    EXPECT_EQ(scanner.Prog.Regs[0], c.Seen);
    EXPECT_EQ(scanner.Prog.Regs[1], 77);
    EXPECT_EQ(scanner.IP, 2);
    EXPECT_EQ(scanner.Acted, 1);
}

INSTANTIATE_TEST_SUITE_P(Fronts, ScnTest,
    testing::Values(TScanCase { "Edge", TInFront::Edge, 0 },
        TScanCase { "Nothing", TInFront::Nothing, 0 },
        TScanCase { "StaleRecord", TInFront::StaleRecord, 0 },
        TScanCase { "Friend", TInFront::Friend, 1 }, TScanCase { "Foe", TInFront::Foe, 2 }),
    [](const testing::TestParamInfo<TScanCase>& info) { return std::string(info.param.Title); });

// The code a crt gives: for each of the new machine's slots 1..100, the creator's slot it
// copies (0: the empty instruction, read from outside the creator's slots), or -1 where the
// slot keeps what the cell held.
struct TCreateCase {
    std::string_view Title;
    std::string_view Line;
    int Slot; // where the crt stands
    TRegisters Regs;
    std::vector<std::pair<int, int>> Copied; // new slot, creator's slot (0: empty)
};

class CrtCodeTest : public testing::TestWithParam<TCreateCase> {
protected:
    TState State;
};

// Gives each slot an instruction of its own, so a copied line tells which slot it came from: slot
// 11 holds "set 11".
TInstruction CreatorSlot(int slot)
{
    return ParseInstructionLine("set " + std::to_string(slot));
}
// Uses add where the creator's slots use set, so a line left over in the cell cannot pass for a
// copied one.
TInstruction StaleSlot(int slot)
{
    return ParseInstructionLine("add " + std::to_string(slot));
}

TEST_P(CrtCodeTest, copiesTheRangeRelativeToItselfIntoSlotsFromOne)
{
    const TCreateCase& c = GetParam();
    // Only the code of the cell in front is filled in; its other fields, Empty among them, stay as
    // a new State has them.
    TCell stale = State.Arena(10, 11);
    for (int slot = 1; slot <= 100; ++slot)
        stale.Prog.Code[size_t(slot - 1)] = StaleSlot(slot);
    State.Arena.Set(10, 11, stale);
    TCell machine = MakeMachine(State, 4, 1);
    for (int slot = 1; slot <= 100; ++slot)
        machine.Prog.Code[size_t(slot - 1)] = CreatorSlot(slot);
    // Must come after the loop, which would overwrite it. The crt is then part of the code it
    // copies: crt 0,0 in slot 10 puts that very line into the new slot 1.
    machine.Prog.Code[size_t(c.Slot - 1)] = ParseInstructionLine(c.Line);
    machine.IP = uint8_t(c.Slot);
    for (const auto& [index, value] : c.Regs)
        machine.Prog.Regs[size_t(index - 1)] = uint8_t(value);
    Put(State, 10, 10, machine);

    std::array<TInstruction, 100> expected;
    // Starts from what the cell held and lays the copied slots over it, so the slots outside the
    // range are checked for being left alone.
    for (int slot = 1; slot <= 100; ++slot)
        expected[size_t(slot - 1)] = StaleSlot(slot);
    for (const auto& [slot, from] : c.Copied)
        expected[size_t(slot - 1)]
            = from == 0 ? TInstruction {} : machine.Prog.Code[size_t(from - 1)];

    ExecuteInstruction(State, 10, 10);

    const TCell made = State.Arena(10, 11);
    ASSERT_EQ(made.Empty, 0);
    for (int slot = 1; slot <= 100; ++slot)
        EXPECT_EQ(made.Prog.Code[size_t(slot - 1)], expected[size_t(slot - 1)]) << "slot " << slot;
    EXPECT_EQ(State.Processes[1], 2);
    EXPECT_EQ(State.Arena(10, 10).IP, c.Slot + 1);
}

// Pairs consecutive new slots with consecutive sources, turning a source outside 1..100 into 0,
// the mark for the empty instruction. Run(1, 4, 99) gives (1, 99), (2, 100), (3, 0), (4, 0).
std::vector<std::pair<int, int>> Run(int firstSlot, int lastSlot, int firstSource)
{
    std::vector<std::pair<int, int>> copied;
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        const int source = firstSource + slot - firstSlot;
        copied.emplace_back(slot, source >= 1 && source <= 100 ? source : 0);
    }
    return copied;
}

// The first source is the crt's slot plus the low bound: crt 1,3 in slot 10 starts at 11. Bounds
// from registers are signed bytes, so 255 is -1, and -1 to 1 around slot 5 gives slots 4 to 6. The
// range -128,127 from slot 100 starts at -28, so the first 29 new slots are empty, slot 30 gets
// the creator's slot 1 and slot 100 its slot 71; the rest is dropped. With the high bound below
// the low one a machine is still made, with no code copied.
INSTANTIATE_TEST_SUITE_P(Ranges, CrtCodeTest,
    testing::Values(TCreateCase { "OneToThreeInSlotTen", "crt 1,3", 10, {}, Run(1, 3, 11) },
        TCreateCase { "ZeroZeroCopiesItself", "crt 0,0", 10, {}, Run(1, 1, 10) },
        TCreateCase { "HighBelowLowCopiesNothing", "crt 3,1", 10, {}, {} },
        TCreateCase { "BackwardsRange", "crt -2,-1", 5, {}, Run(1, 2, 3) },
        TCreateCase {
            "BoundsFromSignedRegisters", "crt #1,#2", 5, { { 1, 255 }, { 2, 1 } }, Run(1, 3, 4) },
        TCreateCase { "RegisterOutOfRangeReadsZero", "crt #13,#2", 5, { { 2, 1 } }, Run(1, 2, 5) },
        TCreateCase { "SourcesPastTheLastSlotReadEmpty", "crt 0,3", 99, {}, Run(1, 4, 99) },
        TCreateCase { "SourcesBeforeTheFirstSlotReadEmpty", "crt -5,0", 2, {}, Run(1, 6, -3) },
        TCreateCase {
            "WidestRangeKeepsTheFirstHundredTargets", "crt -128,127", 100, {}, Run(1, 100, -28) },
        TCreateCase { "TargetsPastTheLastSlotAreDropped", "crt 1,127", 1, {}, Run(1, 100, 2) },
        TCreateCase { "FarBackReadsEmpty", "crt -128,-128", 50, {}, Run(1, 1, -78) },
        TCreateCase { "FarAheadReadsEmpty", "crt 50,50", 60, {}, Run(1, 1, 110) }),
    [](const testing::TestParamInfo<TCreateCase>& info) { return std::string(info.param.Title); });

TEST_F(InstructionTest, crtMakesAMachineThatInheritsTheStaleRestOfTheCell)
{
    // What cell (10, 11) held last: a dead machine of program 3.
    TCell stale = MakeMachine(State, 1, 3);
    for (int slot = 1; slot <= 100; ++slot)
        stale.Prog.Code[size_t(slot - 1)] = StaleSlot(slot);
    // These leftovers differ from the creator's values, so the comparison shows which fields a crt
    // writes and which it leaves.
    stale.Prog.Regs = { 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 };
    stale.Prog.Name.Length = 5;
    stale.Prog.Name.Chars = { 's', 't', 'a', 'l', 'e' };
    stale.Prog.MaxGeneration = 99;
    stale.Prog.Color = 0;
    stale.IP = 77;
    stale.Generation = 50;
    stale.Empty = 1;
    Put(State, 10, 11, stale);
    State.Processes[3] = 0;
    const TCell before = State.Arena(10, 11);

    TCell machine = MakeMachine(State, 4, 1);
    for (int slot = 1; slot <= 100; ++slot)
        machine.Prog.Code[size_t(slot - 1)] = CreatorSlot(slot);
    machine.Prog.Code[9] = ParseInstructionLine("crt 1,3");
    machine.Prog.Regs.fill(5);
    machine.Prog.Color = 0x00123456;
    machine.Prog.MaxGeneration = 1000; // the creator's copy is never read
    machine.IP = 10;
    machine.Generation = 4;
    Put(State, 10, 10, machine);
    // Equal to the creator's generation, so the new machine, one deeper, must raise it to 5.
    State.Programs[1].MaxGeneration = 4;
    TCell creator = State.Arena(10, 10);
    creator.IP = 11;
    creator.Acted = 1;

    // Built from the old cell, with only the fields a crt writes replaced. The registers, the
    // name, the record's own MaxGeneration and slots 4 to 100 remain those of the dead machine.
    TCell made = before;
    made.Empty = 0;
    made.Owner = 1;
    // The crt stands in slot 10, so its range 1,3 covers the creator's slots 11 to 13.
    made.Prog.Code[0] = CreatorSlot(11);
    made.Prog.Code[1] = CreatorSlot(12);
    made.Prog.Code[2] = CreatorSlot(13);
    made.Prog.Color = 0x00123456;
    // The new machine counts as having acted, which keeps the cycle that made it from giving it a
    // turn.
    made.Acted = 1;
    made.Dir = 4;
    made.IP = 1;
    made.Generation = 5;

    ExecuteInstruction(State, 10, 10);

    EXPECT_TRUE(State.Arena(10, 11) == made);
    EXPECT_EQ(State.Arena(10, 11).Prog.Regs, before.Prog.Regs);
    EXPECT_EQ(State.Arena(10, 11).Prog.Name, before.Prog.Name);
    EXPECT_TRUE(State.Arena(10, 10) == creator);
    EXPECT_EQ(State.Programs[1].MaxGeneration, 5);
    EXPECT_EQ(State.Processes[1], 2);
    // The dead machine was no longer counted, so writing over its record must not lower this
    // count.
    EXPECT_EQ(State.Processes[3], 0);
}

TEST_F(InstructionTest, crtDoesNotLowerTheDeepestGeneration)
{
    TCell machine = MakeMachine(State, 3, 2, { "crt 0,0" });
    machine.Generation = 3;
    Put(State, 10, 10, machine);
    // Already above the new machine's generation, 3 + 1 = 4, so it must stay.
    State.Programs[2].MaxGeneration = 9;
    ExecuteInstruction(State, 10, 10);
    EXPECT_EQ(State.Arena(11, 10).Generation, 4);
    EXPECT_EQ(State.Programs[2].MaxGeneration, 9);
}

TEST_F(InstructionTest, crtIntoAnOccupiedCellOrOverTheEdgeOnlyAdvances)
{
    PlaceMachine(State, 10, 10, 3, 1, { "crt 0,0" });
    PlaceMachine(State, 11, 10, 3, 2, { "mov" });
    // Stands in the top row and faces up, so there is no cell for the new machine.
    PlaceMachine(State, 5, 1, 2, 1, { "crt 0,0" });
    TCellGrid expected = Grid(State.Arena);
    const auto processes = State.Processes;
    for (auto [x, y] : { std::pair { 10, 10 }, std::pair { 5, 1 } }) {
        expected(x, y).IP = 2;
        expected(x, y).Acted = 1;
        ExecuteInstruction(State, x, y);
    }
    EXPECT_TRUE(Grid(State.Arena) == expected);
    EXPECT_TRUE(State.Processes == processes);
    // A crt that makes nothing must not raise the deepest generation to 2 either.
    EXPECT_EQ(State.Programs[1].MaxGeneration, 1);
}

struct TFrontCase {
    int X, Y, Dir;
    // Compared only if Exists is true; the other cases put 0 here.
    int ToX, ToY;
    bool Exists;
};

class CellInFrontTest : public testing::TestWithParam<TFrontCase> { };

TEST_P(CellInFrontTest, followsTheDirectionWithoutWrappingAround)
{
    const TFrontCase& c = GetParam();
    const TFront front = CellInFront(c.X, c.Y, c.Dir);
    EXPECT_EQ(front.Exists, c.Exists);
    if (c.Exists) {
        EXPECT_EQ(front.x, c.ToX);
        EXPECT_EQ(front.y, c.ToY);
    }
}

// The arena does not wrap: left of (1, 1) there is no cell, and not (20, 1). One step inside the
// border, as at (2, 19), the outermost cell is still found.
INSTANTIATE_TEST_SUITE_P(Edges, CellInFrontTest,
    testing::Values(TFrontCase { 1, 1, 1, 0, 0, false }, TFrontCase { 1, 1, 2, 0, 0, false },
        TFrontCase { 1, 1, 3, 2, 1, true }, TFrontCase { 1, 1, 4, 1, 2, true },
        TFrontCase { 20, 20, 3, 0, 0, false }, TFrontCase { 20, 20, 4, 0, 0, false },
        TFrontCase { 20, 20, 1, 19, 20, true }, TFrontCase { 20, 20, 2, 20, 19, true },
        TFrontCase { 2, 19, 1, 1, 19, true }, TFrontCase { 19, 2, 2, 19, 1, true }));

TEST_F(InstructionTest, emptyAllCellsSetsEmptyAndTouchesNothingElse)
{
    TCell first = MakeMachine(State, 2, 1, { "mov" });
    first.Prog.Regs[2] = 8;
    Put(State, 3, 4, first);
    TCell second = MakeMachine(State, 1, 2, { "kll" });
    second.Acted = 1;
    Put(State, 20, 20, second);
    TCellGrid expected = Grid(State.Arena);
    for (TCell& cell : expected.Cells)
        cell.Empty = 1;
    const auto processes = State.Processes;

    EmptyAllCells(State);

    EXPECT_TRUE(Grid(State.Arena) == expected);
    // The counts keep their values although no machine stands any more: EmptyAllCells does not
    // reset them.
    EXPECT_TRUE(State.Processes == processes);
}

// A cell whose machine has moved away or been killed keeps its record, IP and code included;
// the rules give a turn only to a cell that holds a machine, so running such a cell changes
// nothing: the mover's copy must not move again as a ghost, a crt must not breed, a kll must
// not strike the live machine in front.
struct TStaleCase {
    std::string_view Line;
    bool FrontHeld; // a live machine of another program stands in front
};

std::ostream& operator<<(std::ostream& out, const TStaleCase& c)
{
    return out << c.Line;
}

class StaleRecordTest : public testing::TestWithParam<TStaleCase> {
protected:
    TState State;
};

TEST_P(StaleRecordTest, anEmptyCellDoesNothingWhenItsInstructionIsRun)
{
    const TStaleCase& c = GetParam();
    PlaceMachine(State, 20, 20, Left, 1, { "jmp 0" }); // the stale record's program lives on
    TCell stale = MakeMachine(State, Right, 1, { c.Line });
    stale.Empty = 1;
    Put(State, 10, 10, stale);
    --State.Processes[1]; // the record is stale: it counts as no machine
    if (c.FrontHeld)
        PlaceMachine(State, 11, 10, Up, 2, { "jmp 0" });
    // Taken after the last placement and after the count is corrected, so any difference comes
    // from the instruction itself.
    const TCellGrid before = Grid(State.Arena);
    const auto processes = State.Processes;
    const auto programs = State.Programs;

    ExecuteInstruction(State, 10, 10);

    EXPECT_TRUE(Grid(State.Arena) == before);
    EXPECT_TRUE(State.Processes == processes);
    // MaxGeneration is kept here, so a crt run from the stale record could show in this comparison
    // too.
    EXPECT_TRUE(State.Programs == programs);
    EXPECT_STREQ(Validate(State), nullptr);
    // The arena goes on as if the record had never been run.
    RunMachines(State);
    EXPECT_STREQ(Validate(State), nullptr);
    EXPECT_TRUE(State.Arena.Empty(10, 10));
    // The live machines only run jmp 0 and stay in place, so after a whole cycle the cell in front
    // is as it was unless the stale record acted.
    EXPECT_EQ(State.Arena.Empty(11, 10), !c.FrontHeld);
}

// A mov or crt needs a free cell in front and a kll a machine to strike, so each of these runs
// where it would have an effect if the empty cell got a turn.
INSTANTIATE_TEST_SUITE_P(Operations, StaleRecordTest,
    testing::Values(TStaleCase { "mov", false }, TStaleCase { "crt 0,0", false },
        TStaleCase { "kll", true }, TStaleCase { "set 1,5", false }, TStaleCase { "trn 1", true },
        TStaleCase { "jmp 3", false }, TStaleCase { "scn", true }),
    [](const testing::TestParamInfo<TStaleCase>& info) {
        // Test names allow no spaces or commas, so only the three letters of the operation are
        // used; they stay unique because each operation occurs once.
        return std::string(info.param.Line.substr(0, 3));
    });

} // namespace
