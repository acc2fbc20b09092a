// Anyone who can read a hill's file can run every reading command, without write access to
// its folder and while an add is writing, and reading leaves no file behind; init makes a
// hill whole or not at all.
#include "hill_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ternox::hill {
namespace {

using namespace tests;
using ternox::tests::Names;

class ReadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(
            Hill({ "init", Path, "--rounds", "2", "--max-cycles", "500", "--seed", "3" }).Status,
            0);
        const TRun add = Hill({ "add", Path, Sample("replicator"), Sample("hunter") });
        ASSERT_EQ(add.Status, 0) << add.Err;
    }
    // The reading commands, each with what it prints first.
    std::vector<std::pair<std::vector<std::string>, std::string>> Readings(
        const std::string& exportTo) const
    {
        return { { { "show", Path }, "Hill " }, { { "show", Path, "--json" }, "{" },
            { { "history", Path }, "#1 " }, { { "history", Path, "--json" }, "{" },
            { { "verify", Path }, "1 of 1 pairings" },
            { { "export", Path, exportTo }, "2 programs written" } };
    }

    ternox::tests::TTempDir Dir;
    std::string Path = Dir.Path + "/hill.db";
};

TEST_F(ReadingTest, anotherUserWithoutWriteAccessToTheFolderReadsAndLeavesNothingBehind)
{
    // The folder and the hill are the owner's: others may read them, not write. Run as root,
    // the readings are another user's (nobody); run as anyone else, the folder is made
    // read-only, which the owner's own readings then meet.
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(Dir.Path.c_str(), root ? 0755 : 0555), 0);
    ternox::tests::TTempDir theirs;
    if (root) {
        ASSERT_EQ(::chown(theirs.Path.c_str(), 65534, 65534), 0);
    }
    for (const auto& [command, first] : Readings(theirs.Path + "/out")) {
        SCOPED_TRACE(command[0] + (command.size() > 2 ? " " + command[2] : ""));
        std::vector<std::string> arguments = command;
        std::string executable = TERNOX_HILL;
        if (root) {
            arguments.insert(arguments.begin(),
                { "--reuid=65534", "--regid=65534", "--clear-groups", TERNOX_HILL });
            executable = "/usr/bin/setpriv";
        }
        const TRun run = TChild(executable, arguments).Finish();
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out.rfind(first, 0), 0u) << run.Out;
        EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "hill.db" });
    }
    ASSERT_EQ(::chmod(Dir.Path.c_str(), 0700), 0);
    // The owner's next add is not locked out by anything the readings left.
    const TRun add = Hill({ "add", Path, Sample("sitter") });
    EXPECT_EQ(add.Status, 0) << add.Err;
    EXPECT_EQ(Names(Dir.Path), std::vector<std::string> { "hill.db" });
}

TEST_F(ReadingTest, readsWhileAnAddHoldsTheWriteWithoutWaiting)
{
    TChild holder(TERNOX_HILL, { "add", Path, Sample("plague") }, "writing");
    ASSERT_TRUE(holder.WaitStopped());
    for (const auto& [command, first] : Readings(Dir.Path + "/out")) {
        SCOPED_TRACE(command[0]);
        // The add waits, stopped, for as long as the reading takes: a reading that waited
        // for the add would still run after ten seconds.
        TChild reader(TERNOX_HILL, command);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reader.Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (reader.Running()) {
            ADD_FAILURE() << "the reading waited for the add";
            holder.Signal(SIGCONT);
        }
        const TRun run = reader.Finish();
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out.rfind(first, 0), 0u) << run.Out;
    }
    holder.Signal(SIGCONT);
    EXPECT_EQ(holder.Finish().Status, 0);
    EXPECT_EQ(Names(Dir.Path), (std::vector<std::string> { "hill.db", "out" }));
}

TEST(InitTest, killedBeforeTheHillIsWholeLeavesNoHillAndTheNextInitWorks)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    {
        TChild init(TERNOX_HILL, { "init", path }, "created");
        ASSERT_TRUE(init.WaitStopped()) << init.Finish().Err;
        init.Signal(SIGKILL);
        init.Finish();
        EXPECT_EQ(init.KilledBy, SIGKILL);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    const TRun again = Hill({ "init", path, "--seed", "4" });
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(Hill({ "show", path }).Status, 0);
}

TEST(InitTest, refusesAFileMadeWhileItWasMakingTheHillAndLeavesItAlone)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    TChild init(TERNOX_HILL, { "init", path }, "created");
    ASSERT_TRUE(init.WaitStopped()) << init.Finish().Err;
    dir.Write("hill.db", "someone else's\n");
    init.Signal(SIGCONT);
    const TRun run = init.Finish();
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "ternox-hill: " + path + ": already exists; a new hill wants a new file\n");
    EXPECT_EQ(Slurp(path), "someone else's\n");
    EXPECT_EQ(Names(dir.Path), std::vector<std::string> { "hill.db" });
}

} // namespace
} // namespace ternox::hill
