#include "listing.h"

#include "game/display_text.h"
#include "json.h"

#include <cstdio>

namespace ternox::cli {

using engine::TInstruction;
using engine::TOpCode;

namespace {

constexpr size_t KeptLineBytes = 200;

class TLineCollector final : public engine::TLineWitness {
public:
    explicit TLineCollector(TListedProgram& program)
        : Program(program)
    {
    }
    void LineByte(uint8_t c) override
    {
        if (Current.size() < KeptLineBytes)
            Current += char(c);
        else
            Cut = true;
    }
    void LineEnd() override
    {
        Program.Lines.push_back(std::move(Current));
        Program.Cut.push_back(Cut);
        Current.clear();
        Cut = false;
    }

private:
    TListedProgram& Program;
    std::string Current;
    bool Cut = false;
};

int Signed(uint8_t value)
{
    return int8_t(value);
}

bool SoundRegister(int index)
{
    return index >= 1 && index <= engine::RegisterCount;
}

std::string Operand(uint8_t value, bool isRegister)
{
    std::string text = isRegister ? "#" : "";
    text += std::to_string(value);
    if (value >= 128)
        text += " (" + std::to_string(Signed(value)) + ")";
    return text;
}

int OperandCount(TOpCode code)
{
    for (const auto& operation : engine::Operations) {
        if (operation.Code == code)
            return operation.Operands;
    }
    return 2; // an unknown operation: show everything that was parsed
}

} // namespace

TListedProgram ReadListing(const std::string& path)
{
    TListedProgram program;
    program.File = path;
    engine::TFileSource file(path);
    TLineCollector collector(program);
    program.Text = engine::ReadProgram(file, &collector);
    return program;
}

std::vector<std::string> InstructionNotes(const TInstruction& instruction, int slot)
{
    std::vector<std::string> notes;
    const TOpCode code = Decode(instruction);
    if (code == TOpCode::None) {
        notes.push_back("not an operation: the machine stands still here");
        return notes;
    }
    const int operands = OperandCount(code);
    if (operands >= 1 && instruction.AIsReg && !SoundRegister(Signed(instruction.A)))
        notes.push_back("register #" + std::to_string(Signed(instruction.A)) + " is outside 1..12");
    if (operands >= 2 && instruction.BIsReg && !SoundRegister(Signed(instruction.B)))
        notes.push_back("register #" + std::to_string(Signed(instruction.B)) + " is outside 1..12");
    if ((code == TOpCode::set || code == TOpCode::add) && !instruction.AIsReg
        && !SoundRegister(Signed(instruction.A)))
        notes.push_back("writes register " + std::to_string(Signed(instruction.A))
            + ", outside 1..12: the write is dropped");
    if (code == TOpCode::crt && !instruction.AIsReg && !instruction.BIsReg) {
        const int lo = Signed(instruction.A);
        const int hi = Signed(instruction.B);
        if (hi < lo)
            notes.push_back("copies nothing: the range ends before it starts");
        else if (slot + lo < 1 || slot + hi > engine::CodeSlots || hi - lo + 1 > engine::CodeSlots)
            notes.push_back("copies slots " + std::to_string(slot + lo) + ".."
                + std::to_string(slot + hi) + ", outside 1..100");
    }
    if (code == TOpCode::jmp && !instruction.AIsReg) {
        const int target = uint8_t(slot + instruction.A);
        if (target < 1 || target > engine::CodeSlots)
            notes.push_back("jumps to slot " + std::to_string(target) + ", outside 1..100");
    }
    return notes;
}

std::string FormatListing(const TListedProgram& program, bool json)
{
    std::string out;
    const auto& text = program.Text;
    if (json) {
        out += "{\"file\":";
        AppendJsonText(out, game::DisplayText(program.File, false));
        out += ",\"name\":";
        AppendJsonText(out, game::DisplayName(text.Name));
        out += ",\"instructions\":[";
        for (int i = 0; i < text.LinesRead; ++i) {
            const TInstruction& instruction = text.Code[size_t(i)];
            if (i > 0)
                out += ',';
            out += "{\"slot\":" + std::to_string(i + 1) + ",\"op\":";
            AppendJsonBytes(out, engine::OpText(instruction));
            out += ",\"a\":" + std::to_string(instruction.A);
            out += std::string(",\"a_is_reg\":") + (instruction.AIsReg ? "true" : "false");
            out += ",\"b\":" + std::to_string(instruction.B);
            out += std::string(",\"b_is_reg\":") + (instruction.BIsReg ? "true" : "false");
            out += ",\"known\":";
            out += Decode(instruction) == TOpCode::None ? "false" : "true";
            out += '}';
        }
        out += "]}\n";
        return out;
    }

    out += game::DisplayText(program.File, false) + ": \"" + game::DisplayName(text.Name) + "\", "
        + std::to_string(text.LinesRead) + " instruction lines\n";
    for (int i = 0; i < text.LinesRead; ++i) {
        const TInstruction& instruction = text.Code[size_t(i)];
        std::string line = game::DisplayText(program.Lines[size_t(i)], program.Cut[size_t(i)]);
        if (program.Cut[size_t(i)])
            line += "…";
        std::string parsed = std::string(engine::OpText(instruction));
        const int operands = OperandCount(Decode(instruction));
        if (operands >= 1)
            parsed.append(" ").append(Operand(instruction.A, instruction.AIsReg));
        if (operands >= 2)
            parsed.append(", ").append(Operand(instruction.B, instruction.BIsReg));
        char head[16];
        std::snprintf(head, sizeof head, "%5d  ", i + 1);
        out += head;
        out += line;
        const size_t width = game::DisplayText(program.Lines[size_t(i)], true).size();
        out += std::string(width < 20 ? 20 - width : 1, ' ');
        out += "-> " + game::DisplayText(parsed, false);
        for (const std::string& note : InstructionNotes(instruction, i + 1))
            out += "  [" + note + "]";
        out += '\n';
    }
    return out;
}

} // namespace ternox::cli
