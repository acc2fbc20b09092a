#pragma once

#include "program.h"
#include "random.h"

#include <array>
#include <cstdint>
#include <string>

namespace ternox::engine {

inline constexpr int ArenaSize = 20; // columns and rows, 1..20

// Directions, in screen terms: the arena's y grows downwards.
enum TDirection : uint8_t { Left = 1, Up = 2, Right = 3, Down = 4 };

// One arena cell and the machine that may stand in it. Emptying a cell sets Empty and keeps
// every other field: a machine later made in it inherits what it finds.
struct TCell {
    uint8_t Owner = 0; // program 1..15 the machine belongs to
    uint8_t Dir = 0; // 1 left, 2 up, 3 right, 4 down
    TProgramSlot Prog; // the machine's own copy of its program: code, registers, colour
    uint8_t Empty = 1; // only this decides whether the cell holds a machine
    uint8_t Acted = 0; // the machine has had its turn in this cycle
    uint8_t IP = 0; // slot of Prog.Code executed next; wraps modulo 256
    int32_t Generation = 0; // 1 for a seeded machine, its creator's + 1 for a created one

    friend bool operator==(const TCell&, const TCell&) = default;
};

struct TArena {
    std::array<TCell, ArenaSize * ArenaSize> Cells {}; // row by row, from (1, 1)

    TCell& operator()(int x, int y) { return Cells[size_t((y - 1) * ArenaSize + (x - 1))]; }
    const TCell& operator()(int x, int y) const
    {
        return Cells[size_t((y - 1) * ArenaSize + (x - 1))];
    }
};

// The program table, the arena and the random source of one battle. The tables are those
// of a fresh start: no program, every cell empty and never used, the palette filled.
struct TState {
    std::array<TProgramSlot, MaxPrograms + 1> Programs {}; // slots 1..15; 0 is unused
    int ProgramCount = 0; // slots 1..ProgramCount are in use
    std::array<uint32_t, MaxPrograms + 1> Palette = DefaultPalette;
    std::array<int32_t, MaxPrograms + 1> Processes {}; // live machines of each program
    TArena Arena;
    TSplitMix64 Random;
    uint64_t Executed = 0; // machine turns taken: calls of ExecuteInstruction
};

struct TFront {
    int x = 0;
    int y = 0;
    bool Exists = false;
};

// The cell in front of (x, y) for a machine facing `dir`; the arena has no wrap-around.
constexpr TFront CellInFront(int x, int y, int dir)
{
    switch (dir) {
    case Left:
        return { x - 1, y, x > 1 };
    case Up:
        return { x, y - 1, y > 1 };
    case Right:
        return { x + 1, y, x < ArenaSize };
    case Down:
        return { x, y + 1, y < ArenaSize };
    default:
        return {};
    }
}

// The direction that faces back toward a machine facing `dir`.
constexpr int FacingBack(int dir)
{
    return (dir + 1) % 4 + 1;
}

void EmptyAllCells(TState& state);

// Loads a program into slot ProgramCount + 1. A load that fails takes no slot: the error
// reaches the caller and the table is as before. The caller keeps ProgramCount below 15.
void LoadProgram(TState& state, const std::string& path);
void LoadProgram(TState& state, TByteSource& source);
void LoadProgram(TState& state, const TProgramText& text);

// Places one machine of every loaded program at a random free cell, facing a random way.
// The draws, in order: x, y (again until the cell is free), then the direction.
void SeedArena(TState& state, TRandomSource& random);

// Runs one instruction of the machine standing in (x, y).
void ExecuteInstruction(TState& state, int x, int y);

// The turns of one cycle: every machine, row by row, executes one instruction.
void RunMachines(TState& state);

// The instruction in a machine's slot; slots outside 1..100 hold the empty instruction.
const TInstruction& CodeSlot(const TProgramSlot& program, int slot);

} // namespace ternox::engine
