#pragma once

// The rules of the battle written the straightforward way, one procedure per rule as the
// language guide states it: a cell is one whole record, a move copies it, a cycle looks at
// all 400 cells in scan order. This is what the game is; the engine (src/engine) plays the
// same battles faster and is held against these procedures by the tests and the fuzzer.
// Only the program reader is shared with the engine: geometry, the fetch of a slot, the
// naming of operations and seeding are written here again, so a fault in one cannot hide
// in both.
#include "engine/program.h"
#include "engine/random.h"

#include <array>
#include <cstdint>

namespace ternox::rules {

using engine::TInstruction;
using engine::TProgramSlot;

inline constexpr int ArenaSize = 20; // columns x and rows y, 1..20
inline constexpr int MaxPrograms = 15;
inline constexpr int CodeSlots = 100; // instruction slots 1..100
inline constexpr int RegisterCount = 12; // registers 1..12

// One arena cell and the machine that may stand in it. Emptying a cell sets Empty and keeps
// every other field, so a machine later made in it inherits what it finds.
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

// The program table and the arena of one battle.
struct TState {
    std::array<TProgramSlot, MaxPrograms + 1> Programs {}; // slots 1..15; 0 is unused
    int ProgramCount = 0;
    std::array<int32_t, MaxPrograms + 1> Processes {}; // live machines of each program
    std::array<std::array<TCell, ArenaSize>, ArenaSize> Arena {}; // Arena[y - 1][x - 1]
    uint64_t Executed = 0; // turns taken in cycles

    TCell& Cell(int x, int y) { return Arena[size_t(y - 1)][size_t(x - 1)]; }
    const TCell& Cell(int x, int y) const { return Arena[size_t(y - 1)][size_t(x - 1)]; }
};

// The cell in front of (x, y) for a machine facing `dir`, and whether the arena has it (it
// has no wrap-around).
struct TFront {
    int x = 0;
    int y = 0;
    bool Exists = false;
};
TFront CellInFront(int x, int y, int dir);

// The direction that faces back toward a machine facing `dir`.
int FacingBack(int dir);

// The instruction in slot `slot` of a program; slots outside 1..100 hold the empty
// instruction, which names no operation.
TInstruction Fetch(const TProgramSlot& program, int slot);

// The nine operations, and None for an instruction that names none of them.
enum class TOperation : uint8_t { None, mov, trn, jmp, set, cmp, kll, add, scn, crt };
// Compares the instruction's operation with the nine mnemonics in their order.
TOperation OperationOf(const TInstruction& instruction);

// Puts a program read from a file into slot ProgramCount + 1, as loading does.
void LoadProgram(TState& state, const engine::TProgramText& text);

void EmptyAllCells(TState& state);

// One machine of every loaded program at a random free cell: x, then y (again until the
// cell is free), then the direction.
void SeedArena(TState& state, engine::TRandomSource& random);

// One instruction of the machine in (x, y); a cell without a machine does nothing.
void ExecuteInstruction(TState& state, int x, int y);

// The turns of one cycle: every machine that has not acted, row by row, left to right.
void RunMachines(TState& state);

} // namespace ternox::rules
