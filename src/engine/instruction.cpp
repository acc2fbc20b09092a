/*
 * Turns the bytes of a program line into an instruction in one pass. The line parser takes the
 * mnemonic, notes which operands are registers and passes the other operand bytes to a number
 * reader for each operand. Both keep a phase between bytes, so results are complete only once the
 * line's last byte is in. The mnemonic is stored as written and matched against the operation
 * table separately.
 */
#include "instruction.h"

#include <algorithm>

namespace ternox::engine {

namespace {

// The low byte is the length 3, so one integer comparison checks length and characters together:
// "mov" gives 0x766F6D03. The mnemonic must have at least three characters.
constexpr uint32_t Packed(std::string_view mnemonic)
{
    return 3u | uint32_t(uint8_t(mnemonic[0])) << 8 | uint32_t(uint8_t(mnemonic[1])) << 16
        | uint32_t(uint8_t(mnemonic[2])) << 24;
}

// Decimal digits stop being taken once the value exceeds this, hexadecimal ones past 0x0FFFFFFF.
constexpr uint32_t DecimalLimit = 214748364;
constexpr uint32_t HexLimit = 0x0FFFFFFF;

int DigitValue(uint8_t c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

TOpCode Decode(const TInstruction& instruction)
{
    const uint32_t packed = uint32_t(instruction.Op[0]) | uint32_t(instruction.Op[1]) << 8
        | uint32_t(instruction.Op[2]) << 16 | uint32_t(instruction.Op[3]) << 24;
    for (const TOperation& operation : Operations) {
        if (packed == Packed(operation.Mnemonic))
            return operation.Code;
    }
    return TOpCode::None;
}

// The view points into the instruction's own bytes, so it must not outlive it.
std::string_view OpText(const TInstruction& instruction)
{
    const auto length = std::min<size_t>(instruction.Op[0], 3);
    return { reinterpret_cast<const char*>(instruction.Op.data() + 1), length };
}

void TNumberReader::Digit(uint8_t c)
{
    const int digit = DigitValue(c, Hex);
    // The limit is tested before multiplying, so 214748364 still takes one more digit, up to
    // 2147483649, and 0x0FFFFFFF can reach 0xFFFFFFFF.
    if (digit < 0 || Value > (Hex ? HexLimit : DecimalLimit)) {
        Phase = TPhase::Stopped;
        Overflow = digit >= 0;
        return;
    }
    Value = Value * (Hex ? 16u : 10u) + uint32_t(digit); // 32 bits, wrapping like the original
    AnyDigit = true;
}

void TNumberReader::Feed(uint8_t c)
{
    switch (Phase) {
    case TPhase::First:
        Phase = TPhase::Spaces;
        if (c == '-') {
            OuterMinus = true;
            return;
        }
        // A first byte other than '-' may itself be a blank, sign, prefix or digit, so the later
        // phases test it too.
        [[fallthrough]];
    case TPhase::Spaces:
        if (c == ' ')
            return;
        Phase = TPhase::Prefix;
        if (c == '+' || c == '-') {
            Minus = c == '-';
            return;
        }
        [[fallthrough]];
    case TPhase::Prefix:
        if (c == '$' || c == 'x' || c == 'X') {
            Hex = true;
            Phase = TPhase::Digits;
            return;
        }
        if (c == '0') {
            Phase = TPhase::Zero;
            return;
        }
        Phase = TPhase::Digits;
        Digit(c);
        return;
    // A leading zero is held back until the next byte shows whether it began "0x" or a decimal
    // number.
    case TPhase::Zero:
        Phase = TPhase::Digits;
        if (c == 'x' || c == 'X') {
            Hex = true;
            return;
        }
        AnyDigit = true; // the '0' was the first decimal digit
        Digit(c);
        return;
    case TPhase::Digits:
        Digit(c);
        return;
    case TPhase::Stopped:
        return;
    }
}

// The two signs differ when a byte stops the number: "-5x" gives -5, but " -5x" gives 5. Both can
// apply, so "--5" gives 5.
uint32_t TNumberReader::Finish() const
{
    uint32_t value = 0;
    if (AnyDigit) {
        // A sign after the spaces counts only when the digits ran to the end of the text.
        const bool ranToEnd = Phase == TPhase::Digits || Phase == TPhase::Zero;
        value = (ranToEnd && Minus) ? 0u - Value : Value;
    }
    return OuterMinus ? 0u - value : value;
}

void TLineParser::Feed(uint8_t c)
{
    switch (Phase) {
    case TPhase::Op:
        Result.Op[++Result.Op[0]] = c;
        if (Result.Op[0] == 3)
            Phase = TPhase::Separator;
        return;
    case TPhase::Separator: // the character after the mnemonic is dropped, whatever it is
        Phase = TPhase::OperandStart;
        return;
    case TPhase::OperandStart:
        Phase = TPhase::A;
        if (c == '#') {
            Result.AIsReg = 1;
            return;
        }
        // Dropped here, '$' never reaches the reader: a first operand "$10" is decimal 10, while a
        // second operand "$10" is hexadecimal 16.
        if (c == '$')
            return;
        [[fallthrough]];
    case TPhase::A:
        if (c == ',') {
            HasB = true;
            Phase = TPhase::BStart;
            return;
        }
        A.Feed(c);
        return;
    case TPhase::BStart:
        Phase = TPhase::B;
        if (c == '#') {
            Result.BIsReg = 1;
            return;
        }
        [[fallthrough]];
    case TPhase::B:
        B.Feed(c);
        return;
    }
}

// Operands keep their low byte, so 300 becomes 44 and -1 becomes 255. The result is copied out
// before the reset, which readies the parser for the next line.
TInstruction TLineParser::Finish()
{
    TInstruction result = Result;
    result.A = uint8_t(A.Finish());
    result.B = HasB ? uint8_t(B.Finish()) : 0;
    *this = TLineParser();
    return result;
}

TInstruction ParseInstructionLine(std::string_view line)
{
    TLineParser parser;
    for (const char c : line)
        parser.Feed(uint8_t(c));
    return parser.Finish();
}

} // namespace ternox::engine
