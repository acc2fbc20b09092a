// An add killed with SIGKILL at any point leaves the hill exactly as it was and the next add
// works; two adds at once both complete, one after the other, with nothing lost.
#include "hill_run.h"

#include <gtest/gtest.h>

namespace ternox::hill {
namespace {

using namespace tests;

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Hill({ "init", Path, "--size", "4", "--rounds", "3", "--max-cycles", "2000",
                           "--seed", "9" })
                      .Status,
            0);
        const TRun add = Hill({ "add", Path, Sample("replicator"), Sample("hunter") });
        ASSERT_EQ(add.Status, 0) << add.Err;
    }
    std::vector<std::string> Add(const std::string& program)
    {
        return { "add", Path, Sample(program), "--jobs", "2" };
    }
    // The hill passes its own check: every stored pairing fights again the same.
    void ExpectVerified()
    {
        const TRun verify = Hill({ "verify", Path });
        EXPECT_EQ(verify.Status, 0) << verify.Out << verify.Err;
    }

    ternox::tests::TTempDir Dir;
    std::string Path = Dir.Path + "/hill.db";
};

TEST_F(CrashTest, anAddKilledAtAnyPointLeavesTheHillAsItWasAndTheNextAddWorks)
{
    // "fought": every battle done, nothing written; "writing": inside the transaction, the
    // newcomer and its pairings written but not committed.
    for (const char* point : { "fought", "writing" }) {
        SCOPED_TRACE(point);
        const std::string before = HillContents(Path);
        TChild add(TERNOX_HILL, Add("plague"), point);
        ASSERT_TRUE(add.WaitStopped()) << add.Finish().Err;
        add.Signal(SIGKILL);
        add.Finish();
        EXPECT_EQ(add.KilledBy, SIGKILL);
        EXPECT_EQ(HillContents(Path), before);
    }
    const TRun again = Hill(Add("plague"));
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Out.find("#3 Plague"), std::string::npos) << again.Out;
    ExpectVerified();
}

TEST_F(CrashTest, anAddWhoseWritesFailSaysWhyAndLeavesTheHillAsItWas)
{
    // The newcomer's text makes the hill grow past the largest file the add may write (the
    // shell's limit, as a full disk would stop it), so its commit fails.
    const std::string big = Dir.Write("big.prg", "Big\nmov\n" + std::string(60000, ';'));
    const std::string before = HillContents(Path);
    const TRun add = TChild("/bin/sh",
        { "-c",
            "trap '' XFSZ; ulimit -f 100; exec " + std::string(TERNOX_HILL) + " add --quiet " + Path
                + " " + big })
                         .Finish();
    EXPECT_EQ(add.Status, 1);
    // The write's failure is told, not a failed rollback after it.
    EXPECT_EQ(add.Err.rfind("ternox-hill: " + Path + ": disk I/O error", 0), 0u) << add.Err;
    EXPECT_EQ(add.Err.find("rollback"), std::string::npos) << add.Err;
    EXPECT_EQ(HillContents(Path), before);
    ExpectVerified();
}

TEST_F(CrashTest, anAddKilledInTheMiddleOfItsBattlesLeavesTheHillAsItWas)
{
    // A pairing whose crowded arena never comes back to an earlier state fights every cycle,
    // so the add is still fighting when it is killed.
    ternox::tests::TTempDir slow;
    const std::string path = slow.Path + "/slow.db";
    ASSERT_EQ(Hill({ "init", path, "--rounds", "400", "--seed", "2" }).Status, 0);
    ASSERT_EQ(Hill({ "add", path, Sample("swarm") }).Status, 0);
    const std::string before = HillContents(path);
    TChild add(TERNOX_HILL, { "add", path, Sample("seeker"), "--jobs", "1" });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(add.Running()) << "the add ended before it could be killed in its battles";
    add.Signal(SIGKILL);
    add.Finish();
    EXPECT_EQ(add.KilledBy, SIGKILL);
    EXPECT_EQ(HillContents(path), before);
}

TEST_F(CrashTest, twoAddsAtOnceBothCompleteAndFightEachOther)
{
    TChild first(TERNOX_HILL, Add("plague"));
    TChild second(TERNOX_HILL, Add("bomber"));
    const TRun a = first.Finish(), b = second.Finish();
    EXPECT_EQ(a.Status, 0) << a.Err;
    EXPECT_EQ(b.Status, 0) << b.Err;
    const std::string contents = HillContents(Path);
    EXPECT_NE(contents.find("file_name=plague.prg"), std::string::npos);
    EXPECT_NE(contents.find("file_name=bomber.prg"), std::string::npos);
    // 1 pairing before, then 2 for the first to come and 3 for the second.
    EXPECT_NE(contents.find("id=6 first="), std::string::npos) << contents;
    EXPECT_EQ(contents.find("id=7 first="), std::string::npos) << contents;
    ExpectVerified();
}

TEST_F(CrashTest, anAddThatFoughtBeforeAnotherLandedFightsTheNewcomerToo)
{
    TChild late(TERNOX_HILL, Add("plague"), "fought");
    ASSERT_TRUE(late.WaitStopped());
    const TRun early = Hill(Add("bomber"));
    ASSERT_EQ(early.Status, 0) << early.Err;
    EXPECT_NE(early.Out.find("#3 Bomber"), std::string::npos) << early.Out;
    late.Signal(SIGCONT);
    const TRun run = late.Finish();
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("#4 Plague"), std::string::npos) << run.Out;
    // Plague's pairings: with both old residents and with Bomber.
    const std::string contents = HillContents(Path);
    for (const char* pairing : { "first=1 second=4", "first=2 second=4", "first=3 second=4" })
        EXPECT_NE(contents.find(pairing), std::string::npos) << pairing << "\n" << contents;
    ExpectVerified();
}

TEST_F(CrashTest, anAddWaitsWhileAnotherHoldsTheWriteAndThenCompletes)
{
    TChild holder(TERNOX_HILL, Add("plague"), "writing");
    ASSERT_TRUE(holder.WaitStopped());
    TChild waiter(TERNOX_HILL, Add("bomber"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(waiter.Running()) << "the second add did not wait for the first";
    holder.Signal(SIGCONT);
    const TRun a = holder.Finish(), b = waiter.Finish();
    EXPECT_EQ(a.Status, 0) << a.Err;
    EXPECT_EQ(b.Status, 0) << b.Err;
    const std::string contents = HillContents(Path);
    EXPECT_NE(contents.find("first=3 second=4"), std::string::npos) << contents;
    ExpectVerified();
}

} // namespace
} // namespace ternox::hill
