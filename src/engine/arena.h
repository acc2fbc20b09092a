#pragma once

#include "program.h"
#include "random.h"

#include <array>
#include <cstdint>
#include <string>

namespace ternox::engine {

inline constexpr int ArenaSize = 20; // columns and rows, 1..20
inline constexpr int CellCount = ArenaSize * ArenaSize;
// The index of the cell "in front" at the edge, past the 400 cells: it never holds a machine.
inline constexpr size_t Outside = CellCount;

// Directions, in screen terms: the arena's y grows downwards.
enum TDirection : uint8_t { Left = 1, Up = 2, Right = 3, Down = 4 };

// One arena cell and the machine that may stand in it, as the rules describe it: the whole
// record that a move copies. Emptying a cell sets Empty and keeps every other field, so a
// machine later made in it inherits what it finds. The arena stores cells in its own way
// (see TArena) and hands out and takes in this record.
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

// What a cell holds besides its code and what it carries: the part of the record a machine
// works with, 32 bytes, copied by a move.
struct alignas(32) TMachine {
    // The IP in bits 0..7; above them, where the cell's code block starts among the pool's
    // steps (block × 512), so that fetching a slot is one index. Bit 8 is always clear: an
    // advance past slot 255 carries into it and clearing it wraps the IP modulo 256.
    uint32_t Pc = 0;
    uint8_t Owner = 0;
    uint8_t Dir = 0;
    uint16_t Ahead = 0; // the index of the cell in front of this cell for Dir
    int32_t Generation = 0;
    std::array<uint8_t, RegisterCount> Regs {};
    uint32_t Color = 0;

    uint8_t IP() const { return uint8_t(Pc); }
    uint32_t Code() const { return Pc & ~uint32_t(511); }
};
static_assert(sizeof(TMachine) == 32);

// The part of a cell's record that moves with the machine but is never read by the rules.
struct TCarried {
    TProgramName Name;
    int32_t MaxGeneration = 0;
};

// The 20 × 20 cells. A move copies a small record and shares the code block; a block is
// copied only when a crt or a seeding writes into a cell whose block another cell also
// holds (copy on write, from a fixed pool). Which cells hold machines, and which have
// acted, are bits in scan order, so a cycle visits only the machines.
class TArena {
public:
    TArena();
    TArena(const TArena& other) = default;
    TArena& operator=(const TArena& other) = default;

    // The whole record of cell (x, y).
    TCell operator()(int x, int y) const;
    // Stores a whole record into cell (x, y); for arenas set up by hand.
    void Set(int x, int y, const TCell& cell);

    bool Empty(int x, int y) const { return !Holds[Index(x, y)]; }
    bool Acted(int x, int y) const { return Bit(ActedBits, Index(x, y)); }
    const TMachine& Machine(int x, int y) const { return Machines[Index(x, y)]; }
    const TInstruction& Code(int x, int y, int slot) const;

    // Two arenas are equal when every cell's whole record is, empty cells included.
    friend bool operator==(const TArena& a, const TArena& b);

    // Every cell empty; the records stay as they are.
    void EmptyAll();
    // The arena of a fresh start: every cell empty and never used.
    void Reset();

    static constexpr size_t Index(int x, int y) { return size_t((y - 1) * ArenaSize + (x - 1)); }

private:
    friend struct TArenaAccess;

    static constexpr int PoolSize = CellCount + 2; // one block per cell, the empty one, a spare

    static constexpr uint32_t IpCount = 256; // every IP a byte can hold
    // A block's room among the steps: every IP, and the carry bit above.
    static constexpr uint32_t StepsPerBlock = 2 * IpCount;
    // Clears the carry; the blocks start below 2^24, so the mask is one 32-bit operation.
    static constexpr uint32_t Wrapped(uint32_t pc) { return pc & 0xfffeffu; }
    static_assert(PoolSize * StepsPerBlock <= 0x1000000);

    uint32_t Allocate();
    void Release(uint32_t code);
    uint32_t Writable(TMachine& machine); // the machine's own block, copied if shared
    void Share(TMachine& to, const TMachine& from);
    // The whole record, to a cell that is free, for a machine out of the file (taking its turn).
    void Move(size_t from, size_t to);
    // A slot as the executor reads it: the operation with its operand kinds settled once,
    // when the slot is written (see StepOf).
    enum class TStepOp : uint8_t {
        Idle, // an operation the language does not have
        Jump, // IP := IP + A: jmp, and every slot whose whole effect is a fixed advance
        JumpBy, // IP := IP + R[A]
        TurnLeft,
        TurnRight,
        TurnBy, // trn by R[A]
        SetToValue, // R[A] := B
        SetToRegister, // R[A] := R[B]
        SetAtToValue, // R[R[A]] := B
        SetAtToRegister, // R[R[A]] := R[B]
        AddValue, // R[A] := R[A] + B
        AddRegister, // R[A] := R[A] + R[B]
        AddAtValue, // R[R[A]] := R[R[A]] + B
        AddAtRegister, // R[R[A]] := R[R[A]] + R[B]
        CompareToValue, // skip one if R[A] <> B
        CompareRegisters, // skip one if R[A] <> R[B]
        Scan,
        // The operations above write only their own machine's record; these fill or empty
        // cells (see RunMachines).
        Move,
        Kill,
        Create, // crt; Registers says which operands are read from a register
    };
    static constexpr int StepOps = int(TStepOp::Create) + 1;
    // A and B name registers by their place 0..11 in Regs; an operand that names a register
    // outside 1..12 has become the value 0, which is what reading it gives.
    struct TStep {
        TStepOp Op = TStepOp::Idle;
        uint8_t A = 0;
        uint8_t B = 0;
        uint8_t Registers = 0; // for Create: 1, A is a register; 2, B is
    };
    static TStep StepOf(const TInstruction& instruction);
    void Write(uint32_t code, int slot, const TInstruction& instruction, const TStep& step)
    {
        Slots[code / StepsPerBlock][size_t(slot)] = instruction;
        Steps[code + uint32_t(slot)] = step;
    }

    // One bit per cell, in scan order: bit Index(x, y) of the words.
    static constexpr size_t Words = (CellCount + 63) / 64;
    using TBits = std::array<uint64_t, Words>;
    static bool Bit(const TBits& bits, size_t i) { return bits[i >> 6] >> (i & 63) & 1u; }
    static void SetBit(TBits& bits, size_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
    static void ClearBit(TBits& bits, size_t i) { bits[i >> 6] &= ~(uint64_t(1) << (i & 63)); }

    // Every machine is filed under the operation of the slot its IP points at: bit i of
    // Filed[i / 64][op] is set exactly when cell i holds a machine whose next step is op.
    // A machine's IP and code change only while it is out of the file.
    TStepOp NextOp(size_t i) const { return Steps[Machines[i].Pc].Op; }
    void File(size_t i) { Filed[i >> 6][size_t(NextOp(i))] |= uint64_t(1) << (i & 63); }
    void Unfile(size_t i) { Unfile(i, NextOp(i)); }
    void Unfile(size_t i, TStepOp op) { Filed[i >> 6][size_t(op)] &= ~(uint64_t(1) << (i & 63)); }

    // Cell i takes in the machine whose record it now holds.
    void Hold(size_t i)
    {
        Holds[i] = 1;
        SetBit(Occupied, i);
        ++HeldCount;
        File(i);
    }
    void Vacate(size_t i)
    {
        Unfile(i);
        Holds[i] = 0;
        ClearBit(Occupied, i);
        --HeldCount;
    }

    std::array<uint8_t, CellCount + 1> Holds {}; // the cell holds a machine; Outside never
    TBits Occupied {}; // the same, as bits for the scan
    int HeldCount = 0; // the cells that hold machines
    TBits ActedBits {}; // its machine has acted in this cycle
    std::array<std::array<uint64_t, StepOps>, Words> Filed {}; // [word][operation]
    std::array<TMachine, CellCount + 1> Machines {};
    std::array<TCarried, CellCount + 1> Carried {};
    // The code blocks: a machine's code, shared between cells until one of them writes into
    // it; block 0 is empty and never written. Slot s of block k is Slots[k][s], and the
    // executor's form of it Steps[k × 512 + s]. A block's steps cover every IP a byte can hold
    // (slots 0 and 101..255 hold no operation), so a fetch needs no range test; the 256 steps
    // above them are never fetched.
    std::array<TStep, PoolSize * StepsPerBlock> Steps {};
    std::array<std::array<TInstruction, 128>, PoolSize> Slots {};
    std::array<uint16_t, PoolSize> References {};
    std::array<uint16_t, PoolSize> FreeBlocks {};
    int FreeCount = 0;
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
    uint64_t Executed = 0; // machine turns taken in cycles (RunMachines)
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

// The instruction in a program's slot; slots outside 1..100 hold the empty instruction.
const TInstruction& CodeSlot(const TProgramSlot& program, int slot);

} // namespace ternox::engine
