#include "assembler.h"

#include <map>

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
    auto distance = [&](int slot, uint8_t operand) {
        const int to = slot + int(int8_t(operand));
        return targets.count(to) ? SlotLabel(to) : std::to_string(int(int8_t(operand)));
    };
    auto plain = [](uint8_t value, uint8_t isRegister) {
        std::string text = isRegister ? "#" : "";
        text += std::to_string(value);
        return text;
    };

    // 2. The name, then one line a slot with its number in a comment.
    std::string out;
    const std::string_view name = text.Name.View();
    if (name.empty())
        out += "; the program file's name line is empty: the source names it after its file\n";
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
        std::string line;
        if (instruction.Op[0] == 0) {
            line = ".blank";
        } else if (!Sayable(instruction)) {
            line = ".raw " + SourceString(CanonicalLine(instruction));
        } else {
            const TOpCode code = Decode(instruction);
            line = std::string(engine::OpText(instruction));
            if (code == TOpCode::jmp && !instruction.AIsReg)
                line += " " + distance(slot, instruction.A);
            else if (code == TOpCode::crt)
                line += " "
                    + (instruction.AIsReg ? plain(instruction.A, 1) : distance(slot, instruction.A))
                    + ", "
                    + (instruction.BIsReg ? plain(instruction.B, 1)
                                          : distance(slot, instruction.B));
            else if (code == TOpCode::jmp || code == TOpCode::trn)
                line += " " + plain(instruction.A, instruction.AIsReg);
            else if (code == TOpCode::set || code == TOpCode::cmp || code == TOpCode::add)
                line += " " + plain(instruction.A, instruction.AIsReg) + ", "
                    + plain(instruction.B, instruction.BIsReg);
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
