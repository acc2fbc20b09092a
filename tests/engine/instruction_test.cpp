/*
 * Turns lines of program text into instructions and compares the result with tables of expected
 * values. A line goes through ParseInstructionLine, which yields the operation text, two operands
 * as bytes and a register mark for each; Decode then maps the operation text to an operation code.
 * The first half checks the parsed fields one by one, the second half passes parsed lines on to
 * Decode. Two single tests between them cover a very long line and a NUL byte, and the last one
 * edits a parsed instruction by hand.
 */
#include "engine/instruction.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

using namespace std::literals;
using ternox::engine::Decode;
using ternox::engine::OpText;
using ternox::engine::ParseInstructionLine;
using ternox::engine::TInstruction;
using ternox::engine::TOpCode;

namespace {

// One line and the fields it must give. A and B hold the byte as it is stored, so a negative
// operand is written as its value modulo 256: "jmp -3" expects 253 and "jmp -129" expects 127.
struct TLineCase {
    std::string_view Line;
    std::string_view Op;
    int A;
    int B;
    int AIsReg;
    int BIsReg;
};

// GoogleTest finds this operator through the type's own namespace and uses it to print the case in
// a failure report. The quotes make spaces at the ends visible, which matter here: "jmp -3 " gives
// 253 but "jmp  -3 " gives 3.
std::ostream& operator<<(std::ostream& out, const TLineCase& c)
{
    return out << '"' << c.Line << '"';
}

class ParseInstructionLineTest : public testing::TestWithParam<TLineCase> { };

// The sign cases turn on where the operand text begins. The character after the mnemonic is
// skipped, so "jmp -3x" has the operand "-3x", whose leading minus is kept and gives 253, while
// "jmp  -3x" has " -3x", where a sign behind spaces is dropped because the number does not run to
// the end of the text, giving 3. In "jmp --3" both signs count and cancel to 3; in "jmp --3x" the
// second is dropped and 253 remains.
TEST_P(ParseInstructionLineTest, givesTheFieldsTheLineRulesDemand)
{
    const TLineCase& c = GetParam();
    // A '#' marks a register only as the first character of the operand: "set #2,3" sets AIsReg,
    // but in "add  #1,2" a space comes first, so the mark stays 0 and the text " #1" converts to
    // 0.
    const TInstruction parsed = ParseInstructionLine(c.Line);
    EXPECT_EQ(OpText(parsed), c.Op);
    // Op keeps its length in element 0: 3 for "movx 5", where the 'x' is skipped as the character
    // after the mnemonic, 2 for "mo" and 0 for an empty line.
    EXPECT_EQ(size_t(parsed.Op[0]), c.Op.size()) << "length byte of Op";
    // Digits are gathered in 32 bits and cut to 8 afterwards: "jmp 300" gives 300 - 256 = 44, and
    // "jmp x123456789" stops before the 9, because 0x12345678 is past the limit, and keeps 0x78.
    EXPECT_EQ(int(parsed.A), c.A);
    EXPECT_EQ(int(parsed.B), c.B);
    EXPECT_EQ(int(parsed.AIsReg), c.AIsReg);
    EXPECT_EQ(int(parsed.BIsReg), c.BIsReg);
}

// Lines of the file layout: the mnemonic, the character after it, the operands and '#'.
INSTANTIATE_TEST_SUITE_P(LineLayout, ParseInstructionLineTest,
    testing::Values(TLineCase { "mov", "mov", 0, 0, 0, 0 }, TLineCase { "mov ", "mov", 0, 0, 0, 0 },
        TLineCase { "mov 7", "mov", 7, 0, 0, 0 }, TLineCase { "", "", 0, 0, 0, 0 },
        TLineCase { "m", "m", 0, 0, 0, 0 }, TLineCase { "mo", "mo", 0, 0, 0, 0 },
        TLineCase { "Mov 1", "Mov", 1, 0, 0, 0 }, TLineCase { "movx 5", "mov", 5, 0, 0, 0 },
        TLineCase { "jmp+5", "jmp", 5, 0, 0, 0 }, TLineCase { "set,1,2", "set", 1, 2, 0, 0 },
        TLineCase { "jmp 5 back", "jmp", 5, 0, 0, 0 },
        TLineCase { "jmp 5 back, again", "jmp", 5, 0, 0, 0 },
        TLineCase { "set 1,2,3", "set", 1, 2, 0, 0 }, TLineCase { "set #2,#3", "set", 2, 3, 1, 1 },
        TLineCase { "set 2,#3", "set", 2, 3, 0, 1 }, TLineCase { "set #2,3", "set", 2, 3, 1, 0 },
        TLineCase { "add 1, 5", "add", 1, 5, 0, 0 }, TLineCase { "add  #1,2", "add", 0, 2, 0, 0 },
        TLineCase { "set 1, #3", "set", 1, 0, 0, 0 }, TLineCase { "set 1,##3", "set", 1, 0, 0, 1 },
        TLineCase { "set ##3,1", "set", 0, 1, 1, 0 },
        TLineCase { "\xC0\xFF\x01 9", "\xC0\xFF\x01", 9, 0, 0, 0 }));

// A '$' in front of A is removed and has no other effect; in front of B it stays and makes
// the number hexadecimal.
INSTANTIATE_TEST_SUITE_P(DollarSign, ParseInstructionLineTest,
    testing::Values(TLineCase { "set $10,1", "set", 10, 1, 0, 0 },
        TLineCase { "set 1,$10", "set", 1, 16, 0, 0 },
        TLineCase { "set $$10,1", "set", 16, 1, 0, 0 },
        TLineCase { "set #$10,1", "set", 16, 1, 1, 0 },
        TLineCase { "set $#3,1", "set", 0, 1, 0, 0 },
        TLineCase { "set 1,#$10", "set", 1, 16, 0, 1 },
        TLineCase { "jmp $-3", "jmp", 253, 0, 0, 0 },
        TLineCase { "set 1,$ff", "set", 1, 255, 0, 0 },
        TLineCase { "set 1,-$10", "set", 1, 240, 0, 0 },
        TLineCase { "set 1,$-10", "set", 1, 0, 0, 0 }));

// Operands whose text is empty give 0, and a '#' before them still marks a register.
INSTANTIATE_TEST_SUITE_P(EmptyOperands, ParseInstructionLineTest,
    testing::Values(TLineCase { "jmp #", "jmp", 0, 0, 1, 0 },
        TLineCase { "set ,5", "set", 0, 5, 0, 0 }, TLineCase { "set #,5", "set", 0, 5, 1, 0 },
        TLineCase { "set 1,", "set", 1, 0, 0, 0 }, TLineCase { "set 1,#", "set", 1, 0, 0, 1 },
        TLineCase { "set #,#", "set", 0, 0, 1, 1 }, TLineCase { "jmp ,", "jmp", 0, 0, 0, 0 },
        TLineCase { "set $,5", "set", 0, 5, 0, 0 }));

// The number conversion: leading spaces, the two kinds of sign, decimal and hexadecimal.
INSTANTIATE_TEST_SUITE_P(NumberConversion, ParseInstructionLineTest,
    testing::Values(TLineCase { "jmp    7", "jmp", 7, 0, 0, 0 },
        TLineCase { "jmp \t7", "jmp", 0, 0, 0, 0 }, TLineCase { "jmp 7\t", "jmp", 7, 0, 0, 0 },
        TLineCase { "set 1,\t7", "set", 1, 0, 0, 0 }, TLineCase { "jmp 010", "jmp", 10, 0, 0, 0 },
        TLineCase { "jmp 1a", "jmp", 1, 0, 0, 0 }, TLineCase { "jmp -3", "jmp", 253, 0, 0, 0 },
        TLineCase { "jmp -3x", "jmp", 253, 0, 0, 0 }, TLineCase { "jmp -3 ", "jmp", 253, 0, 0, 0 },
        TLineCase { "jmp  -3", "jmp", 253, 0, 0, 0 }, TLineCase { "jmp  -3x", "jmp", 3, 0, 0, 0 },
        TLineCase { "jmp  -3 ", "jmp", 3, 0, 0, 0 }, TLineCase { "set 1,-3x", "set", 1, 253, 0, 0 },
        TLineCase { "set 1, -3x", "set", 1, 3, 0, 0 }, TLineCase { "jmp --3", "jmp", 3, 0, 0, 0 },
        TLineCase { "jmp --3x", "jmp", 253, 0, 0, 0 }, TLineCase { "jmp -+5", "jmp", 251, 0, 0, 0 },
        TLineCase { "jmp - 5", "jmp", 251, 0, 0, 0 }, TLineCase { "jmp  - 5", "jmp", 0, 0, 0, 0 },
        TLineCase { "jmp  +-5", "jmp", 0, 0, 0, 0 }, TLineCase { "jmp +5", "jmp", 5, 0, 0, 0 },
        TLineCase { "jmp  +5x", "jmp", 5, 0, 0, 0 }, TLineCase { "jmp -", "jmp", 0, 0, 0, 0 },
        TLineCase { "jmp x", "jmp", 0, 0, 0, 0 }, TLineCase { "jmp x10", "jmp", 16, 0, 0, 0 },
        TLineCase { "jmp X1f", "jmp", 31, 0, 0, 0 }, TLineCase { "jmp 0x1F", "jmp", 31, 0, 0, 0 },
        TLineCase { "jmp 0X10", "jmp", 16, 0, 0, 0 }, TLineCase { "jmp xAb", "jmp", 171, 0, 0, 0 },
        TLineCase { "jmp x1g", "jmp", 1, 0, 0, 0 }, TLineCase { "jmp 0x", "jmp", 0, 0, 0, 0 },
        TLineCase { "jmp 0xx1", "jmp", 0, 0, 0, 0 }, TLineCase { "jmp   x10", "jmp", 16, 0, 0, 0 },
        TLineCase { "jmp  -x10", "jmp", 240, 0, 0, 0 },
        TLineCase { "jmp -x10", "jmp", 240, 0, 0, 0 },
        TLineCase { "jmp  -x10g", "jmp", 16, 0, 0, 0 },
        TLineCase { "jmp x-1", "jmp", 0, 0, 0, 0 }));

// Only the low 8 bits are kept, and digits stop at the 32-bit limits: a decimal digit once
// the value exceeds 214748364, a hexadecimal one once it exceeds 0x0FFFFFFF. A stop at the
// limit is a stop at an invalid character, so a sign after the spaces is then dropped.
INSTANTIATE_TEST_SUITE_P(Limits, ParseInstructionLineTest,
    testing::Values(TLineCase { "jmp 300", "jmp", 44, 0, 0, 0 },
        TLineCase { "jmp 256", "jmp", 0, 0, 0, 0 }, TLineCase { "jmp 1000", "jmp", 232, 0, 0, 0 },
        TLineCase { "jmp -128", "jmp", 128, 0, 0, 0 },
        TLineCase { "jmp -129", "jmp", 127, 0, 0, 0 }, TLineCase { "jmp -256", "jmp", 0, 0, 0, 0 },
        TLineCase { "jmp 0000000000000300", "jmp", 44, 0, 0, 0 },
        // 214748364 = 0x0CCCCCCC: still at the limit, so a tenth digit is taken.
        TLineCase { "jmp 214748364", "jmp", 0xCC, 0, 0, 0 },
        TLineCase { "jmp 2147483647", "jmp", 0xFF, 0, 0, 0 },
        TLineCase { "jmp 2147483649", "jmp", 0x01, 0, 0, 0 },
        // 214748365 = 0x0CCCCCCD is past the limit: the tenth digit is not taken.
        TLineCase { "jmp 2147483650", "jmp", 0xCD, 0, 0, 0 },
        TLineCase { "jmp  -2147483650", "jmp", 0xCD, 0, 0, 0 },
        TLineCase { "jmp  -214748365", "jmp", 0x33, 0, 0, 0 },
        TLineCase { "jmp -2147483650", "jmp", 0x33, 0, 0, 0 },
        TLineCase { "jmp  -2147483649", "jmp", 0xFF, 0, 0, 0 },
        // 300000000 = 0x11E1A300.
        TLineCase { "jmp 3000000001", "jmp", 0x00, 0, 0, 0 },
        TLineCase { "jmp 21474836490", "jmp", 0x01, 0, 0, 0 },
        TLineCase { "jmp x0FFFFFFF", "jmp", 0xFF, 0, 0, 0 },
        TLineCase { "jmp xFFFFFFFF", "jmp", 0xFF, 0, 0, 0 },
        TLineCase { "jmp x123456789", "jmp", 0x78, 0, 0, 0 },
        TLineCase { "jmp x100000005", "jmp", 0x00, 0, 0, 0 },
        TLineCase { "jmp x000000000012", "jmp", 0x12, 0, 0, 0 },
        TLineCase { "jmp  -x123456789", "jmp", 0x78, 0, 0, 0 },
        TLineCase { "jmp  -x12345678", "jmp", 0x88, 0, 0, 0 },
        TLineCase { "set 1,$123456789", "set", 1, 0x78, 0, 0 }));

TEST(ParseInstructionLine, readsAVeryLongLineInOnePass)
{
    // The comma stands at index 100005. A stops at the first 'x' with the value 5, and the search
    // for B still has to cross the whole run to find the 7.
    const std::string line = "jmp 5" + std::string(100000, 'x') + ",7";
    const TInstruction parsed = ParseInstructionLine(line);
    EXPECT_EQ(OpText(parsed), "jmp");
    EXPECT_EQ(parsed.A, 5);
    EXPECT_EQ(parsed.B, 7);
}

TEST(ParseInstructionLine, keepsEveryByteOfTheOperationIncludingNul)
{
    // The sv suffix gives the literal its full length of five characters; as a plain C string it
    // would end after the 'm'. The expected text needs the suffix for the same reason.
    const TInstruction parsed = ParseInstructionLine("m\0v 3"sv);
    EXPECT_EQ(OpText(parsed), "m\0v"sv);
    EXPECT_EQ(parsed.A, 3);
    EXPECT_EQ(Decode(parsed), TOpCode::None);
}

struct TDecodeCase {
    std::string_view Line;
    TOpCode Code;
};

class DecodeTest : public testing::TestWithParam<TDecodeCase> { };

TEST_P(DecodeTest, matchesOnlyExactLowerCaseMnemonicsOfThreeCharacters)
{
    // Decode sees only what the parser kept. "movx" decodes as mov because three characters are
    // taken and the 'x' is skipped, while " mov" leaves " mo" as the operation and decodes to
    // None.
    EXPECT_EQ(Decode(ParseInstructionLine(GetParam().Line)), GetParam().Code)
        << '"' << GetParam().Line << '"';
}

INSTANTIATE_TEST_SUITE_P(Operations, DecodeTest,
    testing::Values(TDecodeCase { "mov", TOpCode::mov }, TDecodeCase { "trn 1", TOpCode::trn },
        TDecodeCase { "jmp 1", TOpCode::jmp }, TDecodeCase { "set 1,2", TOpCode::set },
        TDecodeCase { "cmp 1,2", TOpCode::cmp }, TDecodeCase { "kll", TOpCode::kll },
        TDecodeCase { "add 1,2", TOpCode::add }, TDecodeCase { "scn", TOpCode::scn },
        TDecodeCase { "crt 0,0", TOpCode::crt }, TDecodeCase { "movx", TOpCode::mov },
        TDecodeCase { "Mov", TOpCode::None }, TDecodeCase { "MOV", TOpCode::None },
        TDecodeCase { "mo", TOpCode::None }, TDecodeCase { "", TOpCode::None },
        TDecodeCase { " mov", TOpCode::None }, TDecodeCase { "xyz 1,2", TOpCode::None }));

// Sets up an instruction whose length byte says 2 while the characters still spell "mov". A Decode
// that compared three characters without looking at the length would return mov.
TEST(Decode, ignoresCharactersPastTheLength)
{
    TInstruction shortened = ParseInstructionLine("mov");
    shortened.Op[0] = 2; // "mo", with a stale 'v' after it
    EXPECT_EQ(Decode(shortened), TOpCode::None);
    EXPECT_EQ(OpText(shortened), "mo");
}

} // namespace
