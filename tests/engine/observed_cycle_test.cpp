/*
 * Runs cycles with an observer attached and checks what it is told about the turns. RunMachines
 * calls Turn on the observer with a TTurnSeen, which holds the machine before and after its turn,
 * the instruction, the effect and the target. Hand-placed arenas compare the told turns with
 * written-out lists; random battles are followed turn by turn on a second state run by the plain
 * rules. In both, an equal state runs without an observer and must end the same.
 */
#include "support/hand_set_arena.h"
#include "support/random_programs.h"
#include "support/rules_bridge.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ternox::engine {
namespace {

using tests::PlaceMachine;

// Keeps every turn an observed cycle tells.
class TTurnLog final : public TTurnObserver {
public:
    void Turn(const TTurnSeen& turn) override { Turns.push_back(turn); }
    std::vector<TTurnSeen> Turns;
};

// What one told turn should say: the cell, the effect and its target, and where the machine
// stands afterwards with which IP.
struct TToldTurn {
    int X, Y;
    TEffect Effect;
    // Zero can stand for no target because cells are numbered from 1 in both directions.
    int TargetX, TargetY; // 0, 0 for no target
    int AfterX, AfterY;
    int AfterIP;
};

struct TObservedCase {
    const char* Name;
    void (*Place)(TState& state);
    std::vector<TToldTurn> Told; // in the order told
};

class ObservedCycleTest : public ::testing::TestWithParam<TObservedCase> { };

TEST_P(ObservedCycleTest, tellsEveryTurnInScanOrderWithItsEffectAndWhereTheMachineStands)
{
    const TObservedCase& c = GetParam();
    auto state = std::make_unique<TState>();
    c.Place(*state);
    // Copied after the machines are placed and before either run, so both cycles start from the
    // same arena, process counts and counter.
    auto unobserved = std::make_unique<TState>(*state);
    TTurnLog log;

    RunMachines(*state, log);
    RunMachines(*unobserved);

    // An assertion rather than an expectation, since the loop indexes both lists with the same k.
    ASSERT_EQ(log.Turns.size(), c.Told.size());
    for (size_t k = 0; k < c.Told.size(); ++k) {
        const TTurnSeen& seen = log.Turns[k];
        const TToldTurn& told = c.Told[k];
        EXPECT_EQ(seen.Before.x, told.X) << "turn " << k;
        EXPECT_EQ(seen.Before.y, told.Y) << "turn " << k;
        EXPECT_EQ(seen.Effect, told.Effect) << "turn " << k;
        // Without a target the coordinates must be 0 as well as Exists being false, so stale
        // coordinates fail the next two checks.
        EXPECT_EQ(seen.Target.Exists, told.TargetX != 0) << "turn " << k;
        EXPECT_EQ(seen.Target.x, told.TargetX) << "turn " << k;
        EXPECT_EQ(seen.Target.y, told.TargetY) << "turn " << k;
        EXPECT_EQ(seen.After.x, told.AfterX) << "turn " << k;
        EXPECT_EQ(seen.After.y, told.AfterY) << "turn " << k;
        EXPECT_EQ(int(seen.After.IP), told.AfterIP) << "turn " << k;
    }
    // Observing changes nothing of the battle.
    EXPECT_TRUE(state->Arena == unobserved->Arena);
    EXPECT_TRUE(state->Processes == unobserved->Processes);
    EXPECT_EQ(state->Executed, unobserved->Executed);
}

// Coordinates are (x, y) with y growing downwards: Down from (5, 5) creates at (5, 6). IP counts
// from 1 and a jump adds to it, so "jmp 3" goes from 1 to 4 and "jmp 0" stays at 1.
INSTANTIATE_TEST_SUITE_P(Cases, ObservedCycleTest,
    ::testing::Values(TObservedCase { "aMoveIsToldOnceAndTheMachineStandsInItsNewCell",
                          [](TState& s) { PlaceMachine(s, 5, 5, Right, 1, { "mov" }); },
                          { { 5, 5, TEffect::Move, 6, 5, 6, 5, 2 } } },
        TObservedCase { "aMoveAtTheEdgeHasNoEffect",
            [](TState& s) { PlaceMachine(s, 20, 5, Right, 1, { "mov" }); },
            { { 20, 5, TEffect::None, 0, 0, 20, 5, 2 } } },
        TObservedCase { "aMoveIntoAMachineHasNoEffect",
            [](TState& s) {
                // The blocked move still uses up the turn: IP goes to 2 although the machine stays
                // where it is.
                PlaceMachine(s, 5, 5, Right, 1, { "mov" });
                PlaceMachine(s, 6, 5, Up, 2, { "jmp 0" });
            },
            { { 5, 5, TEffect::None, 0, 0, 5, 5, 2 }, { 6, 5, TEffect::None, 0, 0, 6, 5, 1 } } },
        TObservedCase { "aMachineKilledBeforeItsTurnIsNotTold",
            [](TState& s) {
                PlaceMachine(s, 5, 5, Right, 1, { "kll" });
                PlaceMachine(s, 6, 5, Up, 2, { "jmp 0" });
            },
            { { 5, 5, TEffect::Kill, 6, 5, 5, 5, 2 } } },
        TObservedCase { "aKllAtAMachineFacingBackHasNoEffect",
            [](TState& s) {
                PlaceMachine(s, 5, 5, Right, 1, { "kll" });
                // Only the direction differs from the case above. Facing Left, this machine looks
                // back at the first one, so it survives and its own turn is told.
                PlaceMachine(s, 6, 5, Left, 2, { "jmp 0" });
            },
            { { 5, 5, TEffect::None, 0, 0, 5, 5, 2 }, { 6, 5, TEffect::None, 0, 0, 6, 5, 1 } } },
        TObservedCase { "aCreatedMachineIsNotToldInTheCycleItIsMadeIn",
            [](TState& s) { PlaceMachine(s, 5, 5, Down, 1, { "crt 0,0" }); },
            { { 5, 5, TEffect::Create, 5, 6, 5, 5, 2 } } },
        TObservedCase { "aStandingMachineIsToldWithItsIpUnchanged",
            [](TState& s) { PlaceMachine(s, 3, 3, Up, 1, { "xyz" }); },
            { { 3, 3, TEffect::None, 0, 0, 3, 3, 1 } } },
        TObservedCase { "turnsAreToldRowByRowAndLeftToRight",
            [](TState& s) {
                PlaceMachine(s, 9, 2, Left, 1, { "trn 1" });
                PlaceMachine(s, 2, 9, Left, 2, { "set 1,1" });
                PlaceMachine(s, 3, 2, Left, 1, { "jmp 3" });
            },
            { { 3, 2, TEffect::None, 0, 0, 3, 2, 4 }, { 9, 2, TEffect::None, 0, 0, 9, 2, 2 },
                { 2, 9, TEffect::None, 0, 0, 2, 9, 2 } } },
        TObservedCase { "aMachineThatMovedUpIsNotToldAgainWhereItLands",
            [](TState& s) {
                PlaceMachine(s, 5, 5, Up, 1, { "mov", "mov" });
                // Moving down is the case the scan could meet twice, as (7, 6) is still ahead of
                // it. A second turn would run the second "mov" and add an entry.
                PlaceMachine(s, 7, 5, Down, 1, { "mov", "mov" });
            },
            { { 5, 5, TEffect::Move, 5, 4, 5, 4, 2 }, { 7, 5, TEffect::Move, 7, 6, 7, 6, 2 } } }),
    [](const ::testing::TestParamInfo<TObservedCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique within the suite.
        return std::string(info.param.Name);
    });

// Follows an observed cycle on the plain rules, turn by turn: each told turn must be the
// next machine the rules' scan comes to, with the record the rules give before and after it.
class TRulesFollower final : public TTurnObserver {
public:
    explicit TRulesFollower(rules::TState& plain)
        : Plain(plain)
    {
    }

    // Must run before each observed cycle: a mark left from the cycle before would make NextTurn
    // pass over that machine, and Next would still stand at the end.
    void Start()
    {
        for (auto& row : Plain.Arena)
            for (rules::TCell& cell : row)
                cell.Acted = 0;
        Next = 0;
    }

    // The next cell whose machine the rules' scan runs, from `Next` on; 400 when none.
    int NextTurn()
    {
        // Next is left on the cell that was found, so asking again gives the same answer; Turn is
        // what steps past it. With an ArenaSize of 20, index 104 is x = 104 % 20 + 1 = 5, y = 104
        // / 20 + 1 = 6.
        for (; Next < CellCount; ++Next) {
            const rules::TCell& cell = Plain.Cell(Next % ArenaSize + 1, Next / ArenaSize + 1);
            if (!cell.Empty && !cell.Acted)
                return Next;
        }
        return Next;
    }

    void Turn(const TTurnSeen& seen) override
    {
        // Keeps the first fault: after it the two states are out of step and later differences
        // would say nothing new.
        if (!Fault.empty())
            return;
        const int at = NextTurn();
        const int x = at % ArenaSize + 1;
        const int y = at / ArenaSize + 1;
        // At the end of the scan x and y lie outside the arena, (1, 21) for index 400, so this
        // branch has to return before any cell is read.
        if (at == CellCount || seen.Before.x != x || seen.Before.y != y) {
            Fault = "a turn told at (" + std::to_string(seen.Before.x) + ", "
                + std::to_string(seen.Before.y) + ") where the rules run (" + std::to_string(x)
                + ", " + std::to_string(y) + ")";
            return;
        }
        // These comparisons need the plain state as it was before the turn, so they come ahead of
        // ExecuteInstruction.
        if (!(seen.Before == View(x, y))
            || !(seen.Instruction == rules::Fetch(Plain.Cell(x, y).Prog, Plain.Cell(x, y).IP))) {
            Fault = "the record before the turn at (" + std::to_string(x) + ", " + std::to_string(y)
                + ") differs";
            return;
        }
        ++Plain.Executed;
        rules::ExecuteInstruction(Plain, x, y);
        // View has no field for Empty, so the cell is also checked to hold a machine.
        if (!(seen.After == View(seen.After.x, seen.After.y))
            || Plain.Cell(seen.After.x, seen.After.y).Empty)
            Fault = "the record after the turn at (" + std::to_string(x) + ", " + std::to_string(y)
                + ") differs";
        else if ((seen.Effect == TEffect::Move) != (seen.After.x != x || seen.After.y != y))
            Fault = "a move told where the machine did not move, or none where it did";
        ++Next;
    }

    rules::TState& Plain;
    int Next = 0;
    std::string Fault;

private:
    TMachineView View(int x, int y) const
    {
        const rules::TCell& cell = Plain.Cell(x, y);
        return { x, y, cell.Owner, cell.Dir, cell.IP, cell.Generation, cell.Prog.Regs };
    }
};

// Random battles observed turn by turn: every told turn is the rules' next turn with the
// rules' records, none is missing, and the battle comes out as the unobserved cycle gives it.
TEST(ObservedBattles, tellEveryTurnAsThePlainRulesTakeItAndEndAsTheUnobservedCycle)
{
    tests::TProgramWriter writer(31);
    std::mt19937_64 random(17);
    auto observed = std::make_unique<TState>();
    auto unobserved = std::make_unique<TState>();
    auto plain = std::make_unique<rules::TState>();
    for (int b = 0; b < 6; ++b) {
        *observed = TState {};
        // The remainder is 0 to 9, so a battle has 2 to 11 programs.
        const int count = 2 + int(random() % 10);
        for (int k = 0; k < count; ++k) {
            const std::string text = writer.Program();
            TMemorySource source(text);
            LoadProgram(*observed, source);
        }
        observed->Random.Seed(random());
        // Seeding the generator and the arena comes before the copies below, so the three states
        // begin the battle with the same machines.
        SeedArena(*observed, observed->Random);
        *unobserved = *observed;
        tests::CopyFrom(*plain, *observed);
        TRulesFollower follower(*plain);
        for (int cycle = 1; cycle <= 300; ++cycle) {
            follower.Start();
            RunMachines(*observed, follower);
            RunMachines(*unobserved);
            ASSERT_EQ(follower.Fault, "") << "battle " << b << ", cycle " << cycle;
            // Turn notices an omitted turn only when a later one is told, so one left out at the
            // end of the scan shows up only here.
            ASSERT_EQ(follower.NextTurn(), CellCount)
                << "a turn the rules take was not told: battle " << b << ", cycle " << cycle;
            ASSERT_EQ(tests::Difference(*observed, *plain), "")
                << "battle " << b << ", cycle " << cycle;
            ASSERT_TRUE(observed->Arena == unobserved->Arena)
                << "battle " << b << ", cycle " << cycle;
            ASSERT_EQ(observed->Executed, unobserved->Executed);
            ASSERT_STREQ(Validate(*observed), nullptr);
        }
    }
}

} // namespace
} // namespace ternox::engine
