// The real ternox-evolve on real run files: a run depends only on its seed, whatever the jobs
// and however often it is killed and resumed; the scores it reports are ternox-battle's; one
// run at a time writes a file; and a file that is not a whole run is refused and left as it
// was.
#include "asm/assembler.h"
#include "hill/hill_run.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace ternox::evolve {
namespace {

using namespace ternox::hill::tests;
namespace fs = std::filesystem;

TRun Evolve(const std::vector<std::string>& arguments)
{
    return TChild(TERNOX_EVOLVE, arguments).Finish();
}

// A child that stops itself at a point of a generation (see the run's crash-test hook).
std::unique_ptr<TChild> EvolveStoppingAt(
    const std::vector<std::string>& arguments, const std::string& point)
{
    ::setenv("TERNOX_EVOLVE_STOP_AT", point.c_str(), 1);
    // The child takes the variable from this process's environment when it starts, so it is set
    // only around the construction. Left set, it would reach the plain Evolve() calls that follow
    // as well.
    auto child = std::make_unique<TChild>(TERNOX_EVOLVE, arguments);
    ::unsetenv("TERNOX_EVOLVE_STOP_AT");
    return child;
}

// Every generation and every program of a run, as text: what "the same run" means.
std::string RunContents(const std::string& path)
{
    // The ordering makes the text independent of how the rows lie in the file, so two runs can be
    // compared as strings. Each field comes out as name=value and a space, which the searches for
    // "number=5 " count on.
    return QueryContents(path,
        { "SELECT * FROM generations ORDER BY number",
            "SELECT * FROM programs ORDER BY generation, slot" });
}

class RunTest : public ::testing::Test {
protected:
    // A small run: eight programs against three samples, two rounds a pairing.
    std::string Init(const std::string& name, std::vector<std::string> more = {})
    {
        const std::string path = Dir.Path + "/" + name;
        // A program fights 3 samples for 2 rounds each and a win counts 3 points, so the highest
        // score is 3 * 2 * 3 = 18. Other tests expect that number, the seed 5 and the 3000 cycles
        // as they stand here.
        std::vector<std::string> arguments { "init", path, "--population", "8", "--rounds", "2",
            "--max-cycles", "3000", "--seed", "5", "--against", Sample("replicator"),
            Sample("hunter"), Sample("spinner") };
        // These follow the list of opponents, so they have to begin with an option; a bare file
        // name would be read as one more opponent.
        arguments.insert(arguments.end(), more.begin(), more.end());
        const TRun init = Evolve(arguments);
        EXPECT_EQ(init.Status, 0) << init.Err;
        return path;
    }
    // The number of generations is the total the file is to hold, not how many to add: asking for
    // 4 of a file that holds 3 breeds only number 3, as they count from 0.
    std::vector<std::string> RunFor(const std::string& path, int generations, int jobs = 2)
    {
        return { "run", path, "--generations", std::to_string(generations), "--jobs",
            std::to_string(jobs), "--quiet" };
    }

    ternox::tests::TTempDir Dir;
};

TEST_F(RunTest, theSameSeedGivesTheSameRunAtOneAndEightJobs)
{
    const std::string one = Init("one.db"), eight = Init("eight.db");
    const TRun a = Evolve(RunFor(one, 6, 1));
    const TRun b = Evolve(RunFor(eight, 6, 8));
    ASSERT_EQ(a.Status, 0) << a.Err;
    ASSERT_EQ(b.Status, 0) << b.Err;
    const std::string contents = RunContents(one);
    EXPECT_NE(contents.find("number=5 "), std::string::npos) << contents;
    EXPECT_EQ(contents, RunContents(eight));
    // Breeding did something: later generations hold programs the first did not.
    EXPECT_NE(contents.find("origin=mutated"), std::string::npos);
    EXPECT_NE(contents.find("origin=crossed"), std::string::npos);
}

// Takes an uninterrupted run as the measure, then kills a fresh run of the same seed at each
// chosen point, looks at what was kept and lets a second process finish it.
TEST_F(RunTest, aRunKilledAtAnyPointAndResumedEndsAsTheUninterruptedOne)
{
    const int generations = 4;
    const std::string whole = Init("whole.db");
    ASSERT_EQ(Evolve(RunFor(whole, generations)).Status, 0);
    // Killed at every boundary between generations, the first included ("fighting": the
    // generation bred and its battles begun), and inside the first and the last write.
    for (int done = 0; done < generations; ++done) {
        for (const std::string point : { "fighting", "writing" }) {
            // With 4 generations this leaves fighting:0 to fighting:3, writing:0 and writing:3,
            // six kills in all.
            if (point == "writing" && done > 0 && done < generations - 1)
                continue;
            const std::string at = point + ":" + std::to_string(done);
            SCOPED_TRACE(at);
            const std::string path = Init("killed-" + point + std::to_string(done) + ".db");
            auto child = EvolveStoppingAt(RunFor(path, generations), at);
            // The child has stopped itself at the point, so the kill falls there each time and not
            // wherever timing would put it. SIGKILL ends a stopped process without letting it run
            // on, so it gets no chance to tidy up.
            ASSERT_TRUE(child->WaitStopped()) << child->Finish().Err;
            child->Signal(SIGKILL);
            child->Finish();
            EXPECT_EQ(child->KilledBy, SIGKILL);
            // Only whole generations are in the file: those before the one it was killed in.
            const std::string kept = RunContents(path);
            if (done > 0) {
                EXPECT_NE(kept.find("number=" + std::to_string(done - 1) + " "), std::string::npos);
            }
            // Holds for the writing points too: a generation whose write was cut off by the kill
            // must not be listed.
            EXPECT_EQ(kept.find("number=" + std::to_string(done) + " "), std::string::npos);
            const TRun resumed = Evolve(RunFor(path, generations));
            ASSERT_EQ(resumed.Status, 0) << resumed.Err;
            // Equality needs the resumed process to breed exactly what the killed one would have
            // bred, the lost generation included.
            EXPECT_EQ(RunContents(path), RunContents(whole));
        }
    }
}

// Asks the run for its three best, then has ternox-battle fight each written source again. For the
// figures to agree, that second fight has to repeat the run's opponents in their order, its
// rounds, its seed and its cycle limit.
TEST_F(RunTest, aScoreItReportsIsTheScoreTernoxBattleHillGives)
{
    const std::string path = Init("score.db");
    ASSERT_EQ(Evolve(RunFor(path, 4)).Status, 0);
    const TRun best = Evolve({ "best", path, "-n", "3", "-o", Dir.Path + "/best" });
    ASSERT_EQ(best.Status, 0) << best.Err;
    const std::vector<std::string> lines = Lines(best.Out);
    ASSERT_EQ(lines.size(), 3u) << best.Out;
    // "DIR/G2.5.tsm: G2.5: score 7 of 18 (38.9 %), 1 wins, 4 draws, 1 losses; ..."
    static const std::regex reported(
        R"((\S+\.tsm): \S+: score (\d+) of 18 \(.*\), (\d+) wins, (\d+) draws, (\d+) losses; .*)");
    // In the example above 1 win and 4 draws make 1 * 3 + 4 = 7 points, and 7 of 18 is 38.9 %. The
    // groups are the file, score, wins, draws and losses in turn.
    for (const std::string& line : lines) {
        std::smatch found;
        ASSERT_TRUE(std::regex_match(line, found, reported)) << line;
        // The source assembles to the very program file that was scored, byte for byte: the
        // name line, then the stored code (a program is known by its file's hash).
        std::smatch member;
        const std::string file = found[1];
        // The file name gives the key of the row: G2.5.tsm is generation 2, slot 5.
        ASSERT_TRUE(std::regex_search(file, member, std::regex(R"(G(\d+)\.(\d+)\.tsm$)")));
        const std::string code = QueryContents(path,
            { "SELECT code FROM programs WHERE generation = " + member[1].str()
                + " AND slot = " + member[2].str() });
        ASSERT_EQ(code.rfind("code=", 0), 0u);
        std::string scored = "G";
        scored += member[1].str();
        scored += '.';
        scored += member[2].str();
        scored += '\n';
        // The query's text is "code=", the stored bytes, then a space and a line end. Starting at
        // offset 5 and taking 7 characters fewer than the whole leaves the bytes alone: for the 4
        // bytes of mov and its line end the text has 11 characters, and 11 - 7 = 4.
        scored.append(code, 5, code.size() - 7);
        EXPECT_EQ(assembler::Assemble(Slurp(file), file).Program, scored) << Slurp(file);
        // The source first, then the opponents, each pairing two rounds from seed 5.
        const TRun hill
            = Battle({ "--hill", "--json", "--rounds", "2", "--seed", "5", "--max-cycles", "3000",
                found[1], Sample("replicator"), Sample("hunter"), Sample("spinner") });
        ASSERT_EQ(hill.Status, 0) << hill.Err;
        const std::string summary = Lines(hill.Out).back();
        // Each key holds a list with one number a program in command-line order, and the source
        // under test was named first, so the first number is its own: "score":[7,... gives 7. A
        // key that is not found gives an empty string, which equals no reported number.
        auto first = [&](const std::string& key) {
            std::smatch number;
            std::regex_search(summary, number, std::regex("\"" + key + "\":\\[(\\d+)"));
            return number[1].str();
        };
        EXPECT_EQ(first("score"), found[2].str()) << line << "\n" << summary;
        EXPECT_EQ(first("wins"), found[3].str());
        EXPECT_EQ(first("draws"), found[4].str());
        EXPECT_EQ(first("losses"), found[5].str());
    }
}

// The first run is held still at generation 1, so the second is certain to meet a live owner of
// the file.
TEST_F(RunTest, aSecondRunOnTheSameFileAtTheSameTimeIsRefused)
{
    const std::string path = Init("busy.db");
    auto first = EvolveStoppingAt(RunFor(path, 3), "fighting:1");
    ASSERT_TRUE(first->WaitStopped()) << first->Finish().Err;
    const TRun second = Evolve(RunFor(path, 3));
    EXPECT_EQ(second.Status, 1);
    EXPECT_NE(second.Err.find(path + ": another run is breeding it (process "), std::string::npos)
        << second.Err;
    // Reading it meanwhile is fine.
    EXPECT_EQ(Evolve({ "show", path }).Status, 0);
    first->Signal(SIGCONT);
    EXPECT_EQ(first->Finish().Status, 0);
    // Once the first has ended, another run takes the file up again.
    EXPECT_EQ(Evolve(RunFor(path, 4)).Status, 0);
    // The fourth generation can only come from the last run, since the first was asked for three.
    EXPECT_NE(RunContents(path).find("number=3 "), std::string::npos);
}

// Makes a file or path for each way of not being a whole run, then gives each to four commands.
// They must end with status 1 and the reason, and leave the file's bytes alone.
TEST_F(RunTest, aFileThatIsNotAWholeRunIsRefusedAndLeftAsItWas)
{
    const std::string good = Init("good.db");
    ASSERT_EQ(Evolve(RunFor(good, 2)).Status, 0);
    const std::string hill = Dir.Path + "/hill.db";
    ASSERT_EQ(Hill({ "init", hill, "--seed", "1" }).Status, 0);
    const std::string other = Dir.Path + "/other.db";
    Sql(other, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string newer = Init("newer.db");
    Sql(newer, "PRAGMA user_version = 2");
    const std::string unsettled = Init("unsettled.db");
    Sql(unsettled, "DELETE FROM settings");
    // A run cut short: its first pages only.
    const std::string whole = Slurp(good);
    const std::string cut = Dir.Write("cut.db", whole.substr(0, whole.size() / 2));
    // A run whose second page's header was overwritten.
    std::string bytes = whole;
    // With SQLite's default pages of 4096 bytes the second begins at offset 4096, and a page's
    // b-tree header takes 8 or 12 bytes, so 12 cover it. The first page stays as it was, so the
    // file still looks like a database and the damage shows only on reading further.
    for (size_t i = 4096; i < 4096 + 12 && i < bytes.size(); ++i)
        bytes[i] = char(0x5a);
    const std::string damaged = Dir.Write("damaged.db", bytes);
    const std::string text = Dir.Write("text.db", "not a database\n");
    // Runs whose values break none of the tables' checks, but cannot be true.
    auto edited = [&](const std::string& name, const std::string& sql) {
        // Works on a copy, so good.db stays whole for the other cases and no edit adds to another.
        const std::string path = Dir.Path + "/" + name;
        fs::copy_file(good, path);
        Sql(path, sql);
        return path;
    };
    const std::string from = Init("from.db", { "--from", Sample("hunter") });
    ASSERT_EQ(Evolve(RunFor(from, 1)).Status, 0);
    const std::string noStarterCode = Dir.Path + "/nostarter.db";
    fs::copy_file(from, noStarterCode);
    Sql(noStarterCode, "UPDATE starters SET text = X''");
    const std::string loop = Dir.Path + "/loop.db";
    fs::create_symlink("loop.db", loop);

    // Message is a piece of the reason, expected right after the path and a colon. What follows
    // it, such as a score the battles decide, is left open.
    struct TCase {
        std::string Path;
        std::string Message;
    };
    // The edit for negative.db keeps the row's sums right, so checking the sums alone would pass
    // it. SQL reads the old values on the right: 2 wins, 1 draw and 3 losses become -1, 1 and 6,
    // still 6 rounds, and the score becomes 1 - 3 = -2, which is 3 * -1 + 1.
    const std::vector<TCase> cases {
        { text, "not a run of ternox-evolve (not an SQLite database)" },
        { hill, "a standing hill of ternox-hill, not a run" },
        { other, "not a run of ternox-evolve (an SQLite database of something else)" },
        { newer, "a run of a newer ternox-evolve (schema version 2; this one knows up to 1)" },
        { unsettled, "the run is damaged (it has no settings)" },
        { cut, "the run is damaged" },
        { damaged, "the run is damaged" },
        { Dir.Path, "not a run of ternox-evolve (not a file)" },
        { Dir.Path + "/missing.db", "no such run (ternox-evolve init makes one)" },
        { loop, "Too many levels of symbolic links" },
        { text + "/run.db", "Not a directory" },
        { edited("rounds.db", "UPDATE settings SET rounds = 'abc'"),
            "the run is damaged (settings: rounds is 'abc', not a whole number from 1 to "
            "1000000)" },
        { edited("endless.db", "UPDATE settings SET rounds = 9223372036854775807"),
            "the run is damaged (settings: rounds is 9223372036854775807, not a whole number" },
        { edited("alone.db", "DELETE FROM opponents"), "the run is damaged (it has no opponents)" },
        { edited("empty.db", "UPDATE programs SET code = X'' WHERE generation = 1 AND slot = 2"),
            "the run is damaged (generation 1, slot 2: code is X'', not the bytes of one slot" },
        { noStarterCode, "the run is damaged (starting program 1 has no instructions)" },
        { edited("negative.db",
              "UPDATE programs SET wins = -1, losses = losses + wins + 1, score = draws - 3 "
              "WHERE generation = 0 AND slot = 3"),
            "the run is damaged (generation 0, slot 3: wins is -1, not a whole number from 0" },
        { edited("scores.db", "UPDATE programs SET score = score + 1 WHERE slot = 4"),
            "the run is damaged (generation 0, slot 4: score is " },
        { edited("wide.db", "UPDATE programs SET slots = 200 WHERE generation = 0 AND slot = 1"),
            "the run is damaged (generation 0, slot 1: slots is 200, not a whole number from 1 "
            "to 100)" },
        { edited("marked.db", "UPDATE programs SET origin = '<b>x</b>' WHERE slot = 5"),
            "the run is damaged (generation 0, slot 5: origin is '<b>x</b>', not random, from" },
        { edited("orphan.db",
              "UPDATE programs SET first_parent = 99 WHERE generation = 1 AND origin <> 'random'"),
            "the run is damaged (generation 1, slot " },
        { edited("gap.db",
              "DELETE FROM programs WHERE generation = 0; DELETE FROM generations WHERE number = "
              "0"),
            "the run is damaged (generation 0 is missing)" },
        { edited("dropped.db", "DROP TABLE starters"),
            "the run is damaged (the table starters has no column number)" },
        { edited("code.db",
              "UPDATE programs SET code = CAST('mov 5' || char(10) AS BLOB), slots = 1 "
              "WHERE generation = 1 AND slot = 8"),
            "the run is damaged (generation 1, slot 8: its code is not code the evolver writes" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        std::error_code error; // a loop of links is no file either
        // False for the folder, the missing paths and the loop, which have no bytes to compare.
        // The overload with an error code returns instead of throwing.
        const bool file = fs::is_regular_file(c.Path, error);
        const std::string before = file ? Slurp(c.Path) : "";
        for (const std::vector<std::string>& command :
            { RunFor(c.Path, 3), std::vector<std::string> { "show", c.Path },
                std::vector<std::string> { "best", c.Path },
                std::vector<std::string> { "verify", c.Path } }) {
            const TRun run = Evolve(command);
            EXPECT_EQ(run.Status, 1) << command[0];
            EXPECT_NE(run.Err.find(c.Path + ": " + c.Message), std::string::npos)
                << command[0] << ": " << run.Err;
        }
        if (file) {
            // Compared inside EXPECT_TRUE, so a failure prints the sentence and not two whole
            // databases.
            EXPECT_TRUE(Slurp(c.Path) == before) << "the file was changed";
        }
        // Even the run command, which locks a file it breeds, must leave no lock beside one it
        // refuses.
        EXPECT_FALSE(fs::exists(c.Path + ".lock", error));
    }
}

// Puts another file in the lock's place, once by a symbolic link and once by a hard link. Both
// times the run must stop before breeding, and the file behind the link must keep its text.
TEST_F(RunTest, theLockFileIsNeverALinkNorAFileOfAnotherName)
{
    const std::string path = Init("locked.db");
    const std::string victim = Dir.Write("victim.txt", "keep me\n");
    fs::create_symlink(victim, path + ".lock");
    const TRun linked = Evolve(RunFor(path, 1));
    EXPECT_EQ(linked.Status, 1);
    EXPECT_NE(linked.Err.find(path + ".lock: a link, not a lock file"), std::string::npos)
        << linked.Err;
    fs::remove(path + ".lock");
    // A hard link is an ordinary file with a second name, so looking for symbolic links does not
    // find it. Refusing it needs a check of its own, and the message differs.
    fs::create_hard_link(victim, path + ".lock");
    const TRun hardLinked = Evolve(RunFor(path, 1));
    EXPECT_EQ(hardLinked.Status, 1);
    EXPECT_NE(
        hardLinked.Err.find(path + ".lock: not a lock file of this user's"), std::string::npos)
        << hardLinked.Err;
    EXPECT_EQ(Slurp(victim), "keep me\n");
    // No rows at all: neither refused run got as far as storing generation 0.
    EXPECT_EQ(RunContents(path), "");
    // A folder that is a file, or a loop of links, is said as the system says it.
    const TRun through = Evolve({ "init", victim + "/run.db", "--against", Sample("hunter") });
    EXPECT_EQ(through.Status, 1);
    EXPECT_NE(through.Err.find(victim + "/run.db: Not a directory"), std::string::npos)
        << through.Err;
}

TEST_F(RunTest, verifyFightsTheProgramsAgainAndFindsScoresThatAreNotTrue)
{
    const std::string path = Init("verified.db");
    ASSERT_EQ(Evolve(RunFor(path, 3)).Status, 0);
    const TRun whole = Evolve({ "verify", path, "--jobs", "2" });
    EXPECT_EQ(whole.Status, 0) << whole.Err;
    // The \1 asks for the same number twice, so the line matches only when as many programs were
    // fought again as the run holds.
    static const std::regex summary(
        R"((\d+) of \1 programs fought again, 3 generations checked: no difference\n)");
    EXPECT_TRUE(std::regex_match(whole.Out, summary)) << whole.Out;
    EXPECT_EQ(Evolve({ "verify", path, "--programs", "2" }).Out.substr(0, 5), "2 of ");
    // A win told as a loss, its score made to match: every value in range, but not true.
    Sql(path,
        "UPDATE programs SET wins = wins - 1, losses = losses + 1, score = score - 3 "
        "WHERE generation = 0 AND slot = 1 AND wins > 0;"
        "UPDATE programs SET wins = wins + 1, losses = losses - 1, score = score + 3 "
        "WHERE generation = 0 AND slot = 1 AND changes() = 0 AND losses > 0");
    // The first update would turn 1 win, 4 draws, 1 loss and score 7 into 0, 4, 2 and 4. The
    // second acts only if the first changed no row, which changes() tells, and turns a loss into a
    // win instead. Either way wins, draws and losses keep their sum, so only fighting again can
    // show the change.
    const TRun told = Evolve({ "verify", path });
    EXPECT_EQ(told.Status, 1);
    EXPECT_NE(told.Err + told.Out, "");
    EXPECT_NE(told.Out.find(path + ": generation 0, slot 1 (G0.1): stored "), std::string::npos)
        << told.Out;
    EXPECT_NE(told.Out.find(" difference"), std::string::npos) << told.Out;
}

// Each case gives the arguments and a piece of the message. The run that the run, best and show
// cases name does exist, so status 2 comes from the arguments and not from the file.
TEST_F(RunTest, badCommandLinesAreUsageErrors)
{
    const std::string path = Init("usage.db");
    const std::string sample = Sample("hunter");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases {
        { {}, "a command is wanted: init, run, best, show or verify" },
        { { "grow", path }, "unknown command grow" },
        { { "run", path, "--generation", "2" },
            "unknown option --generation for run; did you mean --generations?" },
        { { "init", Dir.Path + "/a.db", "--agianst", sample },
            "unknown option --agianst for init; did you mean --against?" },
        { { "init", Dir.Path + "/a.db" }, "init wants the opponents" },
        { { "init", Dir.Path + "/a.db", "--against" }, "--against wants program files" },
        { { "init", Dir.Path + "/a.db", "--against", sample, "--hill", path },
            "init wants the opponents" },
        { { "init", Dir.Path + "/a.db", sample }, "'" + sample + "' is a program file" },
        { { "init", Dir.Path + "/a.db", "--against", sample, "--population", "0" },
            "--population must be 1 to 100000, not '0'" },
        { { "init", Dir.Path + "/a.db", "--against", sample, "--population", "2", "--from", sample,
              sample, sample },
            "--from gives 3 programs, more than the population of 2" },
        { { "run", path }, "run wants how long: --generations G or --minutes M" },
        { { "run", path, "--generations", "2", "--minutes", "1" }, "run wants how long" },
        { { "run", path, "--minutes", "-1" }, "--minutes wants a number of minutes above 0" },
        { { "run", path, "--generations", "2", "--shards", "2" }, "--shards is for --slurm" },
        { { "run", path, "--generations", "2", "--slurm", "--jobs", "2" },
            "--jobs is for battles fought here" },
        { { "best", path, "-n", "0" }, "-n must be 1 to 100000, not '0'" },
        { { "show", path, "--chart=" }, "--chart wants a file name" },
    };
    for (const auto& [arguments, message] : cases) {
        const TRun run = Evolve(arguments);
        EXPECT_EQ(run.Status, 2) << message;
        EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
    }
    // Every init above failed on its arguments, so none may have made its file.
    EXPECT_FALSE(fs::exists(Dir.Path + "/a.db"));
}

// These command lines are well formed, so the failure is status 1: what they name cannot be read
// or used. The new run must not appear in any of the cases.
TEST_F(RunTest, initRefusesWhatItCannotReadAndMakesNothing)
{
    // The text of empty.prg is a name line alone, so it can be read but holds no instruction to
    // start from.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases {
        { { "--against", Dir.Path + "/none.prg" }, Dir.Path + "/none.prg: File not found" },
        { { "--against", Sample("hunter"), "--from", Dir.Write("empty.prg", "Empty\n") },
            "empty.prg: no instructions to breed from" },
        { { "--hill", Dir.Path + "/none.db" }, "no such hill" },
    };
    for (const auto& [more, message] : cases) {
        std::vector<std::string> arguments { "init", Dir.Path + "/new.db" };
        arguments.insert(arguments.end(), more.begin(), more.end());
        const TRun run = Evolve(arguments);
        EXPECT_EQ(run.Status, 1) << message;
        EXPECT_NE(run.Err.find(message), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(Dir.Path + "/new.db"));
    }
    const std::string path = Init("twice.db");
    const TRun again = Evolve({ "init", path, "--against", Sample("hunter") });
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("already exists"), std::string::npos) << again.Err;
}

TEST_F(RunTest, theOpponentsAreCopiesAndAHillsResidentsCanBeThem)
{
    // A run against a hill's residents is the run against copies of their files.
    const std::string hill = Dir.Path + "/hill.db";
    // The hill's own rounds and cycle limit, 1 and 500, differ from the run's 2 and 3000, so a run
    // that took them over could not pass for the one made from files.
    ASSERT_EQ(
        Hill({ "init", hill, "--seed", "1", "--rounds", "1", "--max-cycles", "500" }).Status, 0);
    ASSERT_EQ(
        Hill({ "add", hill, Sample("replicator"), Sample("hunter"), Sample("spinner") }).Status, 0);
    const std::string fromHill = Dir.Path + "/from-hill.db";
    const TRun init = Evolve({ "init", fromHill, "--hill", hill, "--population", "8", "--rounds",
        "2", "--max-cycles", "3000", "--seed", "5" });
    ASSERT_EQ(init.Status, 0) << init.Err;
    EXPECT_NE(init.Out.find("against 3 opponents"), std::string::npos) << init.Out;
    // Files changed after init change nothing.
    const std::string copy = Dir.Write("hunter.prg", Slurp(Sample("hunter")));
    const std::string fromFiles = Dir.Path + "/from-files.db";
    ASSERT_EQ(
        Evolve({ "init", fromFiles, "--population", "8", "--rounds", "2", "--max-cycles", "3000",
                   "--seed", "5", "--against", Sample("replicator"), copy, Sample("spinner") })
            .Status,
        0);
    // Overwritten after init and before breeding: a run that went back to the file would fight
    // this one-line program and not the hunter.
    Dir.Write("hunter.prg", "Sitter\njmp 0\n");
    ASSERT_EQ(Evolve(RunFor(fromHill, 3)).Status, 0);
    ASSERT_EQ(Evolve(RunFor(fromFiles, 3)).Status, 0);
    EXPECT_EQ(RunContents(fromHill), RunContents(fromFiles));
}

TEST_F(RunTest, startingFilesAreTheFirstGenerationAndShowAndBestTellTheRun)
{
    const std::string path = Init("from.db", { "--from", Sample("plague"), Sample("swarm") });
    // Written out because RunFor() would add --quiet, and this test needs the progress lines.
    const TRun run = Evolve({ "run", path, "--generations", "3", "--jobs", "2" });
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Not a terminal: a plain line a generation.
    const std::vector<std::string> progress = Lines(run.Err);
    ASSERT_EQ(progress.size(), 3u) << run.Err;
    EXPECT_EQ(progress[0].rfind("generation 0: best ", 0), 0u) << progress[0];
    EXPECT_NE(progress[2].find(" battles/s, "), std::string::npos) << progress[2];

    const TRun json = Evolve({ "show", path, "--json", "--chart", Dir.Path + "/chart.svg" });
    ASSERT_EQ(json.Status, 0) << json.Err;
    const std::vector<std::string> rows = Lines(json.Out);
    ASSERT_EQ(rows.size(), 3u) << json.Out;
    EXPECT_EQ(rows[0].rfind("{\"generation\":0,\"best\":", 0), 0u) << rows[0];
    // The 18 is the highest score, from 3 opponents, 2 rounds and 3 points a win. The 8 distinct
    // programs are the whole population: no two of the first generation are alike.
    EXPECT_NE(rows[0].find(",\"most\":18,\"distinct\":8,"), std::string::npos) << rows[0];
    const std::string chart = Slurp(Dir.Path + "/chart.svg");
    EXPECT_EQ(chart.rfind("<svg ", 0), 0u);
    EXPECT_NE(chart.find("<polyline"), std::string::npos);
    // The generations' axis has a numbered tick under each generation's point of the lines.
    const size_t points = chart.find("points=\"") + 8;
    // Takes the text between the quotes, 8 being the length of points=" itself. Reading it by
    // words then gives one x,y pair at a time, the first for generation 0.
    std::istringstream line(chart.substr(points, chart.find('"', points) - points));
    std::string point;
    for (int generation = 0; line >> point; ++generation) {
        // The x is compared as text, so the tick must carry the very same digits as the point:
        // "60.0,120.5" asks for a tick at x="60.0".
        const std::string x = point.substr(0, point.find(','));
        const std::string tick = "<text x=\"" + x + "\" y=\"338.0\" text-anchor=\"middle\">"
            + std::to_string(generation) + "</text>";
        EXPECT_NE(chart.find(tick), std::string::npos) << tick << "\n" << chart;
    }

    // Generation 0's first two are the files, as their lineage says, written as sources.
    const TRun best = Evolve({ "best", path, "-n", "100" });
    ASSERT_EQ(best.Status, 0) << best.Err;
    // Slots count from 1 and the starting files fill them in the order given, so plague.prg is
    // G0.1.
    EXPECT_NE(best.Out.find("; G0.1, bred by ternox-evolve: generation 0, slot 1, from "
                            "plague.prg\n; score "),
        std::string::npos)
        << best.Out;
    EXPECT_NE(best.Out.find("; against 3 opponents, 2 rounds each from seed 5, at most 3000 "
                            "cycles:\n; replicator.prg hunter.prg spinner.prg\n.name G0.1\n"),
        std::string::npos)
        << best.Out;

    // An output that is the run itself is refused, and the run is left whole: a chart, or a
    // program named as the run file is.
    const std::string named = Init("G0.1.tsm");
    // One generation has 8 programs, so -n 100 takes in all of them. The file for G0.1 in this
    // folder would then be the run itself.
    ASSERT_EQ(Evolve(RunFor(named, 1)).Status, 0);
    for (const auto& [run, onto] :
        { std::pair { path, std::vector<std::string> { "show", path, "--chart", path } },
            std::pair { named,
                std::vector<std::string> { "best", named, "-n", "100", "-o", Dir.Path } } }) {
        const std::string before = RunContents(run);
        const TRun refused = Evolve(onto);
        EXPECT_EQ(refused.Status, 2) << onto[0];
        EXPECT_NE(refused.Err.find(run), std::string::npos) << refused.Err;
        EXPECT_EQ(RunContents(run), before);
    }
    // Only G0.1.tsm clashes, yet its neighbour must be missing as well: one clash has to stop the
    // whole set.
    EXPECT_FALSE(fs::exists(Dir.Path + "/G0.2.tsm")) << "the set was not written all or none";
}

} // namespace
} // namespace ternox::evolve
