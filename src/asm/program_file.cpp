#include "program_file.h"

#include "assembler.h"
#include "game/display_text.h"
#include "messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace ternox::assembler {

using messages::Message;
using messages::Plural;

using engine::TInstruction;
using engine::TOpCode;

namespace {

constexpr size_t KeptLineBytes = 200;
constexpr uint8_t LineFeed = '\n';
constexpr uint8_t CarriageReturn = '\r';
constexpr uint8_t CtrlZ = 0x1A;

class TLineCollector final : public engine::TLineWitness {
public:
    explicit TLineCollector(TProgramFile& program)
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
    TProgramFile& Program;
    std::string Current;
    bool Cut = false;
};

// Passes a file's bytes to the reader and watches its first line on the way: how long its
// text is, and whether a lone CR (which does not end a line) was dropped in it.
class TWatchedSource final : public engine::TByteSource {
public:
    TWatchedSource(engine::TByteSource& source, TProgramFile& program)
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
        CountLines(buffer, count);
        if (count == 0 && PendingCr)
            Program.LoneCrInNameLine = true; // a CR at the very end of the file
        return count;
    }

    uint64_t Lines = 0; // lines of the file, by the game's rules, in the bytes read so far

private:
    // A line starts at any byte where the last one ended (an LF); a Ctrl+Z at the start of
    // one ends the file.
    void CountLines(const uint8_t* bytes, size_t count)
    {
        for (size_t i = 0; i < count && !Ended;) {
            if (AtLineStart) {
                if (bytes[i] == CtrlZ) {
                    Ended = true;
                    return;
                }
                ++Lines;
                AtLineStart = false;
            }
            const void* end = std::memchr(bytes + i, LineFeed, count - i);
            if (!end)
                return;
            i = size_t(static_cast<const uint8_t*>(end) - bytes) + 1;
            AtLineStart = true;
        }
    }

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
    TProgramFile& Program;
    bool NameLineDone = false;
    bool PendingCr = false;
    bool AtLineStart = true;
    bool Ended = false;
};

int Signed(uint8_t value)
{
    return int8_t(value);
}

bool SoundRegister(int index)
{
    return index >= 1 && index <= engine::RegisterCount;
}

} // namespace

std::string OperandText(uint8_t value, bool isRegister)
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

namespace {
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

// Where the number in an operand's text stops, as the game's reader reads it: npos when its
// digits run to the end of the text.
size_t NumberStop(std::string_view text, engine::TNumberReader& reader)
{
    for (size_t i = 0; i < text.size(); ++i) {
        reader.Feed(uint8_t(text[i]));
        if (reader.Stopped())
            return i;
    }
    return std::string_view::npos;
}

// What an operand's text does that its writer may not have meant: a number that stops
// before the text ends.
void OperandNotes(std::string_view text, char name, uint8_t value, bool isRegister,
    std::vector<std::string>& notes)
{
    engine::TNumberReader scan;
    const size_t stop = NumberStop(text, scan);
    if (stop == std::string_view::npos)
        return;
    const std::string_view rest = text.substr(stop);
    const std::string who(1, name);
    const std::string reads = OperandText(value, isRegister);
    if (!scan.TookDigit()) {
        if (rest[0] == '\t')
            notes.push_back(Message("note.tab",
                "%1$s: a tab is not a blank: the number stops at it, so %1$s reads %2$s", who,
                reads));
        else if (rest[0] == '#')
            notes.push_back(name == 'a'
                    ? Message("note.hash-a",
                        "%1$s: '#' marks a register only right after the blank that follows the "
                        "operation, so %1$s reads %2$s",
                        who, reads)
                    : Message("note.hash-b",
                        "%1$s: '#' marks a register only right after the comma, so %1$s reads %2$s",
                        who, reads));
        else
            notes.push_back(
                Message("note.not-a-number", "%1$s: \"%3$s\" is not a number, so %1$s reads %2$s",
                    who, reads, Shown(rest, false)));
        return;
    }
    const bool onlyBlanks = rest.find_first_not_of(" \t") == std::string_view::npos;
    if (scan.Overflowed())
        notes.push_back(Message("note.too-many-digits",
            "%1$s: too many digits: the reader stops, so %1$s reads %2$s", who, reads));
    else if (scan.SignMinus())
        notes.push_back(Message("note.minus-after",
            "%1$s: the '-' counts only when nothing follows the number, so %1$s reads %2$s", who,
            reads));
    else if (!onlyBlanks)
        notes.push_back(Message("note.text-after-number",
            "%1$s: the text after the number (\"%3$s\") is ignored, so %1$s reads %2$s", who, reads,
            Shown(rest, false)));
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
    if (slot + 1 > text.LinesRead)
        notes.push_back(slot + 1 > engine::CodeSlots
                ? Message("note.goes-past", "goes on past slot 100: the machine stands still there")
                : Message("note.goes-to-nothing",
                    "goes on to slot %lld, which holds nothing: the machine stands still there",
                    slot + 1));
    else if (code == TOpCode::cmp && slot + 2 > text.LinesRead)
        notes.push_back(slot + 2 > engine::CodeSlots
                ? Message("note.skips-past", "skips past slot 100: the machine stands still there")
                : Message("note.skips-to-nothing",
                    "skips to slot %lld, which holds nothing: the machine stands still there",
                    slot + 2));
}

// What a line of a program file holds that only a source has, as the player would call it:
// "a comment", "a label" or "a directive", or nothing.
std::string SourceText(std::string_view line)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    line.remove_prefix(start);
    if (line[0] == '.' && line.size() > 1 && std::isalpha(uint8_t(line[1])))
        return Message("note.what-directive", "a directive");
    size_t end = 0;
    while (end < line.size() && (std::isalnum(uint8_t(line[end])) || line[end] == '_'))
        ++end;
    if (end > 0 && !std::isdigit(uint8_t(line[0])) && end < line.size() && line[end] == ':')
        return Message("note.what-label", "a label");
    if (line.find(';') != std::string_view::npos)
        return Message("note.what-comment", "a comment");
    return {};
}

// Where a machine made from slots first..last goes on to the slot just before or after them,
// which its builder holds and the copy lacks: 0 when the copy keeps to its own slots, or
// leaves them by a jump that is no slip of one slot. The copy starts at its slot 1, first.
int SlotTheCopyLacks(const engine::TProgramText& text, int first, int last)
{
    std::vector<bool> reached(size_t(last - first + 1));
    std::vector<int> work { first };
    reached[0] = true;
    while (!work.empty()) {
        const int slot = work.back();
        work.pop_back();
        const TInstruction& instruction = text.Code[size_t(slot - 1)];
        std::array<int, 2> next { slot + 1, 0 };
        switch (Decode(instruction)) {
        case TOpCode::None:
            continue; // the machine stands still here
        case TOpCode::jmp:
            if (instruction.AIsReg)
                return 0; // it goes where a register says
            next[0] = slot + Signed(instruction.A);
            break;
        case TOpCode::cmp:
            next[1] = slot + 2;
            break;
        default:
            break;
        }
        for (const int target : next) {
            if (target >= first && target <= last) {
                if (!reached[size_t(target - first)]) {
                    reached[size_t(target - first)] = true;
                    work.push_back(target);
                }
            } else if ((target == first - 1 || target == last + 1) && target >= 1
                && target <= text.LinesRead) {
                return target;
            }
        }
    }
    return 0;
}

} // namespace

namespace {

std::vector<TNote> AtColumn(int column, std::vector<std::string> texts)
{
    std::vector<TNote> notes;
    for (std::string& text : texts)
        notes.push_back({ column, std::move(text) });
    return notes;
}

// After the program, the lines the game does not read are counted in this many bytes more:
// a file that goes on past them is not a program file a player meant.
constexpr size_t MostCountedBytes = 1 << 20;

} // namespace

TProgramFile ReadProgramFrom(const std::string& file, engine::TByteSource& source)
{
    TProgramFile program;
    program.File = file;
    TWatchedSource watched(source, program);
    TLineCollector collector(program);
    program.Text = engine::ReadProgram(watched, &collector);
    std::array<uint8_t, 65536> buffer;
    for (size_t counted = 0; counted < MostCountedBytes;) {
        const size_t got = watched.Read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        counted += got;
    }
    const uint64_t read = 1 + uint64_t(engine::CodeSlots);
    program.LinesNotRead = watched.Lines > read ? watched.Lines - read : 0;
    return program;
}

TProgramFile ReadProgramBytes(const std::string& file, std::string_view bytes)
{
    engine::TMemorySource memory(bytes);
    return ReadProgramFrom(file, memory);
}

std::vector<TNote> InstructionNotes(const TProgramFile& program, int slot)
{
    const engine::TProgramText& text = program.Text;
    const TInstruction& instruction = text.Code[size_t(slot - 1)];
    const std::string& line = program.Lines[size_t(slot - 1)];
    std::vector<TNote> notes;
    auto note = [&notes](int column, std::string text) {
        notes.push_back({ column, std::move(text) });
    };
    const TOpCode code = Decode(instruction);
    if (code == TOpCode::None) {
        // A source's own .raw lines may hold anything.
        const std::string sourceText
            = IsSourceFile(program.File) ? std::string() : SourceText(line);
        note(1,
            sourceText.empty()
                ? Message(
                    "note.not-an-operation", "not an operation: the machine stands still here")
                : Message("note.source-line",
                    "not an operation: %s belongs in a source (.tsm), not a program file; the "
                    "machine stands still here",
                    sourceText));
        return notes;
    }
    const int operands = OperandCount(code);
    // The reader drops the fourth character whatever it is: "cmp#1,2" reads as "cmp 1,2".
    if (line.size() > 3 && line[3] != ' ' && line[3] != '\t' && operands > 0)
        note(4,
            Message("note.glued",
                "the operation is glued to its operand: the reader drops the fourth character "
                "('%s'), so this reads as \"%s %s\"",
                Shown(line.substr(3, 1), false), line.substr(0, 3), Shown(line.substr(4), false)));
    const TOperandTexts texts = SplitOperands(line);
    const int aColumn = 5;
    const int bColumn = texts.HasB ? int(texts.B.data() - line.data()) + 1 : 1;
    std::vector<std::string> operandNotes;
    if (operands >= 1) {
        OperandNotes(texts.A, 'a', instruction.A, instruction.AIsReg, operandNotes);
        for (TNote& n : AtColumn(aColumn, std::move(operandNotes)))
            notes.push_back(std::move(n));
        operandNotes.clear();
    }
    if (operands >= 2 && texts.HasB) {
        OperandNotes(texts.B, 'b', instruction.B, instruction.BIsReg, operandNotes);
        for (TNote& n : AtColumn(bColumn, std::move(operandNotes)))
            notes.push_back(std::move(n));
    }
    if (operands >= 1 && instruction.AIsReg && !SoundRegister(Signed(instruction.A)))
        note(aColumn,
            Message(
                "asm.register-range", "register #%lld is outside 1..12", Signed(instruction.A)));
    if (operands >= 2 && instruction.BIsReg && !SoundRegister(Signed(instruction.B)))
        note(bColumn,
            Message(
                "asm.register-range", "register #%lld is outside 1..12", Signed(instruction.B)));
    if ((code == TOpCode::set || code == TOpCode::add) && !instruction.AIsReg
        && !SoundRegister(Signed(instruction.A)))
        note(aColumn,
            Message("note.write-dropped",
                "writes register %lld, outside 1..12: the write is dropped",
                Signed(instruction.A)));
    if (code == TOpCode::crt && !instruction.AIsReg && !instruction.BIsReg) {
        const int lo = Signed(instruction.A);
        const int hi = Signed(instruction.B);
        const int from = slot + lo;
        const int to = slot + hi;
        // An end written as a number above 127 reads as a negative one, which is never what
        // its writer meant: an empty range on purpose is written as "crt 1,0".
        const bool endWrapped = instruction.B >= 128 && texts.B.find('-') == std::string_view::npos;
        if (hi < lo && endWrapped)
            note(bColumn,
                Message("note.crt-wrapped",
                    "b is %s: a crt reads a bound above 127 as negative, so the range ends before "
                    "it starts and copies nothing",
                    OperandText(instruction.B, false)));
        else if (hi < lo) {
            note(1, Message("note.crt-empty", "copies nothing: the range ends before it starts"));
            notes.back().OnLoad = false;
        } else if (slot + lo < 1 || slot + hi > engine::CodeSlots
            || hi - lo + 1 > engine::CodeSlots)
            note(1,
                Message("note.crt-outside", "copies slots %lld..%lld, outside 1..100", from, to));
        else if (slot + hi > text.LinesRead)
            note(1,
                Message("note.crt-past-end",
                    "copies slots %lld..%lld, past the program's last instruction (slot %lld)",
                    from, to, text.LinesRead));
        else if (const int lacked
            = lo <= 0 && hi >= 0 ? SlotTheCopyLacks(text, slot + lo, slot + hi) : 0)
            // A copy of itself that runs into a slot just outside it is most often a range
            // counted one slot short; one that keeps to its slots breeds true.
            note(1,
                Message("note.crt-one-short",
                    "copies slots %lld..%lld, one short: the copy goes on to slot %lld, which the "
                    "range leaves out",
                    from, to, lacked));
    }
    if (code == TOpCode::jmp) {
        // A jump by a register goes where the machine's register says when it runs.
        const int target = uint8_t(slot + instruction.A);
        if (instruction.AIsReg)
            return notes;
        if (target < 1 || target > engine::CodeSlots)
            note(1, Message("note.jump-outside", "jumps to slot %lld, outside 1..100", target));
        else if (target > text.LinesRead)
            note(1,
                Message("note.jump-to-nothing",
                    "jumps to slot %lld, which holds nothing: the machine stands still there",
                    target));
    } else if (Reachable(text)[size_t(slot)]) {
        std::vector<std::string> steps;
        StepNotes(text, slot, code, steps);
        for (TNote& n : AtColumn(1, std::move(steps)))
            notes.push_back(std::move(n));
    }
    return notes;
}

std::vector<TNote> FileNotes(const TProgramFile& program)
{
    std::vector<TNote> notes;
    auto note = [&notes](std::string text) { notes.push_back({ 1, std::move(text) }); };
    const engine::TProgramText& text = program.Text;
    const bool oneLine = text.LinesRead == 0 && program.LoneCrInNameLine;
    if (program.Bytes == 0)
        note(Message("note.file-empty", "the file is empty: no name and no instructions"));
    else if (oneLine)
        note(Message("note.cr-only", "the whole file is one line: its line ends are CR only"));
    else if (text.LinesRead == 0)
        note(Message("note.no-instructions", "no instructions: the file holds only its name line"));
    if (program.NameLineBytes > uint64_t(engine::NameLength) && !oneLine)
        note(Message("note.name-line-long",
            "the name line has %lld bytes: the name is its first 10", program.NameLineBytes));
    if (text.Name.View().substr(0, 3) == "\xEF\xBB\xBF")
        note(Message("note.byte-order-mark",
            "the name starts with a UTF-8 byte-order mark, which takes 3 of its 10 bytes"));
    int sourceLines = 0;
    for (int slot = 1; slot <= text.LinesRead && !IsSourceFile(program.File); ++slot)
        if (Decode(text.Code[size_t(slot - 1)]) == TOpCode::None
            && !SourceText(program.Lines[size_t(slot - 1)]).empty())
            ++sourceLines;
    if (sourceLines > 0) {
        std::string_view stem = program.File;
        stem.remove_prefix(std::min(stem.size(), stem.find_last_of('/') + 1));
        stem = stem.substr(0, stem.find_last_of('.'));
        const std::string name = stem.empty() ? "program" : std::string(stem);
        note(Plural("note.source-lines",
            "%1$lld line holds what only a source has: name the file %2$s.tsm and every tool "
            "assembles it, or make the program file with \"ternox-asm %2$s.tsm -o %2$s.prg\"",
            "%1$lld lines hold what only a source has: name the file %2$s.tsm and every tool "
            "assembles it, or make the program file with \"ternox-asm %2$s.tsm -o %2$s.prg\"",
            uint64_t(sourceLines), sourceLines, name));
    }
    if (program.LinesNotRead > 0)
        note(std::to_string(program.LinesNotRead) + " line" + (program.LinesNotRead == 1 ? "" : "s")
            + " after the 101st: the game reads a name line and 100 instructions, no more");
    return notes;
}

} // namespace ternox::assembler
