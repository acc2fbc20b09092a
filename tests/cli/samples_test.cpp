// The sample programs do what their descriptions say, and the guide shows them as they are.
#include "battle_run.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

// A claim about a pairing, fought with seeds 1 to Rounds: the first program wins at least
// MinWins battles and the second at most MaxLosses.
struct TClaim {
    std::string First;
    std::string Second;
    int Rounds;
    long long MinWins;
    long long MaxLosses;
};

void PrintTo(const TClaim& claim, std::ostream* out)
{
    *out << claim.First << " vs " << claim.Second;
}

class SampleClaimTest : public ::testing::TestWithParam<TClaim> { };

TEST_P(SampleClaimTest, holdsOverFixedSeeds)
{
    const TClaim& claim = GetParam();
    const TRun run = Battle("--json --seed 1 --rounds " + std::to_string(claim.Rounds) + " "
        + Sample(claim.First) + " " + Sample(claim.Second));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto wins = Numbers(Lines(run.Out).back(), "wins");
    ASSERT_EQ(wins.size(), 2u);
    EXPECT_GE(wins[0], claim.MinWins) << run.Out;
    EXPECT_LE(wins[1], claim.MaxLosses) << run.Out;
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleClaimTest,
    ::testing::Values(
        // The replicator fills the board and beats every program that does not breed.
        TClaim { "replicator", "hunter", 20, 18, 0 }, TClaim { "replicator", "guard", 20, 18, 0 },
        TClaim { "replicator", "seeker", 20, 18, 0 },
        TClaim { "replicator", "wallrunner", 20, 18, 0 },
        // The plague refills every cell it clears and beats the replicator.
        TClaim { "plague", "replicator", 20, 18, 0 },
        // The bomber multiplies without copying code.
        TClaim { "bomber", "hunter", 20, 15, 0 }, TClaim { "bomber", "sitter", 20, 15, 0 },
        // The breeder's hunters and the wall-runner catch the seeker.
        TClaim { "breeder", "seeker", 20, 18, 0 }, TClaim { "wallrunner", "seeker", 20, 15, 2 },
        // The seeker finds the hunter more often than the hunter finds it.
        TClaim { "seeker", "hunter", 20, 10, 6 },
        // The guard beats the seeker that walks into it; neither loses to the hunter.
        TClaim { "guard", "seeker", 20, 10, 8 }, TClaim { "guard", "hunter", 20, 0, 0 },
        TClaim { "spinner", "hunter", 20, 0, 0 },
        // The replicator cannot get through a swarm.
        TClaim { "swarm", "replicator", 4, 0, 0 }));

TEST(SampleTest, theBeamBuildsAStraightLineToTheWall)
{
    // Seed 3 places the beam at (3, 15) facing right.
    const TRun run = Battle(
        "--json --dump --seed 3 --max-cycles 40 " + Sample("beam") + " " + Sample("sitter"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string round = Lines(run.Out)[0];
    for (int x = 3; x <= 20; ++x) {
        const std::string machine = "{\"x\":" + std::to_string(x)
            + ",\"y\":15,\"owner\":1,\"dir\":3,\"ip\":2,\"generation\":" + std::to_string(x - 2)
            + ",";
        EXPECT_NE(round.find(machine), std::string::npos) << machine;
    }
    EXPECT_EQ(Numbers(round, "processes")[0], 18);
}

TEST(SampleTest, theBomberBreedsThroughCellsThatRememberItsCode)
{
    // Its only crt copies nothing, yet it fills the board: its offspring run the code that
    // the bomber left behind in the cell it just stepped out of.
    const TRun run = Battle("--json --seed 7 " + Sample("bomber") + " " + Sample("sitter"));
    const std::string round = Lines(run.Out)[0];
    EXPECT_EQ(Number(round, "winner"), 1) << round;
    EXPECT_GT(Numbers(round, "processes")[0], 100) << round;
    EXPECT_GT(Numbers(round, "max_generation")[0], 3) << round;
}

TEST(SampleTest, everyNameFitsTheNameLineAndEveryFileReadsClean)
{
    for (const std::string& name : SampleNames) {
        const TRun list = Battle("--list " + Sample(name));
        ASSERT_EQ(list.Status, 0) << name;
        const std::string head = Lines(list.Out)[0];
        const std::string shown = head.substr(head.find('"') + 1);
        EXPECT_LE(shown.find('"'), 10u) << head;
        // No line the language does not have, no register or jump outside the sound ranges.
        EXPECT_EQ(list.Out.find("not an operation"), std::string::npos) << list.Out;
        EXPECT_EQ(list.Out.find("outside"), std::string::npos) << list.Out;
    }
}

// The guides quote programs as "`programs/NAME.prg`:" followed by a code block; each quote
// must be the file, byte for byte.
TEST(GuideTest, quotesTheSampleProgramsExactly)
{
    for (const char* guide : { "language.ru.md", "language.en.md", "../README.md" }) {
        const std::string text = Slurp(std::string(TERNOX_DOCS_DIR) + "/" + guide);
        ASSERT_FALSE(text.empty()) << guide;
        size_t quotes = 0;
        for (size_t at = text.find("`programs/"); at != std::string::npos;
             at = text.find("`programs/", at + 1)) {
            const size_t end = text.find(".prg`:\n\n```\n", at);
            if (end == std::string::npos || text.find('\n', at) < end)
                continue; // a mention, not a quote
            const std::string name = text.substr(at + 10, end - at - 10);
            const size_t from = end + 12;
            const std::string quoted = text.substr(from, text.find("```\n", from) - from);
            EXPECT_EQ(quoted, Slurp(Sample(name))) << guide << ": " << name;
            ++quotes;
        }
        EXPECT_GT(quotes, 0u) << guide;
    }
}

} // namespace
} // namespace ternox::cli
