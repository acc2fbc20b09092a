// Sources in the battle runner: assembled in memory by the same code as ternox-asm, they give
// byte for byte what their program files give, in every mode.
#include "asm/assembler.h"
#include "battle_run.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using tests::Battle;
using tests::Slurp;
using tests::TRun;
using tests::TTempDir;

std::string Sample(const std::string& name)
{
    // The directory is a macro joined in at compile time. The result also serves as the exact text
    // the tests expect wherever the runner prints the path of a sample.
    return std::string(TERNOX_PROGRAMS_DIR) + "/" + name + ".prg";
}

// A sample as a source: its disassembly, written beside a copy of its program file.
std::string SourceOf(const TTempDir& dir, const std::string& name)
{
    const std::string bytes = Slurp(Sample(name));
    // The bytes come from the sample directory and only the .tsm goes into dir. The returned path
    // is what the tests pass to the runner and later look for in its output.
    return dir.Write(
        name + ".tsm", assembler::Disassemble(assembler::ReadProgramBytes(name + ".prg", bytes)));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again: "aa" with "a" to "aa" gives "aaaa" and stops. `from` must not be empty, since an
    // empty string is found at every position and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(SourceRunTest, givesByteForByteWhatItsProgramFileGivesInEveryMode)
{
    TTempDir dir;
    const std::vector<std::string> names { "breeder", "bomber", "seeker" };
    std::vector<std::string> sources, programs;
    for (const std::string& name : names) {
        sources.push_back(SourceOf(dir, name));
        programs.push_back(Sample(name));
    }
    // The first word of each mode decides how it is run and compared, so --list has to stand first
    // in its modes.
    const std::vector<std::vector<std::string>> modes { { "--rounds", "3" },
        { "--rounds", "2", "--json", "--dump" }, { "--hill", "--rounds", "2" },
        { "--melee", "--rounds", "2", "--json" }, { "--list" }, { "--list", "--json" } };
    for (const auto& mode : modes) {
        auto run = [&](const std::vector<std::string>& files) {
            // A fixed seed and the same limit on cycles make the two runs play the same rounds, so
            // their outputs can be compared as text.
            std::vector<std::string> arguments { "--seed", "7", "--max-cycles", "3000" };
            if (mode[0] == "--list")
                arguments.clear();
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            arguments.insert(arguments.end(), files.begin(), files.end());
            return Battle(arguments);
        };
        const TRun fromPrograms = run(programs);
        TRun fromSources = run(sources);
        // Both statuses are checked before listings are skipped, so the two --list modes still
        // prove that sources and programs load.
        ASSERT_EQ(fromSources.Status, 0) << fromSources.Err;
        ASSERT_EQ(fromPrograms.Status, 0) << fromPrograms.Err;
        if (mode[0] == "--list")
            continue; // the listing of a source shows its lines: below
        // The outputs name the files they were given, and those paths differ by design. With each
        // source path turned into its program's path, what still differs is a real difference.
        for (size_t i = 0; i < names.size(); ++i)
            fromSources.Out = Replaced(fromSources.Out, sources[i], programs[i]);
        EXPECT_EQ(fromSources.Out, fromPrograms.Out) << mode[0];
    }
}

TEST(SourceRunTest, listsEachSlotBesideItsSourceLineAndLabel)
{
    TTempDir dir;
    const std::string source = dir.Write("spin.tsm",
        "; turns and kills\n.name Spinner\n\nagain: kll\n       trn 1 ; clockwise\n"
        "       jmp again\n");
    const TRun text = Battle({ "--list", source });
    ASSERT_EQ(text.Status, 0) << text.Err;
    // An operand is shown as the byte it becomes: from slot 3 back to slot 1 is -2, which is 256 -
    // 2 = 254.
    EXPECT_EQ(text.Out,
        source
            + ": \"Spinner\", 3 instructions from source\n"
              "    1  line 4     again:  kll                 -> kll\n"
              "    2  line 5             trn 1               -> trn 1\n"
              "    3  line 6             jmp again           -> jmp 254 (-2, to slot 1)\n");
    const TRun json = Battle({ "--list", "--json", source });
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(
        json.Out.find(
            R"("source":true,"warnings":[],"instructions":[{"slot":1,"source_line":4,"source":"kll","label":"again","op":"kll")"),
        std::string::npos)
        << json.Out;
    // In JSON a slot without a label has null, and the jump keeps its byte value 254.
    EXPECT_NE(
        json.Out.find(
            R"({"slot":3,"source_line":6,"source":"jmp again","label":null,"op":"jmp","a":254)"),
        std::string::npos)
        << json.Out;
}

TEST(SourceRunTest, listsEachSlotOfARepeatedBlockWithItsRepetition)
{
    TTempDir dir;
    // The block's two lines are assembled once with i = 0 and once with i = 1, which gives four
    // slots.
    const std::string source
        = dir.Write("rep.tsm", ".name Rows\n.rep 2 i\nrow: set 1, i\n  jmp row\n.endr\n");
    const TRun text = Battle({ "--list", source });
    ASSERT_EQ(text.Status, 0) << text.Err;
    // The label row belongs to its repetition: the jump in slot 4 goes to slot 3, not back to slot
    // 1, so both jumps are -1, or 255.
    EXPECT_EQ(text.Out,
        source
            + ": \"Rows\", 4 instructions from source\n"
              "    1  line 3 (i=0)  row:  set 1, i            -> set 1, 0\n"
              "    2  line 4 (i=0)        jmp row             -> jmp 255 (-1, to slot 1)\n"
              "    3  line 3 (i=1)  row:  set 1, i            -> set 1, 1\n"
              "    4  line 4 (i=1)        jmp row             -> jmp 255 (-1, to slot 3)\n");
    const TRun json = Battle({ "--list", "--json", source });
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_NE(json.Out.find(R"({"slot":3,"source_line":3,"source":"set 1, i","label":"row",)"
                            R"("repetition":"i=1","op":"set")"),
        std::string::npos)
        << json.Out;
}

TEST(SourceRunTest, printsEachFilesWarningsOnceAndQuietSilencesThem)
{
    TTempDir dir;
    const std::string glued = dir.Write("glued.prg", "Glued\ncmp#1,2\njmp -1\njmp -2\n");
    const std::string unnamed = dir.Write("walker.tsm", "loop: mov\n  jmp loop\n");
    // The glued file is given twice, yet the exact comparison below leaves room for one copy of
    // its warning, at its first place in the order of files.
    const TRun run = Battle({ "--seed", "1", "--max-cycles", "10", glued, unnamed, glued });
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err,
        glued
            + ":2:4: warning: the operation is glued to its operand: the reader drops the "
              "fourth character ('#'), so this reads as \"cmp 1,2\"\ncmp#1,2\n   ^\n"
            + unnamed
            + ":1:1: warning: no .name line: the program is named 'walker' after its "
              "file\n");
    const TRun quiet
        = Battle({ "--quiet", "--seed", "1", "--max-cycles", "10", glued, unnamed, glued });
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Err, "");
    // The same seed and files must give the same standard output: --quiet may only touch the
    // warnings.
    EXPECT_EQ(quiet.Out, run.Out);
}

TEST(SourceRunTest, aSourceThatDoesNotAssembleIsALoadFailure)
{
    TTempDir dir;
    const std::string bad = dir.Write("bad.tsm", "loop: MOV\n  jmp loop\n");
    for (const std::vector<std::string>& mode : { std::vector<std::string> { "--seed", "1" },
             { "--hill", "--rounds", "1" }, { "--list" } }) {
        std::vector<std::string> arguments = mode;
        arguments.push_back(bad);
        // A sample that loads stands beside the bad source, so the failure can come only from the
        // latter.
        arguments.push_back(Sample("sitter"));
        const TRun run = Battle(arguments);
        EXPECT_EQ(run.Status, 1) << mode[0];
        // "loop: " takes six characters, so the operation starts in column 7 and the caret has six
        // blanks before it.
        EXPECT_NE(run.Err.find(bad
                      + ":1:7: error: unknown operation 'MOV': operations are written in lower "
                        "case, 'mov'\nloop: MOV\n      ^\n"),
            std::string::npos)
            << run.Err;
        // A battle must print nothing when one of its files fails; for --list the output is left
        // open here.
        if (mode[0] != "--list") {
            EXPECT_EQ(run.Out, "") << mode[0];
        }
    }
}

} // namespace
} // namespace ternox::cli
