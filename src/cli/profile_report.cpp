/*
 * Turns the counts of a profile into a text table or a line of JSON. ProfiledPrograms gathers
 * number, name, code, counts and source lines per program into a TProfiledProgram; ProfileText and
 * ProfileJson then read those without changing them. Both get the turns outside the code slots
 * from Outside and leave out source lines when HasLines finds none. Programs and slots are
 * numbered from 1, so count lists are indexed by the number itself, while Code and Lines are
 * indexed by slot - 1. WithProfile joins the chosen form to a run's summary.
 */
#include "profile_report.h"

#include "game/display_text.h"
#include "game/inspection.h"
#include "tool/json.h"
#include "tool/output.h"

#include <algorithm>
#include <numeric>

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
    // Adding half of `most` rounds to the nearest eighth: 10 of 100 gives (10 * 192 + 50) / 100 =
    // 19 eighths, two full blocks and a ▍ for the other three. The floor of 1 keeps a tiny count
    // visible, and a count equal to `most` gives 192 eighths, the full 24 columns.
    const uint64_t eighths = std::max<uint64_t>(1, (count * BarWidth * 8 + most / 2) / most);
    std::string bar;
    for (uint64_t k = 0; k < eighths / 8; ++k)
        bar += "█";
    return bar + Eighths[eighths % 8];
}

std::string Share(uint64_t count, uint64_t total)
{
    return total ? tool::Fixed(100.0 * double(count) / double(total)) : "0.0";
}

bool HasLines(const TProfiledProgram& program)
{
    // One positive entry is enough; a program whose lines were not given keeps all zeros and gets
    // no line column.
    return std::any_of(
        program.Lines.begin(), program.Lines.end(), [](int line) { return line > 0; });
}

// The kills a program made or suffered, by the other program: "92087 of its own, 3708 of 2
// Hunter", for each program with a count.
std::string KillsByProgram(const std::vector<TProfiledProgram>& programs, int number,
    const std::vector<uint64_t>& counts, const char* of)
{
    std::string text;
    for (const TProfiledProgram& other : programs) {
        const uint64_t count
            = size_t(other.Number) < counts.size() ? counts[size_t(other.Number)] : 0;
        if (count == 0)
            continue;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + of + " "
            + (other.Number == number ? std::string("its own")
                                      : std::to_string(other.Number) + " " + other.Name);
    }
    return text.empty() ? "none" : text;
}

// The cells the program's machines took their turns in, as a 20 × 20 grid, a cell two
// columns wide, shaded by its turns against the busiest cell's.
std::string VisitMap(const game::TProgramProfile& counts)
{
    const uint64_t most = *std::max_element(counts.Visits.begin(), counts.Visits.end());
    // Without visits there is no map, and returning here also keeps the division by `most` below
    // from dividing by zero.
    if (most == 0)
        return {};
    static constexpr const char* Shades[] = { "░░", "▒▒", "▓▓", "██" };
    std::string map = "cells: the turns taken in each, the busiest " + std::to_string(most)
        + " (░ up to a quarter of it, ▒ a half, ▓ three quarters, █ more; · none)\n";
    // Six columns lead each row, four for y and two blanks, then come two per cell. A label ends
    // on the last column of its cell: 10 has two digits, so it starts at offset 6 + 20 - 2 = 24.
    std::string axis(6 + 2 * engine::ArenaSize, ' ');
    for (const int x : { 1, 5, 10, 15, 20 }) {
        const std::string number = std::to_string(x);
        axis.replace(size_t(6 + 2 * x) - number.size(), number.size(), number);
    }
    map += axis + " (x)\n";
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        map += tool::Pad(std::to_string(y), 4, true) + "  ";
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const uint64_t turns = counts.Visits[engine::TArena::Index(x, y)];
            // Taking 1 off before dividing puts the exact quarters in the lower shade. With a
            // busiest cell of 100, 25 turns give 99 / 100 = 0 and ░, 26 give 103 / 100 = 1 and ▒,
            // and 100 give 399 / 100 = 3 and █.
            map += turns == 0 ? " ·" : Shades[std::min<uint64_t>(3, (turns * 4 - 1) / most)];
        }
        map += '\n';
    }
    return map;
}

} // namespace

uint64_t TProfiledProgram::Kills() const
{
    // The sum includes the program's own entry, so kills among its own machines count too. The
    // start value is a uint64_t because accumulate adds up in that type; a plain 0 would sum in
    // int.
    return std::accumulate(KillsOf.begin(), KillsOf.end(), uint64_t(0));
}

uint64_t TProfiledProgram::Killed() const
{
    return std::accumulate(KilledBy.begin(), KilledBy.end(), uint64_t(0));
}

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
        // One entry per program plus an unused index 0, so that the lists can be indexed by
        // program number.
        program.KillsOf.assign(size_t(loaded.ProgramCount) + 1, 0);
        program.KilledBy.assign(size_t(loaded.ProgramCount) + 1, 0);
        for (int other = 1; other <= loaded.ProgramCount; ++other) {
            program.KillsOf[size_t(other)] = program.Counts.KillsOf[size_t(other)];
            program.KilledBy[size_t(other)] = program.Counts.KilledBy[size_t(other)];
        }
        // `lines` is indexed from 0 while programs count from 1; a program past its end keeps the
        // zeros Lines starts with.
        if (size_t(k) <= lines.size())
            program.Lines = lines[size_t(k - 1)];
    }
    return programs;
}

std::string ProfileText(const std::vector<TProfiledProgram>& programs)
{
    std::string text = "\nProfile: the turns taken at each slot, over all rounds; \"by code\" "
                       "counts them by the slot whose copy they ran, wherever a crt put it\n";
    for (const TProfiledProgram& program : programs) {
        const game::TProgramProfile& c = program.Counts;
        const uint64_t total = c.TotalTurns();
        text += '\n';
        text += std::to_string(program.Number) + " " + program.Name + ": " + std::to_string(total)
            + " turns, " + std::to_string(c.Moves) + " moves, " + std::to_string(program.Kills())
            + " kills made, " + std::to_string(program.Killed()) + " suffered, "
            + std::to_string(c.Made) + " machines made, " + std::to_string(c.NoRoom)
            + " crt without room\n";
        text += "kills made: " + KillsByProgram(programs, program.Number, program.KillsOf, "of")
            + "; suffered: " + KillsByProgram(programs, program.Number, program.KilledBy, "by")
            + "\n";
        const bool lines = HasLines(program);
        text += tool::Pad("slot", 6, true) + (lines ? tool::Pad("line", 6, true) : "") + "  "
            + tool::Pad("instruction", 20) + tool::Pad("turns", 12, true) + tool::Pad("%", 7, true)
            + tool::Pad("by code", 12, true) + tool::Pad("%", 7, true) + "\n";
        // The slots and the outside row share one scale per program, so their bars can be compared
        // with each other.
        uint64_t most = Outside(c);
        for (int slot = 1; slot <= engine::CodeSlots; ++slot)
            most = std::max(most, c.Turns[size_t(slot)]);
        for (int slot = 1; slot <= engine::CodeSlots; ++slot) {
            const engine::TInstruction& instruction = program.Code[size_t(slot - 1)];
            const uint64_t turns = c.Turns[size_t(slot)];
            const uint64_t byCode = c.CodeTurns[size_t(slot)];
            // An empty slot is left out only if both counts are zero; one that was run still gets
            // its row.
            if (turns == 0 && byCode == 0 && instruction == engine::TInstruction {})
                continue;
            const int line = program.Lines[size_t(slot - 1)];
            text += tool::Pad(std::to_string(slot), 6, true)
                + (lines ? tool::Pad(line > 0 ? std::to_string(line) : "", 6, true) : "") + "  "
                + tool::Pad(game::InstructionText(instruction), 20)
                + tool::Pad(std::to_string(turns), 12, true)
                + tool::Pad(Share(turns, total), 7, true)
                + tool::Pad(std::to_string(byCode), 12, true)
                + tool::Pad(Share(byCode, total), 7, true) + (turns ? "  " + Bar(turns, most) : "")
                + "\n";
        }
        // The by-code columns have no value here, so 19 blanks stand for their widths of 12 and 7
        // and keep the bar in line with the rows above.
        if (const uint64_t outside = Outside(c))
            text += tool::Pad("-", 6, true) + (lines ? tool::Pad("", 6, true) : "") + "  "
                + tool::Pad("(outside 1..100)", 20) + tool::Pad(std::to_string(outside), 12, true)
                + tool::Pad(Share(outside, total), 7, true) + tool::Pad("", 19) + "  "
                + Bar(outside, most) + "\n";
        // Here the 19 blanks fill the turns columns instead, as this count belongs to the by-code
        // side alone.
        if (const uint64_t other = c.CodeTurns[0])
            text += tool::Pad("-", 6, true) + (lines ? tool::Pad("", 6, true) : "") + "  "
                + tool::Pad("(no copy of a slot)", 20) + tool::Pad("", 19)
                + tool::Pad(std::to_string(other), 12, true)
                + tool::Pad(Share(other, total), 7, true) + "\n";
        text += VisitMap(c);
    }
    return text;
}

std::string ProgramProfileJson(const TProfiledProgram& program, int programs)
{
    const game::TProgramProfile& c = program.Counts;
    std::string out = "{\"program\":" + std::to_string(program.Number) + ",\"name\":";
    tool::AppendJsonText(out, program.Name);
    out += ",\"turns\":" + std::to_string(c.TotalTurns()) + ",\"moves\":" + std::to_string(c.Moves)
        + ",\"kills\":" + std::to_string(program.Kills())
        + ",\"killed\":" + std::to_string(program.Killed()) + ",\"made\":" + std::to_string(c.Made)
        + ",\"crt_no_room\":" + std::to_string(c.NoRoom);
    // A list of counts, from index `first` to `last`.
    const auto list = [&out](const auto& counts, size_t first, size_t last) {
        // An index past the end of the counts is written as 0, so the array has last - first + 1
        // numbers whatever the size of the list.
        out += '[';
        for (size_t k = first; k <= last; ++k) {
            if (k > first)
                out += ',';
            out += std::to_string(k < counts.size() ? counts[k] : 0);
        }
        out += ']';
    };
    out += ",\"kills_of\":";
    list(program.KillsOf, 1, size_t(programs));
    out += ",\"killed_by\":";
    list(program.KilledBy, 1, size_t(programs));
    out += ",\"slots\":";
    // The array starts at slot 1; index 0 of Turns goes into "outside" and index 0 of CodeTurns
    // into "by_code_other".
    list(c.Turns, 1, engine::CodeSlots);
    out += ",\"outside\":" + std::to_string(Outside(c)) + ",\"by_code\":";
    list(c.CodeTurns, 1, engine::CodeSlots);
    out += ",\"by_code_other\":" + std::to_string(c.CodeTurns[0]) + ",\"cells\":[";
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        if (y > 1)
            out += ',';
        // One inner array per row y. Reading a row as a single index range relies on Index placing
        // neighbouring x next to each other.
        list(c.Visits, engine::TArena::Index(1, y), engine::TArena::Index(engine::ArenaSize, y));
    }
    out += ']';
    // Without source lines the key is missing altogether, rather than holding an array of zeros.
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
        out += ProgramProfileJson(programs[p], int(programs.size()));
    }
    return out + "]}\n";
}

std::string WithProfile(
    bool json, const std::string& summary, const std::vector<TProfiledProgram>& programs)
{
    // ProfileJson ends with a newline, so the summary after it stands on its own line.
    return json ? ProfileJson(programs) + summary : summary + ProfileText(programs);
}

} // namespace ternox::cli
