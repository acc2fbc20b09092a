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
    // While the cell holds the machine: the group of machines at its step, which keeps the
    // IP for all of them (see TArena); Pc is then what it was when the machine joined.
    uint16_t Group = 0;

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
    // The record of the machine in (x, y), with its IP as it stands.
    TMachine Machine(int x, int y) const;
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
    friend class TStateSnapshot; // reads the records as they are stored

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
    // A crt's copy of slots IP + lo .. IP + hi of `from` into `to`'s slots from 1 on.
    void CopyCode(TMachine& to, const TMachine& from, int lo, int hi);
    // The whole record, to a cell that is free, for a machine out of its group (taking its turn).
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

    // The machines that stand at one step of one code block, and so take the same turn: a
    // cycle carries out a whole group's put-off turns together and moves the group on to its
    // next step at once, instead of each machine's IP. Every machine on the arena belongs to
    // exactly one group, which holds its IP, except while it takes a turn of its own (see
    // Leave); an empty cell's record keeps its own Pc.
    struct TGroup {
        TBits Members {}; // the cells of its machines
        uint32_t Pc = 0; // the step the group stands at
        // The cycle in which the group took its turns or was formed: only such a group takes
        // in machines, so a group the cycle has not come to holds only machines still to go.
        uint32_t Stamp = 0;
        uint16_t Count = 0; // its machines; a group with none is freed at the next sweep
    };
    // Within a cycle a group is formed at most for each turn taken alone, each machine
    // created and each split of a group, so after a sweep the pool cannot run dry.
    static constexpr int GroupPoolSize = 4 * CellCount + 2;
    // The index of a step among GroupAt: every block's 256 IPs.
    static constexpr uint32_t PointOf(uint32_t pc)
    {
        return pc / StepsPerBlock * IpCount + uint8_t(pc);
    }

    uint32_t PcOf(size_t i) const
    {
        return Holds[i] ? Groups[Machines[i].Group].Pc : Machines[i].Pc;
    }
    bool Joinable(uint16_t group, uint32_t pc) const
    {
        const TGroup& g = Groups[group];
        return g.Count != 0 && g.Pc == pc && g.Stamp == Now;
    }
    uint16_t NewGroup(uint32_t pc);
    // Frees the groups without machines, and tells `kept` of each group that stays.
    template<class TVisit> void SweepGroups(TVisit&& kept)
    {
        int live = 0;
        for (int k = 0; k < LiveCount; ++k) {
            const uint16_t group = LiveGroups[size_t(k)];
            if (Groups[group].Count == 0) {
                FreeGroups[size_t(FreeGroupCount++)] = group;
                continue;
            }
            LiveGroups[size_t(live++)] = group;
            kept(Groups[group]);
        }
        LiveCount = live;
    }
    void ClearGroups(); // every group freed; their machines' records keep their IPs
    // The machine in cell i joins the group at its Pc that has taken its turns in this cycle,
    // or a new one.
    void Join(size_t i)
    {
        const uint32_t pc = Machines[i].Pc;
        uint16_t group = GroupAt[PointOf(pc)];
        if (!Joinable(group, pc))
            group = NewGroup(pc);
        SetBit(Groups[group].Members, i);
        ++Groups[group].Count;
        Machines[i].Group = group;
        NoteR1(i);
    }
    // Register 1 of each machine in a group, while known: bit i of R1Known is set when
    // R1Low and R1High give what the machine in cell i holds there: 0 (neither bit), 1 (low),
    // 2 (high) or another value (both). A scan sets them for a whole group, so that a compare
    // of its result splits the group without visiting its machines; a turn of a group that
    // may write register 1 clears R1Known, a machine joining a group notes its own.
    void NoteR1(size_t i)
    {
        const uint8_t value = Machines[i].Regs[0];
        const size_t word = i >> 6;
        const uint64_t bit = uint64_t(1) << (i & 63);
        R1Known[word] |= bit;
        R1Low[word] = (R1Low[word] & ~bit) | (value == 1 || value > 2 ? bit : 0);
        R1High[word] = (R1High[word] & ~bit) | (value >= 2 ? bit : 0);
    }
    bool R1KnownFor(const TBits& cells) const
    {
        uint64_t unknown = 0;
        for (size_t word = 0; word < Words; ++word)
            unknown |= cells[word] & ~R1Known[word];
        return unknown == 0;
    }
    // The machine in cell i leaves its group, taking its IP with it, for a turn of its own or
    // because it is killed.
    void Leave(size_t i)
    {
        TGroup& g = Groups[Machines[i].Group];
        Machines[i].Pc = g.Pc;
        ClearBit(g.Members, i);
        --g.Count;
    }
    // Moves the machines of group `from` in `cells` to group `to`.
    void Relabel(uint16_t from, uint16_t to, TBits cells, int count);
    // Group `group` has taken its turns and stands at `pc`: it joins a group already there.
    void Arrive(uint16_t group, uint32_t pc);

    // Cell i takes in the machine whose record it now holds.
    void Hold(size_t i)
    {
        Holds[i] = 1;
        SetBit(Occupied, i);
        ++HeldCount;
        Join(i);
    }
    void Vacate(size_t i)
    {
        Leave(i);
        Holds[i] = 0;
        ClearBit(Occupied, i);
        --HeldCount;
    }

    std::array<uint8_t, CellCount + 1> Holds {}; // the cell holds a machine; Outside never
    TBits Occupied {}; // the same, as bits for the scan
    int HeldCount = 0; // the cells that hold machines
    TBits ActedBits {}; // its machine has acted in this cycle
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
    // For each block, the block its machines' last crt wrote, which their next crt may
    // make again (a hint: a crt shares it only if it holds just what the crt would write).
    std::array<uint16_t, PoolSize> LastMade {};
    // Group 0 is none. GroupAt names, for each step, the group last formed or arrived there;
    // Joinable says whether it still is.
    std::array<TGroup, GroupPoolSize> Groups {};
    std::array<uint16_t, GroupPoolSize> LiveGroups {}; // the groups in use, and some freed
    int LiveCount = 0;
    std::array<uint16_t, GroupPoolSize> FreeGroups {};
    int FreeGroupCount = 0;
    std::array<uint16_t, PoolSize * IpCount> GroupAt {};
    uint32_t Now = 1; // the cycle under way, for the groups' stamps
    TBits R1Known {};
    TBits R1Low {};
    TBits R1High {};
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
