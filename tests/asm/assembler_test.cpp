// The source language, rule by rule: what each line assembles to, and every error and
// warning with the line and column it is reported at.
#include "asm/assembler.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <tuple>

namespace ternox::assembler {
namespace {

using TKind = TDiagnostic::TKind;

// Feeds short sources to Assemble and compares the resulting program, diagnostics and slot origins
// with what is written out by hand. Most rules are rows of one table: a TCase carries the source,
// the expected program file and a list of TExpected, and a single parameterized test checks
// whichever row it is given. The separate tests after the table cover what a row cannot express,
// such as sources built in a loop, exact formatted text and the origin of each slot. Lines and
// columns count from 1, and a tab counts as one column.
struct TExpected {
    TKind Kind;
    int Line;
    int Column;
    std::string Message; // a part of the message
};

struct TCase {
    std::string Name;
    std::string Source;
    std::string Program; // the program file, when the source assembles
    std::vector<TExpected> Diagnostics; // all of them, in order
};

// GoogleTest finds this overload through the namespace of TCase and calls it to print a parameter.
// Without it a case would be shown as a dump of its raw bytes.
void PrintTo(const TCase& c, std::ostream* out)
{
    *out << c.Name;
}

class AssemblerTable : public ::testing::TestWithParam<TCase> { };

// The file name given here matters to the rows without a .name line: 'dir/test.tsm' loses its
// folder and extension, and the program is named 'test'.
TEST_P(AssemblerTable, assemblesOrReportsAtTheLineAndColumn)
{
    const TCase& c = GetParam();
    const TAssembly assembly = Assemble(c.Source, "dir/test.tsm");
    // The formatted diagnostics are collected first, so that a failed check shows the whole list
    // and not just the entry that differs.
    std::string all;
    for (const TDiagnostic& d : assembly.Diagnostics)
        all += FormatDiagnostic("test.tsm", d);
    // This has to be an ASSERT: the loop below indexes both lists by the same i, and a shorter
    // list of diagnostics would be read past its end. It also makes an unexpected extra warning
    // fail the row.
    ASSERT_EQ(assembly.Diagnostics.size(), c.Diagnostics.size()) << all;
    for (size_t i = 0; i < c.Diagnostics.size(); ++i) {
        const TDiagnostic& got = assembly.Diagnostics[i];
        const TExpected& want = c.Diagnostics[i];
        EXPECT_EQ(got.Kind, want.Kind) << all;
        EXPECT_EQ(got.Line, want.Line) << all;
        EXPECT_EQ(got.Column, want.Column) << all;
        // Only a part of the message is looked for, so a row can quote the words that matter and
        // leave out the rest.
        EXPECT_NE(got.Message.find(want.Message), std::string::npos) << all;
    }
    // Whether the assembly must fail is derived from the row itself: one expected error is enough,
    // while warnings alone still give a program. The program is compared only in that second case,
    // so the empty Program in the rows with errors stands for nothing and is not checked.
    const bool failed = std::any_of(c.Diagnostics.begin(), c.Diagnostics.end(),
        [](const TExpected& e) { return e.Kind == TKind::Error; });
    EXPECT_EQ(assembly.Failed(), failed);
    if (!failed) {
        EXPECT_EQ(assembly.Program, c.Program);
    }
}

const TExpected Unnamed { TKind::Warning, 1, 1, "no .name line: the program is named 'test'" };

// Slots count from 1, and a label operand is the target's slot minus the instruction's own. In
// LabelsAreDistances 'jmp ahead' stands in slot 2 and aims at slot 3, giving 1, while 'jmp start'
// in slot 3 aims at slot 1, giving -2. In ChainsGoLeftToRight n is 20 - 5 - 5 = 10, so n - 1 - -(1
// + 1) is 11, and end - start + 1 is 7 - 1 + 1 = 7. In TwentyThousandBracketsDeep the first
// bracket is at column 5, after 'jmp ', so the 101st, the one refused, is at column 105.
INSTANTIATE_TEST_SUITE_P(Rules, AssemblerTable,
    ::testing::Values(
        // Comments, blank lines and indentation mean nothing; one instruction a line, in the
        // guide's notation, LF line ends.
        TCase { "CommentsBlanksAndIndentation",
            "; a comment\n.name Quiet   ; the name\n\n\t  jmp 0 ; stays\n", "Quiet\njmp 0\n", {} },
        TCase { "CrLfSourceLines", ".name A\r\nmov\r\njmp -1\r\n", "A\nmov\njmp -1\n", {} },
        TCase { "ByteOrderMarkIsSkipped", "\xEF\xBB\xBF.name A\njmp 0\n", "A\njmp 0\n", {} },
        TCase { "NameFromTheFile", "jmp 0\n", "test\njmp 0\n", { Unnamed } },
        TCase { "QuotedNameKeepsBlanksAndSemicolons", ".name \" a;b \"\njmp 0\n", " a;b \njmp 0\n",
            {} },
        TCase { "TenByteCyrillicName", ".name Терно\njmp 0\n", "Терно\njmp 0\n", {} },
        // A label in an operand is its distance from the instruction's own slot.
        TCase { "LabelsAreDistances", ".name L\nstart: mov\n  jmp ahead\nahead:\n  jmp start\n",
            "L\nmov\njmp 1\njmp -2\n", {} },
        TCase { "CrtRangeCountedFromItself",
            ".name Breed\nbody: scn\n  crt body, last\n  trn 1\nlast: jmp body\n",
            "Breed\nscn\ncrt -1,2\ntrn 1\njmp -3\n", {} },
        TCase { "LabelAfterTheLastInstruction", ".name E\ntop: crt top, end - 1\njmp top\nend:\n",
            "E\ncrt 0,1\njmp -1\n", {} },
        TCase { "ConstantsRegistersAndHex",
            ".name C\n.equ limit 0x10 + 4\n.reg count 3\nset count, limit - 1\n"
            "cmp #count, -(2)\nadd count, 255\njmp -3\n",
            "C\nset 3,19\ncmp #3,-2\nadd 3,255\njmp -3\n", {} },
        // + and - go left to right at one level; brackets and unary minus nest inside a
        // chain; a difference of two labels is the slots between them, wherever it stands.
        TCase { "ChainsGoLeftToRight",
            ".name X\n.equ n 20 - 5 - 5\nstart: set 1, 10 - 3 - 2\n  set 2, 1 - 2 + 3\n"
            "  set 3, 2 - -3 - 1\n  set 4, 8 - (2 - 1) - 1\n  set 5, n - 1 - -(1 + 1)\n"
            "  set 6, end - start + 1\nend: jmp start\n",
            "X\nset 1,5\nset 2,2\nset 3,4\nset 4,6\nset 5,11\nset 6,7\njmp -6\n", {} },
        TCase { "BlankAndRawSlots",
            ".name R\n.blank\n.raw \"jmp 5 back\"\n.raw \"a\\\"\\\\\\tb\"\n",
            "R\n\njmp 5 back\na\"\\\tb\n",
            { { TKind::Warning, 2, 1, "not an operation" },
                { TKind::Warning, 3, 1, "the text after the number" },
                { TKind::Warning, 3, 1, "jumps to slot 7" },
                { TKind::Warning, 4, 1, "not an operation" } } },
        // Errors: refused, never guessed.
        TCase { "UpperCaseMnemonic", ".name U\nMOV\n", "",
            { { TKind::Error, 2, 1,
                "unknown operation 'MOV': operations are written in lower "
                "case, 'mov'" } } },
        TCase { "Typo", ".name T\n  kil\n", "",
            { { TKind::Error, 2, 3, "unknown operation 'kil'; did you mean 'kll'?" } } },
        TCase { "UndefinedLabel", ".name U\njmp loop\n", "",
            { { TKind::Error, 2, 5, "'loop' is not defined" } } },
        TCase { "LabelsAreCaseSensitive", ".name U\nLoop: jmp loop\n", "",
            { { TKind::Error, 2, 11, "names are case-sensitive: 'Loop' is" } } },
        TCase { "LabelDefinedTwice", ".name D\na: mov\na: jmp a\n", "",
            { { TKind::Error, 3, 1, "'a' is already defined at line 2" } } },
        TCase { "ValueDoesNotFitItsByte", ".name V\nset 1, 256\nset 1,-129\n", "",
            { { TKind::Error, 2, 8, "the value 256 does not fit a byte" },
                { TKind::Error, 3, 7, "the value -129 does not fit a byte" } } },
        TCase { "RegisterOutsideOneToTwelve", ".name R\ncmp #13, 1\nset 0, 1\n.reg r 13\n", "",
            { { TKind::Error, 2, 6, "register #13 is outside 1..12" },
                { TKind::Error, 3, 5, "'set' writes register 0" },
                { TKind::Error, 4, 8, "a register is numbered 1 to 12, not 13" } } },
        TCase { "TrailingTextAfterAnOperand", ".name T\njmp 5 back\n", "",
            { { TKind::Error, 2, 7, "unexpected text after the operand: 'back'" } } },
        TCase { "OperandCounts", ".name O\nmov 1\nset 1\njmp\ncrt 1,2,3\nset 1,\n", "",
            { { TKind::Error, 2, 5, "'mov' takes no operand" },
                { TKind::Error, 3, 6, "'set' takes two operands" },
                { TKind::Error, 4, 4, "'jmp' takes one operand" },
                { TKind::Error, 5, 9, "'crt' takes two operands" },
                { TKind::Error, 6, 7, "missing operand" } } },
        TCase { "GluedOperand", ".name G\ncmp#1,2\n", "",
            { { TKind::Error, 2, 4, "'cmp' wants a blank before its operands" } } },
        TCase { "NameTooLong", ".name ElevenBytes\njmp 0\n", "",
            { { TKind::Error, 1, 7, "the name has 11 bytes" } } },
        TCase { "NameTwice", ".name A\n.name B\njmp 0\n", "",
            { { TKind::Error, 2, 1, "the name is given twice: first at line 1" } } },
        TCase { "BadNumbers", ".name N\njmp 12ab\njmp 0x\njmp 99999999999\n", "",
            { { TKind::Error, 2, 5, "'12ab' is not a number" },
                { TKind::Error, 3, 5, "'0x' is not a number" },
                { TKind::Error, 4, 5, "the number is too large" } } },
        TCase { "LabelInAConstant", ".name E\nhere: .equ x here\njmp here\n", "",
            { { TKind::Error, 2, 14, "label 'here' stands for a distance" } } },
        TCase { "UnknownDirective", ".name D\n.org 5\n", "",
            { { TKind::Error, 2, 1, "unknown directive '.org'" } } },
        TCase { "BadStrings", ".name \"open\n.raw \"a\\qb\"\n.raw \"\\x1A\"\n", "",
            { { TKind::Error, 1, 7, "the string has no closing" },
                { TKind::Error, 2, 8, "unknown escape" },
                { TKind::Error, 3, 6, "cannot hold the byte 0x1A" } } },
        TCase { "NotAStatement", ".name S\n5 mov\n", "",
            { { TKind::Error, 2, 1, "expected a label, an operation or a directive" } } },
        // Warnings: what assembles but is probably wrong.
        TCase { "UnusedLabel", ".name W\nloop: jmp 0\n", "W\njmp 0\n",
            { { TKind::Warning, 2, 1, "label 'loop' is never used" } } },
        TCase { "PathFallsOffTheEnd", ".name F\n  mov\n", "F\nmov\n",
            { { TKind::Warning, 2, 3, "goes on to slot 2, which holds nothing" } } },
        TCase { "JumpToAnEmptySlot", ".name J\njmp end\nend:\n", "J\njmp 1\n",
            { { TKind::Warning, 2, 1, "jumps to slot 2, which holds nothing" } } },
        TCase { "CrtPastTheLastInstruction", ".name P\nstart: crt start, end\njmp start\nend:\n",
            "P\ncrt 0,2\njmp -1\n",
            { { TKind::Warning, 2, 8,
                "copies slots 1..3, past the program's last instruction" } } },
        TCase { "CrtCopiesItselfButNotTheWholeProgram",
            ".name S\nscn\nme: crt me, last\nlast: jmp -2\n", "S\nscn\ncrt 0,1\njmp -2\n",
            { { TKind::Warning, 3, 5,
                "copies slots 2..3, one short: the copy goes on to slot 1" } } },
        TCase { "CrtOfAReplicatingBlockThatIsNotTheWholeProgram",
            ".name P\n  set 2, 0\nplague: scn\n  cmp #1, 2\n  kll\n  crt plague, pend\n"
            "  trn 1\npend: jmp plague\n",
            "P\nset 2,0\nscn\ncmp #1,2\nkll\ncrt -3,2\ntrn 1\njmp -5\n", {} },
        TCase { "CrtEndAboveTheCode", ".name B\nbomb: crt 0, 130\njmp bomb\n",
            "B\ncrt 0,130\njmp -1\n",
            { { TKind::Warning, 2, 7, "a crt reads a bound above 127 as negative" } } },
        TCase { "CrtOfNothingOnPurpose", ".name B\nbomb: crt 1, 0\njmp bomb\n",
            "B\ncrt 1,0\njmp -1\n", {} },
        // "; ok" says the line is meant: its warnings go, and only its own.
        TCase { "OkCommentSilencesItsLine",
            ".name S\nscn\nme: crt me, last ; ok: the copy is meant\nlast: jmp -2\n",
            "S\nscn\ncrt 0,1\njmp -2\n", {} },
        TCase { "OkMustBeAWordOfItsOwn", ".name Q\nunused: mov ; ok\nalso: jmp 0 ; okay\n",
            "Q\nmov\njmp 0\n", { { TKind::Warning, 3, 1, "label 'also' is never used" } } },
        // A .rep block: its lines as often as it says, its name counting the repetitions,
        // its labels each repetition's own; a label around it is seen inside.
        TCase { "RepeatedBlockWithItsNumberAndOwnLabels",
            ".name R\n.rep 2 i\ntop: set 1, i + 1\n  jmp top\n.endr\n",
            "R\nset 1,1\njmp -1\nset 1,2\njmp -1\n", {} },
        TCase { "NestedBlocksAndLabelsAroundThem",
            ".name N\nfirst: .rep 2\n  .rep 2 j\n    add 1, j\n  .endr\n  jmp first\nlast: .endr\n"
            "  .rep 0\n  kll\n  .endr\n  jmp last\n",
            "N\nadd 1,0\nadd 1,1\njmp -2\nadd 1,0\nadd 1,1\njmp -5\njmp 0\n", {} },
        TCase { "RepeatedLineIsToldOfOnce",
            ".name W\n.rep 3 i\n  jmp nowhere\n  set 1, 300 + i\n.endr\n", "",
            { { TKind::Error, 3, 7, "'nowhere' is not defined" },
                { TKind::Error, 4, 10, "the value 300 does not fit a byte" } } },
        TCase { "RepErrors",
            ".name E\ntop: .rep 101\nmov\n.endr\n.endr x\n.rep 2\nin: mov\n.endr\njmp in\n"
            ".rep top\n.name F\n.endr\n.rep\njmp top\n",
            "",
            { { TKind::Error, 2, 11,
                  "a .rep repeats 0 to 100 times, as many as a program has "
                  "slots, not 101" },
                { TKind::Error, 5, 1, ".endr without a .rep" },
                { TKind::Error, 9, 5,
                    "'in' is not defined here: each repetition of the .rep at line 6 has its "
                    "own" },
                { TKind::Error, 10, 6, "label 'top' stands for a distance" },
                { TKind::Error, 11, 1, ".name stands outside .rep blocks" },
                { TKind::Error, 13, 1, ".rep has no .endr to close its block" } } },
        TCase { "RepeatedPastAHundredSlots", ".name L\n.rep 51\nmov\nmov\n.endr\n", "",
            { { TKind::Error, 3, 1, "more than 100 instructions" } } },
        TCase { "NoInstructions", ".name Empty\n", "Empty\n",
            { { TKind::Warning, 1, 1, "no instructions" } } },
        // Values of any length are read without running out of stack: signs are counted and
        // brackets nest to a bound, the bracket beyond it is refused.
        TCase { "HundredBracketsDeep",
            ".name B\njmp " + std::string(100, '(') + "0" + std::string(100, ')') + "\n",
            "B\njmp 0\n", {} },
        TCase { "TwentyThousandBracketsDeep",
            ".name B\njmp " + std::string(20000, '(') + "1" + std::string(20000, ')') + "\n", "",
            { { TKind::Error, 2, 105, "brackets nest deeper than 100" } } },
        TCase { "AMillionSigns", ".name S\nset 1, " + std::string(1000001, '-') + "5\njmp -1\n",
            "S\nset 1,-5\njmp -1\n", {} },
        TCase { "SignsInsideBrackets", ".name S\nset 1, -(+-(2) - -3)\njmp -1\n",
            "S\nset 1,-1\njmp -1\n", {} }));

// The source has 103 instructions, three beyond the limit, yet a single diagnostic is expected: it
// belongs to the first instruction that does not fit, and the later ones add nothing.
TEST(AssemblerTest, refusesTheHundredAndFirstInstructionOnce)
{
    std::string source = ".name Long\n";
    for (int i = 0; i < 103; ++i)
        source += "mov\n";
    const TAssembly assembly = Assemble(source, "long.tsm");
    ASSERT_EQ(assembly.Diagnostics.size(), 1u);
    EXPECT_EQ(assembly.Diagnostics[0].Line, 102);
    EXPECT_EQ(assembly.Diagnostics[0].Message,
        "more than 100 instructions: a program holds 100, and this is the 101st");
}

// Both rounds of the loop go through the same checks. Thirty diagnostics with ten reported as not
// shown means that twenty are listed, and the summary comes after them as one more entry.
TEST(AssemblerTest, reportsEveryErrorAndWarningUpToTheLimitAndSaysHowManyMore)
{
    // Thirty errors, and thirty unused labels in a source without errors.
    for (const auto& [line, summary, kind] :
        { std::tuple { "MOV\n", "10 more errors not shown", TKind::Error },
            std::tuple { "x%d: jmp 0\n", "10 more warnings not shown", TKind::Warning } }) {
        // The name is given so that the warning about a missing .name line does not join the
        // thirty and upset the count.
        std::string source = ".name Many\n";
        for (int i = 0; i < 30; ++i) {
            char text[32];
            // The row's text is the format. 'MOV' has no conversion, so i is ignored there. In the
            // other row it gives the labels x0 to x29, which must differ, or the source would have
            // errors for labels defined twice instead of warnings.
            std::snprintf(text, sizeof text, line, i);
            source += text;
        }
        const TAssembly assembly = Assemble(source, "many.tsm");
        ASSERT_EQ(assembly.Diagnostics.size(), size_t(MostErrors) + 1) << summary;
        EXPECT_EQ(assembly.Diagnostics.back().Message, summary);
        // The summary takes the kind of what it counts: an error after errors, a warning after
        // warnings. Were it an error in the second round, a source with warnings alone would count
        // as failed.
        EXPECT_EQ(assembly.Diagnostics.back().Kind, kind);
        EXPECT_EQ(assembly.Diagnostics[MostErrors - 1].Line, MostErrors + 1);
    }
}

// Checks both sides of the limit: a source of exactly MostSourceBytes assembles, and one byte more
// is refused with a single diagnostic about its size.
TEST(AssemblerTest, refusesASourceLargerThanTheLimitWhole)
{
    std::string source = ".name Big\njmp 0\n";
    // The padding starts on a line of its own after 'jmp 0', and its first semicolon makes the
    // rest a comment, so only the size of the source changes.
    source.resize(MostSourceBytes, ';');
    EXPECT_FALSE(Assemble(source, "big.tsm").Failed());
    // A line end would be harmless at the end of a smaller source, so the refusal can come only
    // from the length.
    source += '\n';
    const TAssembly assembly = Assemble(source, "big.tsm");
    ASSERT_EQ(assembly.Diagnostics.size(), 1u);
    EXPECT_EQ(assembly.Diagnostics[0].Message, "larger than a source can be (1 MiB)");
}

// A control byte in the file name, in the quoted text or in the source line is shown as U+FFFD, so
// that a terminal does not act on it. The tab is kept, and repeated in the caret line, so the
// caret lines up at any tab width.
TEST(AssemblerTest, showsControlBytesOfTheFileAndTheLineAsTheProgramTablesDo)
{
    // The escape byte is at column 9: the tab, 'jmp', two blanks, '1' and one blank take the eight
    // before it. The semicolon starts a comment, so the unexpected text ends at ']0', though the
    // quoted line still shows all of it.
    const TAssembly assembly = Assemble(".name E\n\tjmp  1 \x1B]0;pwned\x07\n", "t.tsm");
    ASSERT_EQ(assembly.Diagnostics.size(), 1u);
    const std::string replaced = "\xEF\xBF\xBD"; // U+FFFD
    EXPECT_EQ(FormatDiagnostic("dir/\x1B[2Jt.tsm", assembly.Diagnostics[0]),
        "dir/" + replaced + "[2Jt.tsm:2:9: error: unexpected text after the operand: '" + replaced
            + "]0'\n\tjmp  1 " + replaced + "]0;pwned" + replaced + "\n\t       ^\n");
    // The caret counts characters, not bytes.
    const TAssembly cyrillic = Assemble(".name E\njmp 1 кил\n", "t.tsm");
    ASSERT_EQ(cyrillic.Diagnostics.size(), 1u);
    const std::string shown = FormatDiagnostic("t.tsm", cyrillic.Diagnostics[0]);
    // Cutting from the line end before 'jmp' drops the heading with the message and leaves the
    // source line and its caret. The operand and blanks before 'кил' take six columns, so the
    // caret stands at the seventh.
    EXPECT_EQ(shown.substr(shown.find("\njmp")), "\njmp 1 кил\n      ^\n");
}

// The column is 7: the tab, the three letters of 'jmp' and two blanks come before 'nowhere'. The
// caret line repeats the tab and adds five blanks to reach it, and the quoted source line keeps
// its comment.
TEST(AssemblerTest, formatsLikeACompilerWithTheLineAndACaretUnderTheColumn)
{
    const TAssembly assembly = Assemble(".name T\n\tjmp  nowhere ; far\n", "t.tsm");
    ASSERT_EQ(assembly.Diagnostics.size(), 1u);
    EXPECT_EQ(FormatDiagnostic("dir/t.tsm", assembly.Diagnostics[0]),
        "dir/t.tsm:2:7: error: 'nowhere' is not defined\n"
        "\tjmp  nowhere ; far\n"
        "\t     ^\n");
}

// Slots[0] describes slot 1. The .name line and the empty line fill no slot, but .blank does, so
// three entries are expected. Of two labels on one line the first is kept, and Statement leaves
// out labels and comments.
TEST(AssemblerTest, namesASlotBySourceLineLabelAndStatement)
{
    const TAssembly assembly
        = Assemble(".name O\n\nfirst: second:  scn ; look\n  .blank\nback: jmp first\n", "o.tsm");
    // Failed() is asked here rather than whether the list is empty, because the labels 'second'
    // and 'back' are never used and unused labels are warned of.
    ASSERT_FALSE(assembly.Failed());
    ASSERT_EQ(assembly.Slots.size(), 3u);
    EXPECT_EQ(assembly.Slots[0].Line, 3);
    EXPECT_EQ(assembly.Slots[0].Label, "first");
    EXPECT_EQ(assembly.Slots[0].Statement, "scn");
    EXPECT_EQ(assembly.Slots[1].Statement, ".blank");
    EXPECT_EQ(assembly.Slots[2].Label, "back");
    EXPECT_EQ(assembly.Slots[2].Statement, "jmp first");
}

TEST(AssemblerTest, namesEachSlotOfNestedBlocksByItsRepetitions)
{
    const TAssembly assembly
        = Assemble(".name O\n.rep 2\n  .rep 2 j\n    mov\n  .endr\n.endr\njmp -4\n", "o.tsm");
    ASSERT_FALSE(assembly.Failed());
    std::vector<std::pair<int, std::string>> slots;
    for (const TSlotOrigin& slot : assembly.Slots)
        slots.emplace_back(slot.Line, slot.Repetition);
    EXPECT_EQ(slots,
        (std::vector<std::pair<int, std::string>> {
            { 4, "0, j=0" }, { 4, "0, j=1" }, { 4, "1, j=0" }, { 4, "1, j=1" }, { 7, "" } }));
}

// Four nested blocks of 100 would repeat 100 * 100 * 100 * 100 times, a hundred million, without
// producing one instruction. The limit on instructions would never stop that, so the unfolded
// lines have a limit of their own.
TEST(AssemblerTest, blocksNestedOverNothingStopAtALimit)
{
    std::string source = ".name Deep\n";
    for (int i = 0; i < 4; ++i)
        source += ".rep 100\n";
    for (int i = 0; i < 4; ++i)
        source += ".endr\n";
    const TAssembly assembly = Assemble(source + "jmp 0\n", "deep.tsm");
    // One diagnostic is expected although the block is nested four deep and a valid line follows:
    // reaching the limit is told once.
    ASSERT_EQ(assembly.Diagnostics.size(), 1u);
    EXPECT_EQ(assembly.Diagnostics[0].Message, "the .rep blocks unfold to more than 100000 lines");
}

// With no .name line the name comes from the file, without its folder and extension. Each of the
// seven letters takes two bytes in UTF-8, 14 in all, and the first five fill the ten bytes
// allowed.
TEST(AssemblerTest, cutsAFileNameToTenBytesWithoutSplittingACharacter)
{
    const TAssembly assembly = Assemble("jmp 0\n", "/x/Тернокс.tsm");
    EXPECT_EQ(assembly.Program, "Терно\njmp 0\n");
}

} // namespace
} // namespace ternox::assembler
