#include "battle_run.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace ternox::cli {
namespace {

using tests::Battle;
using tests::Lines;
using tests::TRun;

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

using tests::Programs;
const std::string Replicator = Programs + "/replicator.prg";
const std::string Hunter = Programs + "/hunter.prg";
const std::string Sitter = Programs + "/sitter.prg";

TEST(RunnerTest, printsOneLinePerRoundThenATablePerProgram)
{
    const TRun run = Battle("--rounds 3 --seed 42 " + Replicator + " " + Hunter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1 + 3 + 1 + 1 + 2 + 1u) << run.Out;
    EXPECT_EQ(lines[0], "Seed 42 (repeat with --seed 42)");
    for (int r = 1; r <= 3; ++r) {
        // Round r uses seed S + r - 1.
        const std::string head
            = "Round " + std::to_string(r) + " (seed " + std::to_string(41 + r) + "): ";
        const std::string& line = lines[size_t(r)];
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        const std::string rest = line.substr(std::min(head.size(), line.size()));
        EXPECT_TRUE(rest.rfind("1 Replicator wins after ", 0) == 0
            || rest.rfind("2 Hunter wins after ", 0) == 0)
            << line;
        EXPECT_EQ(line.substr(line.size() - 7), " cycles") << line;
    }
    EXPECT_NE(lines[5].find("Wins"), std::string::npos);
    EXPECT_NE(lines[6].find("Replicator"), std::string::npos);
    EXPECT_NE(lines[7].find("Hunter"), std::string::npos);
    EXPECT_EQ(lines[8], "Watch round 1: ternox --seed 42 " + Replicator + " " + Hunter);
    EXPECT_TRUE(run.Err.empty()) << run.Err;
}

TEST(RunnerTest, aFixedSeedReplaysTheSameBattle)
{
    // Pinned: a change to the rules or the seeding draws changes this battle.
    const TRun run = Battle("--seed 42 --json " + Replicator + " " + Hunter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(
        Lines(run.Out)[0], Lines(Battle("--seed 42 --json " + Replicator + " " + Hunter).Out)[0]);
    EXPECT_EQ(Lines(run.Out)[0],
        R"({"round":1,"seed":42,"result":"win","winner":1,"cycles":55,"processes":[141,0],"max_generation":[12,1]})");
}

TEST(RunnerTest, theOutputIsTheSameForEveryNumberOfJobs)
{
    const std::string battle = "--rounds 300 --seed 9 --max-cycles 500 --json " + Replicator + " "
        + Hunter + " " + Replicator;
    const TRun one = Battle("--jobs 1 " + battle);
    const TRun two = Battle("--jobs 2 " + battle);
    const TRun three = Battle("--jobs 3 " + battle);
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(Lines(one.Out).size(), 301u);
    EXPECT_EQ(one.Out, two.Out);
    EXPECT_EQ(one.Out, three.Out);
}

TEST(RunnerTest, jsonGivesARoundObjectPerRoundAndASummary)
{
    const TRun run = Battle("--rounds 2 --seed 5 --max-cycles 10 --json " + Sitter + " " + Sitter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
        R"({"round":1,"seed":5,"result":"draw","winner":0,"cycles":10,"processes":[1,1],"max_generation":[1,1]})");
    EXPECT_EQ(lines[2],
        R"({"summary":true,"rounds":2,"seed":5,"programs":["Sitter","Sitter"],"wins":[0,0],"draws":2})");
}

TEST(RunnerTest, dumpShowsTheMachinesStandingWhenTheBattleWasDecided)
{
    const TRun run = Battle("--seed 3 --max-cycles 4 --json --dump " + Sitter + " " + Sitter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string first = Lines(run.Out)[0];
    EXPECT_EQ(Count(first, R"("x":)"), 2u) << first;
    EXPECT_EQ(Count(first, R"("owner":1,)"), 1u) << first;
    EXPECT_EQ(Count(first, R"("owner":2,)"), 1u) << first;
    EXPECT_EQ(Count(first, R"(,"ip":1,"generation":1,"regs":[0,0,0,0,0,0,0,0,0,0,0,0]})"), 2u)
        << first;

    // A win is dumped too: the winner's machines, before the arena is emptied.
    const TRun win = Battle("--seed 42 --json --dump " + Replicator + " " + Hunter);
    const std::string line = Lines(win.Out)[0];
    EXPECT_EQ(Count(line, R"("owner":1,)"), 141u);
    EXPECT_EQ(line.find(R"("owner":2)"), std::string::npos);
}

TEST(RunnerTest, listShowsHowEachLineReads)
{
    ternox::tests::TTempDir dir;
    const std::string file
        = dir.Write("odd.prg", "Odd\nMov 1\nset #1,7\nadd #13,1\ncrt -4,2\n\x01ov\n");
    const TRun text = Battle("--list " + file);
    ASSERT_EQ(text.Status, 0) << text.Err;
    const auto lines = Lines(text.Out);
    ASSERT_EQ(lines.size(), 6u) << text.Out;
    EXPECT_NE(lines[0].find("\"Odd\", 5 instruction lines"), std::string::npos);
    EXPECT_NE(lines[1].find("not an operation"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].find('['), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("register #13 is outside 1..12"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("copies slots 0..6, outside 1..100"), std::string::npos) << lines[4];

    const TRun json = Battle("--list --json " + file);
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(
        json.Out.find(
            R"({"slot":2,"op":"set","a":1,"a_is_reg":true,"b":7,"b_is_reg":false,"known":true})"),
        std::string::npos)
        << json.Out;
    EXPECT_NE(json.Out.find(R"("op":"\u0001ov")"), std::string::npos) << json.Out;
}

struct TBadCommandLine {
    std::string Arguments;
    int Status;
    std::string Message;
};

class RunnerRefusesTest : public ::testing::TestWithParam<TBadCommandLine> { };

TEST_P(RunnerRefusesTest, withOneLineOnStderrAndNothingOnStdout)
{
    const TRun run = Battle(GetParam().Arguments);
    EXPECT_EQ(run.Status, GetParam().Status);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    EXPECT_EQ(Lines(run.Err).at(0), "ternox-battle: " + GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(BadInput, RunnerRefusesTest,
    ::testing::Values(
        TBadCommandLine { Replicator + " missing.prg", 1, "missing.prg: File not found" },
        TBadCommandLine { Replicator + " " + Programs, 1, Programs + ": File access denied" },
        TBadCommandLine { Replicator, 2, "a battle wants 2 to 15 program files, not 1" },
        TBadCommandLine { "", 2, "a battle wants 2 to 15 program files, not 0" },
        TBadCommandLine { "\"\" " + Sitter, 1, ": Invalid filename" },
        TBadCommandLine { [] {
                             std::string many;
                             for (int i = 0; i < 16; ++i)
                                 many += Sitter + " ";
                             return many;
                         }(),
            2, "a battle wants 2 to 15 program files, not 16" },
        TBadCommandLine { "--fast " + Sitter + " " + Sitter, 2, "unknown option --fast" },
        TBadCommandLine { "--rounds 0 " + Sitter + " " + Sitter, 2,
            "--rounds must be 1 to 18446744073709551615, not '0'" },
        TBadCommandLine {
            "--rounds ten " + Sitter + " " + Sitter, 2, "--rounds wants a number, not 'ten'" },
        TBadCommandLine { "--max-cycles -5 " + Sitter + " " + Sitter, 2,
            "--max-cycles wants a number, not '-5'" },
        TBadCommandLine {
            "--jobs 0 " + Sitter + " " + Sitter, 2, "--jobs must be 1 to 256, not '0'" },
        TBadCommandLine { "--seed 18446744073709551616 " + Sitter + " " + Sitter, 2,
            "--seed must be 0 to 18446744073709551615, not '18446744073709551616'" },
        TBadCommandLine { Sitter + " " + Sitter + " --seed", 2, "--seed wants a value" }));

TEST(RunnerTest, theSameFileMayFightItselfAndTheLargestSeedWrapsToZero)
{
    const TRun run = Battle(
        "--rounds 2 --seed 18446744073709551615 --max-cycles 1 --json " + Sitter + " " + Sitter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    EXPECT_NE(lines[0].find(R"("seed":18446744073709551615)"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("seed":0,)"), std::string::npos);
}

TEST(RunnerTest, statsReportsTheMachineInstructionsExecuted)
{
    // Two sitters for 100 cycles: two machine turns a cycle.
    const TRun run = Battle("--stats --max-cycles 100 --seed 1 " + Sitter + " " + Sitter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("rounds 1, cycles 100, machine instructions 200,"), std::string::npos)
        << run.Err;
}

} // namespace
} // namespace ternox::cli
