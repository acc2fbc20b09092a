// Pairings that come to a draw by repeating print, with --dump, exactly what the same battle
// run every cycle prints: --series records every cycle, so it runs them all. --stats tells
// the cycles run from those counted in repeating periods.
#include "battle_run.h"
#include "game/battle.h"
#include "game/repeat_watch.h"
#include "support/environment_count.h"

#include <gtest/gtest.h>
#include <regex>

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

TEST(RepeatingDrawStatsTest, runsTwoSittersOnlyUntilTheRepeatAndLessThanAPeriodAfter)
{
    const TRun run = Battle("--seed 1 --stats " + Sample("sitter") + " " + Sample("sitter"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(run.Err, said,
        std::regex("machine instructions ([0-9]+), run ([0-9]+), counted in repeating periods "
                   "([0-9]+)")))
        << run.Err;
    const long long executed = std::stoll(said[1]), ran = std::stoll(said[2]),
                    counted = std::stoll(said[3]);
    // Two machines that never move take a turn each for every one of the draw's cycles.
    EXPECT_EQ(executed, 2LL * game::DrawCycles);
    EXPECT_EQ(ran + counted, executed);
    // The arena stands still from the first cycle: the watch saves it at its first check,
    // after cycle 1, and finds it again at the next, one gap later, with that gap as the
    // period. The rest of the draw's periods are counted; what is left, less than a period,
    // is run.
    const int gap = game::TRepeatWatch::GapFor(2);
    const long long found = 1 + gap;
    EXPECT_GE(ran, 2 * found) << "counted cycles before the repeat was found";
    EXPECT_LT(ran, 2 * (found + gap)) << "ran a whole period or more after the repeat";
    EXPECT_EQ(counted % (2 * gap), 0) << "counted part of a period";
}

} // namespace
} // namespace ternox::cli
