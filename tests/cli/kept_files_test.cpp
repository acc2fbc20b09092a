// The runner's and the hill's output files are replaced whole or left as they were, and an
// output that names an input, or another output, is refused before anything is written.
#include "battle_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace ternox::cli {
namespace {

using ternox::tests::Names;
using ternox::tests::TTempDir;

const std::string Battle = TERNOX_BATTLE;
const std::string HillTool = TERNOX_HILL;

// Runs a shell command in `folder` and returns its exit code.
int Shell(const std::string& folder, const std::string& command)
{
    const int status = std::system(("cd " + folder + " && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder with two sample programs, a small hill of them and old outputs: keep.csv,
// keep.svg, keep.jsonl, keep.html, and out/ as an export of the hill made earlier.
class TWorkFolder {
public:
    TWorkFolder()
    {
        for (const char* name : { "hunter", "replicator" })
            std::filesystem::copy_file(tests::Sample(name), Dir.Path + "/" + name + ".prg");
        // A program with a long tail after its code: its export is larger than the limit.
        Dir.Write("long.prg", tests::Slurp(tests::Sample("sitter")) + std::string(50000, ';'));
        Shell(Dir.Path,
            HillTool + " init h.db --rounds 2 --max-cycles 50 --seed 1 >/dev/null && " + HillTool
                + " add h.db hunter.prg long.prg >/dev/null && " + HillTool
                + " export h.db out >/dev/null");
        for (const char* name : { "keep.csv", "keep.svg", "keep.jsonl", "keep.html" })
            Dir.Write(name, std::string("old ") + name + "\n");
        for (const std::string& name : Names(Dir.Path + "/out"))
            Dir.Write("out/" + name, "old " + name + "\n");
        Before = Snapshot();
    }

    // Every file's bytes, by name, the export's included; the hill's own files are left to
    // the hill's tests.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.Path))
            if (entry.is_regular_file() && entry.path().filename().string().rfind("h.db", 0) != 0)
                files[std::filesystem::relative(entry.path(), Dir.Path).string()]
                    = tests::Slurp(entry.path().string());
        return files;
    }

    TTempDir Dir;
    std::map<std::string, std::string> Before;
};

struct TFailedWrite {
    std::string Name;
    std::string Command; // run in the work folder, stderr to err.txt
    std::string Message; // what it says
    int Blocks = 2; // of 512 bytes: the largest file it may write
};

// A file of any size can be written, but no file that holds data can be synced to its disk.
const int NoLimit = 1 << 20;
const std::string SyncFails = std::string("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}")
    + "verify_asan_link_order=0 LD_PRELOAD=" + TERNOX_FAILING_SYNC + " ";

void PrintTo(const TFailedWrite& run, std::ostream* out)
{
    *out << run.Command;
}

class FailedWriteTest : public ::testing::TestWithParam<TFailedWrite> { };

TEST_P(FailedWriteTest, leavesEveryOldFileAsItWasAndNoTemporaryFile)
{
    // A file larger than the case's limit cannot be written (the shell's limit, as a full
    // disk would stop it); standard output goes where the case says.
    TWorkFolder work;
    TTempDir said;
    const int status = Shell(work.Dir.Path,
        "(trap '' XFSZ; ulimit -f " + std::to_string(GetParam().Blocks) + "; " + GetParam().Command
            + ") 2>" + said.Path + "/err");
    const std::string err = tests::Slurp(said.Path + "/err");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, GetParam().Message);
    EXPECT_EQ(work.Snapshot(), work.Before);
}

const std::string Two = " hunter.prg replicator.prg";

INSTANTIATE_TEST_SUITE_P(Outputs, FailedWriteTest,
    ::testing::Values(
        TFailedWrite { "seriesTooLarge",
            Battle + " --seed 1 --series keep.csv --chart keep.svg" + Two + " >/dev/null",
            "ternox-battle: keep.csv: File too large\n" },
        TFailedWrite { "chartTooLarge",
            Battle + " --seed 1 --max-cycles 4 --series keep.csv --chart keep.svg" + Two
                + " >/dev/null",
            "ternox-battle: keep.svg: File too large\n" },
        TFailedWrite { "onlyStandardOutputFails",
            Battle + " --seed 1 --max-cycles 4 --series keep.csv --chart keep.svg" + Two
                + " >/dev/full",
            "ternox-battle: standard output: No space left on device\n" },
        TFailedWrite { "traceTooLarge",
            Battle + " --seed 1 --max-cycles 40 --trace keep.jsonl" + Two + " >/dev/null",
            "ternox-battle: keep.jsonl: File too large\n" },
        TFailedWrite { "traceOnAFullDevice",
            Battle + " --seed 1 --max-cycles 400 --trace /dev/full" + Two + " >/dev/null",
            "ternox-battle: /dev/full: No space left on device\n" },
        TFailedWrite { "pageTooLarge", HillTool + " show h.db --html keep.html >/dev/null",
            "ternox-hill: keep.html: File too large\n" },
        TFailedWrite { "exportTooLarge", HillTool + " export h.db out >/dev/null",
            "ternox-hill: out/2-long.prg: File too large\n", 80 },
        TFailedWrite { "seriesNotSynced",
            SyncFails + Battle + " --seed 1 --max-cycles 4 --series keep.csv --chart keep.svg" + Two
                + " >/dev/null",
            "ternox-battle: keep.csv: Input/output error\n", NoLimit },
        TFailedWrite { "pageNotSynced",
            SyncFails + HillTool + " show h.db --html keep.html >/dev/null",
            "ternox-hill: keep.html: Input/output error\n", NoLimit }),
    [](const auto& info) { return info.param.Name; });

struct TSameFile {
    std::string Name;
    std::string Command; // run in the work folder
    std::string Message; // the first line of what it says
};

void PrintTo(const TSameFile& run, std::ostream* out)
{
    *out << run.Command;
}

class SameFileOutputTest : public ::testing::TestWithParam<TSameFile> { };

TEST_P(SameFileOutputTest, isABadCommandLineThatWritesNothing)
{
    TWorkFolder work;
    TTempDir said;
    const int status = Shell(
        work.Dir.Path, GetParam().Command + " >" + said.Path + "/out 2>" + said.Path + "/err");
    const std::string out = tests::Slurp(said.Path + "/out");
    const std::string err = tests::Slurp(said.Path + "/err");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), GetParam().Message);
    EXPECT_EQ(work.Snapshot(), work.Before);
}

INSTANTIATE_TEST_SUITE_P(Outputs, SameFileOutputTest,
    ::testing::Values(
        TSameFile { "seriesOverAProgram", Battle + " --seed 1 --series hunter.prg" + Two,
            "ternox-battle: hunter.prg: an output cannot be the same file as the input "
            "hunter.prg\n" },
        TSameFile { "chartOverAProgramByAnotherName",
            Battle + " --seed 1 --chart ./replicator.prg" + Two,
            "ternox-battle: ./replicator.prg: an output cannot be the same file as the input "
            "replicator.prg\n" },
        TSameFile { "traceOverAProgram", Battle + " --seed 1 --trace hunter.prg" + Two,
            "ternox-battle: hunter.prg: an output cannot be the same file as the input "
            "hunter.prg\n" },
        TSameFile { "seriesAndChartInOneFile",
            Battle + " --seed 1 --series keep.csv --chart keep.csv" + Two,
            "ternox-battle: keep.csv: named twice as an output\n" },
        TSameFile { "newSeriesAndChartInOneFile",
            Battle + " --seed 1 --series new.csv --chart out/../new.csv" + Two,
            "ternox-battle: out/../new.csv: named twice as an output (also as new.csv)\n" },
        TSameFile { "pageOverTheHill", HillTool + " show h.db --html h.db",
            "ternox-hill: h.db: an output cannot be the same file as the input h.db\n" },
        TSameFile { "pageOverTheHillByAnotherName", HillTool + " show h.db --html ./h.db",
            "ternox-hill: ./h.db: an output cannot be the same file as the input h.db\n" }),
    [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace ternox::cli
