// Standard output that cannot be written is a failure each executable reports, except a
// reader that stopped reading.
#include "battle_run.h"
#include "cli/runner.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using tests::Sample;

const std::string NoSpace = "standard output: No space left on device\n";

struct TFullDisk {
    std::string Command; // run with its standard output on /dev/full
    std::string Program; // the name its message starts with
};

void PrintTo(const TFullDisk& run, std::ostream* out)
{
    *out << run.Command;
}

class FullDiskTest : public ::testing::TestWithParam<TFullDisk> { };

TEST_P(FullDiskTest, isReportedOnceWithExitCodeOne)
{
    ternox::tests::TTempDir dir;
    const std::string command = GetParam().Command + " >/dev/full 2>" + dir.Path + "/err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(tests::Slurp(dir.Path + "/err"), GetParam().Program + ": " + NoSpace);
}

const std::string Battle = std::string(TERNOX_BATTLE) + " ";
const std::string Two = Sample("sitter") + " " + Sample("replicator");

std::vector<TFullDisk> FullDiskCases()
{
    std::vector<TFullDisk> cases {
        // Far more than a buffer: the failure shows while the rounds are still being fought.
        { Battle + "--seed 9 --rounds 2000 --max-cycles 200 " + Two, "ternox-battle" },
        // A line or two: the failure shows only when the output is flushed at the end.
        { Battle + "--seed 9 --max-cycles 200 " + Two, "ternox-battle" },
        { Battle + "--seed 9 --max-cycles 200 --json " + Two, "ternox-battle" },
        { Battle + "--seed 9 --max-cycles 20 --dump " + Two, "ternox-battle" },
        { Battle + "--seed 9 --rounds 2 --max-cycles 20 --hill " + Two + " " + Sample("hunter"),
            "ternox-battle" },
        { Battle + "--seed 9 --max-cycles 20 --melee " + Two, "ternox-battle" },
        { Battle + "--list " + Two, "ternox-battle" },
        { Battle + "--list --json " + Two, "ternox-battle" },
        { Battle + "--help", "ternox-battle" },
        { Battle + "--version", "ternox-battle" },
        { std::string(TERNOX_BENCH) + " signature", "ternox-bench" },
        { std::string(TERNOX_HILL) + " --help", "ternox-hill" },
    };
#ifdef TERNOX_WINDOW
    // The window prints only its help and version; both answer without opening it.
    cases.push_back({ std::string(TERNOX_WINDOW) + " --help", "ternox" });
    cases.push_back({ std::string(TERNOX_WINDOW) + " --version", "ternox" });
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Executables, FullDiskTest, ::testing::ValuesIn(FullDiskCases()));

TEST(ClosedPipeTest, endsTheRunQuietlyWhetherOrNotTheSignalIsIgnored)
{
    // With SIGPIPE ignored the write fails with EPIPE instead of ending the process: the
    // runner stops at once, says nothing, and does not report success.
    ternox::tests::TTempDir dir;
    const std::string script = dir.Write("run.sh",
        "trap '' PIPE\n" + Battle + "--rounds 200000 --max-cycles 5 " + Sample("sitter") + " "
            + Sample("sitter") + " 2>" + dir.Path
            + "/err | head -n 1 >/dev/null\nexit ${PIPESTATUS[0]}\n");
    const int status = std::system(("bash " + script).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(tests::Slurp(dir.Path + "/err"), "");
}

TEST(MainTest, reportsOutputThatCouldNotBeWrittenWhenItFlushes)
{
    ternox::tests::TTempDir dir;
    std::FILE* full = std::fopen("/dev/full", "w");
    std::FILE* err = std::fopen((dir.Path + "/err").c_str(), "w");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(err, nullptr);
    const int status = Main({ "--version" }, full, err);
    std::fclose(full);
    std::fclose(err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(tests::Slurp(dir.Path + "/err"), "ternox-battle: " + NoSpace);
}

} // namespace
} // namespace ternox::cli
