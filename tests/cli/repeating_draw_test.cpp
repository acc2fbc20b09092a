// Pairings that come to a draw by repeating print, with --dump, exactly what the same battle
// run every cycle prints: --series records every cycle, so it runs them all.
#include "battle_run.h"
#include "support/environment_count.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

// A round's JSON line from its seed on: the round's number differs between the two runs.
std::string FromSeed(const std::string& line)
{
    const size_t at = line.find("\"seed\":");
    return at == std::string::npos ? line : line.substr(at);
}

TEST(RepeatingDrawDumpTest, showsTheMachinesThatEveryCycleRunLeaves)
{
    const std::vector<std::pair<std::string, std::string>> pairings { { "breeder", "guard" },
        { "guard", "hunter" }, { "spinner", "swarm" }, { "bomber", "swarm" },
        { "hunter", "spinner" } };
    // Three rounds of each; test.sh asks the sanitized build for fewer
    // (TERNOX_REPEATING_ROUNDS), as every cycle costs it twenty times more.
    const int Rounds = CountFromEnvironment("TERNOX_REPEATING_ROUNDS", 3);
    TTempDir dir;
    for (const auto& [a, b] : pairings) {
        SCOPED_TRACE(a + " - " + b);
        const std::string programs = Sample(a) + " " + Sample(b);
        const TRun fought
            = Battle("--json --dump --seed 1 --rounds " + std::to_string(Rounds) + " " + programs);
        ASSERT_EQ(fought.Status, 0) << fought.Err;
        const auto lines = Lines(fought.Out);
        ASSERT_EQ(lines.size(), size_t(Rounds + 1)); // the rounds and the summary
        int draws = 0;
        for (int round = 1; round <= Rounds; ++round) {
            const TRun full = Battle("--json --dump --seed " + std::to_string(round) + " --series "
                + dir.Path + "/series.csv " + programs);
            ASSERT_EQ(full.Status, 0) << full.Err;
            EXPECT_EQ(FromSeed(lines[size_t(round - 1)]), FromSeed(Lines(full.Out).front()));
            draws += lines[size_t(round - 1)].find("\"result\":\"draw\"") != std::string::npos;
        }
        EXPECT_GT(draws, 0) << "no round of " << a << " - " << b << " came to a draw";
    }
}

} // namespace
} // namespace ternox::cli
