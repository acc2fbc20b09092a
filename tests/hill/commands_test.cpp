// The commands as a player runs them: pairings fought as the runner fights them, the pinned
// standings of a sample hill, export byte for byte, verify finding what was changed, and
// the errors of the command line and of program files.
#include "cli/json_value.h"
#include "hill/commands.h"
#include "hill/sha256.h"
#include "hill_run.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace ternox::hill {
namespace {

using namespace tests;

// The lengths lie around SHA-256's blocks of 64 bytes. 0 and 3 bytes share one block with their
// padding, 64 bytes fill a block and push all the padding into a second, and a million bytes make
// 15625 full blocks before the padding.
TEST(Sha256Test, digestsMatchTheStandardsVectors)
{
    const std::pair<std::string, const char*> cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        // 56 bytes: the length no longer fits the block, so the padding takes a second.
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string(64, 'a'),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { std::string(1000000, 'a'),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& [bytes, digest] : cases)
        EXPECT_EQ(Sha256Hex(bytes), digest) << bytes.size() << " bytes";
}

TEST(PairingSeedTest, isTheFirstEightBytesOfTheDigestOfTheHillSeedAndBothHashes)
{
    // sha256("11 <sha256 of a> <sha256 of b>") begins e6625066c766493c.
    EXPECT_EQ(PairingSeed(11, Sha256Hex("a"), Sha256Hex("b")), 0xe6625066c766493cull);
    // Both the order of the hashes and the hill's seed go into the digest: a against b gets
    // another seed than b against a, and hill seed 12 another than 11.
    EXPECT_NE(PairingSeed(11, Sha256Hex("b"), Sha256Hex("a")), 0xe6625066c766493cull);
    EXPECT_NE(PairingSeed(12, Sha256Hex("a"), Sha256Hex("b")), 0xe6625066c766493cull);
}

// The stored pairings of a hill: (first, second, seed, first's wins, second's wins, draws).
std::vector<std::vector<std::string>> StoredPairings(const std::string& path)
{
    // Reads the database directly and not through ternox-hill, so that the test compares what is
    // really stored.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT a.text, b.text, p.seed, p.first_wins, p.second_wins, p.draws FROM pairings p "
        "JOIN programs a ON a.id = p.first JOIN programs b ON b.id = p.second ORDER BY p.id",
        -1, &query, nullptr);
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
        std::vector<std::string> row;
        // All six columns are read as bytes. A program text keeps its exact content, zero bytes
        // included, and SQLite turns a number into its decimal digits, so seeds and counts come
        // out as strings that can go straight into a command line or a JSON fragment.
        for (int c = 0; c < 6; ++c)
            row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_blob(query, c)),
                size_t(sqlite3_column_bytes(query, c)));
        rows.push_back(row);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

TEST(AddTest, aStoredPairingIsWhatTheRunnerFightsFromItsSeed)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    ASSERT_EQ(
        Hill({ "init", path, "--rounds", "6", "--max-cycles", "4000", "--seed", "11" }).Status, 0);
    const std::vector<std::string> names { "bomber", "replicator", "seeker" };
    // Each program is added by its own command, so the newcomers meet residents stored earlier:
    // the second adds one pairing and the third two, which makes the three expected below.
    for (const std::string& name : names)
        ASSERT_EQ(Hill({ "add", path, Sample(name) }).Status, 0);
    const auto pairings = StoredPairings(path);
    ASSERT_EQ(pairings.size(), 3u);
    for (const auto& p : pairings) {
        // The hashes are taken from the stored texts in the order first, second. Swapping them
        // would give another seed.
        EXPECT_EQ(p[2], std::to_string(PairingSeed(11, Sha256Hex(p[0]), Sha256Hex(p[1]))));
        const std::string first = dir.Write("first.prg", p[0]);
        const std::string second = dir.Write("second.prg", p[1]);
        // The runner gets the stored seed and the same rounds and cycle limit as the hill, with
        // the files in the pairing's order. A different order would swap the places of the
        // programs and of their wins.
        const TRun alone = Battle(
            { "--rounds", "6", "--seed", p[2], "--max-cycles", "4000", "--json", first, second });
        ASSERT_EQ(alone.Status, 0) << alone.Err;
        // The totals are in the last line the runner prints. The wins are listed in the order of
        // the files, which is why p[3] and p[4] stand in this order.
        EXPECT_NE(
            Lines(alone.Out).back().find("\"wins\":[" + p[3] + "," + p[4] + "],\"draws\":" + p[5]),
            std::string::npos)
            << Lines(alone.Out).back() << "\nstored " << p[3] << " " << p[4] << " " << p[5];
    }
}

TEST(AddTest, theSampleHillKeepsItsPinnedStandingsAtAnyNumberOfJobs)
{
    // Pinned: a change to the rules, the seeding draws, a sample program or the derivation of
    // a pairing's seed changes these standings and must say so.
    std::string shown[2];
    // The same hill is built twice, with one job and with three. Each pairing is seeded from the
    // hill's seed and the two texts, not from when it is fought, so sharing the work out must not
    // change a result.
    for (const char* jobs : { "1", "3" }) {
        ternox::tests::TTempDir dir;
        const std::string path = dir.Path + "/hill.db";
        ASSERT_EQ(Hill({ "init", path, "--size", "4", "--rounds", "4", "--max-cycles", "5000",
                           "--seed", "1" })
                      .Status,
            0);
        std::vector<std::string> add { "add", path, "--jobs", jobs };
        for (const char* name : { "beam", "bomber", "breeder", "hunter", "plague", "replicator" })
            add.push_back(Sample(name));
        const TRun run = Hill(add);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const TRun show = Hill({ "show", path, "--json" });
        ASSERT_EQ(show.Status, 0) << show.Err;
        // The times of arrival are the clock's: cut them out.
        std::string& text = shown[std::string(jobs) == "1" ? 0 : 1];
        text = show.Out;
        // Each pass finds the next field and cuts it out until none is left. The key with its
        // comma and quotes is 10 characters, so the search for the closing quote starts at the
        // first character of the value.
        for (size_t at; (at = text.find(",\"added\":\"")) != std::string::npos;)
            text.erase(at, text.find('"', at + 10) + 1 - at);
        // Cuts 8 characters for the key up to the opening quote, 64 hex digits, and 2 for the
        // closing quote and the comma after it.
        for (size_t at; (at = text.find("\"hash\":\"")) != std::string::npos;)
            text.erase(at, 8 + 64 + 2);
    }
    // Six programs were added to a hill of four, so #1 and #4 are gone. Each resident has 3
    // opponents and 4 rounds, 12 battles in all, and scores 3 for a win and 1 for a draw:
    // Replicator's 7 wins and 1 draw make 22. The age is the number of programs added later, so #2
    // has 4 and #6 has 0.
    EXPECT_EQ(shown[0],
        R"({"size":4,"rounds":4,"max_cycles":5000,"seed":1,"programs":[)"
        R"({"rank":1,"number":5,"name":"Plague","score":36,"wins":12,"draws":0,"losses":0,"age":1},)"
        R"({"rank":2,"number":6,"name":"Replicator","score":22,"wins":7,"draws":1,"losses":4,"age":0},)"
        R"({"rank":3,"number":2,"name":"Bomber","score":11,"wins":3,"draws":2,"losses":7,"age":4},)"
        R"({"rank":4,"number":3,"name":"Breeder","score":1,"wins":0,"draws":1,"losses":11,"age":3}]})"
        "\n");
    EXPECT_EQ(shown[1], shown[0]);
}

} // namespace
} // namespace ternox::hill

namespace ternox::hill {
namespace {

using namespace tests;

TEST(ExportTest, writesEveryResidentByteForByteUnderANameThatStaysInTheFolder)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    ASSERT_EQ(
        Hill({ "init", path, "--size", "10", "--rounds", "1", "--max-cycles", "50" }).Status, 0);
    // Bytes a text editor or a copy could get wrong, under names that are not plain; the
    // exported name is the program's number and the name it came under, made plain.
    const std::vector<std::array<std::string, 3>> files {
        { "crlf.prg", "Crlf\r\nset 1,2\r\njmp -1\r\n", "1-crlf.prg" },
        { "lone cr.prg", "Lone\rcr\njmp 0", "2-lone_cr.prg" },
        { "ctrl-z.prg", std::string("Stop\njmp 0\n\x1a trailing\0 bytes\n", 29), "3-ctrl-z.prg" },
        { "cp1251.prg", "\xcc\xee\xe9\njmp 0\n", "4-cp1251.prg" },
        { "\xd0\xbc\xd0\xbe\xd0\xb9.prg", "\xd0\x9c\xd0\xbe\xd0\xb9\njmp 0\n", "5-______.prg" },
        { "empty.prg", "", "6-empty.prg" },
        { ".prg", "Dots\njmp 0\n", "7-program.prg" },
    };
    // Added one at a time in the table's order, so the numbers 1 to 7 in the exported names follow
    // from the rows. In those names a space or a byte outside ASCII becomes an underscore: three
    // Cyrillic letters are six bytes and give six. A name with nothing before its extension
    // becomes "program".
    for (const auto& [name, bytes, exported] : files) {
        const TRun add = Hill({ "add", path, dir.Write(name, bytes) });
        ASSERT_EQ(add.Status, 0) << name << ": " << add.Err;
    }
    // Neither `out` nor `new` exists yet, so the export has to create both levels.
    const std::string out = dir.Path + "/out/new";
    const TRun run = Hill({ "export", path, out });
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "7 programs written to " + out + "\n");
    // Comparing whole maps catches a file too many as well as one missing or changed. A file
    // written outside the folder would show up as missing.
    std::map<std::string, std::string> written, expected;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        written[entry.path().filename().string()] = Slurp(entry.path().string());
    for (const auto& [name, bytes, exported] : files)
        expected[exported] = bytes;
    EXPECT_EQ(written, expected);
}

} // namespace
} // namespace ternox::hill

namespace ternox::hill {
namespace {

using namespace tests;

// Each test gets its own hill of three programs, whose pairings are 1 (#1 against #2), 2 (#1
// against #3) and 3 (#2 against #3). The messages expected below rest on this numbering.
class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(
            Hill({ "init", Path, "--rounds", "3", "--max-cycles", "3000", "--seed", "8" }).Status,
            0);
        ASSERT_EQ(
            Hill({ "add", Path, Sample("replicator"), Sample("bomber"), Sample("hunter") }).Status,
            0);
    }
    ternox::tests::TTempDir Dir;
    // Built from Dir, which therefore has to stay declared before it.
    std::string Path = Dir.Path + "/hill.db";
};

TEST_F(VerifyTest, aHillAsAddedHasNoDifference)
{
    const TRun all = Hill({ "verify", Path });
    EXPECT_EQ(all.Status, 0) << all.Err;
    EXPECT_EQ(all.Out,
        "3 of 3 pairings fought again, 3 program texts checked, integrity ok: no difference\n");
    const TRun some = Hill({ "verify", Path, "--pairings", "1" });
    EXPECT_EQ(some.Status, 0) << some.Err;
    // rfind with position 0 matches at the start or not at all, so this tests the beginning of the
    // output.
    EXPECT_EQ(some.Out.rfind("1 of 3 pairings fought again", 0), 0u) << some.Out;
}

TEST_F(VerifyTest, findsEveryKindOfDifference)
{
    struct TCase {
        const char* Change;
        const char* Said;
    };
    // Each row changes one stored fact and names the complaint it must cause. The second swaps the
    // wins of a pairing; where they are equal a swap would change nothing, so a draw is added
    // instead. SQLite computes both new values from the old row, so the swap needs no temporary.
    const TCase cases[] = {
        { "UPDATE pairings SET first_wins = 0, second_wins = 0, draws = rounds WHERE id = 2",
            "pairing 2 (#1 against #3): stored " },
        { "UPDATE pairings SET first_wins = second_wins, second_wins = first_wins WHERE id = 1 "
          "AND first_wins <> second_wins; UPDATE pairings SET draws = draws + 1 WHERE id = 1 AND "
          "first_wins = second_wins",
            "pairing 1 (#1 against #2)" },
        { "UPDATE pairings SET seed = '12345' WHERE id = 3",
            "pairing 3 (#2 against #3): its seed is not the one the hill's seed gives" },
        { "UPDATE programs SET text = CAST('Hunter\njmp 0\n' AS BLOB) WHERE id = 3",
            "program #3: its text does not have its stored hash" },
        // A source export would write beside the program file, which gives another one.
        { "UPDATE programs SET source = CAST('.name Other\njmp 0\n' AS BLOB) WHERE id = 1",
            "program #1: its stored source assembles to another program file" },
        { "UPDATE programs SET source = CAST('jmp nowhere\n' AS BLOB) WHERE id = 2",
            "program #2: its stored source does not assemble" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Change);
        // A fresh copy for each row keeps the changes from piling up, so every complaint has one
        // cause.
        ternox::tests::TTempDir copy;
        const std::string path = copy.Path + "/hill.db";
        std::filesystem::copy_file(Path, path);
        Sql(path, c.Change);
        const TRun run = Hill({ "verify", path });
        EXPECT_EQ(run.Status, 1);
        // The complaint has to follow the path directly, which ties it to the altered copy.
        EXPECT_NE(run.Err.find(path + ": " + c.Said), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("difference"), std::string::npos) << run.Err;
    }
}

// These mistakes exit with 2, while a hill or a program that is at fault exits with 1, so a script
// can tell them apart. The files named here do not exist, yet the complaint must be about the
// command line, so that is judged first.
TEST(CommandLineTest, badCommandLinesAreUsageErrors)
{
    ternox::tests::TTempDir dir;
    const std::string hill = dir.Path + "/hill.db";
    // Some rows sit at an edge: 18446744073709551616 is 2 to the 64th, one more than a seed can
    // hold, and 0 is one below the least size, jobs and shards. `--size 3` and `--size=4` are two
    // spellings of one option and count as given twice.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        { {}, "a command is wanted" },
        { { "crown", hill }, "unknown command crown" },
        { { "shwo", hill }, "unknown command shwo; did you mean show?" },
        { { "add", hill, "x.prg", "--job", "2" },
            "unknown option --job for add; did you mean --jobs?" },
        { { "init" }, "init wants one hill file" },
        { { "init", hill, "--size", "0" }, "--size must be 1 to" },
        { { "init", hill, "--rounds", "many" }, "--rounds wants a number, not 'many'" },
        { { "init", hill, "--seed", "18446744073709551616" }, "--seed must be 0 to" },
        { { "init", hill, "--rounds" }, "--rounds wants a value" },
        { { "add", hill }, "add wants a hill and program files" },
        { { "add", hill, "x.prg", "--jobs", "0" }, "--jobs must be 1 to 256" },
        { { "add", hill, "x.prg", "--shards", "4" }, "--shards N and --slurm go together" },
        { { "add", hill, "x.prg", "--slurm" }, "--shards N and --slurm go together" },
        { { "add", hill, "x.prg", "--shards", "0", "--slurm" }, "--shards must be 1 to 100000" },
        { { "add", hill, "x.prg", "--shards", "2", "--slurm", "--jobs", "2" },
            "--jobs is for battles fought here" },
        { { "show", hill, "--rounds", "3" }, "unknown option --rounds for show" },
        { { "show", hill, "--json=yes" }, "--json takes no value" },
        { { "show", hill, "--json", "--json" }, "--json is given twice" },
        { { "init", hill, "--size", "3", "--size=4" }, "--size is given twice" },
        { { "init", "" }, "init wants a hill file name, not ''" },
        { { "show", hill, "--html", "" }, "--html wants a file name" },
        { { "export", hill }, "export wants a hill and a folder" },
        { { "verify", hill, "--pairings", "-1" }, "--pairings wants a number" },
    };
    for (const auto& [arguments, said] : cases) {
        const TRun run = Hill(arguments);
        EXPECT_EQ(run.Status, 2) << said;
        EXPECT_NE(run.Err.find(said), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("Try 'ternox-hill --help'."), std::string::npos) << run.Err;
    }
    // Several rows are init commands with a bad option. None of them may create the hill before
    // the whole command line has been accepted.
    EXPECT_FALSE(std::filesystem::exists(hill));
}

TEST(ShowTest, refusesTheFilesSqliteKeepsBesideTheHillAsItsPage)
{
    ternox::tests::TTempDir dir;
    const std::string hill = dir.Path + "/hill.db";
    ASSERT_EQ(Hill({ "init", hill, "--seed", "1" }).Status, 0);
    for (const char* side : { "-journal", "-wal", "-shm" }) {
        // The extra "/./" makes the path differ as a string from the hill's own path with the
        // ending added, so comparing the strings would miss that both lead to the same place. The
        // side file need not exist for the refusal.
        const TRun run = Hill({ "show", hill, "--html", dir.Path + "/./hill.db" + side });
        EXPECT_EQ(run.Status, 2) << side;
        EXPECT_NE(run.Err.find("an output cannot be the same file as the input"), std::string::npos)
            << run.Err;
        EXPECT_FALSE(std::filesystem::exists(hill + side)) << side;
    }
}

TEST(TryTest, tellsWhatAnAddWouldMakeOfAProgramAndAddsNothing)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    ASSERT_EQ(Hill({ "init", path, "--size", "3", "--rounds", "4", "--max-cycles", "2000", "--seed",
                       "3" })
                  .Status,
        0);
    ASSERT_EQ(
        Hill({ "add", path, Sample("replicator"), Sample("hunter"), Sample("sitter") }).Status, 0);
    // Taken before the trial, so that any change it made to the hill would show in the comparison
    // after it. The real add comes later and does change the hill.
    const std::string before = HillContents(path);
    const TRun tried = Hill({ "try", path, Sample("plague"), "--jobs", "2" });
    ASSERT_EQ(tried.Status, 0) << tried.Err;
    EXPECT_EQ(HillContents(path), before);
    // The add that follows fights the same pairings from the same seeds.
    const TRun added = Hill({ "add", path, Sample("plague") });
    ASSERT_EQ(added.Status, 0) << added.Err;
    // A line for each resident, from the newcomer's side, whose scores add up to its own.
    const auto lines = Lines(tried.Out);
    // The heading, one line for each of the three residents, one more line, and the outcome at
    // index 5.
    ASSERT_EQ(lines.size(), 6u) << tried.Out;
    EXPECT_EQ(lines[0], "   #  Resident        Wins   Draws  Losses  Score %");
    long long score = 0;
    for (size_t i = 1; i <= 3; ++i) {
        long long number = 0, wins = 0, draws = 0, losses = 0;
        // `%*s` skips the resident's name without counting it, so a well-formed line gives 4
        // converted values. It takes a single word, which fits the three samples.
        ASSERT_EQ(std::sscanf(
                      lines[i].c_str(), "%lld %*s %lld %lld %lld", &number, &wins, &draws, &losses),
            4)
            << lines[i];
        EXPECT_EQ(number, (long long)i);
        // Each resident is met for the hill's 4 rounds, and each round is a win, a draw or a loss.
        EXPECT_EQ(wins + draws + losses, 4) << lines[i];
        // 3 for a win and 1 for a draw. Winning all 12 rounds would give 36, the most possible and
        // the number in the outcome line.
        score += 3 * wins + draws;
    }
    // It takes the rank the add then gives it, and names who would leave.
    const std::string outcome = added.Out.substr(added.Out.find(": rank ") + 2);
    // The add's answer from "rank" on, without its final newline. The +2 above steps over the
    // colon and the space.
    std::string would = outcome.substr(0, outcome.size() - 1);
    // The trial says "would leave" where the add says "leaves". The 16 characters replaced are "
    // leaves the hill" with its leading space; if nobody leaves, the text stays as it is.
    if (const size_t leaves = would.find(" leaves the hill"); leaves != std::string::npos)
        would.replace(leaves, 16, " would leave the hill");
    EXPECT_EQ(
        lines[5],
        "Plague (plague.prg) would score " + std::to_string(score) + " of 36 (" +
            [&] {
                char text[16];
                std::snprintf(text, sizeof text, "%.1f", 100.0 * double(score) / 36);
                return std::string(text);
            }()
            + " %) and " + would + "; nothing was added");
    // By now the add has stored the program as #4, so a second trial of the same text is refused.
    const TRun again = Hill({ "try", path, Sample("plague") });
    EXPECT_EQ(again.Status, 1);
    EXPECT_EQ(again.Err, "ternox-hill: " + Sample("plague") + ": already on the hill as #4\n");
}

TEST(AddTest, aProgramFileThatCannotBeReadStopsTheAddBeforeAnythingIsStored)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    ASSERT_EQ(Hill({ "init", path, "--rounds", "1", "--max-cycles", "100" }).Status, 0);
    ASSERT_EQ(Hill({ "add", path, Sample("sitter") }).Status, 0);
    // Each refused add is compared with this one state. As nothing may be stored, the hunter that
    // comes first in one case is still new to the hill in the next.
    const std::string before = HillContents(path);
    const std::string missing = dir.Path + "/missing.prg";
    // In the first two cases a good program comes before the bad one, so an add that stored files
    // as it read them would be caught. The last two refuse a text that is on the hill already and
    // a text given twice in one command.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        { { Sample("hunter"), missing }, "ternox-hill: " + missing + ": File not found\n" },
        { { Sample("hunter"), dir.Path }, "ternox-hill: " + dir.Path + ": File access denied\n" },
        { { Sample("sitter") },
            "ternox-hill: " + Sample("sitter")
                + ": already on the hill as #1; nothing was added\n" },
        { { Sample("hunter"), Sample("hunter") },
            "ternox-hill: " + Sample("hunter") + ": the same text as " + Sample("hunter")
                + "; nothing was added\n" },
    };
    for (const auto& [files, said] : cases) {
        std::vector<std::string> arguments { "add", path };
        arguments.insert(arguments.end(), files.begin(), files.end());
        const TRun run = Hill(arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, said);
        EXPECT_EQ(HillContents(path), before);
    }
}

// A hill whose text fields were altered behind its back (quotes, backslashes, controls) still
// gives valid JSON, each field read back as it is stored.
TEST(ShowTest, aTamperedHillsFieldsStayInsideTheirJsonStrings)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    ASSERT_EQ(Hill({ "init", path, "--rounds", "1", "--max-cycles", "100" }).Status, 0);
    ASSERT_EQ(Hill({ "add", path, Sample("sitter"), Sample("hunter") }).Status, 0);
    // added: 2026"},{"rank":9,\ <DEL> <ESC>[2J; the file name: a"},{\x.prg
    Sql(path,
        "UPDATE programs SET added = CAST(X'32303236227d2c7b2272616e6b223a392c5c7f1b5b324a' AS "
        "TEXT), file_name = CAST(X'61227d2c7b5c782e707267' AS BLOB) WHERE id = 1");
    // What the hexadecimal above spells. If it were not escaped, its quote would end the string
    // early and the rest would read as another program of the ranking.
    const std::string added = "2026\"},{\"rank\":9,\\\x7f\x1b[2J";
    const TRun show = Hill({ "show", path, "--json" });
    ASSERT_EQ(show.Status, 0) << show.Err;
    const cli::TJsonValue ranking = cli::ParseJson(show.Out);
    // Still two programs: an injected object would make a third.
    ASSERT_EQ(ranking["programs"].size(), 2u) << show.Out;
    // Compares two truths, so it checks both directions: program 1 has the altered value in full
    // and the other one does not have it.
    for (const cli::TJsonValue& program : ranking["programs"])
        EXPECT_EQ(program["added"] == added, program["number"] == 1) << show.Out;
    const TRun history = Hill({ "history", path, "--json" });
    ASSERT_EQ(history.Status, 0) << history.Err;
    const auto lines = Lines(history.Out);
    // One JSON object a line, in the order of the adds, so the altered program is the first line
    // and the hunter the second.
    ASSERT_EQ(lines.size(), 2u) << history.Out;
    const cli::TJsonValue first = cli::ParseJson(lines[0]);
    EXPECT_EQ(first["added"], added);
    EXPECT_NE(first["file"].get<std::string>().find("a\"},{"), std::string::npos) << lines[0];
    EXPECT_EQ(cli::ParseJson(lines[1])["file"], "hunter.prg");
}

TEST(ShowTest, printsTheRankingAsTheRunnerDoesWithAgeAndArrivalAndSaysWhatItCannotWrite)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Path + "/hill.db";
    // A hill of two that gets three programs, so that the third add has to turn one away.
    ASSERT_EQ(Hill({ "init", path, "--size", "2", "--rounds", "2", "--max-cycles", "2000", "--seed",
                       "42" })
                  .Status,
        0);
    const TRun add
        = Hill({ "add", path, Sample("replicator"), Sample("hunter"), Sample("sitter") });
    ASSERT_EQ(add.Status, 0) << add.Err;
    // Hunter and Sitter tie and share rank 2; Hunter came first and stays.
    EXPECT_EQ(add.Out,
        "#1 Replicator (replicator.prg): rank 1 of 1\n#2 Hunter (hunter.prg): rank 2 of 2\n"
        "#3 Sitter (sitter.prg): rank 2 of 3; it does not stay on the hill\n");
    const TRun show = Hill({ "show", path });
    ASSERT_EQ(show.Status, 0) << show.Err;
    const auto lines = Lines(show.Out);
    ASSERT_EQ(lines.size(), 5u) << show.Out;
    EXPECT_EQ(lines[0],
        "Hill " + path + ": 2 of 2 programs, 2 rounds a pairing, at most 2000 cycles, seed 42");
    EXPECT_EQ(
        lines[2], "Rank    #  Program        Score    Wins   Draws  Losses  Score %   Age  Added");
    // Cut at 72 characters because the time of arrival after them differs from run to run. The
    // score fits the rest: 2 rounds against one other resident, both won, make 6, and two later
    // adds make the age 2.
    EXPECT_EQ(lines[3].substr(0, 72),
        "   1    1  Replicator         6       2       0       0    100.0     2  ");
    // A page or a program that cannot be written is an error that names the file.
    const std::string nowhere = dir.Path + "/no/such/folder/page.html";
    const TRun page = Hill({ "show", path, "--html", nowhere });
    EXPECT_EQ(page.Status, 1);
    EXPECT_EQ(page.Err, "ternox-hill: " + nowhere + ": No such file or directory\n");
    // Run through the shell because the output has to go to /dev/full, where each write fails for
    // want of space. The command must notice that and not report success for a ranking nobody
    // received.
    const std::string full = std::string(TERNOX_HILL) + " show " + path + " >/dev/full 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(full.c_str())), 1) << "a ranking that could not be printed";
    const std::string file = dir.Write("a-file", "");
    // The target exists but is an ordinary file, so the export can neither use it as a folder nor
    // create one there.
    const TRun exported = Hill({ "export", path, file });
    EXPECT_EQ(exported.Status, 1);
    EXPECT_NE(exported.Err.find(file + ": not a folder"), std::string::npos) << exported.Err;

    std::vector<std::string> history = Lines(Hill({ "history", path }).Out);
    // Cuts the time out of each line that has one: 2 characters for the comma and the space and 20
    // for the time itself, which begins with the century.
    for (std::string& line : history)
        if (const size_t time = line.find(", 20"); time != std::string::npos)
            line.erase(time, 22);
    EXPECT_EQ(history,
        (std::vector<std::string> {
            "#1 Replicator (replicator.prg): rank 1 of 1; on the hill, age 2",
            "#2 Hunter (hunter.prg): rank 2 of 2; on the hill, age 1",
            "#3 Sitter (sitter.prg): rank 2 of 3; it did not stay" }));
    // For a program that did not stay, the list of those who left names the newcomer itself.
    const auto adds = Lines(Hill({ "history", path, "--json" }).Out);
    ASSERT_EQ(adds.size(), 3u);
    EXPECT_NE(
        adds[2].find(R"("rank":2,"of":3,"on_hill":false,"left":[{"number":3,"name":"Sitter"}]})"),
        std::string::npos)
        << adds[2];
}

} // namespace
} // namespace ternox::hill
