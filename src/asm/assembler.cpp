/*
 * Turns assembler source into the text of a program file, a name line and then one line for each
 * slot, and collects errors and warnings. TAssembler pairs .rep with .endr, reads the lines into
 * symbols and statements, and encodes operands only after that, so a label can be used above its
 * definition. Both passes share the current Scope, which decides what names are seen and must be
 * set before a lookup or a report. An error is recorded and reading goes on. ProgramFileWarnings
 * gives the load-time notes of a finished program file.
 */
#include "assembler.h"

#include "game/display_text.h"
#include "messages.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace ternox::assembler {

using engine::TOpCode;
using messages::Message;
using messages::Plural;

// The path must be longer than the extension, so a path that is nothing but the extension does not
// count as a source.
bool IsSourceFile(std::string_view path)
{
    return path.size() > SourceExtension.size()
        && path.substr(path.size() - SourceExtension.size()) == SourceExtension;
}

// Warnings alone do not fail an assembly. The answer is worked out from the list as it stands, so
// Run can ask between its steps, and it stays true after Finish, whose summing line keeps the kind
// of the errors it stands for.
bool TAssembly::Failed() const
{
    return std::any_of(Diagnostics.begin(), Diagnostics.end(),
        [](const TDiagnostic& d) { return d.Kind == TDiagnostic::TKind::Error; });
}

namespace {

// Text from a file (its name, a line, a piece of a line in a message) as the program tables
// show it: control bytes, escape sequences and marks of direction come out as U+FFFD, so that
// they cannot garble a terminal or an editor. Tabs stay tabs, so that a caret stands under its
// column in a terminal as in an editor.
std::string ShownKeepingTabs(std::string_view bytes)
{
    std::string text;
    // The bytes between two tabs are converted piece by piece and the tabs put back as they were.
    // After a last tab the remaining piece is empty, which adds nothing and ends the loop.
    for (size_t from = 0;;) {
        const size_t tab = bytes.find('\t', from);
        text += game::DisplayText(
            bytes.substr(from, tab == std::string_view::npos ? tab : tab - from), false);
        if (tab == std::string_view::npos)
            return text;
        text += '\t';
        from = tab + 1;
    }
}

} // namespace

// Gives "file:line:column: kind: message", then the source line and a caret under the column. A
// diagnostic with no text at column 1 speaks of the file as a whole and gets the first line alone.
std::string FormatDiagnostic(std::string_view file, const TDiagnostic& diagnostic)
{
    std::string out = ShownKeepingTabs(file);
    out += ':' + std::to_string(diagnostic.Line) + ':' + std::to_string(diagnostic.Column) + ": ";
    out += diagnostic.Kind == TDiagnostic::TKind::Error ? Message("asm.error", "error: ")
                                                        : Message("asm.warning", "warning: ");
    out += ShownKeepingTabs(diagnostic.Message);
    out += '\n';
    if (diagnostic.Text.empty() && diagnostic.Column <= 1)
        return out;
    out += ShownKeepingTabs(diagnostic.Text);
    out += '\n';
    // The caret stands under the character the column's byte starts: one blank for each
    // character shown before it, and a tab for each tab.
    const size_t before = size_t(diagnostic.Column - 1);
    // The part before the column goes through the same conversion as the whole line, so a byte
    // shown as a replacement character counts as that one character. With a tab and a two-byte
    // letter before it, column 4 has 3 bytes in front and the caret gets a tab and one blank.
    const std::string shown = ShownKeepingTabs(std::string_view(diagnostic.Text).substr(0, before));
    for (const char c : shown)
        if ((uint8_t(c) & 0xC0) != 0x80)
            out += c == '\t' ? '\t' : ' ';
    // A column may lie beyond the end of the text: column 6 of a line of 3 bytes has 5 before it,
    // 3 blanks come from the loop and 2 are added here.
    if (before > diagnostic.Text.size())
        out.append(before - diagnostic.Text.size(), ' ');
    out += "^\n";
    return out;
}

namespace {

constexpr int RegisterCount = engine::RegisterCount;
// The limit keeps the arithmetic far inside 64 bits: one more hexadecimal digit on a value below
// it stays under 2^35, and a sum of two such values under 2^32, so the checks can follow each step
// instead of preceding it.
constexpr int64_t NumberLimit = int64_t(1) << 31; // larger numbers are refused as they are read
// Each bracket recurses through Sum, Unary and Primary, so this also bounds the stack that a
// single operand can use.
constexpr int MostNesting = 100; // brackets in brackets, far beyond what a value needs

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

bool NameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool NameChar(char c)
{
    return NameStart(c) || (c >= '0' && c <= '9');
}

// Changes the letters A to Z alone, whatever the locale; bytes of UTF-8 characters pass through as
// they are.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// The match is exact, upper and lower case included. The pointer leads into the engine's own
// table, so statements can keep it; it is null for an unknown word.
const engine::TOperation* FindOperation(std::string_view mnemonic)
{
    for (const engine::TOperation& operation : engine::Operations)
        if (operation.Mnemonic == mnemonic)
            return &operation;
    return nullptr;
}

// The operation a word of three letters misses by one of them: "kil" for "kll".
const engine::TOperation* NearOperation(std::string_view word)
{
    // The loop below reads three letters of both words, so a word of another length is turned away
    // first. If several operations miss by one letter, the first in the table is suggested.
    if (word.size() != 3)
        return nullptr;
    for (const engine::TOperation& operation : engine::Operations) {
        int differences = 0;
        for (size_t i = 0; i < 3; ++i)
            differences += word[i] != operation.Mnemonic[i] ? 1 : 0;
        if (differences == 1)
            return &operation;
    }
    return nullptr;
}

// The part of a line before its comment: a ';' outside a quoted string.
std::string_view CodePart(std::string_view line)
{
    // A backslash inside quotes takes the next byte with it, so \" does not close the string. In
    // .raw "a;b" ; note the first semicolon is text and the second starts the comment. With an
    // unclosed quote the rest of the line counts as code, and StringLiteral can report it.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ';' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// The bytes a program file's line or name cannot keep: the reader ends or drops them.
std::optional<char> UnkeptByte(std::string_view text)
{
    // Source lines are split at line feeds, but a quoted string can still make one with \x0A, and
    // a carriage return can stand inside a line. Written out, such a byte would shift or cut what
    // follows it.
    for (char c : text)
        if (c == '\n' || c == '\r' || c == '\x1A')
            return c;
    return std::nullopt;
}

std::string Hex(char c)
{
    const char* digits = "0123456789ABCDEF";
    // The cast matters where char is signed: a byte from 0x80 up would give a negative index. The
    // byte 26 comes out as "0x1A".
    return std::string("0x") + digits[uint8_t(c) >> 4] + digits[uint8_t(c) & 15];
}

// The base name of a path without its extension.
std::string BaseName(std::string_view file)
{
    // "dir/a.b.c" gives "a.b": only the last extension goes. A dot at the very start is no
    // extension, so ".x" stays whole.
    const size_t slash = file.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0)
        base = base.substr(0, dot);
    return std::string(base);
}

// The character `text` starts with: its bytes, or the first byte where they do not make one.
std::string Character(std::string_view text)
{
    // The lead byte tells the length. Stray continuation bytes and 0xC0 and 0xC1, which start no
    // valid character, count as one byte, and so does a longer character that is cut short or
    // lacks its continuation bytes. Empty text gives an empty string.
    const uint8_t lead = text.empty() ? 0 : uint8_t(text[0]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (length > text.size())
        return std::string(text.substr(0, 1));
    for (size_t i = 1; i < length; ++i)
        if ((uint8_t(text[i]) & 0xC0) != 0x80)
            return std::string(text.substr(0, 1));
    return std::string(text.substr(0, length));
}

// The first `most` bytes of UTF-8 text, not cutting a character in two.
std::string CutUtf8(std::string text, size_t most)
{
    if (text.size() <= most)
        return text;
    // text[end] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's start: with a limit of 10 and a two-byte letter at offsets 9 and 10, the
    // result has 9 bytes.
    size_t end = most;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The labels that start a line's code ("loop:", each with its position), and where the rest
// of the code begins.
size_t SkipLabels(std::string_view code, std::vector<std::pair<std::string_view, size_t>>* labels)
{
    // In "a: b: mov" the labels are found at offsets 0 and 3 and the result is 6. A word without a
    // colon right behind it is left for the caller, with the result at its first letter. Callers
    // that need the position alone pass null for the list.
    size_t at = 0;
    for (;;) {
        while (at < code.size() && Blank(code[at]))
            ++at;
        size_t end = at;
        while (end < code.size() && NameChar(code[end]))
            ++end;
        if (end == at || !NameStart(code[at]) || end == code.size() || code[end] != ':')
            return at;
        if (labels)
            labels->emplace_back(code.substr(at, end - at), at);
        at = end + 1;
    }
}

// The directive word a line holds after its labels (".rep"), or nothing.
std::string_view DirectiveOf(std::string_view line)
{
    // Labels may stand before a directive, as in "top: .rep 3", and a directive inside a comment
    // does not count. The constructor pairs blocks by this word, so it has to agree with how
    // ReadLine and Repeat find theirs.
    const std::string_view code = CodePart(line);
    size_t at = SkipLabels(code, nullptr);
    if (at == code.size() || code[at] != '.')
        return {};
    size_t end = at + 1;
    while (end < code.size() && NameChar(code[end]))
        ++end;
    return code.substr(at, end - at);
}

// One definition of a name. Labels keep an absolute slot here, counted from 1; Resolve turns it
// into a distance where the name is used.
struct TSymbol {
    enum class TKind { Label, Constant, Register };
    TKind Kind = TKind::Label;
    int64_t Value = 0; // a label's slot, a constant's value, a register's number
    int Line = 0;
    int Column = 0;
    bool Used = false;
    int Scope = 0; // the repetition it belongs to, 0 for the whole source
};

// One repetition of a .rep block: the names defined in it are its own.
struct TScope {
    // A parent is added before its children and so has the lower index, which is why walking up
    // the parents comes to an end.
    int Parent = -1; // the scope around it, -1 for the whole source's
    int RepLine = 0; // the line of its .rep
    std::string Repetition; // "i=2" for the third repetition of ".rep N i", "2" without a name
};

// A .rep block's repetitions unfold to at most this many line reads, far more than 100 slots
// of any source need, so that blocks nested many times over nothing cost no more.
constexpr int MostLineReads = 100000;
// A block repeats at most as often as a program has slots.
constexpr int64_t MostRepetitions = engine::CodeSlots;

// A piece of a line with the column it starts at.
struct TSpan {
    // A view into the source line, not a copy. Columns count bytes from 1, so an error inside an
    // operand can be placed by adding an offset.
    std::string_view Text;
    int Column = 1;
};

// One slot of the program, kept until every label is known. Operation and Operands matter for an
// instruction, Raw for a raw line; a blank slot uses neither.
struct TStatement {
    enum class TKind { Instruction, Blank, Raw };
    TKind Kind = TKind::Instruction;
    int Line = 0;
    int Column = 1;
    int Scope = 0; // the repetition whose names its operands see
    const engine::TOperation* Operation = nullptr;
    std::vector<TSpan> Operands;
    std::string Raw;
};

// Works through one source, once: Run moves the result out, so a second run needs a new object.
// Lines, operands and File are views, so the caller's source and file name must outlive it.
class TAssembler {
public:
    TAssembler(std::string_view source, std::string_view file)
        : File(file)
    {
        // The mark is cut before the split, so that columns and the text shown with a diagnostic
        // begin at the first real character.
        if (source.substr(0, 3) == "\xEF\xBB\xBF")
            source.remove_prefix(3); // an editor's byte-order mark
        // Lines may end in LF or CR LF. A line feed at the very end starts no further line: "a\n"
        // is one line, while "a\n\nb" is three. Line numbers count from 1, so line n is Lines[n -
        // 1].
        for (size_t at = 0; at < source.size();) {
            size_t end = source.find('\n', at);
            if (end == std::string_view::npos)
                end = source.size();
            std::string_view line = source.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            Lines.push_back(line);
            at = end + 1;
        }
        // Each .rep and the .endr that closes it, blocks nested in blocks.
        RepEnds.assign(Lines.size() + 1, 0);
        std::vector<int> open;
        for (size_t i = 0; i < Lines.size(); ++i) {
            const std::string_view directive = DirectiveOf(Lines[i]);
            if (directive == ".rep")
                open.push_back(int(i + 1));
            else if (directive == ".endr" && !open.empty()) {
                RepEnds[size_t(open.back())] = int(i + 1);
                open.pop_back();
            }
        }
        // Index 0 stands for the whole source and has to exist before a name is defined, since the
        // walks through parent scopes start from an index in this list.
        Scopes.push_back({});
    }

    // The steps depend on their order: symbols before operands, the name before the text is put
    // together, and the whole text before it is checked.
    TAssembly Run()
    {
        ReadLines(1, int(Lines.size()) + 1);
        // A statement in error adds no line, so after an error the text can have fewer lines than
        // there are slots. That is why CheckProgram below runs only when nothing failed.
        for (size_t k = 0; k < Statements.size(); ++k)
            Result.Program += Encode(Statements[k], int(k + 1));
        // A label is unused only if no line failed: a line with an error may have used it.
        if (!Result.Failed())
            for (const auto& [name, definitions] : Symbols)
                for (const TSymbol& symbol : definitions)
                    if (symbol.Kind == TSymbol::TKind::Label && !symbol.Used) {
                        // Report compares this scope with that of its first report at the same
                        // place. A label left unused in all 33 repetitions of a block is therefore
                        // warned of once.
                        Scope = symbol.Scope;
                        Warn(symbol.Line, symbol.Column,
                            Message("asm.label-unused", "label '%s' is never used", name));
                    }
        // Encode and the loop above leave the scope of whatever they handled last; the name and
        // the notes on the file belong to the whole source.
        Scope = 0;
        FinishName();
        // The name goes in front only now because a .name line may stand anywhere and a missing
        // one is made up by FinishName. From here on slot n is on line n + 1 of the text.
        Result.Program = Name + "\n" + Result.Program;
        if (!Result.Failed())
            CheckProgram();
        // Silenced warnings are removed before the limits are applied, so they neither use up the
        // room for others nor count among those not shown.
        Silence();
        Finish();
        // Result is a member, so a plain return would copy it.
        return std::move(Result);
    }

private:
    // 1. The lines from `from` to before `to`, a .rep block's as often as it repeats.
    void ReadLines(int from, int to)
    {
        for (int number = from; number < to && !TooLong; ++number) {
            // Lines count again in each repetition and the count is never set back. Three nested
            // blocks of 100 repetitions would ask for a million reads; the budget ends them early.
            // The error is tied to the first read past the limit, so the callers unwinding
            // afterwards do not repeat it.
            if (++LineReads > MostLineReads) {
                if (LineReads == MostLineReads + 1)
                    Error(RepLine(), 1,
                        Message("asm.rep-too-long",
                            "the .rep blocks unfold to more than %lld lines", MostLineReads));
                return;
            }
            if (RepEnds[size_t(number)] == 0) {
                ReadLine(number);
                continue;
            }
            Repeat(number, RepEnds[size_t(number)]);
            // Repeat has dealt with the .endr line too, so the loop's own step carries on with the
            // line after it.
            number = RepEnds[size_t(number)];
        }
    }

    // The line of the .rep being read, or 1 outside every block.
    int RepLine() const { return Scope ? Scopes[size_t(Scope)].RepLine : 1; }

    // ".rep COUNT [NAME]" on line `number`, closed by the .endr on line `end`: the lines
    // between them COUNT times, NAME being 0, 1, ... in each repetition.
    void Repeat(int number, int end)
    {
        // Labels before the .rep are defined while the outer scope is still current. They name the
        // first slot of the first repetition and are seen both inside the block and around it;
        // with a count of 0 they name what comes next.
        const std::string_view code = CodePart(Lines[size_t(number - 1)]);
        std::vector<std::pair<std::string_view, size_t>> labels;
        size_t at = SkipLabels(code, &labels);
        for (const auto& [label, position] : labels)
            DefineLabel(std::string(label), number, int(position) + 1);
        const int column = int(at) + 1;
        // Steps over ".rep", the very word by which the constructor recognised this line.
        at += 4;
        std::string_view text = code.substr(at);
        while (!text.empty() && Blank(text.front())) {
            text.remove_prefix(1);
            ++at;
        }
        while (!text.empty() && Blank(text.back()))
            text.remove_suffix(1);
        // NAME is a last word after a whole value: in ".rep n + 1 i" it is i, in ".rep 3 + n"
        // there is none.
        std::string_view name;
        int nameColumn = 0;
        const size_t blank = text.find_last_of(" \t");
        if (blank != std::string_view::npos) {
            // The text has no blanks at either end, so with a blank inside it both parts hold at
            // least one character, and word[0] and before.back() can be read. After a sign or an
            // opening bracket the last word belongs to the value instead.
            const std::string_view word = text.substr(blank + 1);
            std::string_view before = text.substr(0, blank);
            while (!before.empty() && Blank(before.back()))
                before.remove_suffix(1);
            const char last = before.back();
            if (NameStart(word[0])
                && std::all_of(word.begin(), word.end(), [](char c) { return NameChar(c); })
                && last != '+' && last != '-' && last != '(') {
                name = word;
                // In ".rep 33 i" the text starts at offset 5 and the blank is its offset 2, so the
                // name is in column 5 + 2 + 1 + 1 = 9.
                nameColumn = int(at + blank + 1) + 1;
                text = before;
            }
        }
        int64_t count = 1; // a count in error: the block is read once, for its own errors
        if (text.empty()) {
            Error(number, column,
                Message(
                    "asm.rep-count", ".rep wants a count: .rep 33, or .rep 33 i to number them"));
        } else if (const auto value = Evaluate(number, { text, int(at) + 1 }, 0, true)) {
            // Labels are refused in a count, because their slots depend on how often the block
            // repeats. Zero is allowed and skips the lines between, so errors inside them are not
            // looked for.
            if (*value < 0 || *value > MostRepetitions)
                Error(number, int(at) + 1,
                    Message("asm.rep-range",
                        "a .rep repeats 0 to 100 times, as many as a program has slots, not %lld",
                        *value));
            else
                count = *value;
        }
        const int outer = Scope;
        // Both limits are tested here as well as in ReadLines: once either is reached, the
        // remaining repetitions would only add scopes with nothing in them.
        for (int64_t k = 0; k < count && !TooLong && LineReads <= MostLineReads; ++k) {
            // A fresh scope for each repetition lets the same label be defined in all of them.
            // Scopes stay in the list after the block, because statements and symbols refer to
            // them by index until the end of the run.
            TScope scope;
            scope.Parent = outer;
            scope.RepLine = number;
            scope.Repetition = (name.empty() ? "" : std::string(name) + "=") + std::to_string(k);
            Scopes.push_back(std::move(scope));
            Scope = int(Scopes.size()) - 1;
            // The counter is an ordinary constant of the repetition's scope, so a name that is
            // already defined around the block is refused by Define like any other.
            if (!name.empty()) {
                TSymbol symbol;
                symbol.Kind = TSymbol::TKind::Constant;
                symbol.Value = k;
                symbol.Line = number;
                symbol.Column = nameColumn;
                Define(std::string(name), symbol);
            }
            // The range stops before the .endr, and a block inside this one comes back to Repeat
            // with the present scope as its parent.
            ReadLines(number + 1, end);
            // Set back before the next repetition and before the .endr is read, whose labels
            // belong to the surrounding scope.
            Scope = outer;
        }
        // The .endr: its labels name the slot after the block.
        const std::string_view endCode = CodePart(Lines[size_t(end - 1)]);
        labels.clear();
        at = SkipLabels(endCode, &labels);
        for (const auto& [label, position] : labels)
            DefineLabel(std::string(label), end, int(position) + 1);
        // Steps over ".endr"; comments are already cut off, so anything but blanks after it is an
        // error.
        at += 5;
        while (at < endCode.size() && Blank(endCode[at]))
            ++at;
        if (at < endCode.size())
            Error(end, int(at) + 1, Message("asm.after-endr", "unexpected text after .endr"));
    }

    // Each line: labels, then a directive or an instruction; the operands wait for step 2,
    // when every label is known.
    void ReadLine(int number)
    {
        const std::string_view line = Lines[size_t(number - 1)];
        const std::string_view code = CodePart(line);
        auto column = [&](size_t position) { return int(position) + 1; };
        std::vector<std::pair<std::string_view, size_t>> labels;
        size_t at = SkipLabels(code, &labels);
        // Labels are taken first, whatever follows. On a line of their own they wait for the next
        // slot, and several can name the same one.
        for (const auto& [label, position] : labels)
            DefineLabel(std::string(label), number, column(position));
        if (at == code.size())
            return;
        if (code[at] == '.') {
            size_t end = at + 1;
            while (end < code.size() && NameChar(code[end]))
                ++end;
            Directive(number, code.substr(at, end - at), at, code);
            return;
        }
        size_t end = at;
        while (end < code.size() && NameChar(code[end]))
            ++end;
        const std::string_view word = code.substr(at, end - at);
        // The word is empty when the code starts with a sign or a bracket, for instance, and a
        // digit cannot start an operation either.
        if (word.empty() || !NameStart(word[0])) {
            Error(number, column(at),
                Message("asm.expected-statement", "expected a label, an operation or a directive"));
            return;
        }
        const engine::TOperation* operation = FindOperation(word);
        if (!operation) {
            std::string message;
            // The order of these guesses matters: "Kll" is also one letter away from "kll", but
            // the advice on lower case is the more exact one and comes first.
            if (FindOperation(Lower(word)))
                message = Message("asm.unknown-operation-case",
                    "unknown operation '%s': operations are written in lower case, '%s'", word,
                    Lower(word));
            else if (const engine::TOperation* near = NearOperation(word))
                message = Message("asm.unknown-operation-near",
                    "unknown operation '%s'; did you mean '%s'?", word, near->Mnemonic);
            else if (end == code.size())
                message = Message("asm.unknown-operation-label",
                    "unknown operation '%s' (a label ends with ':')", word);
            else
                message = Message("asm.unknown-operation", "unknown operation '%s'", word);
            Error(number, column(at), message);
            return;
        }
        // Without this check "jmp-2" would pass, as the word ends at the sign.
        if (end < code.size() && !Blank(code[end])) {
            Error(number, column(end),
                Message(
                    "asm.blank-before-operands", "'%s' wants a blank before its operands", word));
            return;
        }
        TStatement statement;
        statement.Line = number;
        statement.Column = column(at);
        // The scope is stored because the operands are worked out after all lines have been read,
        // when the current scope is another one.
        statement.Scope = Scope;
        statement.Operation = operation;
        // The operands: split at the commas, each without its blanks.
        std::string_view rest = code.substr(end);
        // The offset follows the start of the remaining text within the line, to give each operand
        // its column. In "set 1, 2" it is 4 for the first operand, then 4 + 2 = 6; one blank is
        // skipped, and the second operand stands in column 8.
        size_t offset = end;
        while (!rest.empty() && Blank(rest.front())) {
            rest.remove_prefix(1);
            ++offset;
        }
        while (!rest.empty() && Blank(rest.back()))
            rest.remove_suffix(1);
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            size_t pieceAt = offset;
            while (!piece.empty() && Blank(piece.front())) {
                piece.remove_prefix(1);
                ++pieceAt;
            }
            while (!piece.empty() && Blank(piece.back()))
                piece.remove_suffix(1);
            statement.Operands.push_back({ piece, column(pieceAt) });
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
            offset += comma + 1;
            // A comma at the end leaves nothing for the loop to read, so the empty operand is
            // added by hand. "set 1," thus has two operands, the second one missing, instead of
            // being taken for a line with one.
            if (rest.find_first_not_of(" \t") == std::string_view::npos) {
                statement.Operands.push_back({ {}, column(offset + rest.size()) });
                break;
            }
        }
        const int wanted = operation->Operands;
        const int given = int(statement.Operands.size());
        const std::string mnemonic(operation->Mnemonic);
        if (given != wanted) {
            // With too many operands the error points at the first surplus one, with too few just
            // behind the code, where the next would be written.
            const int at
                = given > wanted ? statement.Operands[size_t(wanted)].Column : column(code.size());
            Error(number, at,
                wanted == 0 ? Message("asm.takes-no-operand", "'%s' takes no operand", mnemonic)
                    : wanted == 1
                    ? Message("asm.takes-one-operand", "'%s' takes one operand", mnemonic)
                    : Message("asm.takes-two-operands", "'%s' takes two operands", mnemonic));
            return;
        }
        // Encode looks at the first character of each operand without asking whether there is one,
        // so an empty operand must not get past this point.
        for (const TSpan& operand : statement.Operands)
            if (operand.Text.empty()) {
                Error(number, operand.Column, Message("asm.missing-operand", "missing operand"));
                return;
            }
        AddSlot(std::move(statement));
    }

    // Handles one directive, already cut out by ReadLine. The small helpers below share and move
    // `position`, the place reached in the line, so they have to be called in the order the parts
    // are written. An error ends the directive with nothing defined but possibly the name.
    void Directive(int number, std::string_view word, size_t at, std::string_view code)
    {
        const int column = int(at) + 1;
        size_t position = at + word.size();
        auto skipBlanks = [&] {
            while (position < code.size() && Blank(code[position]))
                ++position;
        };
        auto nothingMore = [&](const std::string& after) {
            skipBlanks();
            if (position < code.size()) {
                Error(number, int(position) + 1,
                    Message("asm.unexpected-after", "unexpected text after %s", after));
                return false;
            }
            return true;
        };
        auto name = [&]() -> std::optional<std::pair<std::string, int>> {
            skipBlanks();
            const size_t start = position;
            while (position < code.size() && NameChar(code[position]))
                ++position;
            // The scan takes digits too, so the first character is tested afterwards: "2x" is no
            // name.
            if (position == start || !NameStart(code[start])) {
                Error(number, int(start) + 1,
                    Message("asm.wants-name", "%s wants a name first", word));
                return std::nullopt;
            }
            return std::pair { std::string(code.substr(start, position - start)), int(start) + 1 };
        };
        // ReadLines gives a closed block to Repeat and skips its .endr, so a .rep or .endr that
        // arrives here has no partner.
        if (word == ".rep") {
            Error(number, column,
                Message("asm.rep-unclosed", ".rep has no .endr to close its block"));
            return;
        }
        if (word == ".endr") {
            Error(number, column, Message("asm.endr-alone", ".endr without a .rep"));
            return;
        }
        if (word == ".name" && Scope) {
            Error(number, column,
                Message(
                    "asm.name-in-rep", ".name stands outside .rep blocks: a program has one name"));
            return;
        }
        if (word == ".name") {
            skipBlanks();
            std::string text;
            const int textColumn = int(position) + 1;
            if (NameLine) {
                Error(number, column,
                    Message(
                        "asm.name-twice", "the name is given twice: first at line %lld", NameLine));
                return;
            }
            NameLine = number; // a wrong name is said once, with no word of the file's name
            // A quoted name may be empty, as a program file's name line may be: `.name ""`.
            const bool quoted = position < code.size() && code[position] == '"';
            if (quoted) {
                const auto literal = StringLiteral(number, code, position);
                // StringLiteral has already reported its own error when it returns nothing, and
                // the test stops there, so a bad string gives one message and not two.
                if (!literal || !nothingMore(Message("asm.what-name", "the name")))
                    return;
                text = *literal;
            } else {
                // Without quotes the name is the rest of the code with the blanks inside it kept:
                // .name Red Fox gives the 7 bytes "Red Fox". A name containing a semicolon needs
                // quotes.
                std::string_view rest = code.substr(position);
                while (!rest.empty() && Blank(rest.back()))
                    rest.remove_suffix(1);
                text = std::string(rest);
            }
            if (text.empty() && !quoted)
                Error(number, textColumn,
                    Message(
                        "asm.name-empty", "a name of 1 to 10 bytes is wanted (or \"\" for none)"));
            else if (text.size() > size_t(engine::NameLength))
                Error(number, textColumn,
                    Plural("asm.name-long",
                        "the name has %lld byte: a program's name holds at most 10",
                        "the name has %lld bytes: a program's name holds at most 10", text.size(),
                        text.size()));
            else if (const auto c = UnkeptByte(text))
                Error(number, textColumn,
                    Message("asm.name-byte", "a program's name cannot hold the byte %s", Hex(*c)));
            Name = text;
            return;
        }
        if (word == ".equ" || word == ".reg") {
            const auto defined = name();
            if (!defined)
                return;
            skipBlanks();
            const std::string_view rest = code.substr(position);
            std::string_view expression = rest;
            while (!expression.empty() && Blank(expression.back()))
                expression.remove_suffix(1);
            if (expression.empty()) {
                Error(number, int(position) + 1,
                    word == ".equ"
                        ? Message("asm.equ-value", ".equ %s wants a value", defined->first)
                        : Message(
                            "asm.reg-number", ".reg %s wants a register number", defined->first));
                return;
            }
            // The value is worked out at once, not in the second pass, so the names in it must be
            // defined on earlier lines and must not be labels.
            const auto value
                = Evaluate(number, { expression, int(position) + 1 }, 0, /*constant=*/true);
            if (!value)
                return;
            TSymbol symbol;
            // The two kinds differ only in the range checked below. When a name is used, both give
            // their plain value: with .reg r 3, "set r,5" becomes "set 3,5" and "#r" becomes "#3".
            symbol.Kind = word == ".equ" ? TSymbol::TKind::Constant : TSymbol::TKind::Register;
            symbol.Value = *value;
            symbol.Line = number;
            symbol.Column = defined->second;
            if (word == ".reg" && (*value < 1 || *value > RegisterCount)) {
                Error(number, int(position) + 1,
                    Message("asm.reg-range", "a register is numbered 1 to 12, not %lld", *value));
                return;
            }
            Define(defined->first, symbol);
            return;
        }
        if (word == ".blank") {
            if (!nothingMore(".blank"))
                return;
            TStatement statement;
            // A blank takes up a slot like an instruction and is written as an empty line, so
            // labels after it count it in their distances.
            statement.Kind = TStatement::TKind::Blank;
            statement.Line = number;
            statement.Column = column;
            AddSlot(std::move(statement));
            return;
        }
        if (word == ".raw") {
            skipBlanks();
            if (position >= code.size() || code[position] != '"') {
                Error(number, int(position) + 1,
                    Message("asm.raw-quoted", ".raw wants a quoted line: .raw \"jmp 5 back\""));
                return;
            }
            const int textColumn = int(position) + 1;
            const auto literal = StringLiteral(number, code, position);
            if (!literal || !nothingMore(Message("asm.what-line", "the line")))
                return;
            // A line feed made by an escape would split this slot's line in two and move all later
            // slots, which would spoil the distances of labels.
            if (const auto c = UnkeptByte(*literal)) {
                Error(number, textColumn,
                    Message(
                        "asm.line-byte", "a program file's line cannot hold the byte %s", Hex(*c)));
                return;
            }
            TStatement statement;
            statement.Kind = TStatement::TKind::Raw;
            statement.Line = number;
            statement.Column = column;
            // The text is kept as written and is not parsed here, so a raw line can hold what the
            // assembler's own syntax would refuse.
            statement.Raw = *literal;
            AddSlot(std::move(statement));
            return;
        }
        Error(number, column,
            Message("asm.unknown-directive",
                "unknown directive '%s' (there are .name, .equ, .reg, .blank, .raw, .rep and "
                ".endr)",
                word));
    }

    // A quoted string starting at `position`: \" \\ \t and \xHH are its escapes.
    std::optional<std::string> StringLiteral(int number, std::string_view code, size_t& position)
    {
        // On success `position` ends just behind the closing quote and the caller reads on from
        // there. When nothing is returned, an error has already been reported.
        const size_t start = position++;
        std::string text;
        auto hexDigit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'  ? c - 'a' + 10
                : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                        : -1;
        };
        while (position < code.size()) {
            const char c = code[position];
            if (c == '"') {
                ++position;
                return text;
            }
            if (c != '\\') {
                text += c;
                ++position;
                continue;
            }
            // A backslash as the last byte of the code gets a NUL here, which matches no known
            // escape, so the next byte is not read.
            const char e = position + 1 < code.size() ? code[position + 1] : '\0';
            if (e == '"' || e == '\\') {
                text += e;
                position += 2;
            } else if (e == 't') {
                text += '\t';
                position += 2;
            } else if (e == 'x' && position + 3 < code.size() && hexDigit(code[position + 2]) >= 0
                && hexDigit(code[position + 3]) >= 0) {
                // "\x41" gives 4 * 16 + 1 = 65, the letter A. Exactly two digits are taken; a
                // third one is ordinary text.
                text += char(hexDigit(code[position + 2]) * 16 + hexDigit(code[position + 3]));
                position += 4;
            } else {
                Error(number, int(position) + 1,
                    Message("asm.unknown-escape",
                        "unknown escape in a string: \\\" \\\\ \\t and \\xHH are known"));
                return std::nullopt;
            }
        }
        // The error points at the opening quote, as the end of the line says little about where
        // the closing one was meant to be.
        Error(number, int(start) + 1,
            Message("asm.string-unclosed", "the string has no closing '\"'"));
        return std::nullopt;
    }

    void DefineLabel(const std::string& name, int line, int column)
    {
        TSymbol symbol;
        symbol.Kind = TSymbol::TKind::Label;
        // The label names the slot that will be filled next: with 4 statements collected it is
        // slot 5. At the end of a source it names the place after the last instruction, where no
        // statement follows.
        symbol.Value = int64_t(Statements.size()) + 1;
        symbol.Line = line;
        symbol.Column = column;
        if (Define(name, symbol))
            PendingLabels.push_back(name);
    }

    // A name is defined once where it is seen: in a .rep block, once in each repetition, and
    // never again inside or around it.
    bool Define(const std::string& name, TSymbol symbol)
    {
        symbol.Scope = Scope;
        std::vector<TSymbol>& definitions = Symbols[name];
        // Both directions have to be tested: the first finds a name from around the block, the
        // second a name first used inside a block and now defined outside it. Two repetitions side
        // by side do not enclose one another, so each can have its own "loop".
        for (const TSymbol& other : definitions)
            if (Encloses(other.Scope, Scope) || Encloses(Scope, other.Scope)) {
                Error(symbol.Line, symbol.Column,
                    Message("asm.defined-twice", "'%s' is already defined at line %lld", name,
                        other.Line));
                return false;
            }
        definitions.push_back(symbol);
        return true;
    }

    // Whether scope `outer` is `inner` or one of the scopes around it.
    bool Encloses(int outer, int inner) const
    {
        for (; inner >= 0; inner = Scopes[size_t(inner)].Parent)
            if (inner == outer)
                return true;
        return false;
    }

    // The definition of a name that the scope being read or encoded sees: its own, or that of
    // a scope around it.
    TSymbol* Visible(std::vector<TSymbol>& definitions)
    {
        // At most one definition can match, because Define refuses two whose scopes enclose each
        // other; the order of the list does not matter.
        for (TSymbol& symbol : definitions)
            if (Encloses(symbol.Scope, Scope))
                return &symbol;
        return nullptr;
    }

    // Adds a slot to the program. Statements and Result.Slots grow together here and nowhere else,
    // so the same index means the same slot in both.
    void AddSlot(TStatement statement)
    {
        // The limit is tested before anything is added, and TooLong then makes ReadLines and
        // Repeat stop, so a long source reports this once.
        if (Statements.size() == size_t(engine::CodeSlots)) {
            if (!TooLong)
                Error(statement.Line, statement.Column,
                    Message("asm.too-many-instructions",
                        "more than 100 instructions: a program holds 100, and this is the 101st"));
            TooLong = true;
            return;
        }
        TSlotOrigin origin;
        origin.Line = statement.Line;
        // The walk goes from the inner block outwards and puts each outer part in front: "j=1"
        // first, then "i=2, j=1".
        for (int scope = Scope; scope > 0; scope = Scopes[size_t(scope)].Parent)
            origin.Repetition = Scopes[size_t(scope)].Repetition
                + (origin.Repetition.empty() ? "" : ", " + origin.Repetition);
        // A slot records one label, the first of those waiting. The others still resolve, since
        // Define has stored them all; the list is cleared so that the next slot does not take them
        // again.
        if (!PendingLabels.empty())
            origin.Label = PendingLabels.front();
        PendingLabels.clear();
        std::string_view text = CodePart(Lines[size_t(statement.Line - 1)]);
        // Cuts off the labels before the statement; with its comment and trailing blanks gone too,
        // what remains is the statement as written.
        text.remove_prefix(size_t(statement.Column - 1));
        while (!text.empty() && Blank(text.back()))
            text.remove_suffix(1);
        origin.Statement = std::string(text);
        Result.Slots.push_back(std::move(origin));
        Statements.push_back(std::move(statement));
    }

    // 2. A slot's line of the program file, its operands worked out now that every label is
    // known: a label stands for its distance from this slot.
    std::string Encode(const TStatement& statement, int slot)
    {
        // Names are looked up and errors reported in the repetition that the statement came from.
        Scope = statement.Scope;
        if (statement.Kind == TStatement::TKind::Blank)
            return "\n";
        if (statement.Kind == TStatement::TKind::Raw)
            return statement.Raw + "\n";
        const TOpCode code = statement.Operation->Code;
        std::string line(statement.Operation->Mnemonic);
        for (size_t k = 0; k < statement.Operands.size(); ++k) {
            TSpan operand = statement.Operands[k];
            // The '#' is taken off and written again below, and blanks behind it are dropped, so
            // "# 3" comes out as "#3". The column moves along so that an error points at the
            // value. A '#' with nothing behind it leaves an empty value, which Evaluate reports.
            const bool isRegister = operand.Text[0] == '#';
            if (isRegister) {
                operand.Text.remove_prefix(1);
                ++operand.Column;
                while (!operand.Text.empty() && Blank(operand.Text[0])) {
                    operand.Text.remove_prefix(1);
                    ++operand.Column;
                }
            }
            // With a label on slot 2, "jmp loop" in slot 5 gives 2 - 5 and is written as "jmp -3".
            const auto value = Evaluate(statement.Line, operand, slot, false);
            if (!value)
                return {};
            // The first operand of set and add is a register number even without a '#', so it is
            // held to 1..12 and not to the range of a byte.
            const bool writes = k == 0 && (code == TOpCode::set || code == TOpCode::add);
            if (isRegister && (*value < 1 || *value > RegisterCount)) {
                Error(statement.Line, operand.Column,
                    Message("asm.register-range", "register #%lld is outside 1..12", *value));
                return {};
            }
            if (!isRegister && writes && (*value < 1 || *value > RegisterCount)) {
                Error(statement.Line, operand.Column,
                    Message("asm.writes-register", "'%s' writes register %lld, outside 1..12",
                        statement.Operation->Mnemonic, *value));
                return {};
            }
            // A byte may be written with or without a sign, hence the range from -128 to 255. The
            // number is written as it was given: -1 is not turned into 255.
            if (*value < -128 || *value > 255) {
                Error(statement.Line, operand.Column,
                    Message("asm.byte-range", "the value %lld does not fit a byte (-128..255)",
                        *value));
                return {};
            }
            line += k == 0 ? " " : ",";
            if (isRegister)
                line += '#';
            line += std::to_string(*value);
        }
        return line + "\n";
    }

    // An operand's expression: numbers, names, + and -, and brackets. `here` is the slot the
    // distances of labels count from; a constant's expression takes no label.
    std::optional<int64_t> Evaluate(int line, TSpan span, int here, bool constant)
    {
        // The expression has to use up the whole operand. In "1 2" the sum ends after the 1, and
        // the 2 is reported instead of being dropped.
        TExpression expression { *this, line, span, 0, here, constant };
        const auto value = expression.Sum();
        if (!value)
            return std::nullopt;
        expression.SkipBlanks();
        if (expression.At < span.Text.size()) {
            Error(line, span.Column + int(expression.At),
                Message("asm.after-operand", "unexpected text after the operand: '%s'",
                    span.Text.substr(expression.At)));
            return std::nullopt;
        }
        return value;
    }

    // Reads an expression by recursive descent: Sum joins values with + and -, Unary takes the
    // signs before a value, and Primary reads a number, a name or a bracket, which holds a Sum
    // again. An empty result means that the error has been reported, so the levels above just pass
    // it on.
    struct TExpression {
        TAssembler& Owner;
        int Line;
        TSpan Span;
        size_t At;
        int Here;
        bool Constant;
        int Depth = 0; // the brackets open around the value being read

        void SkipBlanks()
        {
            while (At < Span.Text.size() && Blank(Span.Text[At]))
                ++At;
        }
        int Column() const { return Span.Column + int(At); }
        // Looks at the next character without taking it; a caller that uses it moves At itself.
        // The end of the operand reads as '\0'.
        char Next()
        {
            SkipBlanks();
            return At < Span.Text.size() ? Span.Text[At] : '\0';
        }

        // Terms are added from left to right, so 5 - 2 - 1 is 2.
        std::optional<int64_t> Sum()
        {
            auto value = Unary();
            while (value) {
                const char c = Next();
                if (c != '+' && c != '-')
                    return value;
                ++At;
                const auto term = Unary();
                if (!term)
                    return std::nullopt;
                *value += c == '+' ? *term : -*term;
                // Tested after every term, so that a long line of additions cannot creep out of
                // range between two checks.
                if (*value >= NumberLimit || *value <= -NumberLimit) {
                    Owner.Error(Line, Column(),
                        Message("asm.value-too-large", "the value grows too large"));
                    return std::nullopt;
                }
            }
            return value;
        }

        // Signs before a value are counted, not recursed into: a line of a million minus
        // signs is read as one value.
        std::optional<int64_t> Unary()
        {
            bool negative = false;
            for (char c = Next(); c == '-' || c == '+'; c = Next()) {
                // Each minus turns the sign over, so "--3" is 3 and "-+-3" is 3 as well.
                negative ^= c == '-';
                ++At;
            }
            const auto value = Primary();
            if (!value)
                return std::nullopt;
            return negative ? -*value : *value;
        }

        std::optional<int64_t> Primary()
        {
            const char c = Next();
            // Taken after Next has skipped the blanks, so the start, and any column made from it,
            // is that of the value itself.
            const size_t start = At;
            const std::string_view text = Span.Text;
            if (c == '(') {
                if (Depth == MostNesting) {
                    Owner.Error(Line, Column(),
                        Message("asm.nesting", "brackets nest deeper than %lld", MostNesting));
                    return std::nullopt;
                }
                ++At;
                // Depth is counted back down after the bracket, so it measures nesting and not the
                // number of brackets: "(1)+(2)" never goes beyond 1.
                ++Depth;
                const auto value = Sum();
                --Depth;
                if (!value)
                    return std::nullopt;
                if (Next() != ')') {
                    Owner.Error(Line, Column(), Message("asm.expected-bracket", "expected ')'"));
                    return std::nullopt;
                }
                ++At;
                return value;
            }
            if (c >= '0' && c <= '9') {
                // With the prefix the letters a to f count as digits: "0x1F" is 1 * 16 + 15 = 31.
                const bool hex = c == '0' && At + 1 < text.size()
                    && (text[At + 1] == 'x' || text[At + 1] == 'X');
                if (hex)
                    At += 2;
                int64_t value = 0;
                size_t digits = 0;
                for (; At < text.size(); ++At, ++digits) {
                    const char d = text[At];
                    int digit = d >= '0' && d <= '9' ? d - '0' : -1;
                    if (hex && d >= 'a' && d <= 'f')
                        digit = d - 'a' + 10;
                    if (hex && d >= 'A' && d <= 'F')
                        digit = d - 'A' + 10;
                    if (digit < 0)
                        break;
                    value = value * (hex ? 16 : 10) + digit;
                    // Tested at each digit, because a long enough row of digits would overflow the
                    // value before the end of the number.
                    if (value >= NumberLimit) {
                        Owner.Error(Line, Span.Column + int(start),
                            Message("asm.number-too-large", "the number is too large"));
                        return std::nullopt;
                    }
                }
                // A number must not run into letters, nor may "0x" stand alone. The rest of the
                // word is taken in first, so the message shows "12ab" whole and not just the part
                // that failed.
                if ((hex && digits == 0) || (At < text.size() && NameChar(text[At]))) {
                    while (At < text.size() && NameChar(text[At]))
                        ++At;
                    Owner.Error(Line, Span.Column + int(start),
                        Message("asm.not-a-number", "'%s' is not a number",
                            text.substr(start, At - start)));
                    return std::nullopt;
                }
                return value;
            }
            if (NameStart(c)) {
                // A name is looked up as soon as it has been read. For an operand of an
                // instruction that is the second pass, when labels further down are known.
                while (At < text.size() && NameChar(text[At]))
                    ++At;
                return Owner.Resolve(Line, std::string(text.substr(start, At - start)),
                    Span.Column + int(start), Here, Constant);
            }
            if (c == '\0')
                Owner.Error(Line, Column(), Message("asm.expected-value", "expected a value"));
            else if (c == '#')
                Owner.Error(Line, Column(),
                    Message("asm.hash-inside", "'#' marks a register only at an operand's start"));
            else
                Owner.Error(Line, Column(),
                    Message("asm.unexpected-char", "unexpected '%s' in a value",
                        Character(text.substr(At))));
            return std::nullopt;
        }
    };

    // Gives the value of a name at the place where it is used, or reports why it has none there.
    std::optional<int64_t> Resolve(
        int line, const std::string& name, int column, int here, bool constant)
    {
        const auto found = Symbols.find(name);
        TSymbol* const visible = found == Symbols.end() ? nullptr : Visible(found->second);
        if (!visible) {
            std::string message = Message("asm.not-defined", "'%s' is not defined", name);
            if (found != Symbols.end()) {
                // The name exists but no definition is visible, so all of them lie inside blocks,
                // as one in scope 0 would be seen from everywhere. The first serves to name the
                // block's line.
                const TSymbol& inside = found->second.front();
                message = Message("asm.not-defined-here",
                    "'%s' is not defined here: each repetition of the .rep at line %lld has its "
                    "own, seen only inside it",
                    name, Scopes[size_t(inside.Scope)].RepLine);
            }
            // The names are searched only while errors are still shown: a source of many
            // thousand names that are not defined costs no more than one of twenty.
            for (auto at = Symbols.begin(); Errors < MostErrors && at != Symbols.end(); ++at)
                if (at->first != name && Lower(at->first) == Lower(name)) {
                    message += Message(
                        "asm.case-sensitive", " (names are case-sensitive: '%s' is)", at->first);
                    break;
                }
            if (FindOperation(name))
                message += Message(
                    "asm.operation-own-line", " (an operation starts a line of its own)");
            Error(line, column, message);
            return std::nullopt;
        }
        TSymbol& symbol = *visible;
        // Marked before the test for a constant, so use in the wrong place still counts as use.
        // The mark is read only for labels, when nothing has failed.
        symbol.Used = true;
        if (symbol.Kind != TSymbol::TKind::Label)
            return symbol.Value;
        if (constant) {
            Error(line, column,
                Message("asm.label-no-value",
                    "label '%s' stands for a distance from an instruction and has no value here",
                    name));
            return std::nullopt;
        }
        // Slots ahead give positive distances, slots behind negative ones, and a label on its own
        // slot gives 0.
        return symbol.Value - here;
    }

    // 3. The name: the .name line's, or the file's base name.
    void FinishName()
    {
        // This also holds for a .name line that was in error, so one bad name does not bring a
        // second message about the file's name.
        if (NameLine)
            return;
        // "dir/longprogram.x" gives "longprogra", ten bytes. The cut may leave fewer, as it does
        // not split a character.
        Name = CutUtf8(BaseName(File), size_t(engine::NameLength));
        if (Name.empty() || UnkeptByte(Name)) {
            Error(1, 1, Message("asm.no-name", "no .name line, and the file's name gives no name"));
            Name.clear();
            return;
        }
        Warn(1, 1,
            Message("asm.named-after-file",
                "no .name line: the program is named '%s' after its file", Name));
        Result.Diagnostics.back().Text.clear(); // about the file, not its first line
    }

    // 4. What the runner's listing would say of the program file, at the source lines.
    void CheckProgram()
    {
        // The finished text is read back by the reader for program files, so the notes speak of
        // what a reader of the file gets and not of what the source seemed to say.
        const TProgramFile program = ReadProgramBytes(std::string(File), Result.Program);
        for (const TNote& note : FileNotes(program)) {
            Warn(NameLine ? NameLine : 1, 1, note.Text);
            if (!NameLine)
                Result.Diagnostics.back().Text.clear();
        }
        for (int slot = 1; slot <= program.Text.LinesRead; ++slot) {
            // No statement failed, so each gave exactly one line, and the notes on slot n belong
            // to Statements[n - 1].
            const TStatement& statement = Statements[size_t(slot - 1)];
            Scope = statement.Scope;
            for (const TNote& note : InstructionNotes(program, slot)) {
                if (!note.OnLoad)
                    continue;
                Warn(statement.Line, statement.Column, note.Text);
                Result.Diagnostics.back().Slot = slot;
            }
        }
    }

    // 5. A line whose comment starts with the word "ok" ("; ok: the bomb copies nothing")
    // says its writer meant it: its warnings are dropped.
    void Silence()
    {
        auto& all = Result.Diagnostics;
        // Errors stay whatever the comment says, and so do warnings whose text was cleared because
        // they concern the file as a whole.
        all.erase(std::remove_if(all.begin(), all.end(),
                      [this](const TDiagnostic& d) {
                          return d.Kind == TDiagnostic::TKind::Warning && !d.Text.empty()
                              && SaysOk(Lines[size_t(d.Line - 1)]);
                      }),
            all.end());
    }

    static bool SaysOk(std::string_view line)
    {
        // CodePart stops at the semicolon, so equal lengths mean that the line has none. The word
        // must end after two letters: "ok: meant" and "ok" silence a line, "okay" does not.
        const std::string_view code = CodePart(line);
        if (code.size() == line.size())
            return false; // no comment
        std::string_view comment = line.substr(code.size() + 1);
        while (!comment.empty() && Blank(comment.front()))
            comment.remove_prefix(1);
        return comment.substr(0, 2) == "ok" && (comment.size() == 2 || !NameChar(comment[2]));
    }

    // 6. The diagnostics by line and column, errors and warnings beyond their limits summed
    // up, each kind in one line where its first one not shown stands.
    void Finish()
    {
        auto& all = Result.Diagnostics;
        // A stable sort keeps the order of reporting for diagnostics at the same place.
        std::stable_sort(all.begin(), all.end(), [](const TDiagnostic& a, const TDiagnostic& b) {
            return std::pair(a.Line, a.Column) < std::pair(b.Line, b.Column);
        });
        std::vector<TDiagnostic> kept;
        int errors = 0, warnings = 0;
        // Positions are kept instead of pointers, since `kept` can move its elements as it grows.
        std::optional<size_t> errorsSummed, warningsSummed; // the summing lines in `kept`
        for (TDiagnostic& diagnostic : all) {
            const bool error = diagnostic.Kind == TDiagnostic::TKind::Error;
            int& count = error ? errors : warnings;
            std::optional<size_t>& summed = error ? errorsSummed : warningsSummed;
            // Errors and warnings have separate counts and limits, so many warnings cannot push
            // out an error.
            if (++count <= (error ? MostErrors : MostWarnings)) {
                kept.push_back(std::move(diagnostic));
                continue;
            }
            // The first diagnostic beyond the limit is turned into the summing line: it keeps its
            // kind and line number but loses its text and column. Later ones only rewrite its
            // message, so three beyond the limit end as "3 more errors not shown".
            if (!summed) {
                summed = kept.size();
                diagnostic.Text.clear();
                diagnostic.Column = 1;
                kept.push_back(std::move(diagnostic));
            }
            const int more = count - (error ? MostErrors : MostWarnings);
            kept[*summed].Message = error
                ? Plural("asm.more-errors", "%lld more error not shown",
                    "%lld more errors not shown", uint64_t(more), more)
                : Plural("asm.more-warnings", "%lld more warning not shown",
                    "%lld more warnings not shown", uint64_t(more), more);
        }
        all = std::move(kept);
    }

    void Report(TDiagnostic::TKind kind, int line, int column, std::string message)
    {
        // A line of a .rep block is told of in the first repetition where it is wrong, not
        // again in every other.
        const auto [first, added] = ScopeOfSite.emplace(std::tuple(line, column, kind), Scope);
        // Two different messages at one place in the same repetition both pass, since their scopes
        // agree; the same place in another repetition is dropped, whatever its message.
        if (!added && first->second != Scope)
            return;
        TDiagnostic diagnostic;
        diagnostic.Kind = kind;
        diagnostic.Line = line;
        diagnostic.Column = column;
        diagnostic.Message = std::move(message);
        if (line >= 1 && size_t(line) <= Lines.size())
            diagnostic.Text = std::string(Lines[size_t(line - 1)]);
        Result.Diagnostics.push_back(std::move(diagnostic));
    }
    void Error(int line, int column, std::string message)
    {
        // Counts the errors that Report drops as well. Resolve stops its search for similar names
        // by this count, so repetitions of a wrong line do not search again without end.
        ++Errors;
        Report(TDiagnostic::TKind::Error, line, column, std::move(message));
    }
    void Warn(int line, int column, std::string message)
    {
        Report(TDiagnostic::TKind::Warning, line, column, std::move(message));
    }

    std::string_view File;
    // Without their line ends. The bytes belong to the caller's source.
    std::vector<std::string_view> Lines;
    std::map<std::string, std::vector<TSymbol>> Symbols; // each name's definitions, by scope
    std::vector<TScope> Scopes; // the whole source's, then one for each repetition
    // Set by Repeat while reading and by Encode afterwards. It governs which definitions Visible
    // finds, what Define compares with and which reports count as repeats.
    int Scope = 0; // the scope being read or encoded
    std::vector<int> RepEnds; // by line: the line of the .endr closing a .rep there, or 0
    std::map<std::tuple<int, int, TDiagnostic::TKind>, int> ScopeOfSite; // of its first report
    // Lines read so far over the whole run, those of repeated blocks counted each time.
    int LineReads = 0;
    std::vector<std::string> PendingLabels; // labels waiting for the next slot
    // Statement k fills slot k + 1; AddSlot holds their number to the slots of a program.
    std::vector<TStatement> Statements;
    std::string Name;
    // The line of the first .name, or 0 while there is none.
    int NameLine = 0;
    // Set when a statement finds no free slot; it ends the reading of lines for good, while the
    // statements already collected are still encoded.
    bool TooLong = false;
    int Errors = 0; // errors reported so far
    TAssembly Result;
};

} // namespace

TAssembly Assemble(std::string_view source, std::string_view file)
{
    if (source.size() > MostSourceBytes) {
        TAssembly refused;
        refused.Diagnostics.push_back({ TDiagnostic::TKind::Error, 1, 1,
            "larger than a source can be (" + std::to_string(MostSourceBytes >> 20) + " MiB)", {},
            0 });
        return refused;
    }
    return TAssembler(source, file).Run();
}

// The same load-time notes as CheckProgram takes, but placed in the program file itself, for a
// program that was not assembled here.
std::vector<TDiagnostic> ProgramFileWarnings(const TProgramFile& program)
{
    std::vector<TDiagnostic> warnings;
    auto add = [&](int slot, const TNote& note, std::string text) {
        warnings.push_back({ TDiagnostic::TKind::Warning, slot + 1, note.Column, note.Text,
            std::move(text), slot });
    };
    for (const TNote& note : FileNotes(program))
        add(0, note, "");
    for (int slot = 1; slot <= program.Text.LinesRead; ++slot)
        for (const TNote& note : InstructionNotes(program, slot))
            if (note.OnLoad)
                add(slot, note, program.Lines[size_t(slot - 1)]);
    // Puts the notes in reading order, by line and then by column; those at the same place stay in
    // the order in which they were given.
    std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) {
        return std::pair(a.Line, a.Column) < std::pair(b.Line, b.Column);
    });
    return warnings;
}

} // namespace ternox::assembler
