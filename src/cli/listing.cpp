#include "listing.h"

#include "game/display_text.h"
#include "json.h"
#include "output.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace ternox::cli {

using engine::TInstruction;
using engine::TOpCode;

namespace {

constexpr size_t KeptLineBytes = 200;
constexpr int LineWidth = 20; // the columns a line's text is padded to before "->"
constexpr uint8_t LineFeed = '\n';
constexpr uint8_t CarriageReturn = '\r';
constexpr uint8_t CtrlZ = 0x1A;
// The reader takes no more digits once a number exceeds these.
constexpr uint32_t DecimalLimit = 214748364;
constexpr uint32_t HexLimit = 0x0FFFFFFF;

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

// Passes a file's bytes to the reader and watches its first line on the way: how long its
// text is, and whether a lone CR (which does not end a line) was dropped in it.
class TWatchedSource final : public engine::TByteSource {
public:
    TWatchedSource(engine::TByteSource& source, TListedProgram& program)
        : Source(source)
        , Program(program)
    {
    }
    size_t Read(uint8_t* buffer, size_t size) override
    {
        const size_t count = Source.Read(buffer, size);
        Program.Bytes += count;
        for (size_t i = 0; i < count && !NameLineDone; ++i)
            Watch(buffer[i]);
        if (count == 0 && PendingCr)
            Program.LoneCrInNameLine = true; // a CR at the very end of the file
        return count;
    }

private:
    void Watch(uint8_t c)
    {
        if (PendingCr) {
            PendingCr = false;
            if (c == LineFeed) {
                NameLineDone = true;
                return;
            }
            Program.LoneCrInNameLine = true;
        }
        if (c == LineFeed || c == CtrlZ)
            NameLineDone = true;
        else if (c == CarriageReturn)
            PendingCr = true;
        else
            ++Program.NameLineBytes;
    }

    engine::TByteSource& Source;
    TListedProgram& Program;
    bool NameLineDone = false;
    bool PendingCr = false;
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

// A line's bytes as text to show, with each tab as an arrow: the reader does not take a tab
// for a blank, so the player must see where one is.
std::string Shown(std::string_view bytes, bool cut)
{
    std::string text;
    for (size_t from = 0;;) {
        const size_t tab = bytes.find('\t', from);
        const bool last = tab == std::string_view::npos;
        text += game::DisplayText(
            bytes.substr(from, last ? std::string_view::npos : tab - from), cut && last);
        if (last)
            return text;
        text += "→";
        from = tab + 1;
    }
}

// The texts of operands A and B in a line, split where the parser splits them: after the
// mnemonic and the character that follows it, without a leading '#' (or a '$' before A), at
// the first comma.
struct TOperandTexts {
    std::string_view A;
    std::string_view B;
    bool HasB = false;
};

TOperandTexts SplitOperands(std::string_view line)
{
    TOperandTexts texts;
    if (line.size() <= 4)
        return texts;
    std::string_view rest = line.substr(4);
    if (rest[0] == '#' || rest[0] == '$')
        rest.remove_prefix(1);
    const size_t comma = rest.find(',');
    texts.A = rest.substr(0, comma);
    if (comma != std::string_view::npos) {
        texts.HasB = true;
        texts.B = rest.substr(comma + 1);
        if (!texts.B.empty() && texts.B[0] == '#')
            texts.B.remove_prefix(1);
    }
    return texts;
}

// Where the number in an operand's text stops, following the reader's rules: a leading '-',
// blanks, a sign, a hexadecimal prefix, digits up to the first that cannot continue it or
// that would pass the 32-bit limit.
struct TNumberScan {
    size_t Stop = std::string_view::npos; // npos: the digits ran to the end of the text
    bool Digits = false;
    bool Minus = false; // a '-' after the blanks, which counts only when nothing follows
    bool Overflow = false; // it stopped at a digit, the value being already too large
};

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

TNumberScan ScanNumber(std::string_view text)
{
    TNumberScan scan;
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        scan.Minus = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i < text.size() && text[i] == '0') {
        ++i;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            hex = true;
            ++i;
        } else {
            scan.Digits = true;
        }
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], hex);
        if (digit < 0 || value > (hex ? HexLimit : DecimalLimit)) {
            scan.Stop = i;
            scan.Overflow = digit >= 0;
            return scan;
        }
        value = value * (hex ? 16u : 10u) + uint32_t(digit);
        scan.Digits = true;
    }
    return scan;
}

// What an operand's text does that its writer may not have meant: a number that stops
// before the text ends.
void OperandNotes(std::string_view text, char name, uint8_t value, bool isRegister,
    std::vector<std::string>& notes)
{
    const TNumberScan scan = ScanNumber(text);
    if (scan.Stop == std::string_view::npos)
        return;
    const std::string_view rest = text.substr(scan.Stop);
    const std::string reads = std::string(1, name) + " reads " + Operand(value, isRegister);
    const std::string who = std::string(1, name) + ": ";
    if (!scan.Digits) {
        if (rest[0] == '\t')
            notes.push_back(who + "a tab is not a blank: the number stops at it, so " + reads);
        else if (rest[0] == '#')
            notes.push_back(who + "'#' marks a register only right after "
                + (name == 'a' ? "the blank that follows the operation" : "the comma") + ", so "
                + reads);
        else
            notes.push_back(who + "\"" + Shown(rest, false) + "\" is not a number, so " + reads);
        return;
    }
    const bool onlyBlanks = rest.find_first_not_of(" \t") == std::string_view::npos;
    if (scan.Overflow)
        notes.push_back(who + "too many digits: the reader stops, so " + reads);
    else if (scan.Minus)
        notes.push_back(who + "the '-' counts only when nothing follows the number, so " + reads);
    else if (!onlyBlanks)
        notes.push_back(who + "the text after the number (\"" + Shown(rest, false)
            + "\") is ignored, so " + reads);
}

// The slots a freshly placed machine of the program can reach from slot 1. A jump by a
// register can go anywhere: then every line counts as reachable.
std::array<bool, 256> Reachable(const engine::TProgramText& text)
{
    std::array<bool, 256> reached {};
    std::vector<int> work;
    auto reach = [&](int slot) {
        slot &= 0xFF;
        if (slot >= 1 && slot <= text.LinesRead && !reached[size_t(slot)]) {
            reached[size_t(slot)] = true;
            work.push_back(slot);
        }
    };
    reach(1);
    while (!work.empty()) {
        const int slot = work.back();
        work.pop_back();
        const TInstruction& instruction = text.Code[size_t(slot - 1)];
        switch (Decode(instruction)) {
        case TOpCode::None:
            break; // the machine stands still here
        case TOpCode::jmp:
            if (instruction.AIsReg) {
                for (int s = 1; s <= text.LinesRead; ++s)
                    reached[size_t(s)] = true;
                return reached;
            }
            reach(slot + instruction.A);
            break;
        case TOpCode::cmp:
            reach(slot + 1);
            reach(slot + 2);
            break;
        default:
            reach(slot + 1);
            break;
        }
    }
    return reached;
}

// Where a slot's own instruction leads when it does not jump: the next slot, and for cmp the
// one after it.
void StepNotes(
    const engine::TProgramText& text, int slot, TOpCode code, std::vector<std::string>& notes)
{
    const auto stands = [](int target, const std::string& verb) {
        if (target > engine::CodeSlots)
            return verb + " past slot 100: the machine stands still there";
        return verb + " to slot " + std::to_string(target)
            + ", which holds nothing: the machine stands still there";
    };
    if (slot + 1 > text.LinesRead)
        notes.push_back(stands(slot + 1, "goes on"));
    else if (code == TOpCode::cmp && slot + 2 > text.LinesRead)
        notes.push_back(stands(slot + 2, "skips"));
}

std::string NamedCount(int count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

} // namespace

TListedProgram ReadListing(const std::string& path)
{
    TListedProgram program;
    program.File = path;
    engine::TFileSource file(path);
    TWatchedSource watched(file, program);
    TLineCollector collector(program);
    program.Text = engine::ReadProgram(watched, &collector);
    return program;
}

std::vector<std::string> InstructionNotes(const TListedProgram& program, int slot)
{
    const engine::TProgramText& text = program.Text;
    const TInstruction& instruction = text.Code[size_t(slot - 1)];
    std::vector<std::string> notes;
    const TOpCode code = Decode(instruction);
    if (code == TOpCode::None) {
        notes.push_back("not an operation: the machine stands still here");
        return notes;
    }
    const int operands = OperandCount(code);
    const TOperandTexts texts = SplitOperands(program.Lines[size_t(slot - 1)]);
    if (operands >= 1)
        OperandNotes(texts.A, 'a', instruction.A, instruction.AIsReg, notes);
    if (operands >= 2 && texts.HasB)
        OperandNotes(texts.B, 'b', instruction.B, instruction.BIsReg, notes);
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
    if (code == TOpCode::jmp) {
        // A jump by a register goes where the machine's register says when it runs.
        const int target = uint8_t(slot + instruction.A);
        if (instruction.AIsReg)
            return notes;
        if (target < 1 || target > engine::CodeSlots)
            notes.push_back("jumps to slot " + std::to_string(target) + ", outside 1..100");
        else if (target > text.LinesRead)
            notes.push_back("jumps to slot " + std::to_string(target)
                + ", which holds nothing: the machine stands still there");
    } else if (Reachable(text)[size_t(slot)]) {
        StepNotes(text, slot, code, notes);
    }
    return notes;
}

std::vector<std::string> FileNotes(const TListedProgram& program)
{
    std::vector<std::string> notes;
    const engine::TProgramText& text = program.Text;
    const bool oneLine = text.LinesRead == 0 && program.LoneCrInNameLine;
    if (program.Bytes == 0)
        notes.push_back("the file is empty: no name and no instructions");
    else if (oneLine)
        notes.push_back("the whole file is one line: its line ends are CR only");
    else if (text.LinesRead == 0)
        notes.push_back("no instructions: the file holds only its name line");
    if (program.NameLineBytes > uint64_t(engine::NameLength) && !oneLine)
        notes.push_back("the name line has " + std::to_string(program.NameLineBytes)
            + " bytes: the name is its first 10");
    if (text.Name.View().substr(0, 3) == "\xEF\xBB\xBF")
        notes.push_back("the name starts with a UTF-8 byte-order mark, which takes 3 of its "
                        "10 bytes");
    return notes;
}

std::string FormatListing(const TListedProgram& program, bool json)
{
    std::string out;
    const auto& text = program.Text;
    const std::vector<std::string> fileNotes = FileNotes(program);
    auto appendNotes = [&out](const std::vector<std::string>& notes) {
        out += "\"warnings\":[";
        for (size_t k = 0; k < notes.size(); ++k) {
            if (k > 0)
                out += ',';
            AppendJsonText(out, notes[k]);
        }
        out += ']';
    };
    if (json) {
        out += "{\"file\":";
        AppendJsonText(out, game::DisplayText(program.File, false));
        out += ",\"name\":";
        AppendJsonText(out, game::DisplayName(text.Name));
        out += ',';
        appendNotes(fileNotes);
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
            out += Decode(instruction) == TOpCode::None ? "false," : "true,";
            appendNotes(InstructionNotes(program, i + 1));
            out += '}';
        }
        out += "]}\n";
        return out;
    }

    out += game::DisplayText(program.File, false) + ": \"" + game::DisplayName(text.Name) + "\", "
        + NamedCount(text.LinesRead, "instruction line") + "\n";
    for (const std::string& note : fileNotes)
        out += "       [" + note + "]\n";
    for (int i = 0; i < text.LinesRead; ++i) {
        const TInstruction& instruction = text.Code[size_t(i)];
        const std::string& bytes = program.Lines[size_t(i)];
        const bool cut = program.Cut[size_t(i)];
        std::string line = Shown(bytes, cut);
        if (cut)
            line += "…";
        std::string parsed = std::string(engine::OpText(instruction));
        const TOpCode code = Decode(instruction);
        const int operands = OperandCount(code);
        if (code == TOpCode::jmp && !instruction.AIsReg) {
            parsed += " " + std::to_string(instruction.A) + " ("
                + (instruction.A >= 128 ? std::to_string(Signed(instruction.A)) + ", " : "")
                + "to slot " + std::to_string(uint8_t(i + 1 + instruction.A)) + ")";
        } else if (operands >= 1) {
            parsed.append(" ").append(Operand(instruction.A, instruction.AIsReg));
        }
        if (operands >= 2)
            parsed.append(", ").append(Operand(instruction.B, instruction.BIsReg));
        char head[16];
        std::snprintf(head, sizeof head, "%5d  ", i + 1);
        out += head;
        const size_t width = ShownWidth(line);
        out += line + std::string(width < LineWidth ? LineWidth - width : 1, ' ');
        out += "-> " + Shown(parsed, false);
        for (const std::string& note : InstructionNotes(program, i + 1))
            out += "  [" + note + "]";
        out += '\n';
    }
    return out;
}

int ListPrograms(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err)
{
    int status = 0;
    bool first = true;
    for (const std::string& file : files) {
        std::string listing;
        try {
            listing = FormatListing(ReadListing(file), json);
        } catch (const engine::TInOutError& error) {
            std::fprintf(err, "ternox-battle: %s: %s\n", file.c_str(), error.what());
            status = 1;
            continue;
        }
        if (!first && !json)
            Write(out, "\n"); // a blank line between the listings of two files
        first = false;
        Write(out, listing);
    }
    return status;
}

} // namespace ternox::cli
