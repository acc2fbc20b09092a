/*
 * Drives the ternox-battle command line with sample programs and compares its exit status,
 * standard output and standard error with exact expected text. A test joins options and program
 * files into one command line, Battle runs it and hands back Status, Out and Err, and Lines splits
 * a stream so that rounds, tables and summaries can be checked by position. Refused command lines
 * are kept as a table of cases that a single parameterized test goes through. Two tests step
 * outside that path: one starts the tool as a process to compare exit codes, another sets up the
 * same battle through the game library and looks for its machines in the dump. Several expected
 * values are pinned to seed 42, so a change to the rules shows up here.
 */
#include "battle_run.h"
#include "game/battle.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace ternox::cli {
namespace {

using namespace ternox::tests;

const std::string Replicator = Programs + "/replicator.prg";
const std::string Hunter = Programs + "/hunter.prg";
// Two of these end in a draw at the cycle limit with one machine each, which makes their figures
// easy to work out: 100 cycles give 200 machine turns.
const std::string Sitter = Programs + "/sitter.prg";

TEST(RunnerTest, printsOneLinePerRoundThenATablePerProgram)
{
    const TRun run = Battle("--rounds 3 --seed 42 " + Replicator + " " + Hunter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    // The seed line, three rounds, one line that is not checked, the table's heading, two program
    // rows and the line on how to watch: nine in all, so the indexes below run from 0 to 8.
    ASSERT_EQ(lines.size(), 1 + 3 + 1 + 1 + 2 + 1u) << run.Out;
    EXPECT_EQ(lines[0], "Seed 42 (repeat with --seed 42)");
    for (int r = 1; r <= 3; ++r) {
        // Round r uses seed S + r - 1.
        const std::string head
            = "Round " + std::to_string(r) + " (seed " + std::to_string(41 + r) + "): ";
        // The seed line takes index 0, so round r stands at index r without an offset.
        const std::string& line = lines[size_t(r)];
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        // A line shorter than the head would make substr throw; the min leaves an empty rest
        // instead, and the check below fails with the line shown.
        const std::string rest = line.substr(std::min(head.size(), line.size()));
        // Either program may win, but a draw fails the test: with seeds 42 to 44 each round must
        // have a winner.
        EXPECT_TRUE(rest.rfind("1 Replicator wins after ", 0) == 0
            || rest.rfind("2 Hunter wins after ", 0) == 0)
            << line;
        EXPECT_EQ(line.substr(line.size() - 7), " cycles") << line;
    }
    EXPECT_NE(lines[5].find("Wins"), std::string::npos);
    EXPECT_NE(lines[6].find("Replicator"), std::string::npos);
    EXPECT_NE(lines[7].find("Hunter"), std::string::npos);
    EXPECT_EQ(lines[8], "Watch round 1: ternox --seed 42 --run " + Replicator + " " + Hunter);
    EXPECT_TRUE(run.Err.empty()) << run.Err;
}

TEST(RunnerTest, aFixedSeedReplaysTheSameBattle)
{
    // Pinned: a change to the rules or the seeding draws changes this battle.
    const TRun run = Battle("--seed 42 --json " + Replicator + " " + Hunter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Two runs are compared before the pinned text, which tells a battle that does not repeat
    // itself from one that repeats but has changed.
    EXPECT_EQ(
        Lines(run.Out)[0], Lines(Battle("--seed 42 --json " + Replicator + " " + Hunter).Out)[0]);
    // The winner has 141 machines at cycle 55 and the loser none. The dump test further down
    // counts the same 141 machines, so both numbers have to be updated together.
    EXPECT_EQ(Lines(run.Out)[0],
        R"({"round":1,"seed":42,"result":"win","winner":1,"cycles":55,"processes":[141,0],"max_generation":[12,1]})");
}

TEST(RunnerTest, theOutputIsTheSameForEveryNumberOfJobs)
{
    // The job count is left out here and put in front by each run, so that nothing else differs
    // between the three command lines.
    const std::string battle = "--rounds 300 --seed 9 --max-cycles 500 --json " + Replicator + " "
        + Hunter + " " + Replicator;
    const TRun one = Battle("--jobs 1 " + battle);
    const TRun two = Battle("--jobs 2 " + battle);
    const TRun three = Battle("--jobs 3 " + battle);
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(Lines(one.Out).size(), 301u);
    // The whole text is compared, so rounds must also be printed in the same order, whichever job
    // fights them.
    EXPECT_EQ(one.Out, two.Out);
    EXPECT_EQ(one.Out, three.Out);
}

TEST(RunnerTest, jsonGivesARoundObjectPerRoundAndASummary)
{
    const TRun run = Battle("--rounds 2 --seed 5 --max-cycles 10 --json " + Sitter + " " + Sitter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u);
    // A battle stopped by the cycle limit is a draw: winner is 0, cycles is the limit of 10, and
    // both machines still stand.
    EXPECT_EQ(lines[0],
        R"({"round":1,"seed":5,"result":"draw","winner":0,"cycles":10,"processes":[1,1],"max_generation":[1,1]})");
    // Both programs carry the same name, so the wins are told apart by position in the array and
    // not by name.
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
    // The leading comma and the closing brace make the match cover the end of a machine's object,
    // so a field added after the registers would fail here.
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
    TTempDir dir;
    // The first line is the program's name, so "Mov 1" is slot 1 and the five instructions fill
    // slots 1 to 5. The escape \x01 ends before the "o", which is no hexadecimal digit, so the
    // last operation starts with a control character.
    const std::string file
        = dir.Write("odd.prg", "Odd\nMov 1\nset #1,7\nadd #13,1\ncrt -4,2\n\x01ov\n");
    const TRun text = Battle("--list " + file);
    ASSERT_EQ(text.Status, 0) << text.Err;
    const auto lines = Lines(text.Out);
    ASSERT_EQ(lines.size(), 6u) << text.Out;
    EXPECT_NE(lines[0].find("\"Odd\", 5 instruction lines"), std::string::npos);
    EXPECT_NE(lines[1].find("not an operation"), std::string::npos) << lines[1];
    // Slot 2 is the correct instruction among the odd ones: a line without a remark has no
    // bracket.
    EXPECT_EQ(lines[2].find('['), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("register #13 is outside 1..12"), std::string::npos) << lines[3];
    // Both operands count from the instruction's own slot. The crt stands in slot 4, so -4 and 2
    // give slots 4 - 4 = 0 to 4 + 2 = 6, and slot 0 lies before the first one.
    EXPECT_NE(lines[4].find("copies slots 0..6, outside 1..100"), std::string::npos) << lines[4];

    const TRun json = Battle("--list --json " + file);
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(
        json.Out.find(
            R"({"slot":2,"op":"set","a":1,"a_is_reg":true,"b":7,"b_is_reg":false,"known":true,"warnings":[]})"),
        std::string::npos)
        << json.Out;
    // In the raw string the backslash is literal: the JSON must contain the six characters of the
    // escape, not the control character itself.
    EXPECT_NE(json.Out.find(R"("op":"\u0001ov")"), std::string::npos) << json.Out;
}

// One refusal: the arguments, the exit status and the message without the tool's name, which the
// test puts in front. The arguments are a list so that a case can also pass an empty file name.
struct TBadCommandLine {
    std::vector<std::string> Arguments;
    int Status;
    std::string Message;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same one as the type. Failures then name a case by its message.
void PrintTo(const TBadCommandLine& line, std::ostream* out)
{
    *out << line.Message;
}

class RunnerRefusesTest : public ::testing::TestWithParam<TBadCommandLine> { };

TEST_P(RunnerRefusesTest, withOneLineOnStderrAndNothingOnStdout)
{
    const TRun run = Battle(GetParam().Arguments);
    EXPECT_EQ(run.Status, GetParam().Status);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    // Using at makes an empty standard error fail the test by an exception instead of reading past
    // the end of the list.
    EXPECT_EQ(Lines(run.Err).at(0), "ternox-battle: " + GetParam().Message);
    // Status 2 stands for a command line that is wrong in itself and adds the hint about --help;
    // the cases with status 1 are about files that cannot be opened or read.
    if (GetParam().Status == 2) {
        EXPECT_EQ(Lines(run.Err).at(1), "Try 'ternox-battle --help'.");
    }
}

// The leading space lets this follow an option directly. After "--rounds=" it also leaves the
// value empty, which is what that case needs.
const std::string Two = " " + Sitter + " " + Sitter;

TBadCommandLine Refused(const std::string& line, int status, const std::string& message)
{
    return { Words(line), status, message };
}

// Each entry becomes a test of its own. Number cases sit just past a limit: the largest seed is
// 2^64 - 1, so 18446744073709551616 is one too many, and 16 files are one more than a battle
// takes. Messages quote the value as typed, so "00" is refused as zero but shown as "00". The file
// cases rely on missing.prg not being in the working directory and on /nonexistent not existing.
INSTANTIATE_TEST_SUITE_P(BadInput, RunnerRefusesTest,
    ::testing::Values(
        // Files that cannot be read, and the wrong number of them.
        Refused(Replicator + " missing.prg", 1, "missing.prg: File not found"),
        Refused(Replicator + " " + Programs, 1, Programs + ": File access denied"),
        Refused(Replicator, 2, "a battle wants 2 to 15 program files, not 1"),
        Refused("", 2, "a battle wants 2 to 15 program files, not 0"),
        TBadCommandLine { { "", Sitter }, 1, ": Invalid filename" },
        Refused(
            [] {
                std::string many;
                for (int i = 0; i < 16; ++i)
                    many += Sitter + " ";
                return many;
            }(),
            2, "a battle wants 2 to 15 program files, not 16"),
        Refused("--hill " + Sitter, 2, "a hill wants at least 2 program files, not 1"),
        Refused("--gauntlet " + Sitter, 2, "a gauntlet wants a program and at least one opponent"),
        Refused("--hill --gauntlet" + Two, 2, "--hill and --gauntlet exclude each other"),
        Refused("--rounds 2 --rounds=3" + Two, 2, "--rounds is given twice"),
        Refused("--json --json" + Two, 2, "--json is given twice"),
        Refused("--melee" + Two + Two + Two + Two + Two + Two + Two + Two, 2,
            "a battle wants 2 to 15 program files, not 16"),
        Refused("--hill" + Two + " missing.prg", 1, "missing.prg: File not found"),
        Refused("--melee" + Two + " missing.prg", 1, "missing.prg: File not found"),
        Refused("--list", 2, "--list wants at least one program file"),
        // Options and their values.
        Refused("--fast" + Two, 2, "unknown option --fast"),
        Refused("--round 3" + Two, 2, "unknown option --round; did you mean --rounds?"),
        Refused("--rounds 0" + Two, 2, "--rounds must be 1 to 18446744073709551615, not '0'"),
        Refused("--rounds ten" + Two, 2, "--rounds wants a number, not 'ten'"),
        Refused("--rounds=" + Two, 2, "--rounds wants a number, not ''"),
        Refused("--max-cycles -5" + Two, 2, "--max-cycles wants a number, not '-5'"),
        Refused("--jobs 0" + Two, 2, "--jobs must be 1 to 256, not '0'"),
        Refused("--seed 18446744073709551616" + Two, 2,
            "--seed must be 0 to 18446744073709551615, not '18446744073709551616'"),
        Refused(Two + " --seed", 2, "--seed wants a value"),
        Refused("--json=yes" + Two, 2, "--json takes no value"),
        Refused("--chart=" + Two, 2, "--chart wants a file name"),
        // No cycle at all is only for a dump of the arena as placed.
        Refused("--max-cycles 0" + Two, 2, "--max-cycles must be 1 to 2147483647, not '0'"),
        Refused(
            "--max-cycles=00 --melee" + Two, 2, "--max-cycles must be 1 to 2147483647, not '00'"),
        Refused("--max-cycles 0 --series x.csv" + Two, 2,
            "--max-cycles must be 1 to 2147483647, not '0'"),
        // Options that exclude each other.
        Refused("--hill --melee" + Two, 2, "--list, --hill and --melee exclude each other"),
        Refused("--list --hill" + Two, 2, "--list, --hill and --melee exclude each other"),
        Refused("--hill --dump" + Two, 2,
            "--dump shows the rounds of a battle run or a melee, not of a hill"),
        Refused("--rounds 2 --series x.csv" + Two, 2,
            "--series and --chart record a single battle: one round, no --hill, --melee or "
            "--list"),
        Refused("--hill --chart x.svg" + Two, 2,
            "--series and --chart record a single battle: one round, no --hill, --melee or "
            "--list"),
        Refused("--list --series x.csv" + Two, 2,
            "--series and --chart record a single battle: one round, no --hill, --melee or "
            "--list"),
        // A listing fights no battle: the battle's options mean nothing there.
        Refused("--list --rounds 5" + Two, 2, "--rounds means nothing with --list"),
        Refused("--list --jobs=2" + Two, 2, "--jobs means nothing with --list"),
        Refused("--seed 1 --list" + Two, 2, "--seed means nothing with --list"),
        Refused("--list --max-cycles 9" + Two, 2, "--max-cycles means nothing with --list"),
        Refused("--list --dump" + Two, 2, "--dump means nothing with --list"),
        Refused("--list --json --stats" + Two, 2, "--stats means nothing with --list"),
        // Output files.
        Refused("--series /nonexistent/x.csv" + Two, 1,
            "/nonexistent/x.csv: No such file or directory"),
        Refused("--chart /nonexistent/x.svg" + Two, 1,
            "/nonexistent/x.svg: No such file or directory")));

TEST(RunnerTest, aChartThatCannotBeOpenedLeavesTheSeriesFileAsItWas)
{
    TTempDir dir;
    for (const bool existed : { true, false }) {
        // Both passes share one directory, so they need different names: old.csv from the first
        // pass would otherwise already exist in the second.
        const std::string csv = dir.Path + (existed ? "/old.csv" : "/new.csv");
        if (existed)
            dir.Write("old.csv", "rows of an earlier battle\n");
        // The series path can be written and the chart's directory does not exist, so the failure
        // comes from the chart alone.
        const TRun run = Battle("--series " + csv + " --chart " + dir.Path + "/no/such.svg" + Two);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(
            run.Err, "ternox-battle: " + dir.Path + "/no/such.svg: No such file or directory\n");
        if (existed)
            EXPECT_EQ(Slurp(csv), "rows of an earlier battle\n");
        else
            EXPECT_FALSE(std::ifstream(csv).good()) << "the run left a file it could not fill";
    }
}

TEST(RunnerTest, theProcessExitsWithTheCodeOfWhatHappened)
{
    struct TCase {
        std::vector<std::string> Arguments;
        int Status;
    };
    // One case for each exit code: 0 for a battle that was fought, even when it ends in a draw, 1
    // for a file that is missing and 2 for an unknown option.
    for (const TCase& c : { TCase { { "--max-cycles", "1", Sitter, Sitter }, 0 },
             TCase { { Sitter, "missing.prg" }, 1 }, TCase { { "--fast", Sitter, Sitter }, 2 } }) {
        const TRun run = BattleProcess(c.Arguments);
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        EXPECT_EQ(run.Status, Battle(c.Arguments).Status) << "the process and Main disagree";
    }
}

TEST(RunnerTest, noCyclesWithDumpShowsTheArenaAsPlacedAndADraw)
{
    const std::string files = " " + Replicator + " " + Hunter + " " + Sitter;
    const TRun placed = Battle("--seed 42 --max-cycles 0 --json --dump" + files);
    ASSERT_EQ(placed.Status, 0) << placed.Err;
    const std::string round = Lines(placed.Out).at(0);
    // Searching backwards from position 0 can match only at the start, so this compares the head
    // of the line and leaves the machines to the checks below.
    EXPECT_EQ(
        round.rfind(
            R"({"round":1,"seed":42,"result":"draw","winner":0,"cycles":0,"processes":[1,1,1],"max_generation":[1,1,1],"machines":[)",
            0),
        0u)
        << round;
    // One machine of each program, as seeded: at its first slot, generation 1, registers 0.
    for (const char* owner : { R"("owner":1,)", R"("owner":2,)", R"("owner":3,)" })
        EXPECT_EQ(Count(round, owner), 1u) << round;
    EXPECT_EQ(Count(round, R"(,"ip":1,"generation":1,"regs":[0,0,0,0,0,0,0,0,0,0,0,0]})"), 3u)
        << round;
    // Where the game's own start puts them, facing the way it gives them.
    auto battle = std::make_unique<game::TBattle>();
    // The order of loading gives the owner numbers, so it has to be the order of the files on the
    // command line, and the programs must be loaded before the start places them.
    for (const std::string& file : { Replicator, Hunter, Sitter })
        engine::LoadProgram(*battle, file);
    game::StartTournament(*battle, 42);
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            if (battle->Arena.Empty(x, y))
                continue;
            // The comma at the end of the text keeps a direction of 1 from matching one that
            // merely begins with 1. Each occupied cell must be in the dump, and the owner counts
            // above rule out a second machine of any program there.
            EXPECT_NE(round.find("{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y)
                          + ",\"owner\":" + std::to_string(battle->Arena(x, y).Owner)
                          + ",\"dir\":" + std::to_string(battle->Arena(x, y).Dir) + ","),
                std::string::npos)
                << x << "," << y << " in " << round;
        }
    }

    const TRun text = Battle("--seed 42 --max-cycles 0 --dump" + files);
    ASSERT_EQ(text.Status, 0) << text.Err;
    EXPECT_EQ(Lines(text.Out).at(1), "Round 1 (seed 42): draw after 0 cycles");
    const TRun melee = Battle("--melee --seed 42 --max-cycles 0 --dump --json" + files);
    ASSERT_EQ(melee.Status, 0) << melee.Err;
    // The single melee round is a draw for each of the three programs, hence one apiece.
    EXPECT_EQ(Numbers(Lines(melee.Out).back(), "draws"), (std::vector<long long> { 1, 1, 1 }));
}

TEST(RunnerTest, statsReportsTheBattlesOfEveryKindOfRun)
{
    // Two sitters for 100 cycles: two machine turns a cycle, in every battle.
    const std::string two = " --max-cycles 100 --seed 1" + Two;
    struct TCase {
        std::string Run;
        std::string Stats;
    };
    // The turns follow from two per cycle: 3 rounds of 100 cycles give 600, and the hill's 3
    // pairings of 2 rounds give 6 rounds, 600 cycles and 1200 turns. Each command must begin with
    // "--stats", since the check without statistics cuts off its first eight characters, the
    // option and the space after it.
    for (const TCase& c : {
             TCase { "--stats" + two, "rounds 1, cycles 100, machine instructions 200," },
             TCase { "--stats --rounds 3 --melee" + two,
                 "rounds 3, cycles 300, machine instructions 600," },
             // A hill of three programs: three pairings of two rounds.
             TCase { "--stats --rounds 2 --hill " + Sitter + two,
                 "rounds 6, cycles 600, machine instructions 1200," },
         }) {
        const TRun run = Battle(c.Run);
        ASSERT_EQ(run.Status, 0) << run.Err;
        // Only the beginning is compared; what follows the instruction count is left open here.
        EXPECT_EQ(run.Err.rfind(c.Stats, 0), 0u) << c.Run << "\n" << run.Err;
        EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(Battle(c.Run.substr(8)).Err, "") << "without --stats nothing on stderr";
    }
    // Two sitters stand still: the battle is found back in its state within the 100 cycles,
    // and the turns of the periods left are counted apart from those run.
    const TRun run = Battle("--stats" + two);
    unsigned long long total = 0, ran = 0, counted = 0;
    // The result is the number of values read, so 3 means that the text matched as far as the last
    // number.
    ASSERT_EQ(std::sscanf(run.Err.c_str(),
                  "rounds 1, cycles 100, machine instructions %llu, run %llu, counted in "
                  "repeating periods %llu,",
                  &total, &ran, &counted),
        3)
        << run.Err;
    EXPECT_EQ(total, 200u);
    EXPECT_GT(counted, 0u);
    EXPECT_GT(ran, 0u);
    // Turns that were run and turns that were counted must not overlap or leave a gap: together
    // they make the 200 of two machines over 100 cycles.
    EXPECT_EQ(ran + counted, total);
}

TEST(RunnerTest, theSameFileMayFightItselfAndTheLargestSeedWrapsToZero)
{
    // Round 2 uses the seed plus one, and 2^64 - 1 plus one wraps to 0 in unsigned 64-bit
    // arithmetic. One cycle is enough, as only the seeds are checked.
    const TRun run = Battle(
        "--rounds 2 --seed 18446744073709551615 --max-cycles 1 --json " + Sitter + " " + Sitter);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    EXPECT_NE(lines[0].find(R"("seed":18446744073709551615)"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("seed":0,)"), std::string::npos);
}

} // namespace
} // namespace ternox::cli
