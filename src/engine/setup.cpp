/*
 * Fills the program table and starts a battle from it with one machine for each program. Programs
 * take slots from 1 upwards, and the loading overloads all end in ReplaceProgram. SeedArena comes
 * after loading, since it places machines only for programs already in the table.
 */
#include "arena.h"

#include <stdexcept>

namespace ternox::engine {

void EmptyAllCells(TState& state)
{
    state.Arena.EmptyAll();
}

void LoadProgram(TState& state, const TProgramText& text)
{
    if (state.ProgramCount >= MaxPrograms)
        throw std::logic_error("the program table is full");
    const int k = state.ProgramCount + 1;
    TProgramSlot& slot = state.Programs[size_t(k)];
    slot = TProgramSlot {}; // a fresh slot: nothing of an earlier program stays
    slot.Color = state.Palette[size_t(k)];
    state.Processes[size_t(k)] = 0;
    // Raised before the call below, which rejects a slot above ProgramCount.
    state.ProgramCount = k;
    ReplaceProgram(state, k, text);
}

// Only the name and code change; the slot's colour and counts stay.
void ReplaceProgram(TState& state, int k, const TProgramText& text)
{
    if (k < 1 || k > state.ProgramCount)
        throw std::logic_error("no program in that slot");
    TProgramSlot& slot = state.Programs[size_t(k)];
    slot.Name = text.Name;
    slot.Code = text.Code;
}

void LoadProgram(TState& state, TByteSource& source)
{
    // Tested before reading, so a full table leaves the source untouched.
    if (state.ProgramCount >= MaxPrograms)
        throw std::logic_error("the program table is full");
    LoadProgram(state, ReadProgram(source));
}

void LoadProgram(TState& state, const std::string& path)
{
    if (state.ProgramCount >= MaxPrograms)
        throw std::logic_error("the program table is full");
    TFileSource file(path);
    LoadProgram(state, ReadProgram(file));
}

// The order of draws (x, y, then direction) decides what a seed replays. An occupied cell costs
// another x and y, so the loop needs a free cell to end.
void SeedArena(TState& state, TRandomSource& random)
{
    EmptyAllCells(state);
    for (int k = 1; k <= state.ProgramCount; ++k) {
        state.Processes[size_t(k)] = 1;
        state.Programs[size_t(k)].MaxGeneration = 1;
        int x = 0;
        int y = 0;
        do {
            x = int(random.random(ArenaSize)) + 1;
            y = int(random.random(ArenaSize)) + 1;
        } while (!state.Arena.Empty(x, y));
        TCell cell;
        cell.Empty = 0;
        cell.Owner = uint8_t(k);
        cell.Prog = state.Programs[size_t(k)];
        cell.Dir = uint8_t(random.random(4) + 1);
        cell.Acted = state.Arena.Acted(x, y); // seeding leaves the mark alone
        cell.IP = 1;
        cell.Generation = 1;
        state.Arena.Set(x, y, cell);
    }
}

} // namespace ternox::engine
