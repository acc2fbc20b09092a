#include "support/environment_count.h"
#include "support/hand_set_arena.h"
#include "support/random_programs.h"
#include "support/rules_bridge.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ternox::engine {
namespace {

// Compares every cell's whole record, the counts, the deepest generations and the turns.
::testing::AssertionResult SameAsRules(const TState& state, const rules::TState& plain)
{
    const std::string difference = tests::Difference(state, plain);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// The turns about to be taken that meet the limits of the arena and of the code: a battle
// that meets none of them cannot show a fault at them.
struct TLimitsMet {
    uint64_t AtTheEdge = 0; // mov, kll, scn or crt facing out of the arena
    uint64_t InTheLastSlot = 0; // an operation run from slot 100
    uint64_t CrtsReadingTheLastSlot = 0; // a crt into an empty cell whose range covers slot 100
    uint64_t CrtsFillingTheLastSlot = 0; // a crt into an empty cell of 100 slots or more
};

void Tally(TLimitsMet& met, const rules::TState& plain)
{
    using rules::TOperation;
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            const rules::TCell& cell = plain.Cell(x, y);
            if (cell.Empty)
                continue;
            const TInstruction instruction = rules::Fetch(cell.Prog, cell.IP);
            const TOperation op = rules::OperationOf(instruction);
            const rules::TFront front = rules::CellInFront(x, y, cell.Dir);
            if (!front.Exists
                && (op == TOperation::mov || op == TOperation::kll || op == TOperation::scn
                    || op == TOperation::crt))
                ++met.AtTheEdge;
            met.InTheLastSlot += cell.IP == rules::CodeSlots && op != TOperation::None;
            if (op != TOperation::crt || instruction.AIsReg || instruction.BIsReg || !front.Exists
                || !plain.Cell(front.x, front.y).Empty)
                continue;
            const int lo = int8_t(instruction.A), hi = int8_t(instruction.B);
            met.CrtsReadingTheLastSlot
                += cell.IP + lo <= rules::CodeSlots && cell.IP + hi >= rules::CodeSlots;
            met.CrtsFillingTheLastSlot += hi - lo + 1 >= rules::CodeSlots;
        }
    }
}

// TERNOX_REFERENCE_BATTLES sets how many random battles are fought against the plain rules
// (test.sh asks for more in both builds); the default keeps an ordinary run quick.
int ReferenceBattles()
{
    return tests::CountFromEnvironment("TERNOX_REFERENCE_BATTLES", 12);
}

// The engine's storage (shared code blocks, groups of machines at one step) and its cycles
// (the threaded loop without groups, and turns put off and carried out a group at a time)
// must play every battle exactly as the plain whole-record rules do, cycle by cycle: moves
// onto stale cells, creations into cells whose code another cell still shares, kills, and
// every range rule. The battles take turns at keeping groups as the arena chooses, always,
// never, and every other cycle, so that taking them up and dropping them is held against
// the rules too. Both sides load and seed on their own, so the seeding is checked as well.
// One program in three runs through all 100 slots and walks to the edges, so that every
// battle meets the limits of the arena and of the code.
TEST(ReferenceTest, theEngineFightsEveryBattleAsThePlainRulesDo)
{
    tests::TProgramWriter writer(77);
    std::mt19937_64 random(5);
    auto battle = std::make_unique<TState>();
    auto plain = std::make_unique<rules::TState>();
    TLimitsMet met;
    for (int b = 0; b < ReferenceBattles(); ++b) {
        *battle = TState {};
        *plain = rules::TState {};
        const bool alternating = b % 4 == 3;
        constexpr TArena::TGrouping ways[]
            = { TArena::TGrouping::Chosen, TArena::TGrouping::Always, TArena::TGrouping::Never };
        battle->Arena.SetGrouping(alternating ? TArena::TGrouping::Never : ways[b % 4]);
        const int count = 2 + int(random() % 14);
        for (int k = 0; k < count; ++k) {
            const std::string text = random() % 3 ? writer.Program() : writer.ReachingProgram();
            TMemorySource source(text);
            LoadProgram(*battle, source);
            TMemorySource again(text);
            rules::LoadProgram(*plain, ReadProgram(again));
        }
        // A second battle on the same arena, so that stale records of the first are met.
        for (int start = 0; start < 2; ++start) {
            const uint64_t seed = random();
            battle->Random.Seed(seed);
            SeedArena(*battle, battle->Random);
            TSplitMix64 draws(seed);
            rules::SeedArena(*plain, draws);
            ASSERT_TRUE(SameAsRules(*battle, *plain))
                << "battle " << b << ", start " << start << ", seed " << seed << ", seeding";
            for (int cycle = 1; cycle <= 400; ++cycle) {
                if (alternating)
                    battle->Arena.SetGrouping(
                        cycle % 2 ? TArena::TGrouping::Always : TArena::TGrouping::Never);
                Tally(met, *plain);
                RunMachines(*battle);
                rules::RunMachines(*plain);
                ASSERT_TRUE(SameAsRules(*battle, *plain))
                    << "battle " << b << ", start " << start << ", seed " << seed << ", cycle "
                    << cycle;
                ASSERT_STREQ(Validate(*battle), nullptr) << "battle " << b << ", cycle " << cycle;
            }
        }
    }
    EXPECT_GT(met.AtTheEdge, 0u);
    EXPECT_GT(met.InTheLastSlot, 0u);
    EXPECT_GT(met.CrtsReadingTheLastSlot, 0u);
    EXPECT_GT(met.CrtsFillingTheLastSlot, 0u);
}

// The twelve samples in one battle fill the arena with machines of many programs at many
// steps, most of whose turns change no cell: an arena without groups then runs cycle after
// cycle sorted by operation, each from the operations the cycle before noted. It must play
// as the plain rules do, cycle by cycle, with groups and without.
TEST(ReferenceTest, theTwelveSamplesInOneBattleFightAsThePlainRulesDo)
{
    const char* const samples[] = { "beam", "bomber", "breeder", "guard", "hunter", "plague",
        "replicator", "seeker", "sitter", "spinner", "swarm", "wallrunner" };
    auto battle = std::make_unique<TState>();
    auto plain = std::make_unique<rules::TState>();
    for (const uint64_t seed : { 1, 2, 3 }) {
        for (const TArena::TGrouping grouping :
            { TArena::TGrouping::Never, TArena::TGrouping::Chosen }) {
            SCOPED_TRACE("seed " + std::to_string(seed)
                + (grouping == TArena::TGrouping::Never ? ", no groups" : ", groups chosen"));
            *battle = TState {};
            *plain = rules::TState {};
            battle->Arena.SetGrouping(grouping);
            for (const char* name : samples) {
                const std::string path = std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg";
                LoadProgram(*battle, path);
                TFileSource file(path);
                rules::LoadProgram(*plain, ReadProgram(file));
            }
            battle->Random.Seed(seed);
            SeedArena(*battle, battle->Random);
            TSplitMix64 draws(seed);
            rules::SeedArena(*plain, draws);
            int crowded = 0; // cycles begun with 64 machines or more
            for (int cycle = 1; cycle <= 600; ++cycle) {
                crowded += tests::MachinesOnArena(*battle) >= 64;
                RunMachines(*battle);
                rules::RunMachines(*plain);
                ASSERT_TRUE(SameAsRules(*battle, *plain)) << "cycle " << cycle;
            }
            EXPECT_GT(crowded, 300); // the battle this test needs
        }
    }
}

// A cycle carries out some turns later than their place in the scan; whatever it reads must
// be what the arena held at that place. Each case is a small arena where the scan order
// decides what a machine sees; the engine must agree with the plain rules cycle by cycle
// and show the outcome the order gives.
struct TOrderCase {
    const char* Name;
    void (*Place)(TState& state);
    int Cycles;
    // What the order gives; `turns` counts the turns of the case's own machines.
    bool (*Outcome)(const TState& state, uint64_t turns);
};

// Few machines are run in scan order, many with turns put off: each case is fought alone and
// again beside a crowd of standing machines far away, enough to have turns put off (and,
// where the arena keeps no groups, sorted by operation).
class ScanOrderTest : public ::testing::TestWithParam<std::tuple<TOrderCase, bool>> {
protected:
    void FightOrderCase(TArena::TGrouping grouping);
};

// Each case is fought with groups kept and without them.
constexpr TArena::TGrouping BothWays[] = { TArena::TGrouping::Always, TArena::TGrouping::Never };

TEST_P(ScanOrderTest, aTurnSeesTheArenaAsItStoodAtItsPlaceInTheScan)
{
    for (const TArena::TGrouping grouping : BothWays) {
        SCOPED_TRACE(grouping == TArena::TGrouping::Always ? "grouped" : "ungrouped");
        FightOrderCase(grouping);
    }
}

void ScanOrderTest::FightOrderCase(TArena::TGrouping grouping)
{
    const auto& [order, crowded] = GetParam();
    auto state = std::make_unique<TState>();
    state->Arena.SetGrouping(grouping);
    order.Place(*state);
    const int crowd = crowded ? 4 * ArenaSize : 0;
    for (int k = 0; k < crowd; ++k)
        tests::PlaceMachine(
            *state, k % ArenaSize + 1, ArenaSize - k / ArenaSize, Up, 3, { "jmp 0" });
    auto plain = std::make_unique<rules::TState>();
    tests::CopyFrom(*plain, *state);
    for (int cycle = 1; cycle <= order.Cycles; ++cycle) {
        RunMachines(*state);
        rules::RunMachines(*plain);
        ASSERT_TRUE(SameAsRules(*state, *plain)) << "cycle " << cycle;
    }
    EXPECT_TRUE(order.Outcome(*state, state->Executed - uint64_t(crowd * order.Cycles)));
}

uint8_t Register(const TState& state, int x, int y, int index)
{
    return state.Arena.Machine(x, y).Regs[size_t(index - 1)];
}

using tests::PlaceMachine;

INSTANTIATE_TEST_SUITE_P(Cases, ScanOrderTest,
    ::testing::Combine(
        ::testing::Values(
            TOrderCase { "scnAfterAMoveIntoTheCellSeesTheMover",
                [](TState& s) {
                    PlaceMachine(s, 5, 5, Right, 2, { "mov" });
                    PlaceMachine(s, 6, 6, Up, 1, { "scn" });
                },
                1, [](const TState& s, uint64_t) { return Register(s, 6, 6, 1) == 2; } },
            TOrderCase { "scnBeforeAMoveIntoTheCellSeesItEmpty",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "scn" });
                    PlaceMachine(s, 5, 5, Right, 2, { "mov" });
                },
                1,
                [](const TState& s, uint64_t) {
                    return Register(s, 6, 4, 1) == 0 && !s.Arena.Empty(6, 5);
                } },
            TOrderCase { "scnAfterAMoveOutOfTheCellSeesItEmpty",
                [](TState& s) {
                    PlaceMachine(s, 6, 5, Right, 2, { "mov" });
                    PlaceMachine(s, 6, 6, Up, 1, { "scn" });
                },
                1, [](const TState& s, uint64_t) { return Register(s, 6, 6, 1) == 0; } },
            TOrderCase { "scnBeforeAMoveOutOfTheCellSeesTheMachineStillThere",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "scn" });
                    PlaceMachine(s, 6, 5, Right, 2, { "mov" });
                },
                1,
                [](const TState& s, uint64_t) {
                    return Register(s, 6, 4, 1) == 2 && s.Arena.Empty(6, 5);
                } },
            TOrderCase { "scnOnEitherSideOfAKillSeesTheVictimOnlyBeforeIt",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "scn" });
                    PlaceMachine(s, 5, 5, Right, 1, { "kll" });
                    PlaceMachine(s, 6, 5, Down, 2, { "jmp 0" });
                    PlaceMachine(s, 6, 6, Up, 1, { "scn" });
                },
                1,
                [](const TState& s, uint64_t) {
                    return Register(s, 6, 4, 1) == 2 && Register(s, 6, 6, 1) == 0
                        && s.Processes[2] == 0;
                } },
            TOrderCase { "scnOnEitherSideOfACreationSeesTheNewMachineOnlyAfterIt",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 2, { "scn" });
                    PlaceMachine(s, 5, 5, Right, 2, { "crt 0,0" });
                    PlaceMachine(s, 6, 6, Up, 2, { "scn" });
                },
                1,
                [](const TState& s, uint64_t) {
                    return Register(s, 6, 4, 1) == 0 && Register(s, 6, 6, 1) == 1;
                } },
            TOrderCase { "kllMeetsATurnTakenEarlierInTheCycle",
                [](TState& s) {
                    PlaceMachine(
                        s, 6, 4, Left, 2, { "trn 0" }); // turns to face down, at its killer
                    PlaceMachine(s, 6, 5, Up, 1, { "kll" });
                },
                1,
                [](const TState& s, uint64_t) {
                    return !s.Arena.Empty(6, 4) && s.Arena.Machine(6, 4).Dir == Down;
                } },
            TOrderCase { "kllComesBeforeATurnLaterInTheCycle",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "kll" });
                    PlaceMachine(s, 6, 5, Right, 2, { "trn 0" }); // would have faced its killer
                },
                1,
                [](const TState& s, uint64_t) {
                    return s.Arena.Empty(6, 5) && s.Processes[2] == 0;
                } },
            TOrderCase { "aMachineKilledAfterItsTurnLeavesItsRegistersToTheNextMachineThere",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Left, 2, { "set 3,9" });
                    PlaceMachine(s, 6, 5, Up, 1, { "kll", "crt 0,0" });
                },
                2,
                [](const TState& s, uint64_t) {
                    return !s.Arena.Empty(6, 4) && Register(s, 6, 4, 3) == 9;
                } },
            TOrderCase { "aMachineKilledBeforeItsTurnLeavesItsRegistersAsTheyWere",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "kll", "crt 0,0" });
                    PlaceMachine(s, 6, 5, Left, 2, { "set 3,9" });
                },
                2,
                [](const TState& s, uint64_t) {
                    return !s.Arena.Empty(6, 5) && Register(s, 6, 5, 3) == 0;
                } },
            TOrderCase { "aStandingMachineKilledAfterItsTurnStillCountsAsATurn",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Left, 2, { "xyz" });
                    PlaceMachine(s, 6, 5, Up, 1, { "kll" });
                    PlaceMachine(s, 9, 9, Up, 2, { "xyz" });
                },
                1,
                [](const TState& s, uint64_t turns) { return turns == 3 && s.Arena.Empty(6, 4); } },
            TOrderCase { "aMoverKilledBeforeItsTurnTakesNone",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "kll" });
                    PlaceMachine(s, 6, 5, Left, 2, { "mov" });
                    PlaceMachine(s, 9, 9, Up, 2, { "xyz" });
                },
                1,
                [](const TState& s, uint64_t turns) {
                    return turns == 2 && s.Arena.Empty(6, 5) && s.Arena.Empty(5, 5);
                } },
            TOrderCase { "aStandingMachineKilledBeforeItsTurnTakesNone",
                [](TState& s) {
                    PlaceMachine(s, 6, 4, Down, 1, { "kll" });
                    PlaceMachine(s, 6, 5, Left, 2, { "xyz" });
                    PlaceMachine(s, 9, 9, Up, 2, { "xyz" });
                },
                1,
                [](const TState& s, uint64_t turns) { return turns == 2 && s.Arena.Empty(6, 5); } },
            TOrderCase { "aMachineThatMovedOnAndIsKilledThereHasHadItsTurn",
                [](TState& s) {
                    PlaceMachine(s, 5, 5, Right, 2, { "mov" });
                    PlaceMachine(s, 6, 6, Up, 1, { "kll" });
                },
                1,
                [](const TState& s, uint64_t turns) {
                    return turns == 2 && s.Arena.Empty(5, 5) && s.Arena.Empty(6, 5);
                } },
            TOrderCase { "aMachineMadeAndKilledInOneCycleTakesNoTurn",
                [](TState& s) {
                    PlaceMachine(s, 5, 5, Right, 2, { "crt 0,0" });
                    PlaceMachine(s, 6, 6, Up, 1, { "kll" });
                },
                1,
                [](const TState& s, uint64_t turns) {
                    return turns == 2 && s.Arena.Empty(6, 5) && s.Processes[2] == 1;
                } },
            // Cells 63 and 64, the last of the first scan word and the first of the next.
            TOrderCase { "aMachineKilledInTheNextScanWordBeforeItsTurnTakesNone",
                [](TState& s) {
                    PlaceMachine(s, 4, 4, Right, 1, { "kll" });
                    PlaceMachine(s, 5, 4, Down, 2, { "xyz" });
                },
                1,
                [](const TState& s, uint64_t turns) {
                    return turns == 1 && s.Arena.Empty(5, 4);
                } }),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TOrderCase, bool>>& info) {
        return std::string(std::get<0>(info.param).Name)
            + (std::get<1>(info.param) ? "InACrowd" : "");
    });

// Many machines running one program stand at the same steps and take their turns together.
// Each program writes register 1 between a scan and the compare of its result in another
// way, jumps by a register, compares registers or breeds; the crowd must play as the plain
// rules do, cycle by cycle.
class GroupTest
    : public ::testing::TestWithParam<std::pair<const char*, std::vector<std::string_view>>> {
protected:
    void FightCrowd(TArena::TGrouping grouping);
};

TEST_P(GroupTest, machinesAtOneStepPlayAsThePlainRulesDo)
{
    for (const TArena::TGrouping grouping : BothWays) {
        SCOPED_TRACE(grouping == TArena::TGrouping::Always ? "grouped" : "ungrouped");
        FightCrowd(grouping);
    }
}

void GroupTest::FightCrowd(TArena::TGrouping grouping)
{
    auto state = std::make_unique<TState>();
    state->Arena.SetGrouping(grouping);
    for (int y = 2; y <= 15; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            if ((x * 7 + y * 3) % 5 == 0)
                continue; // room to move into, to scan and to breed in
            TCell cell = tests::MakeMachine(*state, 1 + (x + 2 * y) % 4, 1 + (x * y) % 2);
            size_t slot = 0;
            for (std::string_view line : GetParam().second)
                cell.Prog.Code[slot++] = ParseInstructionLine(line);
            tests::Put(*state, x, y, cell);
        }
    }
    auto plain = std::make_unique<rules::TState>();
    tests::CopyFrom(*plain, *state);
    for (int cycle = 1; cycle <= 120; ++cycle) {
        RunMachines(*state);
        rules::RunMachines(*plain);
        ASSERT_TRUE(SameAsRules(*state, *plain)) << "cycle " << cycle;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, GroupTest,
    ::testing::Values(
        std::pair { "setAfterScan",
            std::vector<std::string_view> { "scn", "set 1,2", "cmp #1,2", "trn 1", "jmp -4" } },
        std::pair { "addAfterScan",
            std::vector<std::string_view> {
                "scn", "add 1,1", "cmp #1,1", "trn 0", "mov", "jmp -5" } },
        std::pair { "setThroughARegisterAfterScan",
            std::vector<std::string_view> {
                "scn", "set 2,1", "set #2,0", "cmp #1,0", "mov", "trn 1", "jmp -6" } },
        std::pair { "addThroughARegisterAfterScan",
            std::vector<std::string_view> {
                "scn", "set 3,1", "add #3,1", "cmp #1,2", "kll", "trn 0", "jmp -6" } },
        std::pair { "jumpByTheScan",
            std::vector<std::string_view> { "scn", "jmp #1", "trn 1", "trn 0", "mov", "jmp -5" } },
        std::pair { "compareRegisters",
            std::vector<std::string_view> {
                "scn", "set 2,1", "cmp #1,#2", "kll", "cmp 2,#1", "mov", "trn 1", "jmp -7" } },
        std::pair { "compareWithAnotherValue",
            std::vector<std::string_view> { "scn", "cmp #1,3", "trn 1", "mov", "jmp -4" } },
        std::pair { "breedAndFight",
            std::vector<std::string_view> {
                "scn", "cmp #1,2", "kll", "cmp #1,0", "crt -4,2", "trn 1", "jmp -6" } },
        std::pair { "turnJumpAndMove",
            std::vector<std::string_view> {
                "scn", "cmp #1,2", "kll", "trn 1", "jmp 2", "trn 0", "mov", "jmp -7" } },
        std::pair { "breedOtherCode",
            std::vector<std::string_view> {
                "scn", "cmp #1,0", "crt 2,4", "trn 1", "jmp -4", "mov", "trn 0", "jmp -2" } },
        // The machines that see something turn once more on the way, so that two groups that
        // have turned apart meet at the fifth slot in the same cycle and merge; the whole
        // program is bred, so that the children share its code and can meet.
        std::pair { "groupsTurnedApartMerge",
            std::vector<std::string_view> {
                "scn", "cmp #1,0", "jmp 2", "trn 1", "trn 1", "crt -5,1", "jmp -6" } },
        // A kll looks at whether the machine in front faces it, which its group's turns
        // decide.
        std::pair { "killAmongTurningGroups",
            std::vector<std::string_view> { "trn 1", "scn", "cmp #1,2", "kll", "jmp -4" } },
        std::pair { "turnByTheScan",
            std::vector<std::string_view> { "scn", "trn #1", "trn 0", "mov", "jmp -4" } }),
    [](const auto& info) { return std::string(info.param.first); });

} // namespace
} // namespace ternox::engine
