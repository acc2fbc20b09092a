// Sources on the hill: assembled as the runner assembles them, kept beside the program file,
// exported as both, and known by their program file. Hills made before sources were kept are
// upgraded by the first add, in one transaction.
#include "hill_run.h"

#include <gtest/gtest.h>

namespace ternox::hill::tests {
namespace {

using ternox::tests::TTempDir;

// Has to assemble to exactly the text of the hunter sample, since the tests below compare the two;
// change one and the other must follow. A cmp skips the next line when its operands differ: with
// seen 2 the kll runs and the mov is skipped, with seen 0 it is the other way round.
const std::string HunterSource = "; Hunter, as a source\n"
                                 ".name Hunter\n"
                                 ".reg seen 1\n"
                                 "look: scn\n"
                                 "      cmp #seen, 2\n"
                                 "      kll\n"
                                 "      cmp #seen, 0\n"
                                 "      mov\n"
                                 "      trn 1\n"
                                 "      jmp look\n";

// Returns the first column of every row, each value followed by "|", so a text and a missing
// source read as "text|NULL|" and no rows give an empty string. An SQL statement that does not
// compile comes back as "error: ...", which makes the caller's comparison fail with the reason in
// view.
std::string Query(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Read-only, so a look at the hill can neither create the file nor change it.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_blob(statement, 0);
            // The bytes are copied into the result before the next step, which ends the life of
            // SQLite's pointer. Numbers arrive as text, so a user_version of 1 reads "1|".
            result += sqlite3_column_type(statement, 0) == SQLITE_NULL
                ? "NULL"
                : std::string(
                    static_cast<const char*>(text), size_t(sqlite3_column_bytes(statement, 0)));
            result += "|";
        }
    } else {
        result = std::string("error: ") + sqlite3_errmsg(db);
    }
    // The statement goes first: sqlite3_close refuses a connection that still has one open.
    // Finalizing the null left by a failed prepare does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

std::string NewHill(const TTempDir& dir)
{
    const std::string path = dir.Path + "/hill.db";
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed init is reported
    // here and the test still goes on with the path.
    EXPECT_EQ(
        Hill({ "init", path, "--rounds", "2", "--max-cycles", "500", "--seed", "1" }).Status, 0);
    return path;
}

TEST(HillSourceTest, keepsTheSourceBesideTheProgramFileAndExportsBoth)
{
    TTempDir dir;
    const std::string hill = NewHill(dir);
    const std::string source = dir.Write("hunter.tsm", HunterSource);
    const TRun add = Hill({ "add", hill, source, Sample("sitter") });
    ASSERT_EQ(add.Status, 0) << add.Err;
    EXPECT_EQ(add.Err, "");
    // The text column holds the assembled program and not what was typed: the first row equals the
    // hunter sample although a .tsm was added.
    EXPECT_EQ(Query(hill, "SELECT text FROM programs ORDER BY id"),
        Slurp(Sample("hunter")) + "|" + Slurp(Sample("sitter")) + "|");
    EXPECT_EQ(Query(hill, "SELECT source FROM programs ORDER BY id"), HunterSource + "|NULL|");
    // The same program file as a .prg is the same program.
    const TRun again = Hill({ "add", hill, Sample("hunter") });
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("already on the hill as #1"), std::string::npos) << again.Err;

    const TRun exported = Hill({ "export", hill, dir.Path + "/out" });
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    EXPECT_EQ(Slurp(dir.Path + "/out/1-hunter.prg"), Slurp(Sample("hunter")));
    EXPECT_EQ(Slurp(dir.Path + "/out/1-hunter.tsm"), HunterSource);
    EXPECT_EQ(Slurp(dir.Path + "/out/2-sitter.prg"), Slurp(Sample("sitter")));
    // A resident whose source is NULL is exported as its .prg alone.
    EXPECT_FALSE(std::filesystem::exists(dir.Path + "/out/2-sitter.tsm"));
}

TEST(HillSourceTest, aSourceThatDoesNotAssembleAddsNothingAndWarningsComeOnceUnlessQuiet)
{
    TTempDir dir;
    const std::string hill = NewHill(dir);
    const std::string before = HillContents(hill);
    const std::string bad = dir.Write("bad.tsm", ".name Bad\n  jmp nowhere\n");
    // The good program comes first on purpose of the check: sitter must not stay on the hill when
    // a later file fails.
    const TRun refused = Hill({ "add", hill, Sample("sitter"), bad });
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err,
        bad + ":2:7: error: 'nowhere' is not defined\n  jmp nowhere\n      ^\n"
            + "ternox-hill: " + bad + ": does not assemble; nothing was added\n");
    EXPECT_EQ(HillContents(hill), before);

    const std::string glued = dir.Write("glued.prg", "Glued\ncmp#1,2\njmp -1\njmp -2\n");
    const TRun warned = Hill({ "add", hill, glued });
    EXPECT_EQ(warned.Status, 0) << warned.Err;
    // A warning does not stop the add. The whole error stream is compared, so a warning printed
    // twice would fail here.
    EXPECT_EQ(warned.Err,
        glued
            + ":2:4: warning: the operation is glued to its operand: the reader drops the "
              "fourth character ('#'), so this reads as \"cmp 1,2\"\ncmp#1,2\n   ^\n");
    const std::string walker = dir.Write("walker.tsm", "mov\njmp -1\n");
    const TRun quiet = Hill({ "add", hill, walker, "--quiet" });
    EXPECT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_EQ(quiet.Err, "");
}

TEST(HillSourceTest, anOlderHillIsReadAsItIsAndUpgradedByTheNextAdd)
{
    TTempDir dir;
    const std::string hill = NewHill(dir);
    ASSERT_EQ(Hill({ "add", hill, Sample("sitter") }).Status, 0);
    // The hill as the build before sources left it.
    Sql(hill, "ALTER TABLE programs DROP COLUMN source; DROP TABLE queue; PRAGMA user_version = 1");
    // Makes sure the hill really is at version 1; otherwise the upgrade checks below would prove
    // nothing.
    ASSERT_EQ(Query(hill, "PRAGMA user_version"), "1|");
    const TRun shown = Hill({ "show", hill });
    EXPECT_EQ(shown.Status, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("Sitter"), std::string::npos) << shown.Out;
    EXPECT_EQ(Hill({ "export", hill, dir.Path + "/old" }).Status, 0);
    EXPECT_EQ(Query(hill, "PRAGMA user_version"), "1|") << "a read changes nothing";

    const TRun add = Hill({ "add", hill, dir.Write("hunter.tsm", HunterSource) });
    ASSERT_EQ(add.Status, 0) << add.Err;
    // The add takes the hill from version 1 straight to 3.
    EXPECT_EQ(Query(hill, "PRAGMA user_version"), "3|");
    EXPECT_EQ(Query(hill, "SELECT count(*) FROM queue"), "0|") << "the queue came with it";
    // The resident from before the upgrade has no source to recover and stays NULL; only the new
    // row gets one.
    EXPECT_EQ(Query(hill, "SELECT source FROM programs ORDER BY id"), "NULL|" + HunterSource + "|");
    EXPECT_EQ(Hill({ "verify", hill }).Status, 0);
}

} // namespace
} // namespace ternox::hill::tests
