#pragma once

#include "engine/arena.h"

#include <initializer_list>
#include <string_view>

namespace ternox::tests {

// A machine of program `owner` facing `dir`, as seeding would make it: its code is the given
// lines from slot 1 on, registers 0, IP 1, generation 1, the program's colour. A test may
// change the record before it puts it into a cell with Put.
inline engine::TCell MakeMachine(const engine::TState& state, int dir, int owner,
    std::initializer_list<std::string_view> code = {})
{
    engine::TCell cell;
    cell.Empty = 0;
    cell.Acted = 0;
    cell.Owner = uint8_t(owner);
    cell.Dir = uint8_t(dir);
    cell.IP = 1;
    cell.Generation = 1;
    cell.Prog.Color = state.Palette[size_t(owner)];
    size_t slot = 0;
    for (std::string_view line : code)
        cell.Prog.Code[slot++] = engine::ParseInstructionLine(line);
    return cell;
}

// Stores a record into cell (x, y) by hand and counts it as a placed machine: one more
// process of its owner, the program loaded and its generation 1 reached. A stale record
// (Empty = 1) is counted too; a test that wants it uncounted lowers Processes itself.
inline void Put(engine::TState& state, int x, int y, const engine::TCell& machine)
{
    state.Arena.Set(x, y, machine);
    const int owner = machine.Owner;
    ++state.Processes[size_t(owner)];
    if (state.ProgramCount < owner)
        state.ProgramCount = owner;
    if (state.Programs[size_t(owner)].MaxGeneration < 1)
        state.Programs[size_t(owner)].MaxGeneration = 1;
}

// Puts a machine of program `owner` into cell (x, y) by hand, as MakeMachine makes it.
inline void PlaceMachine(engine::TState& state, int x, int y, int dir, int owner,
    std::initializer_list<std::string_view> code = {})
{
    Put(state, x, y, MakeMachine(state, dir, owner, code));
}

// The machines of program `owner` standing on the arena.
inline int MachinesOf(const engine::TState& state, int owner)
{
    int count = 0;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            count += !state.Arena.Empty(x, y) && state.Arena.Machine(x, y).Owner == owner;
    return count;
}

// The machines standing on the whole arena.
inline int MachinesOnArena(const engine::TState& state)
{
    int count = 0;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            count += !state.Arena.Empty(x, y);
    return count;
}

} // namespace ternox::tests
