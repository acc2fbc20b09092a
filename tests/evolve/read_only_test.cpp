// Reading needs no write access: every kind of file the tools keep, of every schema and
// journal this build reads, is read by every reading command of a user who may not write the
// file or its folder (or on a read-only mount), and leaves no file behind.
#include "hill/hill_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::evolve {
namespace {

using namespace ternox::hill::tests;
using ternox::tests::Names;

TEST(ReadOnlyTest, everyKindOfFileIsReadWithoutWriteAccessAndLeavesNothingBehind)
{
    ternox::tests::TTempDir dir;
    const std::string hill = dir.Path + "/hill.db";
    const std::string run = dir.Path + "/run.db";
    const std::string sample = Sample("replicator");
    ASSERT_EQ(TChild(TERNOX_HILL, { "init", hill, "--rounds", "2", "--max-cycles", "300" })
                  .Finish()
                  .Status,
        0);
    ASSERT_EQ(TChild(TERNOX_HILL, { "add", hill, sample, Sample("hunter") }).Finish().Status, 0);
    ASSERT_EQ(TChild(TERNOX_EVOLVE,
                  { "init", run, "--population", "4", "--rounds", "1", "--max-cycles", "300",
                      "--seed", "2", "--against", sample })
                  .Finish()
                  .Status,
        0);
    ASSERT_EQ(
        TChild(TERNOX_EVOLVE, { "run", run, "--generations", "1", "--quiet" }).Finish().Status, 0);

    struct TFile {
        std::string What;
        std::string Setup; // SQL that makes the file what an older build left
        std::string Path;
        std::string Tool;
        std::vector<std::vector<std::string>> Readings;
    };
    const std::string out = "/tmp/out-of-the-folder"; // replaced by the reader's own folder
    const std::vector<std::vector<std::string>> hillReadings { { "show", hill },
        { "show", hill, "--json" }, { "history", hill }, { "verify", hill },
        { "export", hill, out } };
    const std::vector<TFile> files {
        { "a hill as this build keeps it", "", hill, TERNOX_HILL, hillReadings },
        { "a hill with a plain journal", "PRAGMA journal_mode = DELETE", hill, TERNOX_HILL,
            hillReadings },
        { "a hill of schema 1 with a write-ahead log",
            "PRAGMA journal_mode = WAL; ALTER TABLE programs DROP COLUMN source; "
            "PRAGMA user_version = 1",
            hill, TERNOX_HILL, hillReadings },
        { "a run", "", run, TERNOX_EVOLVE,
            { { "show", run }, { "show", run, "--json" }, { "best", run },
                { "best", run, "-o", out } } },
        { "a run with a plain journal", "PRAGMA journal_mode = DELETE", run, TERNOX_EVOLVE,
            { { "show", run }, { "best", run } } },
    };
    const bool root = ::geteuid() == 0;
    for (const TFile& file : files) {
        SCOPED_TRACE(file.What);
        ASSERT_EQ(::chmod(dir.Path.c_str(), 0700), 0);
        if (!file.Setup.empty())
            Sql(file.Path, file.Setup);
        // What a run leaves beside its file (its lock), and no log.
        const std::vector<std::string> before = Names(dir.Path);
        // The folder and the files are the owner's: others may read them, not write. Run as
        // root, the readings are another user's (nobody); run as anyone else, the folder is
        // made read-only, which the owner's own readings then meet.
        ASSERT_EQ(::chmod(dir.Path.c_str(), root ? 0755 : 0555), 0);
        for (std::vector<std::string> reading : file.Readings) {
            SCOPED_TRACE(reading[0] + (reading.size() > 2 ? " " + reading[2] : ""));
            ternox::tests::TTempDir theirs;
            if (root) {
                ASSERT_EQ(::chown(theirs.Path.c_str(), 65534, 65534), 0);
            }
            for (std::string& word : reading)
                if (word == out)
                    word = theirs.Path + "/out";
            std::string executable = file.Tool;
            if (root) {
                reading.insert(reading.begin(),
                    { "--reuid=65534", "--regid=65534", "--clear-groups", file.Tool });
                executable = "/usr/bin/setpriv";
            }
            const TRun read = TChild(executable, reading).Finish();
            EXPECT_EQ(read.Status, 0) << read.Err;
            EXPECT_NE(read.Out, "");
            EXPECT_EQ(Names(dir.Path), before);
        }
    }
    ASSERT_EQ(::chmod(dir.Path.c_str(), 0700), 0);
}

// One journal policy: a file an older build kept with a plain journal is kept with a
// write-ahead log from its next write on, and a write leaves no file beside it.
TEST(ReadOnlyTest, aWriteKeepsEveryFileWithAWriteAheadLogFromThenOn)
{
    ternox::tests::TTempDir dir;
    const std::string hill = dir.Path + "/hill.db";
    const std::string run = dir.Path + "/run.db";
    ASSERT_EQ(TChild(TERNOX_HILL, { "init", hill, "--rounds", "1", "--max-cycles", "300" })
                  .Finish()
                  .Status,
        0);
    ASSERT_EQ(TChild(TERNOX_EVOLVE,
                  { "init", run, "--population", "4", "--rounds", "1", "--max-cycles", "300",
                      "--against", Sample("replicator") })
                  .Finish()
                  .Status,
        0);
    for (const std::string& path : { hill, run })
        EXPECT_EQ(QueryContents(path, { "PRAGMA journal_mode" }), "journal_mode=wal \n") << path;
    Sql(hill, "PRAGMA journal_mode = DELETE");
    Sql(run, "PRAGMA journal_mode = DELETE");
    ASSERT_EQ(TChild(TERNOX_HILL, { "show", hill }).Finish().Status, 0);
    EXPECT_EQ(QueryContents(hill, { "PRAGMA journal_mode" }), "journal_mode=delete \n")
        << "a read changes nothing";
    const TRun add = TChild(TERNOX_HILL, { "add", hill, Sample("hunter") }).Finish();
    ASSERT_EQ(add.Status, 0) << add.Err;
    const TRun bred
        = TChild(TERNOX_EVOLVE, { "run", run, "--generations", "1", "--quiet" }).Finish();
    ASSERT_EQ(bred.Status, 0) << bred.Err;
    EXPECT_EQ(Names(dir.Path), (std::vector<std::string> { "hill.db", "run.db", "run.db.lock" }));
    for (const std::string& path : { hill, run })
        EXPECT_EQ(QueryContents(path, { "PRAGMA journal_mode" }), "journal_mode=wal \n") << path;
}

} // namespace
} // namespace ternox::evolve
