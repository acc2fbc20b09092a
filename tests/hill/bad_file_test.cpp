// Files that are not a hill, hills of a newer schema and damaged hills: every command says so
// clearly, exits 1, and leaves the file exactly as it was.
#include "hill_run.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace ternox::hill {
namespace {

using namespace tests;

// A hill with a few programs and pairings, made by the real ternox-hill.
std::string MakeHill(const ternox::tests::TTempDir& dir)
{
    // The three programs become #1, #2 and #3 and meet in three pairings, ids 1 to 3. The cases
    // below change rows by these ids, so adding fewer programs here would leave them nothing to
    // change.
    const std::string path = dir.Path + "/hill.db";
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_EQ(
        Hill({ "init", path, "--rounds", "2", "--max-cycles", "500", "--seed", "1" }).Status, 0);
    const TRun add
        = Hill({ "add", path, Sample("replicator"), Sample("hunter"), Sample("sitter") });
    EXPECT_EQ(add.Status, 0) << add.Err;
    return path;
}

// Overwrites `bytes` at `offset` of a file.
void Scribble(const std::string& path, size_t offset, const std::string& bytes)
{
    // Opened for reading as well as writing: with `out` alone the stream would truncate the file,
    // and the damage would be an empty file instead of a few wrong bytes.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// The page size and the first page of the programs table, read from the file.
std::pair<size_t, size_t> ProgramsPage(const std::string& path)
{
    sqlite3* db = nullptr;
    // Read-only, so that looking up the page cannot itself change the file under test.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto number = [&](const char* sql) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &query, nullptr);
        // A query without a row, or one that could not be prepared, gives 0. No table has its root
        // on page 0, so the caller can tell that the lookup failed.
        const size_t value
            = sqlite3_step(query) == SQLITE_ROW ? size_t(sqlite3_column_int64(query, 0)) : 0;
        // Statements have to be finalized before the close below, since SQLite refuses to close a
        // connection that still has some.
        sqlite3_finalize(query);
        return value;
    };
    const size_t pageSize = number("PRAGMA page_size");
    const size_t root = number("SELECT rootpage FROM sqlite_master WHERE name = 'programs'");
    sqlite3_close(db);
    return { pageSize, root };
}

// Make builds the bad file inside the test's own folder, and Said is a piece of the message that
// each command must give for it.
struct TBadFile {
    const char* Title;
    std::function<std::string(const ternox::tests::TTempDir&)> Make; // returns the path
    const char* Said;
};

// GoogleTest finds this by its name and uses it to print the parameter. Without it a failure would
// show the bytes of the struct.
void PrintTo(const TBadFile& c, std::ostream* out)
{
    *out << c.Title;
}

class BadHillFileTest : public ::testing::TestWithParam<TBadFile> { };

TEST_P(BadHillFileTest, isReportedByEveryCommandAndLeftUntouched)
{
    ternox::tests::TTempDir dir;
    const std::string path = GetParam().Make(dir);
    std::error_code error; // a loop of links is no file either
    // The overloads that take an error code are used here because the others throw when the path
    // cannot be followed, as with the loop of links, and the test would end before any command
    // ran.
    const bool existed = std::filesystem::exists(path, error);
    const bool file = std::filesystem::is_regular_file(path, error);
    const std::string before = file ? Slurp(path) : "";
    // The commands run one after another on the same path, so a change made by one would also show
    // in those after it. The export goes to a folder that does not exist yet, so its absence at
    // the end proves that nothing was written.
    const std::vector<std::vector<std::string>> commands { { "add", path, Sample("plague") },
        { "show", path }, { "show", path, "--json" }, { "history", path },
        { "export", path, dir.Path + "/out" }, { "verify", path } };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const TRun run = Hill(command);
        EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
        EXPECT_NE(run.Err.find(GetParam().Said), std::string::npos) << run.Err;
        // Position 0 and not merely found: the message has to start with the program's name and
        // the path.
        EXPECT_EQ(run.Err.find("ternox-hill: " + path + ": "), 0u)
            << "the message names the file: " << run.Err;
        // SQLite can create a database when it opens one. For the missing hill this catches a
        // command that leaves a new file behind.
        EXPECT_EQ(std::filesystem::exists(path, error), existed);
        if (file) {
            EXPECT_EQ(Slurp(path), before) << "the file was changed";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path + "/out")) << "export wrote before it checked";
}

INSTANTIATE_TEST_SUITE_P(Files, BadHillFileTest,
    ::testing::Values(
        TBadFile {
            "missing", [](const auto& dir) { return dir.Path + "/nothing.db"; }, "no such hill" },
        // A path the system cannot follow is said as the system says it.
        TBadFile { "linkLoop",
            [](const auto& dir) {
                // The target is relative to the link's own folder, so the link points at itself
                // and the system gives up following it.
                std::filesystem::create_symlink("loop.db", dir.Path + "/loop.db");
                return dir.Path + "/loop.db";
            },
            "loop.db: Too many levels of symbolic links" },
        TBadFile { "throughAFile",
            [](const auto& dir) { return dir.Write("file", "") + "/hill.db"; },
            "hill.db: Not a directory" },
        TBadFile { "folder",
            [](const auto& dir) {
                std::filesystem::create_directory(dir.Path + "/folder.db");
                return dir.Path + "/folder.db";
            },
            "not a hill (not a file)" },
        TBadFile { "text",
            [](const auto& dir) { return dir.Write("notes.db", "Replicator\nmov 1\n"); },
            "not a hill (not an SQLite database)" },
        TBadFile {
            "empty", [](const auto& dir) { return dir.Write("empty.db", ""); }, "not a hill" },
        TBadFile { "anotherDatabase",
            [](const auto& dir) {
                const std::string path = dir.Path + "/other.db";
                // The table bears a name that a hill uses too, so having a table called programs
                // is not enough to pass for a hill.
                Sql(path, "CREATE TABLE programs (id INTEGER PRIMARY KEY, text BLOB)");
                return path;
            },
            "not a hill (an SQLite database of something else)" },
        TBadFile { "newerSchema",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                // The rest is a valid hill, so the version number alone must be enough for the
                // refusal.
                Sql(path, "PRAGMA user_version = 4");
                return path;
            },
            "a hill of a newer ternox-hill (schema version 4; this one knows up to 3)" },
        TBadFile { "damagedPage",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                const auto [pageSize, root] = ProgramsPage(path);
                // Page 1 begins with the header of the whole database. Damage there would make the
                // file no SQLite database at all, which is another case with another message.
                EXPECT_GT(root, 1u);
                // SQLite counts pages from 1, so page N starts at (N - 1) * pageSize: with pages
                // of 4096 bytes, page 5 starts at 16384. The twelve bytes cover the header of the
                // table's page.
                Scribble(path, (root - 1) * pageSize, std::string(12, '\xee'));
                return path;
            },
            "the hill is damaged" },
        // Values that pass the tables' constraints, or were written past them, but that no
        // add could have stored: every one is refused when the hill is opened.
        TBadFile { "sourceNotBytes",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                // The literal is text and not a blob. SQLite keeps the type with each value, so
                // the hill can tell the two apart though the characters are the same.
                Sql(path, "UPDATE programs SET source = '.name A'");
                return path;
            },
            "the hill is damaged (program #1: source is '.name A', not empty or bytes)" },
        TBadFile { "roundsNotANumber",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                // SQLite may keep text in a number column, and ranks text above any number, so a
                // check for a least value does not stop it.
                Sql(path, "UPDATE settings SET rounds = 'abc'");
                return path;
            },
            "the hill is damaged (settings: rounds is 'abc', not a whole number from 1 to "
            "1000000000)" },
        TBadFile { "roundsForEver",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                Sql(path, "UPDATE settings SET rounds = 9223372036854775807");
                return path;
            },
            "the hill is damaged (settings: rounds is 9223372036854775807, not a whole number "
            "from 1 to 1000000000)" },
        TBadFile { "sizePastItsCheck",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                Sql(path, "PRAGMA ignore_check_constraints = 1; UPDATE settings SET size = 0");
                return path;
            },
            "the hill is damaged (settings: size is 0, not a whole number from 1 to 1000000)" },
        TBadFile { "negativeDraws",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                Sql(path, "UPDATE pairings SET draws = -1 WHERE id = 2");
                return path;
            },
            "the hill is damaged (pairing 2: draws is -1, not a whole number from 0 to the "
            "rounds)" },
        TBadFile { "queueEntryOfNoState",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                // MakeHill queues nothing, so this row becomes entry 1, the number in the message.
                Sql(path,
                    "PRAGMA ignore_check_constraints = 1; INSERT INTO queue (submitted, state, "
                    "author, secret, text, file_name, message) VALUES ('now', 'lost', x'', '', "
                    "x'', x'', '')");
                return path;
            },
            "the hill is damaged (queue entry 1: state is 'lost', not queued, done or refused)" },
        TBadFile { "anotherSchema",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                // The schema version stays as it was, so the columns themselves have to be looked
                // at to notice this.
                Sql(path, "ALTER TABLE pairings RENAME COLUMN id TO number");
                return path;
            },
            "not a hill of a schema this ternox-hill knows (the table pairings has no column "
            "id)" },
        TBadFile { "truncated",
            [](const auto& dir) {
                const std::string path = MakeHill(dir);
                const auto [pageSize, root] = ProgramsPage(path);
                // The first page survives with the header and the list of tables, so the file is
                // still taken for a hill, but tables it lists have lost their pages.
                std::filesystem::resize_file(path, pageSize * 3);
                return path;
            },
            "the hill is damaged" }),
    [](const auto& info) { return std::string(info.param.Title); });

// The file is not a database either; init has to stop because something is there at all, before it
// looks at or writes to it.
TEST(InitTest, refusesAPathWhereSomethingIsAndLeavesItAlone)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Write("precious.db", "keep me");
    const TRun run = Hill({ "init", path });
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("already exists"), std::string::npos) << run.Err;
    EXPECT_EQ(Slurp(path), "keep me");
}

} // namespace
} // namespace ternox::hill
