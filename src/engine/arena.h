#pragma once

// The arena and the cycle, built for speed. What a battle does is stated plainly in
// src/rules/rules.h, the rules a reader should start from: one procedure per instruction,
// whole cell records, a scan of all 400 cells. This engine plays every battle exactly as
// those rules do, and the tests and the fuzzer hold it against them cycle by cycle.
// docs/engine.md maps the engine's files.
#include "checks.h"
#include "decoded.h"
#include "geometry.h"
#include "program.h"
#include "random.h"
#include "zeroed_array.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ternox::engine {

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

// What a cell holds besides its code and its unread fields: the part of the record a machine
// works with, 32 bytes, copied by a move.
struct alignas(32) TMachine {
    // The code position: the IP in bits 0..7, and above them where the cell's code block
    // starts (block × 512), so that fetching a slot is one index. Bit 8 is always clear: a
    // machine's own advance adds to the IP's byte alone (Advance), and a group's, which adds
    // to the whole word, carries into bit 8, which TArena::Wrapped clears.
    uint32_t Pc = 0;
    // Dir, a byte kept 0 and Ahead make one word, which a turn writes at once from
    // ClockwiseTable or AnticlockwiseTable.
    uint8_t Dir = 0;
    uint8_t Unused = 0;
    uint16_t Ahead = 0; // the index of the cell in front of this cell for Dir
    int32_t Generation = 0;
    std::array<uint8_t, RegisterCount> Regs {};
    uint32_t Color = 0;
    // While the cell holds the machine: the group of machines at its code position, which
    // keeps the IP for all of them (see TArena); Pc is then what it was when the machine
    // joined, and Dir and Ahead are turned by the group's Turn. 0 out of any group.
    uint16_t Group = 0;
    uint8_t Owner = 0;

    uint8_t IP() const { return uint8_t(Pc); }
    uint32_t Code() const { return Pc & ~uint32_t(511); }
    // Moves the IP on by `by` slots, modulo 256: an add to the IP's own byte of Pc, which
    // wraps by itself and leaves the block's start as it is.
    void Advance(uint32_t by)
    {
        static_assert(std::endian::native == std::endian::little, "the IP is Pc's first byte");
        uint8_t& ip = *reinterpret_cast<uint8_t*>(&Pc);
        ip = uint8_t(ip + by);
    }
    // The code position just after an Advance, from the block's start `code` taken before it
    // and the IP's own byte: read as a whole word, Pc would wait for the byte just written.
    uint32_t PcAfterAdvance(uint32_t code) const
    {
        return code | *reinterpret_cast<const uint8_t*>(&Pc);
    }
    // Turns clockwise or anticlockwise in cell i, and gives the cell now in front. A machine
    // faces one of the four ways (Validate checks it); the index stays in the table whatever
    // the byte holds.
    uint32_t TurnClockwise(size_t i) { return Face(ClockwiseTable[i * 4 + Dir % 4u]); }
    uint32_t TurnAnticlockwise(size_t i) { return Face(AnticlockwiseTable[i * 4 + Dir % 4u]); }
    // The direction `turn` quarter turns clockwise from Dir, in cell i, with the cell in
    // front for it: FacingTable's entry, as Face takes it.
    uint32_t FacingTurned(size_t i, uint32_t turn) const
    {
        return FacingTable[i * 4 + ((Dir + turn) & 3u)];
    }
    // Turns the record by `turn` quarter turns clockwise in cell i; gives its new Dir % 4.
    uint32_t FaceTurned(size_t i, uint32_t turn)
    {
        const uint32_t code = (Dir + turn) & 3u;
        Face(FacingTable[i * 4 + code]);
        return code;
    }
    // Writes the direction and the cell in front that `facing` gives, a table's entry, as one
    // word; gives the cell in front.
    uint32_t Face(uint32_t facing)
    {
        std::memcpy(reinterpret_cast<unsigned char*>(this) + offsetof(TMachine, Dir), &facing,
            sizeof facing);
        return facing >> 16;
    }
};
static_assert(sizeof(TMachine) == 32);
static_assert(offsetof(TMachine, Ahead) == offsetof(TMachine, Dir) + 2
    && offsetof(TMachine, Unused) == offsetof(TMachine, Dir) + 1);

// The part of a cell's record that moves with the machine but is never read by the rules.
struct TUnreadFields {
    TProgramName Name;
    int32_t MaxGeneration = 0;
};

// What a turn did to the arena beyond its own machine's record.
enum class TEffect : uint8_t {
    None, // nothing beyond its own record (a mov at the edge or into a machine is None)
    Move, // the machine moved into the cell in front
    Kill, // the machine in front was killed
    Create, // a machine was made in the cell in front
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
    // Stores a whole record into cell (x, y); for arenas set up by hand. A machine faces one
    // of the four ways, 1..4, as every rule keeps it; an empty cell's stale Dir may be any.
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

    static constexpr size_t Index(int x, int y) { return CellIndex(x, y); }

    // Whether the cycles keep groups of machines at one code position (see cycle.cpp): as
    // the arena finds they pay, or, for the tests and benchmarks that hold one way against
    // the other, always or never. A battle comes out the same every way.
    enum class TGrouping : uint8_t { Chosen, Always, Never };
    void SetGrouping(TGrouping grouping);
    TGrouping Grouping() const { return Preference; }

    // The first of the storage's own invariants that does not hold between cycles, or null:
    // every machine in exactly one group and each group's count its members', each code
    // block's references the cells that hold it, the pools in bounds and their free lists
    // whole, the scan bits and the cells in front as the records say.
    const char* Validate() const;

private:
    friend struct TExecutor;
    friend class TStateSnapshot; // reads the records as they are stored

    // One bit per cell, in scan order: bit Index(x, y) of the words.
    static constexpr size_t Words = (CellCount + 63) / 64;
    using TBits = std::array<uint64_t, Words>;
    static bool Bit(const TBits& bits, size_t i) { return bits[i >> 6] >> (i & 63) & 1u; }
    static void SetBit(TBits& bits, size_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
    static void ClearBit(TBits& bits, size_t i) { bits[i >> 6] &= ~(uint64_t(1) << (i & 63)); }

    // 1. The cell store (arena.cpp).
    std::array<uint8_t, CellCount + 1> Holds {}; // the cell holds a machine; Outside never
    // The same, but set for Outside: a mov or crt facing the cell finds no room there.
    std::array<uint8_t, CellCount + 1> NoRoom {};
    TBits Occupied {}; // the same, as bits for the scan
    uint32_t OccupiedWords = 0; // bit w: word w of Occupied is not 0, so a scan passes the rest
    int HeldCount = 0; // the cells that hold machines
    TBits ActedBits {}; // its machine has acted in this cycle
    std::array<TMachine, CellCount + 1> Machines {};
    std::array<TUnreadFields, CellCount + 1> Unread {};
    inline void Hold(size_t i); // cell i takes in the machine whose record it now holds
    inline void Vacate(size_t i);
    // The whole record, to a cell that is free, for a machine out of its group (taking its
    // turn).
    inline void Move(size_t from, size_t to);

    // 2. The code blocks (code_blocks.h): a machine's code, shared between cells until one of
    // them writes into it; block 0 is empty and never written. Slot s of block k is
    // Slots[k][s], and its decoded form Decoded[k × 512 + s]. A block's decoded slots cover
    // every IP a byte can hold (slots 0 and 101..255 hold no operation), so a fetch needs no
    // range test; the 256 above them, for the carry bit, are never fetched.
    static constexpr int PoolSize = CellCount + 2; // one block per cell, the empty one, a spare
    static constexpr uint32_t IpCount = 256; // every IP a byte can hold
    static constexpr uint32_t BlockSpan = 2 * IpCount; // a block's code positions, with carry
    // Clears the carry; the blocks start below 2^24, so the mask is one 32-bit operation.
    static constexpr uint32_t Wrapped(uint32_t pc) { return pc & 0xfffeffu; }
    static_assert(PoolSize * BlockSpan <= 0x1000000);
    TZeroedArray<TDecoded, PoolSize * BlockSpan> Decoded;
    TZeroedArray<std::array<TInstruction, 128>, PoolSize> Slots;
    // For each block, a slot past which all its slots are empty (not always the last that
    // holds an instruction: a write of the empty one leaves it), so that comparing two
    // blocks' slots from some slot on stops at the larger of theirs.
    std::array<uint8_t, PoolSize> Extent {};
    std::array<uint16_t, PoolSize> References {};
    std::array<uint16_t, PoolSize> FreeBlocks {};
    int FreeCount = 0;
    // For each block, the block its machines' last crt wrote, which their next crt may
    // make again (a hint: a crt shares it only if it holds just what the crt would write).
    std::array<uint16_t, PoolSize> LastMade {};
    uint32_t Allocate();
    inline void Release(uint32_t code);
    uint32_t Writable(TMachine& machine); // the machine's own block, copied if shared
    inline void Share(TMachine& to, const TMachine& from);
    // A crt's copy of slots IP + lo .. IP + hi of `from` into `to`'s slots from 1 on.
    void CopyCode(TMachine& to, const TMachine& from, int lo, int hi);
    // The same, from `copied[1..count]`, what the crt puts there: slots first .. first +
    // count - 1 of `from`, with those outside 1..100 read as empty.
    void CopySlots(
        TMachine& to, const TMachine& from, const TInstruction* copied, int count, int first);
    void Write(uint32_t code, int slot, const TInstruction& instruction, const TDecoded& decoded)
    {
        Slots[code / BlockSpan][size_t(slot)] = instruction;
        Decoded[code + uint32_t(slot)] = decoded;
        uint8_t& extent = Extent[code / BlockSpan];
        if (slot > extent && !(instruction == TInstruction {}))
            extent = uint8_t(slot);
    }

    // 3. The groups (groups.h): the machines that stand at one code position, and so take the
    // same turn. A cycle takes a whole group's put-off turns together and moves the group on
    // at once, instead of each machine's IP. They pay only where many machines share code
    // positions, so the arena keeps them only while they do (see cycle.cpp). While Grouped,
    // every machine on the arena belongs to exactly one group, which holds its IP, except
    // while it takes a turn of its own (see Leave); an empty cell's record keeps its own Pc.
    // Otherwise no group is in use and every record holds its own Pc.
    bool Grouped = false;
    struct TGroup {
        TBits Members {}; // the cells of its machines
        uint32_t Pc = 0; // the code position the group stands at
        // The cycle in which the group took its turns or was formed: only such a group takes
        // in machines, so a group the cycle has not come to holds only machines still to go.
        uint32_t Stamp = 0;
        uint16_t Count = 0; // its machines; a group with none is freed at the next sweep
        // The quarter turns clockwise (0..3) its machines have made since their records'
        // directions were written: a trn of the whole group is one add here. A machine faces
        // its record's Dir turned by this; its record, and the planes of directions, catch
        // up when it leaves the group or moves to another.
        uint8_t Turn = 0;
    };
    // Within a cycle a group is formed at most for each turn taken alone, each machine
    // created and each split of a group, so after a sweep the pool cannot run dry.
    static constexpr int GroupPoolSize = 4 * CellCount + 2;
    // The index of a code position among GroupAt: every block's 256 IPs.
    static constexpr uint32_t PositionIndex(uint32_t pc)
    {
        return pc / BlockSpan * IpCount + uint8_t(pc);
    }
    // Group 0 is none. GroupAt names, for each code position, the group last formed or
    // arrived there; Joinable says whether it still is.
    TZeroedArray<TGroup, GroupPoolSize> Groups;
    std::array<uint16_t, GroupPoolSize> LiveGroups {}; // the groups in use, and some freed
    int LiveCount = 0;
    std::array<uint16_t, GroupPoolSize> FreeGroups {};
    int FreeGroupCount = 0;
    TZeroedArray<uint16_t, PoolSize * IpCount> GroupAt;
    uint32_t Now = 1; // the cycle under way, for the groups' stamps
    // Register 1 of each machine in a group, while known: bit i of R1Known is set when
    // R1Low and R1High give what the machine in cell i holds there: 0 (neither bit), 1 (low),
    // 2 (high) or another value (both). A scan sets them for a whole group, so that a compare
    // of its result splits the group without visiting its machines; a turn of a group that
    // may write register 1 clears R1Known, a machine joining a group notes its own.
    TBits R1Known {};
    TBits R1Low {};
    TBits R1High {};
    // The direction that each grouped machine's record holds, Dir % 4 (1 left, 2 up, 3 right,
    // 0 down), as two bit planes; the machine faces it turned by its group's Turn. A machine
    // joining a group notes its own, and a move to another group turns them by the
    // difference of the two groups' turns.
    TBits DirLow {};
    TBits DirHigh {};
    // For each group turn t, the grouped machines that, turned by t from their records, face
    // a cell without room (a machine, or the edge): taken from Occupied and the planes of
    // directions when a grouped cycle begins (NoteRoom), so that the mov or crt turns of a
    // group find their blocked machines by an operation on each word.
    std::array<TBits, 4> NoRoomTurned {};
    inline void NoteRoom();
    inline void NoteDirection(size_t i, uint32_t code);
    // The machines among `cells` of scan word `word`, all in one group with turn `turn`,
    // whose cell in front has no room, as the planes stood when the cycle began.
    inline uint64_t Blocked(size_t word, uint64_t cells, uint32_t turn) const;
    // The direction the machine in cell i faces, and the cell in front of it, whether it is
    // in a group or not.
    inline uint8_t DirOf(size_t i) const;
    inline size_t AheadOf(size_t i) const;
    inline uint32_t PcOf(size_t i) const; // the IP of cell i's record, as it stands
    const char* CheckPlanes() const;
    inline bool Joinable(uint16_t group, uint32_t pc) const;
    inline uint16_t NewGroup(uint32_t pc);
    // Frees the groups without machines, and tells `kept` of each group that stays.
    template<class TVisit> void SweepGroups(TVisit&& kept);
    void ClearGroups(); // every group freed, their machines' records keep their IPs: ungrouped
    void GroupAll(); // every machine joins the group at its code position: grouped
    // The code positions the machines stand at, and the machines at a kll, or at a mov or crt
    // with room in front; the count stops once either passes its bound, which is all the
    // choice of groups needs to know.
    struct TPositions {
        int Positions = 0;
        int Changing = 0;
    };
    TPositions CountPositions(int positionsTill, int changingTill);
    TZeroedArray<uint16_t, PoolSize * IpCount> PositionSeen; // SeenMark: counted this time
    uint16_t SeenMark = 0;
    int GroupingCheck = 0; // cycles until the arena next chooses whether to keep groups
    int AloneTurns = 0; // turns a grouped arena took alone since it last chose
    // For the next sorted cycle (sorted_cycle.cpp): the operation each standing machine stands
    // at, as bits of the cells by scan word and operation, noted as the machines take their
    // turns, so that the next cycle need not fetch every machine's slot to sort it. They hold
    // only while OpsNoted, which whatever else changes the arena clears.
    std::array<std::array<uint64_t, DecodedOpCount>, Words> NotedOps {};
    bool OpsNoted = false;
    TGrouping Preference = TGrouping::Chosen;
    // The machine in cell i joins the group at its Pc that has taken its turns in this cycle,
    // or a new one.
    inline void Join(size_t i);
    // The machine in cell i leaves its group, taking its IP and the direction it faces with
    // it, for a turn of its own or because it is killed; its record then names group 0, which
    // is none and never turns.
    inline void Leave(size_t i);
    inline void NoteR1(size_t i);
    inline bool R1KnownFor(const TBits& cells) const;
    // Moves the machines of group `from` in `cells` to group `to`.
    inline void Relabel(uint16_t from, uint16_t to, const TBits& cells, int count);
    // Group `group` has taken its turns and stands at `pc`: it joins a group already there.
    inline void Arrive(uint16_t group, uint32_t pc);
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

void EmptyAllCells(TState& state);

// Loads a program into slot ProgramCount + 1. A load that fails takes no slot: the error
// reaches the caller and the table is as before. The caller keeps ProgramCount below 15.
void LoadProgram(TState& state, const std::string& path);
void LoadProgram(TState& state, TByteSource& source);
void LoadProgram(TState& state, const TProgramText& text);
// Puts another program's name and code into loaded slot k (1..ProgramCount). The slot's
// colour and what the battle counts for it stay, and the machines on the arena keep the code
// they have: the new program comes onto the arena with the next start.
void ReplaceProgram(TState& state, int k, const TProgramText& text);

// Places one machine of every loaded program at a random free cell, facing a random way.
// The draws, in order: x, y (again until the cell is free), then the direction.
void SeedArena(TState& state, TRandomSource& random);

// Runs one instruction of the machine standing in (x, y); on a cell without a machine it
// does nothing.
void ExecuteInstruction(TState& state, int x, int y);

// The turns of one cycle: every machine, row by row, executes one instruction.
void RunMachines(TState& state);

// A machine's record as an observer sees it, and the cell it stands in.
struct TMachineView {
    int x = 0;
    int y = 0;
    uint8_t Owner = 0;
    uint8_t Dir = 0;
    uint8_t IP = 0;
    int32_t Generation = 0;
    std::array<uint8_t, RegisterCount> Regs {};

    friend bool operator==(const TMachineView&, const TMachineView&) = default;
};

// One turn of an observed cycle.
struct TTurnSeen {
    TMachineView Before; // the machine before its turn, in the cell whose turn it is
    TInstruction Instruction; // the slot it executed
    TEffect Effect = TEffect::None;
    TFront Target; // the cell the effect changed (Exists is false when Effect is None)
    // The machine after its turn, where it now stands: in the target after a move. A machine
    // made by a crt is a new machine, not this one.
    TMachineView After;
};

// Told of every turn of an observed cycle, in scan order.
class TTurnObserver {
public:
    virtual ~TTurnObserver() = default;
    virtual void Turn(const TTurnSeen& turn) = 0;
};

// The same cycle, with every turn told to `observer` as it is taken: the turns run in plain
// scan order, one at a time, so the unobserved cycle keeps its speed. The arena, the counts
// and the turns taken come out exactly as RunMachines(state) gives them.
void RunMachines(TState& state, TTurnObserver& observer);

// The first of the engine's own invariants that does not hold, or null (see TArena::Validate);
// a build with self-checks runs it after every cycle.
const char* Validate(const TState& state);

// The instruction in a program's slot; slots outside 1..100 hold the empty instruction.
const TInstruction& CodeSlot(const TProgramSlot& program, int slot);

} // namespace ternox::engine
