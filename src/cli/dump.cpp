/*
 * Copies the machines standing on a battle's arena into a plain list and prints that list as JSON
 * or as text. DumpArena alone reads the battle; DumpJson and DumpText take just the list, so they
 * can run after the battle has moved on or been reused. Both printers keep the list's order, which
 * is the scan order DumpArena gives it.
 */
#include "dump.h"

#include "tool/output.h"

namespace ternox::cli {

namespace {

constexpr std::string_view Digits36 = "0123456789abcdefghijklmnopqrstuvwxyz";

// The direction as an arrow on the screen, where y grows downwards.
std::string Arrow(int dir)
{
    switch (dir) {
    case 1:
        return "←";
    case 2:
        return "↑";
    case 3:
        return "→";
    case 4:
        return "↓";
    default:
        return "?";
    }
}

} // namespace

TArenaDump DumpArena(const game::TBattle& battle)
{
    TArenaDump machines;
    // Rows are the outer loop, which is what makes the list run row by row; x and y count from 1.
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const engine::TCell& cell = battle.Arena(x, y);
            if (cell.Empty)
                continue;
            TDumpedMachine machine;
            machine.X = x;
            machine.Y = y;
            machine.Owner = cell.Owner;
            machine.Dir = cell.Dir;
            machine.IP = cell.IP;
            machine.Generation = cell.Generation;
            machine.Regs = cell.Prog.Regs;
            machines.push_back(machine);
        }
    }
    return machines;
}

std::string DumpJson(const TArenaDump& machines)
{
    std::string out = "[";
    for (const TDumpedMachine& machine : machines) {
        // Anything beyond the opening bracket means a machine is already written, so a comma comes
        // first; with no machines the result is "[]".
        if (out.size() > 1)
            out += ',';
        out += "{\"x\":" + std::to_string(machine.X) + ",\"y\":" + std::to_string(machine.Y)
            + ",\"owner\":" + std::to_string(machine.Owner)
            + ",\"dir\":" + std::to_string(machine.Dir) + ",\"ip\":" + std::to_string(machine.IP)
            + ",\"generation\":" + std::to_string(machine.Generation) + ",\"regs\":[";
        for (size_t r = 0; r < machine.Regs.size(); ++r) {
            if (r > 0)
                out += ',';
            // to_string widens the uint8_t to an int, so a register holding 65 prints as 65 and
            // not as the character A.
            out += std::to_string(machine.Regs[r]);
        }
        out += "]}";
    }
    return out + ']';
}

std::string DumpText(const TArenaDump& machines)
{
    constexpr int Size = engine::ArenaSize;
    // 1. The picture, with the column numbers' last digits above it and the row numbers
    // beside it.
    std::vector<std::string> rows(size_t(Size), std::string(size_t(Size), '.'));
    for (const TDumpedMachine& machine : machines) {
        // The sign is tested before the cast, as a negative owner would turn into a huge index.
        const bool known = machine.Owner >= 0 && size_t(machine.Owner) < Digits36.size();
        // Coordinates count from 1 and are not checked here: x 3, y 15 lands in rows[14][2].
        rows[size_t(machine.Y - 1)][size_t(machine.X - 1)]
            = known ? Digits36[size_t(machine.Owner)] : '?';
    }
    // Three spaces cover the two-wide row number and the space after it, so the column digits
    // stand above their cells.
    std::string out = "   ";
    for (int x = 1; x <= Size; ++x)
        out += char('0' + x % 10);
    out += '\n';
    for (int y = 1; y <= Size; ++y)
        out += tool::Pad(std::to_string(y), 2, true) + " " + rows[size_t(y - 1)] + "\n";

    // 2. A line per machine, in scan order.
    out += tool::Pad("x", 4, true) + tool::Pad("y", 4, true) + tool::Pad("#", 4, true)
        + tool::Pad("dir", 5, true) + tool::Pad("ip", 5, true) + tool::Pad("gen", 7, true)
        + "  registers 1..12\n";
    for (const TDumpedMachine& machine : machines) {
        out += tool::Pad(std::to_string(machine.X), 4, true)
            + tool::Pad(std::to_string(machine.Y), 4, true)
            + tool::Pad(std::to_string(machine.Owner), 4, true)
            + tool::Pad(Arrow(machine.Dir), 5, true)
            + tool::Pad(std::to_string(machine.IP), 5, true)
            + tool::Pad(std::to_string(machine.Generation), 7, true) + " ";
        for (const uint8_t value : machine.Regs) {
            out += ' ';
            out += std::to_string(value);
        }
        out += '\n';
    }
    return out;
}

} // namespace ternox::cli
