// The programs in programs/evolved/ are what programs/README.md says: sources that ternox-evolve
// bred, each with its lineage, and each beating every sample more often than it loses.
#include "hill/hill_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace ternox::evolve {
namespace {

using namespace ternox::hill::tests;
namespace fs = std::filesystem;

const std::vector<std::string> SampleNames { "beam", "bomber", "breeder", "guard", "hunter",
    "plague", "replicator", "seeker", "sitter", "spinner", "swarm", "wallrunner" };

TEST(EvolvedProgramTest, eachCarriesItsLineageAndWinsMoreThanItLosesAgainstEverySample)
{
    int programs = 0;
    for (const auto& entry : fs::directory_iterator(Programs + "/evolved")) {
        if (entry.path().extension() != ".tsm")
            continue;
        ++programs;
        const std::string file = entry.path().string();
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(file);
        EXPECT_EQ(Slurp(file).rfind("; " + name + ", bred by ternox-evolve: generation ", 0), 0u);
        // Seeds its run never fought at.
        for (const std::string& sample : SampleNames) {
            const TRun run = Battle({ "--quiet", "--json", "--rounds", "20", "--seed", "500000",
                file, Sample(sample) });
            ASSERT_EQ(run.Status, 0) << run.Err;
            std::smatch wins;
            const std::string summary = Lines(run.Out).back();
            ASSERT_TRUE(std::regex_search(summary, wins, std::regex(R"("wins":\[(\d+),(\d+)\])")))
                << summary;
            EXPECT_GT(std::stoi(wins[1]), std::stoi(wins[2])) << sample << ": " << summary;
        }
    }
    EXPECT_GE(programs, 2);
}

} // namespace
} // namespace ternox::evolve
