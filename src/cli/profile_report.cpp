#include "profile_report.h"

#include "game/display_text.h"
#include "game/inspection.h"
#include "json.h"
#include "output.h"

#include <algorithm>

namespace ternox::cli {

namespace {

constexpr int BarWidth = 24; // columns of the longest bar

// The turns taken at IPs outside 1..100, where a machine stands still.
uint64_t Outside(const game::TProgramProfile& counts)
{
    uint64_t outside = counts.Turns[0];
    for (size_t ip = engine::CodeSlots + 1; ip < counts.Turns.size(); ++ip)
        outside += counts.Turns[ip];
    return outside;
}

// A bar of `count` against `most`, in eighths of a column.
std::string Bar(uint64_t count, uint64_t most)
{
    static constexpr const char* Eighths[] = { "", "▏", "▎", "▍", "▌", "▋", "▊", "▉" };
    if (most == 0 || count == 0)
        return {};
    const uint64_t eighths = std::max<uint64_t>(1, (count * BarWidth * 8 + most / 2) / most);
    std::string bar;
    for (uint64_t k = 0; k < eighths / 8; ++k)
        bar += "█";
    return bar + Eighths[eighths % 8];
}

std::string Share(uint64_t count, uint64_t total)
{
    return total ? Fixed(100.0 * double(count) / double(total)) : "0.0";
}

bool HasLines(const TProfiledProgram& program)
{
    return std::any_of(
        program.Lines.begin(), program.Lines.end(), [](int line) { return line > 0; });
}

} // namespace

std::vector<TProfiledProgram> ProfiledPrograms(const engine::TState& loaded,
    const game::TProfile& total, const std::vector<std::array<int, engine::CodeSlots>>& lines)
{
    std::vector<TProfiledProgram> programs;
    for (int k = 1; k <= loaded.ProgramCount; ++k) {
        TProfiledProgram& program = programs.emplace_back();
        program.Number = k;
        program.Name = game::DisplayName(loaded.Programs[size_t(k)].Name);
        program.Code = loaded.Programs[size_t(k)].Code;
        program.Counts = total.Programs[size_t(k)];
        if (size_t(k) <= lines.size())
            program.Lines = lines[size_t(k - 1)];
    }
    return programs;
}

std::string ProfileText(const std::vector<TProfiledProgram>& programs)
{
    std::string text = "\nProfile: the turns taken at each slot, over all rounds\n";
    for (const TProfiledProgram& program : programs) {
        const game::TProgramProfile& c = program.Counts;
        const uint64_t total = c.TotalTurns();
        text += '\n';
        text += std::to_string(program.Number) + " " + program.Name + ": " + std::to_string(total)
            + " turns, " + std::to_string(c.Moves) + " moves, " + std::to_string(c.Kills)
            + " kills made, " + std::to_string(c.Killed) + " suffered, " + std::to_string(c.Made)
            + " machines made, " + std::to_string(c.NoRoom) + " crt without room\n";
        const bool lines = HasLines(program);
        text += Pad("slot", 6, true) + (lines ? Pad("line", 6, true) : "") + "  "
            + Pad("instruction", 20) + Pad("turns", 12, true) + Pad("%", 7, true) + "\n";
        uint64_t most = Outside(c);
        for (int slot = 1; slot <= engine::CodeSlots; ++slot)
            most = std::max(most, c.Turns[size_t(slot)]);
        for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
            const engine::TInstruction& instruction = program.Code[size_t(slot - 1)];
            const uint64_t turns = c.Turns[size_t(slot)];
            if (turns == 0 && instruction == engine::TInstruction {})
                continue;
            const int line = program.Lines[size_t(slot - 1)];
            text += Pad(std::to_string(slot), 6, true)
                + (lines ? Pad(line > 0 ? std::to_string(line) : "", 6, true) : "") + "  "
                + Pad(game::InstructionText(instruction), 20) + Pad(std::to_string(turns), 12, true)
                + Pad(Share(turns, total), 7, true) + (turns ? "  " + Bar(turns, most) : "") + "\n";
        }
        if (const uint64_t outside = Outside(c))
            text += Pad("-", 6, true) + (lines ? Pad("", 6, true) : "") + "  "
                + Pad("(outside 1..100)", 20) + Pad(std::to_string(outside), 12, true)
                + Pad(Share(outside, total), 7, true) + "  " + Bar(outside, most) + "\n";
    }
    return text;
}

std::string ProgramProfileJson(const TProfiledProgram& program)
{
    const game::TProgramProfile& c = program.Counts;
    std::string out = "{\"program\":" + std::to_string(program.Number) + ",\"name\":";
    AppendJsonText(out, program.Name);
    out += ",\"turns\":" + std::to_string(c.TotalTurns()) + ",\"moves\":" + std::to_string(c.Moves)
        + ",\"kills\":" + std::to_string(c.Kills) + ",\"killed\":" + std::to_string(c.Killed)
        + ",\"made\":" + std::to_string(c.Made) + ",\"crt_no_room\":" + std::to_string(c.NoRoom)
        + ",\"slots\":[";
    for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
        if (slot > 1)
            out += ',';
        out += std::to_string(c.Turns[size_t(slot)]);
    }
    out += "],\"outside\":" + std::to_string(Outside(c));
    if (HasLines(program)) {
        out += ",\"lines\":[";
        for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
            if (slot > 1)
                out += ',';
            out += std::to_string(program.Lines[size_t(slot - 1)]);
        }
        out += ']';
    }
    return out + '}';
}

std::string ProfileJson(const std::vector<TProfiledProgram>& programs)
{
    std::string out = "{\"profile\":true,\"programs\":[";
    for (size_t p = 0; p < programs.size(); ++p) {
        if (p > 0)
            out += ',';
        out += ProgramProfileJson(programs[p]);
    }
    return out + "]}\n";
}

std::string WithProfile(
    bool json, const std::string& summary, const std::vector<TProfiledProgram>& programs)
{
    return json ? ProfileJson(programs) + summary : summary + ProfileText(programs);
}

} // namespace ternox::cli
