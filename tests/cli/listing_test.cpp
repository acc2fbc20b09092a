// `--list`: how each line reads, and the warnings that catch what beginners get wrong. The
// listing reads a file exactly as the game does; the warnings only describe that reading.
#include "battle_run.h"
#include "cli/listing.h"
#include "cli/runner.h"
#include "support/temp_dir.h"
#include "tool/output.h"

#include <gtest/gtest.h>

namespace ternox::cli {
namespace {

using tests::Lines;

// One program, as --list sees it.
assembler::TLoadedProgram Listed(const std::string& bytes)
{
    // The folder lives only as long as this call, so the returned program must hold whatever the
    // tests ask about: they do not go back to the file.
    ternox::tests::TTempDir dir;
    return assembler::LoadProgramFile(dir.Write("program.prg", bytes), false);
}

// Keeps just the wording of each note, in the order given, so that one comparison of vectors
// checks the number, the order and the text of the warnings together.
std::vector<std::string> Texts(const std::vector<assembler::TNote>& notes)
{
    std::vector<std::string> texts;
    for (const assembler::TNote& note : notes)
        texts.push_back(note.Text);
    return texts;
}

struct TLineCase {
    std::string Name;
    std::string Code; // the instruction lines, after a name line
    // Counted from 1 and without the name line: slot 1 is the first line of Code.
    int Slot;
    // Left empty when the line must draw no warning at all.
    std::vector<std::string> Notes; // the warnings of that slot, in order
};

// GoogleTest finds this overload through the namespace of TLineCase and shows a case by its name;
// without it a failure would print the struct as raw bytes.
void PrintTo(const TLineCase& line, std::ostream* out)
{
    *out << line.Name;
}

class LineNotesTest : public ::testing::TestWithParam<TLineCase> { };

TEST_P(LineNotesTest, sayWhatTheLineDoes)
{
    // The reader takes the first line as the program's name, so one is put in front here; without
    // it the first line of Code would become the name and every slot would be off by one.
    const assembler::TProgramFile program = Listed("Test\n" + GetParam().Code).Program;
    // Whole vectors are compared, so a warning too many fails the case just as a missing one does.
    EXPECT_EQ(Texts(assembler::InstructionNotes(program, GetParam().Slot)), GetParam().Notes);
}

// Starts with a comma because it continues a sentence: "jumps to slot 31" plus this is one
// complete warning.
const std::string StandsStill = ", which holds nothing: the machine stands still there";

// A jump counts from its own slot, so jmp 5 in slot 1 lands on 6. Operands are bytes: -1 reads as
// 255, and from slot 1 that wraps to 0 (1 + 255 = 256). The bounds of a crt count from the crt: in
// slot 5, -3,2 covers slots 2..7 and -3,1 ends at 6. A skip passes over one line, so a cmp in slot
// 2 can go on to 3 or to 4. A closing jump such as jmp -1 keeps the line before it from also
// drawing the warning about running off the end.
INSTANTIATE_TEST_SUITE_P(Listing, LineNotesTest,
    ::testing::Values(
        // Text after a number, a tab, a blank before '#': the operand is not what it looks.
        TLineCase { "TrailingText", "jmp 5 back\njmp -1\n", 1,
            { "a: the text after the number (\" back\") is ignored, so a reads 5",
                "jumps to slot 6" + StandsStill } },
        TLineCase { "TrailingBlankIsHarmless", "jmp 0 \n", 1, {} },
        TLineCase { "TabBeforeTheNumber", "set 1,\t2\njmp -1\n", 1,
            { "b: a tab is not a blank: the number stops at it, so b reads 0" } },
        TLineCase { "TabAfterTheNumberIsHarmless", "jmp 0\t\n", 1, {} },
        TLineCase { "TabThenText", "jmp 0\tback\n", 1,
            { "a: the text after the number (\"→back\") is ignored, so a reads 0" } },
        TLineCase { "TabAsTheSeparatorIsDropped", "jmp\t0\n", 1, {} },
        TLineCase { "SignLostToATrailingBlank", "add 1, -1 \njmp -1\n", 1,
            { "b: the '-' counts only when nothing follows the number, so b reads 1" } },
        TLineCase { "LeadingMinusAlwaysCounts", "jmp -1 back\n", 1,
            { "a: the text after the number (\" back\") is ignored, so a reads 255 (-1)",
                "jumps to slot 0, outside 1..100" } },
        TLineCase { "ADirectionInWords", "trn left\njmp -1\n", 1,
            { "a: \"left\" is not a number, so a reads 0" } },
        TLineCase { "HashAfterTwoBlanks", "add  #1,2\njmp -1\n", 1,
            { "a: '#' marks a register only right after the blank that follows the operation, "
              "so a reads 0",
                "writes register 0, outside 1..12: the write is dropped" } },
        TLineCase { "HashAfterABlankBehindTheComma", "set 1, #2\njmp -1\n", 1,
            { "b: '#' marks a register only right after the comma, so b reads 0" } },
        TLineCase { "TooManyDigits", "set 1,99999999999\njmp -1\n", 1,
            { "b: too many digits: the reader stops, so b reads 255 (-1)" } },
        TLineCase { "HexadecimalReadsToTheEnd", "set 1,$1F\njmp -1\n", 1, {} },
        TLineCase { "EmptyOperandsSayNothing", "set 1,\njmp #\n", 1, {} },
        TLineCase { "TheSecondOperandOfAOneOperandOperationIsNotRead", "jmp 0,x\n", 1, {} },
        // Slots that hold nothing: by a jump, by falling through, by a skip.
        TLineCase { "JumpToAnEmptySlot", "jmp 30\n", 1, { "jumps to slot 31" + StandsStill } },
        TLineCase { "JumpBackToALine", "mov\njmp -1\n", 2, {} },
        TLineCase { "FallingOffTheEnd", "mov\n", 1, { "goes on to slot 2" + StandsStill } },
        TLineCase {
            "SkippingOffTheEnd", "scn\ncmp #1,2\n", 2, { "goes on to slot 3" + StandsStill } },
        TLineCase { "SkippingPastTheLastLine", "scn\ncmp #1,2\nkll\n", 2,
            { "skips to slot 4" + StandsStill } },
        // A line that no machine reaches does not fall anywhere.
        TLineCase { "UnreachedLastLine", "jmp 0\nmov\n", 2, {} },
        TLineCase { "ReachedOnlyThroughAJump", "jmp 2\njmp 0\nmov\n", 3,
            { "goes on to slot 4" + StandsStill } },
        // A jump by a register can go anywhere: every line counts as reached.
        TLineCase {
            "AfterAJumpByARegister", "jmp #1\nmov\n", 2, { "goes on to slot 3" + StandsStill } },
        TLineCase { "FallingPastSlot100",
            [] {
                // Fills all 100 slots, so the last line has no slot after it. The warning then
                // speaks of going past slot 100, where a shorter program gets the number of the
                // empty slot. The lambda is called in place because a loop cannot stand inside an
                // initializer.
                std::string code;
                for (int i = 0; i < 100; ++i)
                    code += "mov\n";
                return code;
            }(),
            100, { "goes on past slot 100: the machine stands still there" } },
        TLineCase { "AnEmptyLine", "\n", 1, { "not an operation: the machine stands still here" } },
        // The operation glued to its operand: the fourth character is dropped whatever it is.
        TLineCase { "GluedRegister", "cmp#1,2\njmp -1\njmp -2\n", 1,
            { "the operation is glued to its operand: the reader drops the fourth character "
              "('#'), so this reads as \"cmp 1,2\"" } },
        TLineCase { "GluedMinusOnlyLooksRight", "jmp-1\n", 1,
            { "the operation is glued to its operand: the reader drops the fourth character "
              "('-'), so this reads as \"jmp 1\"",
                "jumps to slot 2" + StandsStill } },
        TLineCase { "GluedOperationWithoutOperandsReadsAlike", "kll!\njmp -1\n", 1, {} },
        // A crt's range against the program: past its end, or a part with the crt itself.
        TLineCase { "CrtPastTheLastInstruction", "crt 0,3\ntrn 1\njmp -2\n", 1,
            { "copies slots 1..4, past the program's last instruction (slot 3)" } },
        TLineCase { "CrtOfTheWholeProgramBreedsTrue", "scn\ncrt -1,1\njmp -2\n", 2, {} },
        TLineCase { "CrtOneSlotShort", "scn\ncrt -1,0\njmp -2\n", 2,
            { "copies slots 1..2, one short: the copy goes on to slot 3, which the range "
              "leaves out" } },
        TLineCase { "CrtLeavingOutTheLoopsHead", "scn\ncrt 0,1\njmp -2\n", 2,
            { "copies slots 2..3, one short: the copy goes on to slot 1, which the range "
              "leaves out" } },
        // A block that copies itself and keeps to its own slots breeds true, whatever the
        // program holds around it; left without its closing jump it runs out of them.
        TLineCase { "CrtOfAReplicatingBlock",
            "set 2,0\nscn\ncmp #1,2\nkll\ncrt -3,2\ntrn 1\njmp -5\n", 5, {} },
        TLineCase { "CrtOfABlockWithoutItsClosingJump",
            "set 2,0\nscn\ncmp #1,2\nkll\ncrt -3,1\ntrn 1\njmp -5\n", 5,
            { "copies slots 2..6, one short: the copy goes on to slot 7, which the range "
              "leaves out" } },
        TLineCase { "CrtOfAPartWithoutItself", "crt 1,2\ntrn 1\njmp -2\n", 1, {} },
        TLineCase { "CrtEndAboveTheCode", "crt 0,130\njmp -1\n", 1,
            { "b is 130 (-126): a crt reads a bound above 127 as negative, so the range ends "
              "before it starts and copies nothing" } },
        TLineCase { "CrtOfNothingOnPurpose", "crt 1,0\njmp -1\n", 1,
            { "copies nothing: the range ends before it starts" } },
        // What only a source has, in a program file.
        TLineCase { "ACommentLine", "; look ahead\nscn\njmp -1\n", 1,
            { "not an operation: a comment belongs in a source (.tsm), not a program file; "
              "the machine stands still here" } },
        TLineCase { "ALabel", "start: scn\njmp -1\n", 1,
            { "not an operation: a label belongs in a source (.tsm), not a program file; the "
              "machine stands still here" } },
        TLineCase { "ADirective", ".blank\njmp -1\n", 1,
            { "not an operation: a directive belongs in a source (.tsm), not a program file; "
              "the machine stands still here" } }));

struct TFileCase {
    std::string Name;
    // The whole file, name line and line ends included, unlike TLineCase::Code, which gets its
    // name line from the test.
    std::string Bytes;
    std::vector<std::string> Notes;
};

void PrintTo(const TFileCase& file, std::ostream* out)
{
    *out << file.Name;
}

class FileNotesTest : public ::testing::TestWithParam<TFileCase> { };

TEST_P(FileNotesTest, sayWhatTheFileAsAWholeGives)
{
    const assembler::TProgramFile program = Listed(GetParam().Bytes).Program;
    EXPECT_EQ(Texts(assembler::FileNotes(program)), GetParam().Notes);
    // Watching the file changes nothing in how the game reads it.
    engine::TMemorySource source(GetParam().Bytes);
    // The engine's own reader gets the same bytes from memory, so a difference in the checks below
    // points to the loader that watched the file.
    const engine::TProgramText plain = engine::ReadProgram(source);
    EXPECT_EQ(program.Text.Name, plain.Name);
    // The line count is compared too, so a loader that stops at another line is noticed even where
    // the name and the code come out equal.
    EXPECT_EQ(program.Text.LinesRead, plain.LinesRead);
    EXPECT_EQ(program.Text.Code, plain.Code);
}

// Kept as a constant and joined with +, because a hex escape takes every hex digit that follows:
// written in one literal with "Bom", the last escape would swallow the B.
const std::string Bom = "\xEF\xBB\xBF";

// The name is measured in bytes, without its line end: seven Cyrillic letters of two bytes make
// 14, and the mark's 3 bytes with the 10 of "LongerName" make 13, which draws both warnings.
// "TenBytes10" before CR LF is still 10 bytes and passes. In the case with a source's lines only
// two of the three count, the label and the comment line: "jmp -1 ; again" still begins with an
// operation.
INSTANTIATE_TEST_SUITE_P(Listing, FileNotesTest,
    ::testing::Values(
        TFileCase { "Empty", "", { "the file is empty: no name and no instructions" } },
        TFileCase {
            "NameOnly", "OnlyName\n", { "no instructions: the file holds only its name line" } },
        TFileCase { "NameWithoutLineEnd", "OnlyName",
            { "no instructions: the file holds only its name line" } },
        TFileCase { "CrOnlyLineEnds", "Name\rmov\rjmp -1\r",
            { "the whole file is one line: its line ends are CR only" } },
        TFileCase { "OneCrAtTheEnd", "Name\r",
            { "the whole file is one line: its line ends are CR only" } },
        TFileCase { "CrLfLineEnds", "TenBytes10\r\nmov\r\njmp -1\r\n", {} },
        TFileCase {
            "CrLfNameOnly", "Name\r\n", { "no instructions: the file holds only its name line" } },
        TFileCase { "CtrlZEndsTheFileAfterTheName", "Name\n\x1Amov\n",
            { "no instructions: the file holds only its name line" } },
        TFileCase { "NameOfTenBytes", "TenBytes10\njmp 0\n", {} },
        TFileCase { "NameOfElevenBytes", "ElevenBytes\njmp 0\n",
            { "the name line has 11 bytes: the name is its first 10" } },
        // A lone CR inside the name is dropped: it is not a byte of the name.
        TFileCase { "LoneCrInsideATenByteName", "TenBy\rtes10\njmp 0\n", {} },
        TFileCase { "CyrillicNameOfSevenLetters",
            "\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBD\xD0\xBE\xD0\xBA\xD1\x81\njmp 0\n",
            { "the name line has 14 bytes: the name is its first 10" } },
        TFileCase { "ByteOrderMark", Bom + "Bom\njmp 0\n",
            { "the name starts with a UTF-8 byte-order mark, which takes 3 of its 10 bytes" } },
        TFileCase { "LinesPastTheHundredAndFirst",
            "Long\n" +
                [] {
                    std::string code;
                    // With the name line these make 151 lines, and 151 - 101 leaves the 50 of the
                    // warning.
                    for (int i = 0; i < 150; ++i)
                        code += "jmp 0\n";
                    return code;
                }(),
            { "50 lines after the 101st: the game reads a name line and 100 instructions, no "
              "more" } },
        TFileCase { "OneLinePastTheHundredAndFirstWithoutALineEnd",
            "Long\n" +
                [] {
                    std::string code;
                    // The name line and these hundred fill the 101 lines the game reads. The "mov"
                    // added behind them is the 102nd and has to be counted although no line end
                    // closes it; it also checks the singular "1 line".
                    for (int i = 0; i < 100; ++i)
                        code += "jmp 0\n";
                    return code;
                }()
                + "mov",
            { "1 line after the 101st: the game reads a name line and 100 instructions, no "
              "more" } },
        TFileCase { "LinesOfASource", "Name\nstart: scn ; look\njmp -1 ; again\n; the end\n",
            { "2 lines hold what only a source has: name the file program.tsm and every tool "
              "assembles it, or make the program file with \"ternox-asm program.tsm -o "
              "program.prg\"" } },
        TFileCase { "ByteOrderMarkAndALongName", Bom + "LongerName\njmp 0\n",
            { "the name line has 13 bytes: the name is its first 10",
                "the name starts with a UTF-8 byte-order mark, which takes 3 of its 10 bytes" } }));

TEST(ListingTest, keepsTheByteOrderMarkInTheName)
{
    const assembler::TProgramFile program = Listed(Bom + "Bom\njmp 0\n").Program;
    // The mark and "Bom" are 6 bytes together, within the limit of 10, so the name must come back
    // whole: the mark is warned about, not removed.
    EXPECT_EQ(program.Text.Name.View(), Bom + "Bom");
}

// The display column at which "->" stands in a listing line: characters, not bytes.
size_t ArrowColumn(const std::string& line)
{
    // A tab is shown as the single character →, whose bytes differ from "->", so the search does
    // not stop at it. With no "->" in the line, find gives npos and the whole line is measured.
    const std::string before = line.substr(0, line.find("->"));
    size_t column = 0;
    // In UTF-8 each byte after the first of a character has the form 10xxxxxx. Leaving those out
    // counts characters: "вперёд" is 12 bytes but 6 columns. One column per character is enough
    // here, since the lines hold no wide or combining ones.
    for (const char c : before)
        column += (uint8_t(c) & 0xC0) != 0x80 ? 1 : 0;
    return column;
}

TEST(ListingTest, padsLinesByWhatTheyShowSoTheArrowsStandInOneColumn)
{
    // The same word comes in UTF-8 after a blank and after a tab, and another in Windows-1251 with
    // one byte per letter, so padding by bytes would put the arrows in different columns. The last
    // jump goes from slot 5 to slot 1 and keeps the program from running off its end.
    const std::string text
        = FormatListing(Listed("Columns\n"
                               "mov ahead\n"
                               "mov \xD0\xB2\xD0\xBF\xD0\xB5\xD1\x80\xD1\x91\xD0\xB4\n"
                               "mov\t\xD0\xB2\xD0\xBF\xD0\xB5\xD1\x80\xD1\x91\xD0\xB4\n"
                               "mov \xCF\xE5\xF0\xE5\xE4\n"
                               "jmp -4\n"),
            false);
    const auto lines = Lines(text);
    // The head and five instructions; after this check lines[n] is the line of slot n, which the
    // indexes below rely on.
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[2], "    2  mov вперёд          -> mov") << "UTF-8";
    EXPECT_EQ(lines[3], "    3  mov→вперёд          -> mov") << "a tab shown as an arrow";
    EXPECT_EQ(lines[4], "    4  mov Перед           -> mov") << "Windows-1251";
    // Starts at 1 because the head has no arrow. Column 27 is 7 for the slot number and its blanks
    // plus 20 for the source text: "mov вперёд" takes 10 and gets 10 blanks.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(ArrowColumn(lines[i]), 27u) << lines[i];
}

TEST(ListingTest, showsATabInTheOperationAsAnArrowOnBothSides)
{
    const auto lines = Lines(FormatListing(Listed("Tab\n\tmov\n"), false));
    ASSERT_EQ(lines.size(), 2u);
    // The first three characters are the operation, here the tab with "mo", and the fourth, the
    // "v", is dropped. Nothing is left for the operands, so both read 0.
    EXPECT_EQ(lines[1],
        "    1  →mov                -> →mo 0, 0  [not an operation: the machine stands still "
        "here]");
}

TEST(ShownWidthTest, countsTheColumnsATerminalGivesEachCharacter)
{
    // The pairs part width from length in both directions: a Cyrillic letter has two bytes and one
    // column, a byte-order mark and a combining accent take no column, while a Chinese character
    // and an emoji take two each.
    for (const auto& [text, width] : std::vector<std::pair<std::string, size_t>> { { "abc", 3 },
             { "\xD0\xB2\xD0\xBF\xD0\xB5\xD1\x80\xD1\x91\xD0\xB4", 6 }, { "\xE2\x86\x92", 1 },
             { "\xEF\xBB\xBFName", 4 }, { "e\xCC\x81", 1 }, { "\xE5\x89\x8D", 2 },
             { "\xF0\x9F\x98\x80", 2 }, { "", 0 } })
        EXPECT_EQ(tool::ShownWidth(text), width) << text;
}

TEST(ListingTest, showsWhereEveryRelativeJumpLands)
{
    // Eleven empty lines fill slots 1..11, so the four jumps stand in slots 12..15, far enough in
    // for jmp -9 to land inside the program.
    const std::string code = std::string(11, '\n') + "jmp -9\njmp 1\njmp #2\njmp -20\n";
    const auto lines = Lines(FormatListing(Listed("Jumps\n" + code), false));
    ASSERT_EQ(lines.size(), 16u);
    // The byte is shown first, then the signed value: -9 is stored as 256 - 9 = 247, and 12 - 9
    // gives slot 3.
    EXPECT_NE(lines[12].find("-> jmp 247 (-9, to slot 3)"), std::string::npos) << lines[12];
    // A small forward distance needs no signed form, so only the target stands in the brackets: 13
    // + 1 = 14.
    EXPECT_NE(lines[13].find("-> jmp 1 (to slot 14)"), std::string::npos) << lines[13];
    // Compared to the end of the line, because a jump by a register must get neither a target nor
    // a warning.
    EXPECT_EQ(lines[14].substr(lines[14].find("->")), "-> jmp #2") << lines[14];
    // A target below 0 wraps as a byte: 15 - 20 = -5 becomes 251, which is no slot, so the line
    // shows the target and warns about it as well.
    EXPECT_NE(lines[15].find("-> jmp 236 (-20, to slot 251)  [jumps to slot 251, outside 1..100]"),
        std::string::npos)
        << lines[15];
}

TEST(ListingTest, countsInstructionLinesInTheSingularForOne)
{
    for (const auto& [code, count] :
        std::vector<std::pair<std::string, std::string>> { { "", "0 instruction lines" },
            { "jmp 0\n", "1 instruction line" }, { "mov\njmp -1\n", "2 instruction lines" } }) {
        // The count is what follows the first ", " of the head. This works because the name "N"
        // holds no comma.
        const std::string head = Lines(FormatListing(Listed("N\n" + code), false))[0];
        EXPECT_EQ(head.substr(head.find(", ") + 2), count);
    }
}

TEST(ListingTest, showsFileWarningsUnderTheHeadAndLineWarningsInJsonToo)
{
    ternox::tests::TTempDir dir;
    const std::string path = dir.Write("cut.prg", "A long program name\njmp 5 back\n");
    const auto text = Lines(FormatListing(assembler::LoadProgramFile(path, false), false));
    // The head, the file's warning and the one instruction; a warning about the file gets a line
    // of its own, one about an instruction stays on the instruction's line.
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[1], "       [the name line has 19 bytes: the name is its first 10]");
    // The bracket closes right after the 5, so this warning has brackets to itself, although the
    // same instruction draws a second one, seen in the JSON below.
    EXPECT_NE(text[2].find("  [a: the text after the number (\" back\") is ignored, so a reads 5]"),
        std::string::npos);
    const std::string json = FormatListing(assembler::LoadProgramFile(path, false), true);
    // Neighbouring keys are matched as one piece, which also fixes their order. The name is
    // already cut to its first 10 bytes, "A long pro".
    EXPECT_NE(
        json.find(
            R"("name":"A long pro","warnings":["the name line has 19 bytes: the name is its first 10"],"instructions":[)"),
        std::string::npos)
        << json;
    EXPECT_NE(
        json.find(
            R"("known":true,"warnings":["a: the text after the number (\" back\") is ignored, so a reads 5","jumps to slot 6, which holds nothing: the machine stands still there"]})"),
        std::string::npos)
        << json;
}

TEST(ListingTest, aFileThatCannotBeReadDoesNotHideTheOthers)
{
    ternox::tests::TTempDir dir;
    const std::string first = dir.Write("first.prg", "First\njmp 0\n");
    const std::string last = dir.Write("last.prg", "Last\njmp 0\n");
    const std::string missing = dir.Path + "/missing.prg";
    for (const bool json : { false, true }) {
        // The missing file stands between the two others: "Last" in the output proves that the
        // listing went on after the failure.
        std::vector<std::string> arguments { "--list", first, missing, last };
        if (json)
            arguments.insert(arguments.begin(), "--json");
        const tests::TRun run = tests::Battle(arguments);
        // One unreadable file is enough for status 1, even though the other two were listed.
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "ternox-battle: " + missing + ": File not found\n");
        EXPECT_NE(run.Out.find("\"First\""), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("\"Last\""), std::string::npos) << run.Out;
        // JSON gives one line for each file that could be read. As text each has a head and one
        // instruction, four lines in all, and the listing of two files holds one line more.
        EXPECT_EQ(Lines(run.Out).size(), json ? 2u : 5u) << run.Out;
    }
}

} // namespace
} // namespace ternox::cli
