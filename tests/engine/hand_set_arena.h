#pragma once

#include "engine/arena.h"

#include <initializer_list>
#include <string_view>

namespace ternox::tests {

// Puts a machine of program `owner` into cell (x, y) by hand, as seeding would: its code is
// the given lines from slot 1 on, registers 0, IP 1, generation 1. The program counts as
// loaded and the machine as alive.
inline engine::TCell& PlaceMachine(engine::TState& state, int x, int y, int dir, int owner,
    std::initializer_list<std::string_view> code = {})
{
    engine::TCell& cell = state.Arena(x, y);
    cell.Empty = 0;
    cell.Acted = 0;
    cell.Owner = uint8_t(owner);
    cell.Dir = uint8_t(dir);
    cell.IP = 1;
    cell.Generation = 1;
    cell.Prog = engine::TProgramSlot {};
    cell.Prog.Color = state.Palette[size_t(owner)];
    size_t slot = 0;
    for (std::string_view line : code)
        cell.Prog.Code[slot++] = engine::ParseInstructionLine(line);
    ++state.Processes[size_t(owner)];
    if (state.ProgramCount < owner)
        state.ProgramCount = owner;
    if (state.Programs[size_t(owner)].MaxGeneration < 1)
        state.Programs[size_t(owner)].MaxGeneration = 1;
    return cell;
}

inline int MachinesOf(const engine::TState& state, int owner)
{
    int count = 0;
    for (const engine::TCell& cell : state.Arena.Cells)
        count += !cell.Empty && cell.Owner == owner;
    return count;
}

inline int Machines(const engine::TState& state)
{
    int count = 0;
    for (const engine::TCell& cell : state.Arena.Cells)
        count += !cell.Empty;
    return count;
}

} // namespace ternox::tests
