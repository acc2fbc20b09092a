#include "game/battle.h"
#include "support/environment_count.h"
#include "support/invariants.h"
#include "support/random_programs.h"

#include <gtest/gtest.h>
#include <memory>

namespace ternox::game {
namespace {

// TERNOX_SOAK_BATTLES sets how many battles the soak fights (test.sh asks for thousands in
// the release build and hundreds in the sanitized one); the default keeps an ordinary test
// run quick.
int SoakBattles()
{
    return tests::CountFromEnvironment("TERNOX_SOAK_BATTLES", 100);
}

TEST(SoakTest, randomProgramsNeverBreakTheGamesInvariants)
{
    constexpr int Cycles = 1000;
    tests::TProgramWriter writer(1234567);
    std::mt19937_64 random(99);
    uint64_t cycles = 0;
    uint64_t turns = 0;
    const int battles = SoakBattles();
    auto battle = std::make_unique<TBattle>();
    for (int b = 0; b < battles; ++b) {
        *battle = TBattle {};
        const int count = 2 + int(random() % 14);
        for (int k = 0; k < count; ++k) {
            const std::string text = writer.Program();
            engine::TMemorySource source(text);
            engine::LoadProgram(*battle, source);
        }
        const uint64_t seed = random();
        StartGame(*battle, seed);
        battle->ResultAcknowledged = true; // no victory test: every battle runs its length
        tests::TInvariantWatch watch(*battle);
        for (int cycle = 1; cycle <= Cycles; ++cycle) {
            watch.Before(*battle);
            RunCycle(*battle);
            const std::string fault = watch.After(*battle);
            ASSERT_TRUE(fault.empty())
                << "battle " << b << " (seed " << seed << "), cycle " << cycle << ": " << fault;
        }
        cycles += Cycles;
        turns += battle->Executed;
    }
    RecordProperty("cycles", std::to_string(cycles));
    RecordProperty("machine_turns", std::to_string(turns));
    EXPECT_EQ(cycles, uint64_t(battles) * Cycles);
}

} // namespace
} // namespace ternox::game
