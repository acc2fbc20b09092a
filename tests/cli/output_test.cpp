// Standard output that cannot be written is a failure each executable reports, except a
// reader that stopped reading.
#include "battle_run.h"
#include "cli/runner.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ternox::cli {
namespace {

using tests::Sample;

const std::string NoSpace = "standard output: No space left on device\n";

struct TFullDisk {
    std::string Command; // run with its standard output on /dev/full, in a folder with h.db
    std::string Program; // the name its message starts with
    std::string Said = ""; // what it says after that name: by default, that the disk is full
};

void PrintTo(const TFullDisk& run, std::ostream* out)
{
    *out << run.Command;
}

const std::string Battle = std::string(TERNOX_BATTLE) + " ";
const std::string Two = Sample("sitter") + " " + Sample("replicator");
const std::string Hill = std::string(TERNOX_HILL) + " ";
const std::string Evolve = std::string(TERNOX_EVOLVE) + " ";

class FullDiskTest : public ::testing::TestWithParam<TFullDisk> { };

// Fills `folder` with a hill of 60 programs, h.db, whose tables take more than an output
// buffer, and a shard of a run, shard.jsonl.
void MakeHillAndShard(const std::string& folder)
{
    const std::string setUp = "cd " + folder
        + " && for k in $(seq 60); do printf 'Program %s\\nmov\\n' $k >p$k.prg; done && " + Hill
        + "init h.db --size 60 --rounds 2 --max-cycles 20 --seed 1 >/dev/null && " + Hill
        + "add h.db p*.prg >/dev/null && " + Battle + "--seed 9 --max-cycles 20 --shard 1/1 " + Two
        + " >shard.jsonl";
    ASSERT_EQ(std::system(setUp.c_str()), 0);
}

TEST_P(FullDiskTest, isReportedOnceWithExitCodeOne)
{
    ternox::tests::TTempDir dir;
    if (GetParam().Command.find(" h.db") != std::string::npos
        || GetParam().Command.find("--merge") != std::string::npos)
        MakeHillAndShard(dir.Path);
    // A run of two generations, r.db, for the evolver's commands.
    const std::string run = "cd " + dir.Path + " && " + Evolve + "init r.db --population 40 "
        + "--rounds 1 --max-cycles 20 --seed 1 --against " + Two + " >/dev/null && " + Evolve
        + "run r.db --generations 2 --quiet >/dev/null";
    if (GetParam().Command.find(" r.db") != std::string::npos) {
        ASSERT_EQ(std::system(run.c_str()), 0);
    }
    const std::string command
        = "cd " + dir.Path + " && " + GetParam().Command + " >/dev/full 2>" + dir.Path + "/err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(tests::Slurp(dir.Path + "/err"),
        GetParam().Program + ": " + (GetParam().Said.empty() ? NoSpace : GetParam().Said));
}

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
        { Battle + "--seed 9 --max-cycles 20 --series s.csv --chart c.svg " + Two,
            "ternox-battle" },
        { Battle + "--seed 9 --max-cycles 20 --trace t.jsonl " + Two, "ternox-battle" },
        { Battle + "--seed 9 --max-cycles 20 --shard 1/2 " + Two, "ternox-battle" },
        { Battle + "--merge shard.jsonl", "ternox-battle" },
        { Hill + "--help", "ternox-hill" },
        { Hill + "--version", "ternox-hill" },
        // A command that wrote the hill says so: only its report is lost.
        { Hill + "init new.db", "ternox-hill",
            "standard output: No space left on device; the hill new.db was made, only this "
            "report is lost\n" },
        { Hill + "add --quiet h.db " + Sample("guard") + " " + Sample("beam"), "ternox-hill",
            "standard output: No space left on device; guard.prg was added to h.db as #61, only "
            "its report is lost; the programs after it were not added\n" },
        { Hill + "show h.db", "ternox-hill" },
        { Hill + "show --json h.db", "ternox-hill" },
        { Hill + "show --json --html page.html h.db", "ternox-hill" },
        { Hill + "history h.db", "ternox-hill" },
        { Hill + "history --json h.db", "ternox-hill" },
        { Hill + "verify h.db", "ternox-hill" },
        { Hill + "export h.db out", "ternox-hill",
            "standard output: No space left on device; 60 programs were written to out, only "
            "this report is lost\n" },
        { Evolve + "--help", "ternox-evolve" },
        { Evolve + "--version", "ternox-evolve" },
        // A command that wrote the run says so: only its report is lost.
        { Evolve + "init new.db --against " + Two, "ternox-evolve",
            "standard output: No space left on device; the run new.db was made, only this "
            "report is lost\n" },
        { Evolve + "run r.db --generations 3 --quiet", "ternox-evolve",
            "standard output: No space left on device; r.db holds 3 generations, only this "
            "report is lost\n" },
        { Evolve + "show r.db", "ternox-evolve" },
        { Evolve + "show r.db --json", "ternox-evolve" },
        { Evolve + "best r.db -n 40", "ternox-evolve" },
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

TEST(ClosedPipeTest, stopsTheHillQuietlyWithExitCodeOne)
{
    // Standard output is a pipe whose reader has already gone, and SIGPIPE is ignored (as
    // the children of this process inherit it): every write fails with EPIPE.
    ternox::tests::TTempDir dir;
    MakeHillAndShard(dir.Path);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ASSERT_EQ(::dup2(ends[1], 9), 9);
    ::close(ends[1]);
    std::signal(SIGPIPE, SIG_IGN);
    for (const std::string& command :
        { std::string("history h.db"), "add h.db " + Sample("guard") }) {
        SCOPED_TRACE(command);
        const int status
            = std::system(("cd " + dir.Path + " && " + Hill + command + " >&9 2>err").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(tests::Slurp(dir.Path + "/err"), "");
    }
    ::close(9);
}

TEST(StatsTest, thatCannotBeWrittenEndWithExitCodeOne)
{
    // Standard error is full: nowhere to say why, but not a success.
    for (const std::string& mode :
        { std::string(""), std::string("--hill "), std::string("--melee ") }) {
        SCOPED_TRACE(mode);
        const int status = std::system(
            (Battle + mode + "--stats --seed 3 --max-cycles 20 " + Two + " >/dev/null 2>/dev/full")
                .c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}

#ifdef TERNOX_WINDOW
TEST(WindowTest, withoutADisplayToShowItOnSaysSoInOneLineWithExitCodeOne)
{
    // No display at all, and one where no X server answers.
    ternox::tests::TTempDir dir;
    const std::string environments[] = { "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY",
        "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:9876" };
    for (const std::string& environment : environments) {
        SCOPED_TRACE(environment);
        const int status = std::system(
            (environment + " " + TERNOX_WINDOW + " " + Sample("sitter") + " 2>" + dir.Path + "/err")
                .c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = tests::Slurp(dir.Path + "/err");
        EXPECT_EQ(err.rfind("ternox: cannot open the window: could not connect to display", 0), 0u)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}
#endif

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
