#include "game/battle.h"
#include "reference/reference_engine.h"
#include "support/random_programs.h"

#include <gtest/gtest.h>
#include <memory>

namespace ternox::engine {
namespace {

// Compares every cell's whole record, the counts and the deepest generations.
::testing::AssertionResult SameAsReference(const TState& state, reference::TState& plain)
{
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            const TCell cell = state.Arena(x, y);
            const TCell& expected = plain.Cell(x, y);
            if (!(cell == expected))
                return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") differs";
        }
    }
    if (state.Processes != plain.Processes)
        return ::testing::AssertionFailure() << "the machine counts differ";
    for (int k = 1; k <= state.ProgramCount; ++k) {
        if (state.Programs[size_t(k)].MaxGeneration != plain.Programs[size_t(k)].MaxGeneration)
            return ::testing::AssertionFailure()
                << "program " << k << "'s deepest generation differs";
    }
    if (state.Executed != plain.Executed)
        return ::testing::AssertionFailure() << "the number of turns differs";
    return ::testing::AssertionSuccess();
}

// The engine's storage (shared code blocks, bits for the scan) must play every battle exactly
// as the plain whole-record rules do, cycle by cycle: moves onto stale cells, creations into
// cells whose code another cell still shares, kills, and every range rule.
TEST(ReferenceTest, theEngineFightsEveryBattleAsThePlainRulesDo)
{
    testing::TProgramWriter writer(77);
    std::mt19937_64 random(5);
    auto battle = std::make_unique<game::TBattle>();
    auto plain = std::make_unique<reference::TState>();
    for (int b = 0; b < 12; ++b) {
        *battle = game::TBattle {};
        const int count = 2 + int(random() % 14);
        for (int k = 0; k < count; ++k) {
            const std::string text = writer.Program();
            TMemorySource source(text);
            LoadProgram(*battle, source);
        }
        // A second battle on the same arena, so that stale records of the first are met.
        for (int start = 0; start < 2; ++start) {
            const uint64_t seed = random();
            game::StartBattle(*battle, seed);
            reference::CopyFrom(*plain, *battle);
            for (int cycle = 1; cycle <= 400; ++cycle) {
                RunMachines(*battle);
                reference::RunMachines(*plain);
                ASSERT_TRUE(SameAsReference(*battle, *plain))
                    << "battle " << b << ", start " << start << ", seed " << seed << ", cycle "
                    << cycle;
            }
        }
    }
}

} // namespace
} // namespace ternox::engine
