/*
 * Turns loaded programs into listings, as text for people or as one JSON object a file.
 * ListPrograms loads each file and hands it to FormatListing, which builds the whole listing in a
 * string first, so a file that fails to load puts nothing on the output stream. FormatListing
 * gives the notes on the whole file, then goes through the slots in order. In text, a program from
 * source shows its slots' origins and any other the lines of its file.
 */
#include "listing.h"

#include "game/display_text.h"
#include "tool/json.h"
#include "tool/output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace ternox::cli {

using engine::TInstruction;
using engine::TOpCode;

namespace {

constexpr int LineWidth = 20; // the columns a line's text is padded to before "->"

int Signed(uint8_t value)
{
    // The byte read as two's complement: 254 gives -2, 127 stays 127.
    return int8_t(value);
}

std::string NamedCount(int count, const char* what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::vector<std::string> Texts(const std::vector<assembler::TNote>& notes)
{
    std::vector<std::string> texts;
    for (const assembler::TNote& note : notes)
        texts.push_back(note.Text);
    return texts;
}

// What the listing says of the file as a whole: the program file's notes, and for a source
// its own warnings that are not about one slot's instruction.
std::vector<std::string> ListedFileNotes(const assembler::TLoadedProgram& loaded)
{
    if (!loaded.FromSource)
        return Texts(assembler::FileNotes(loaded.Program));
    std::vector<std::string> notes; // the assembler's warnings hold the program file's notes
    // Slots count from 1, so 0 marks a warning tied to no single instruction.
    for (const assembler::TDiagnostic& warning : loaded.Warnings)
        if (warning.Slot == 0)
            notes.push_back("line " + std::to_string(warning.Line) + ": " + warning.Message);
    return notes;
}

} // namespace

std::string FormatListing(const assembler::TLoadedProgram& loaded, bool json)
{
    using assembler::OperandText;
    const assembler::TProgramFile& program = loaded.Program;
    std::string out;
    const auto& text = program.Text;
    const std::vector<std::string> fileNotes = ListedFileNotes(loaded);
    // Writes a whole "warnings" member, an empty array when there are no notes, but no comma
    // before or after it: the caller places those. It serves the file and each instruction alike.
    auto appendNotes = [&out](const std::vector<std::string>& notes) {
        out += "\"warnings\":[";
        for (size_t k = 0; k < notes.size(); ++k) {
            if (k > 0)
                out += ',';
            tool::AppendJsonText(out, notes[k]);
        }
        out += ']';
    };
    if (json) {
        out += "{\"file\":";
        tool::AppendJsonText(out, game::DisplayText(loaded.Path, false));
        out += ",\"name\":";
        tool::AppendJsonText(out, game::DisplayName(text.Name));
        if (loaded.FromSource)
            out += ",\"source\":true";
        out += ',';
        appendNotes(fileNotes);
        out += ",\"instructions\":[";
        for (int i = 0; i < text.LinesRead; ++i) {
            const TInstruction& instruction = text.Code[size_t(i)];
            if (i > 0)
                out += ',';
            // Slots are shown from 1, while Code and Slots are indexed from 0.
            out += "{\"slot\":" + std::to_string(i + 1);
            if (loaded.FromSource) {
                const assembler::TSlotOrigin& origin = loaded.Slots[size_t(i)];
                out += ",\"source_line\":" + std::to_string(origin.Line) + ",\"source\":";
                tool::AppendJsonText(out, game::DisplayText(origin.Statement, false));
                out += ",\"label\":";
                if (origin.Label.empty())
                    out += "null";
                else
                    tool::AppendJsonText(out, origin.Label);
                if (!origin.Repetition.empty()) {
                    out += ",\"repetition\":";
                    tool::AppendJsonText(out, origin.Repetition);
                }
            }
            out += ",\"op\":";
            tool::AppendJsonBytes(out, engine::OpText(instruction));
            out += ",\"a\":" + std::to_string(instruction.A);
            out += std::string(",\"a_is_reg\":") + (instruction.AIsReg ? "true" : "false");
            out += ",\"b\":" + std::to_string(instruction.B);
            out += std::string(",\"b_is_reg\":") + (instruction.BIsReg ? "true" : "false");
            out += ",\"known\":";
            // An op that Decode does not recognize is still listed with its operands; "known"
            // tells the reader not to rely on them.
            out += Decode(instruction) == TOpCode::None ? "false," : "true,";
            appendNotes(Texts(assembler::InstructionNotes(program, i + 1)));
            out += '}';
        }
        // The line feed ends the object, so the listings of several files come out as one JSON
        // value a line.
        out += "]}\n";
        return out;
    }

    out += game::DisplayText(loaded.Path, false) + ": \"" + game::DisplayName(text.Name) + "\", "
        + (loaded.FromSource ? NamedCount(text.LinesRead, "instruction") + " from source"
                             : NamedCount(text.LinesRead, "instruction line"))
        + "\n";
    for (const std::string& note : fileNotes)
        out += "       [" + note + "]\n";
    // A source's lines, with the repetition of a .rep block that made the slot, and its labels
    // stand in columns of their own, each as wide as its longest.
    auto lineText = [](const assembler::TSlotOrigin& origin) {
        return "line " + std::to_string(origin.Line)
            + (origin.Repetition.empty() ? "" : " (" + origin.Repetition + ")");
    };
    size_t lineWidth = 9, labelWidth = 0;
    for (const assembler::TSlotOrigin& origin : loaded.Slots) {
        lineWidth = std::max(lineWidth, tool::ShownWidth(lineText(origin)));
        labelWidth = std::max(labelWidth, tool::ShownWidth(origin.Label) + 1);
    }
    for (int i = 0; i < text.LinesRead; ++i) {
        const TInstruction& instruction = text.Code[size_t(i)];
        std::string line;
        if (loaded.FromSource) {
            const assembler::TSlotOrigin& origin = loaded.Slots[size_t(i)];
            line = tool::Pad(lineText(origin), lineWidth) + "  "
                + (labelWidth
                        ? tool::Pad(origin.Label.empty() ? "" : origin.Label + ":", labelWidth)
                            + "  "
                        : "")
                + game::DisplayText(origin.Statement, false);
        } else {
            // The line's own bytes may be anything, so they go through Shown; an ellipsis marks a
            // line that was cut.
            const std::string& bytes = program.Lines[size_t(i)];
            const bool cut = program.Cut[size_t(i)];
            line = assembler::Shown(bytes, cut);
            if (cut)
                line += "…";
        }
        std::string parsed = std::string(engine::OpText(instruction));
        const TOpCode code = Decode(instruction);
        const int operands = assembler::OperandCount(code);
        // A jump by a plain number also tells where it lands. The sum is taken as a byte, so it
        // wraps at 256: in slot 5 an A of 254 gives "254 (-2, to slot 3)", as 5 + 254 = 259 and
        // 259 - 256 = 3. A jump through a register has no fixed target and goes to the general
        // case below.
        if (code == TOpCode::jmp && !instruction.AIsReg) {
            parsed += " " + std::to_string(instruction.A) + " ("
                + (instruction.A >= 128 ? std::to_string(Signed(instruction.A)) + ", " : "")
                + "to slot " + std::to_string(uint8_t(i + 1 + instruction.A)) + ")";
        } else if (operands >= 1) {
            parsed.append(" ").append(OperandText(instruction.A, instruction.AIsReg));
        }
        if (operands >= 2)
            parsed.append(", ").append(OperandText(instruction.B, instruction.BIsReg));
        char head[16];
        // Five columns for the slot and two blanks make seven, the indent of the file's notes
        // above.
        std::snprintf(head, sizeof head, "%5d  ", i + 1);
        out += head;
        const size_t width = tool::ShownWidth(line);
        // A source's statement stands after two more columns, each followed by two blanks, so the
        // arrow moves right by as much: with widths 9 and 6 it is 20 + 9 + 2 + 6 + 2 = 39. A line
        // that reaches the column or passes it gets a single blank, so the arrow never touches the
        // text.
        const size_t column
            = loaded.FromSource ? LineWidth + lineWidth + 2 + labelWidth + 2 : LineWidth;
        out += line + std::string(width < column ? column - width : 1, ' ');
        out += "-> " + assembler::Shown(parsed, false);
        for (const assembler::TNote& note : assembler::InstructionNotes(program, i + 1))
            out += "  [" + note.Text + "]";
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
        // Both kinds of failure set the status and go on to the next file; a later success does
        // not set it back to 0.
        try {
            listing = FormatListing(assembler::LoadProgramFile(file, false), json);
        } catch (const assembler::TAssemblyError& error) {
            const std::string report = error.Report();
            std::fwrite(report.data(), 1, report.size(), err);
            status = 1;
            continue;
        } catch (const engine::TInOutError& error) {
            std::fprintf(err, "ternox-battle: %s: %s\n", game::DisplayText(file, false).c_str(),
                error.what());
            status = 1;
            continue;
        }
        // `first` is cleared only once a listing is written, so files that failed before it leave
        // no stray blank line at the top. In JSON a blank line would not be a value, so none is
        // written.
        if (!first && !json)
            tool::Write(out, "\n"); // a blank line between the listings of two files
        first = false;
        tool::Write(out, listing);
    }
    return status;
}

} // namespace ternox::cli
