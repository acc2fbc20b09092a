#include "assembler.h"

#include <map>
#include <optional>
#include <vector>

namespace ternox::assembler {

using engine::TInstruction;
using engine::TOpCode;

namespace {

bool Printable(std::string_view text)
{
    for (char c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Text as a quoted string of the source language.
std::string Quoted(std::string_view text)
{
    const char* digits = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (uint8_t(c) < 0x20 || c == 0x7F) {
            out += "\\x";
            out += digits[uint8_t(c) >> 4];
            out += digits[uint8_t(c) & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Whether the bytes are UTF-8, so that a source holds them as they are.
bool Utf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        const size_t length = c < 0x80 ? 1
            : c >= 0xC2 && c <= 0xDF   ? 2
            : c >= 0xE0 && c <= 0xEF   ? 3
            : c >= 0xF0 && c <= 0xF4   ? 4
                                       : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Bytes outside ASCII as \x escapes, for text that is not UTF-8.
std::string QuotedBytes(std::string_view text)
{
    std::string ascii;
    const char* digits = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text) {
        if (uint8_t(c) >= 0x80 || uint8_t(c) < 0x20 || c == 0x7F) {
            out += "\\x";
            out += digits[uint8_t(c) >> 4];
            out += digits[uint8_t(c) & 15];
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string SourceString(std::string_view text)
{
    return Utf8(text) ? Quoted(text) : QuotedBytes(text);
}

// The line a player would write for an instruction: what the game reads back as it.
std::string CanonicalLine(const TInstruction& instruction)
{
    std::string line(engine::OpText(instruction));
    if (instruction.Op[0] < 3)
        return line; // a line shorter than an operation has no operands
    if (instruction.A == 0 && instruction.B == 0 && !instruction.AIsReg && !instruction.BIsReg)
        return line;
    line += ' ';
    if (instruction.AIsReg)
        line += '#';
    line += std::to_string(instruction.A);
    if (instruction.B != 0 || instruction.BIsReg) {
        line += ',';
        if (instruction.BIsReg)
            line += '#';
        line += std::to_string(instruction.B);
    }
    return line;
}

bool SoundRegister(uint8_t value)
{
    return value >= 1 && value <= engine::RegisterCount;
}

// Whether the language says the instruction in its own words: a known operation, no operand
// it does not read, registers and written registers in 1..12.
bool Sayable(const TInstruction& instruction)
{
    const TOpCode code = Decode(instruction);
    if (code == TOpCode::None)
        return false;
    int operands = 0;
    for (const auto& operation : engine::Operations)
        if (operation.Code == code)
            operands = operation.Operands;
    if (operands < 2 && (instruction.B != 0 || instruction.BIsReg))
        return false;
    if (operands < 1 && (instruction.A != 0 || instruction.AIsReg))
        return false;
    if (operands >= 1 && instruction.AIsReg && !SoundRegister(instruction.A))
        return false;
    if (operands >= 2 && instruction.BIsReg && !SoundRegister(instruction.B))
        return false;
    if ((code == TOpCode::set || code == TOpCode::add) && !instruction.AIsReg
        && !SoundRegister(instruction.A))
        return false;
    return true;
}

std::string SlotLabel(int slot)
{
    return "slot" + std::to_string(slot);
}

// An operand as the assembler writes it, "#3", "-1", "255", that the game reads as `value`.
bool WrittenAsAssembled(std::string_view text, uint8_t value, bool isRegister)
{
    if (isRegister != (!text.empty() && text[0] == '#'))
        return false;
    if (isRegister)
        text.remove_prefix(1);
    const bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 3 || (digits[0] == '0' && digits.size() > 1)
        || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int number = (negative ? -1 : 1) * std::stoi(std::string(digits));
    return number >= -128 && number <= 255 && !(negative && number == 0)
        && uint8_t(number) == value;
}

// The operands of a line exactly as the assembler would write them again, "jmp -1",
// "set 3,255", or none when the line is written otherwise ("set 3, 255", "jmp +5"): a source
// keeps the written form of each number, so that its program file comes back byte for byte.
std::optional<std::vector<std::string>> AssembledOperands(
    std::string_view line, const TInstruction& instruction, int operands)
{
    const std::string_view mnemonic = engine::OpText(instruction);
    if (line.substr(0, mnemonic.size()) != mnemonic)
        return std::nullopt;
    line.remove_prefix(mnemonic.size());
    std::vector<std::string> written;
    if (operands == 0)
        return line.empty() ? std::optional(written) : std::nullopt;
    if (line.empty() || line[0] != ' ')
        return std::nullopt;
    line.remove_prefix(1);
    const size_t comma = line.find(',');
    written.emplace_back(line.substr(0, comma));
    if (operands == 2) {
        if (comma == std::string_view::npos)
            return std::nullopt;
        written.emplace_back(line.substr(comma + 1));
    } else if (comma != std::string_view::npos) {
        return std::nullopt;
    }
    if (!WrittenAsAssembled(written[0], instruction.A, instruction.AIsReg)
        || (operands == 2 && !WrittenAsAssembled(written[1], instruction.B, instruction.BIsReg)))
        return std::nullopt;
    return written;
}

} // namespace

std::string Disassemble(const TProgramFile& program)
{
    const engine::TProgramText& text = program.Text;
    const int count = text.LinesRead;
    // 1. The slots that jumps and crt ranges name: those get labels. A label may name the
    // slot just after the last instruction.
    std::map<int, bool> targets;
    auto target = [&](int slot, uint8_t operand) {
        const int to = slot + int(int8_t(operand));
        if (to >= 1 && to <= count + 1 && to <= engine::CodeSlots)
            targets[to] = true;
    };
    for (int slot = 1; slot <= count; ++slot) {
        const TInstruction& instruction = text.Code[size_t(slot - 1)];
        if (!Sayable(instruction))
            continue;
        const TOpCode code = Decode(instruction);
        if (code == TOpCode::jmp && !instruction.AIsReg)
            target(slot, instruction.A);
        if (code == TOpCode::crt) {
            if (!instruction.AIsReg)
                target(slot, instruction.A);
            if (!instruction.BIsReg)
                target(slot, instruction.B);
        }
    }
    // A distance written as the signed number the assembler makes of a label is that label;
    // another (254 for -2) stays the number it was.
    auto distance = [&](int slot, uint8_t operand, const std::string& written) {
        const int to = slot + int(int8_t(operand));
        return targets.count(to) && written == std::to_string(int(int8_t(operand))) ? SlotLabel(to)
                                                                                    : written;
    };

    // 2. The name, then one line a slot with its number in a comment.
    std::string out;
    const std::string_view name = text.Name.View();
    if (name.empty())
        out += ".name \"\"\n";
    else if (Utf8(name) && Printable(name) && name.front() != ' ' && name.back() != ' '
        && name.find(';') == std::string_view::npos && name.front() != '"')
        out += ".name " + std::string(name) + "\n";
    else
        out += ".name " + SourceString(name) + "\n";
    out += "\n";
    for (int slot = 1; slot <= count; ++slot) {
        if (targets.count(slot))
            out += SlotLabel(slot) + ":\n";
        const TInstruction& instruction = text.Code[size_t(slot - 1)];
        // The file's own line, when it is known whole: an instruction the language says only
        // otherwise is kept as it stands.
        const bool whole = size_t(slot) <= program.Lines.size() && !program.Cut[size_t(slot - 1)]
            && program.Lines[size_t(slot - 1)].find_first_of("\r\x1A") == std::string::npos;
        const std::string fileLine = whole ? program.Lines[size_t(slot - 1)] : "";
        const TOpCode code = Decode(instruction);
        int operands = 0;
        for (const auto& operation : engine::Operations)
            if (operation.Code == code)
                operands = operation.Operands;
        const auto written = Sayable(instruction) && whole
            ? AssembledOperands(fileLine, instruction, operands)
            : std::nullopt;
        std::string line;
        if (instruction.Op[0] == 0 && (!whole || fileLine.empty())) {
            line = ".blank";
        } else if (!written) {
            line = ".raw " + SourceString(whole ? fileLine : CanonicalLine(instruction));
        } else {
            line = std::string(engine::OpText(instruction));
            const std::vector<std::string>& operand = *written;
            if (code == TOpCode::jmp && !instruction.AIsReg)
                line += " " + distance(slot, instruction.A, operand[0]);
            else if (code == TOpCode::crt)
                line += " "
                    + (instruction.AIsReg ? operand[0] : distance(slot, instruction.A, operand[0]))
                    + ", "
                    + (instruction.BIsReg ? operand[1] : distance(slot, instruction.B, operand[1]));
            else if (operands == 1)
                line += " " + operand[0];
            else if (operands == 2)
                line += " " + operand[0] + ", " + operand[1];
        }
        line = "    " + line;
        if (line.size() < 32)
            line.append(32 - line.size(), ' ');
        else
            line += ' ';
        out += line + "; " + std::to_string(slot) + "\n";
    }
    if (targets.count(count + 1))
        out += SlotLabel(count + 1) + ":\n";
    return out;
}

} // namespace ternox::assembler
