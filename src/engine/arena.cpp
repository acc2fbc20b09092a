#include "arena.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace ternox::engine {

namespace {

constexpr TInstruction EmptyInstruction {};

// The index of the cell in front of each cell for each direction, FrontTable[cell × 8 + dir];
// at the edge, Outside. A cell has eight entries (directions 1..4 used), so that its own are
// found by a shift.
constexpr auto FrontTable = [] {
    std::array<uint16_t, CellCount * 8> table {};
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            for (int dir = 0; dir < 8; ++dir) {
                const TFront front = CellInFront(x, y, dir);
                table[TArena::Index(x, y) * 8 + size_t(dir)]
                    = uint16_t(front.Exists ? TArena::Index(front.x, front.y) : Outside);
            }
        }
    }
    return table;
}();

// Registers outside 1..12 read as 0 and writes to them are dropped: the place of register
// `index` in Regs, or -1.
int RegisterPlace(int index)
{
    return unsigned(index - 1) < unsigned(RegisterCount) ? index - 1 : -1;
}

// The cell in front of cell i for a machine facing `dir`; a direction outside 1..4 faces
// nowhere.
uint16_t FrontOf(uint8_t dir, size_t i)
{
    return uint16_t(dir <= 4 ? FrontTable[i * 8 + dir] : Outside);
}

// Two instructions alike, compared as the 8 bytes they are.
bool Same(const TInstruction& a, const TInstruction& b)
{
    static_assert(sizeof(TInstruction) == sizeof(uint64_t));
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

int32_t NextGeneration(int32_t generation)
{
    return int32_t(uint32_t(generation) + 1u);
}

} // namespace

// The executor's way into the arena's storage.
struct TArenaAccess {
    using TStep = TArena::TStep;
    using TStepOp = TArena::TStepOp;
    static constexpr size_t Words = TArena::Words;

    // What a turn did: nothing at all (the machine is not marked), an ordinary turn, or a
    // turn that changed which cells hold machines or have acted (a move, a creation or a
    // kill).
    enum class TTurn : uint8_t { Idle, Acted, Changed };

    // A single turn has no one to tell before it fills or empties a cell.
    struct TNoWitness {
        void Facing(size_t) { }
        void Killing(size_t) { }
        void Changing(size_t) { }
    };
    struct TCycle;
    struct TCycleWitness;

    // What a scn by machine m finds: 0 for nothing in front, 1 for a friend, 2 for a foe;
    // without a branch, since the arena decides it. The cell Outside is never held.
    static uint32_t Scanned(const TArena& arena, const TMachine& m)
    {
        const size_t f = m.Ahead;
        return uint32_t(arena.Holds[f]) << (arena.Machines[f].Owner != m.Owner);
    }
    // What an operation that writes only its machine's own record, and ends with the
    // advance, does besides the advance; `front` is the machine's cell's row of FrontTable.
    template<TStepOp Op>
    [[gnu::always_inline]] static inline void Effect(
        TArena& arena, const uint16_t* front, TMachine& m, TStep step);
    template<TStepOp Op, class TWitness>
    [[gnu::always_inline]] static inline TTurn Carry(
        TState& state, size_t i, TMachine& m, TStep step, TWitness& witness);
    template<class TWitness>
    [[gnu::always_inline]] static inline TTurn Execute(
        TState& state, size_t i, TStep step, TWitness& witness);
    // A machine's turn on its own: it leaves its group with its IP, and joins the group at
    // its next step.
    template<class TWitness> static TTurn TakeTurn(TState& state, size_t i, TWitness& witness)
    {
        TArena& arena = state.Arena;
        arena.Leave(i);
        const TTurn turn = Execute(state, i, arena.Steps[arena.Machines[i].Pc], witness);
        if (arena.Holds[i])
            arena.Join(i);
        return turn;
    }
    static void ExecuteOne(TState& state, size_t i)
    {
        TNoWitness none;
        if (TakeTurn(state, i, none) != TTurn::Idle)
            TArena::SetBit(state.Arena.ActedBits, i);
    }
    // The put-off turns of a whole group, whose step is `step` of operation Op. Out of line,
    // so that each operation's loop stands alone in a profile.
    template<TStepOp Op>
    [[gnu::noinline]] static void CarryGroup(TArena& arena, uint16_t group, TStep step);
    static void CarryGroup(TArena& arena, uint16_t group);
    static void RunInScanOrder(TState& state);
    static void RunMachines(TState& state);
};

TArena::TStep TArena::StepOf(const TInstruction& instruction)
{
    // An operand is a value, or a register by its place; a register outside 1..12 reads 0.
    struct TOperand {
        bool IsRegister = false;
        uint8_t Value = 0; // the value, or the register's place
    };
    const auto operand = [](uint8_t value, uint8_t isRegister) {
        if (!isRegister)
            return TOperand { false, value };
        const int place = RegisterPlace(int8_t(value));
        return place < 0 ? TOperand {} : TOperand { true, uint8_t(place) };
    };
    const TOperand a = operand(instruction.A, instruction.AIsReg);
    const TOperand b = operand(instruction.B, instruction.BIsReg);
    const auto advance = [](uint8_t by) { return TStep { TStepOp::Jump, by, 0, 0 }; };
    // set and add write register a: a value operand names it once for all; a register
    // operand holds its number, found at each turn.
    const auto write
        = [&](TStepOp toValue, TStepOp toRegister, TStepOp atValue, TStepOp atRegister) {
              if (a.IsRegister)
                  return TStep { b.IsRegister ? atRegister : atValue, a.Value, b.Value, 0 };
              const int place = RegisterPlace(int8_t(a.Value));
              if (place < 0)
                  return advance(1); // the write is dropped
              return TStep { b.IsRegister ? toRegister : toValue, uint8_t(place), b.Value, 0 };
          };
    switch (Decode(instruction)) {
    case TOpCode::None:
        return {};
    case TOpCode::mov:
        return { TStepOp::Move, 0, 0, 0 };
    case TOpCode::trn:
        if (a.IsRegister)
            return { TStepOp::TurnBy, a.Value, 0, 0 };
        if (a.Value == 0)
            return { TStepOp::TurnLeft, 0, 0, 0 };
        return a.Value == 1 ? TStep { TStepOp::TurnRight, 0, 0, 0 } : advance(1);
    case TOpCode::jmp:
        return a.IsRegister ? TStep { TStepOp::JumpBy, a.Value, 0, 0 } : advance(a.Value);
    case TOpCode::set:
        return write(TStepOp::SetToValue, TStepOp::SetToRegister, TStepOp::SetAtToValue,
            TStepOp::SetAtToRegister);
    case TOpCode::add:
        return write(
            TStepOp::AddValue, TStepOp::AddRegister, TStepOp::AddAtValue, TStepOp::AddAtRegister);
    case TOpCode::cmp:
        if (a.IsRegister && b.IsRegister)
            return { TStepOp::CompareRegisters, a.Value, b.Value, 0 };
        if (a.IsRegister || b.IsRegister) // a <> b either way round
            return a.IsRegister ? TStep { TStepOp::CompareToValue, a.Value, b.Value, 0 }
                                : TStep { TStepOp::CompareToValue, b.Value, a.Value, 0 };
        return advance(a.Value != b.Value ? 2 : 1);
    case TOpCode::kll:
        return { TStepOp::Kill, 0, 0, 0 };
    case TOpCode::scn:
        return { TStepOp::Scan, 0, 0, 0 };
    case TOpCode::crt:
        return { TStepOp::Create, a.Value, b.Value,
            uint8_t((a.IsRegister ? 1 : 0) | (b.IsRegister ? 2 : 0)) };
    }
    return {};
}

TArena::TArena()
{
    Reset();
}

void TArena::Reset()
{
    ClearGroups();
    Carried = {};
    Holds = {};
    Occupied = {};
    HeldCount = 0;
    ActedBits = {};
    Machines = {};
    References = {};
    FreeCount = 0;
    for (int block = PoolSize - 1; block >= 1; --block)
        FreeBlocks[size_t(FreeCount++)] = uint16_t(block);
}

void TArena::EmptyAll()
{
    ClearGroups();
    Holds = {};
    Occupied = {};
    HeldCount = 0;
}

uint16_t TArena::NewGroup(uint32_t pc)
{
    if (FreeGroupCount == 0)
        SweepGroups([](const TGroup&) {}); // only between cycles: within one it cannot run dry
    TERNOX_EXPECTS(FreeGroupCount > 0);
    const uint16_t group = FreeGroups[size_t(--FreeGroupCount)];
    TGroup& g = Groups[group];
    g.Pc = pc;
    g.Stamp = Now;
    LiveGroups[size_t(LiveCount++)] = group;
    GroupAt[PointOf(pc)] = group;
    return group;
}

void TArena::ClearGroups()
{
    R1Known = {};
    for (int k = 0; k < LiveCount; ++k) {
        TGroup& g = Groups[LiveGroups[size_t(k)]];
        for (size_t word = 0; word < Words; ++word) {
            for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1)
                Machines[word * 64 + size_t(std::countr_zero(bits))].Pc = g.Pc;
        }
        g.Members = {};
        g.Count = 0;
    }
    LiveCount = 0;
    FreeGroupCount = 0;
    for (int group = GroupPoolSize - 1; group >= 1; --group)
        FreeGroups[size_t(FreeGroupCount++)] = uint16_t(group);
}

void TArena::Relabel(uint16_t from, uint16_t to, TBits cells, int count)
{
    TGroup& a = Groups[from];
    TGroup& b = Groups[to];
    for (size_t word = 0; word < Words; ++word) {
        if (!cells[word])
            continue;
        a.Members[word] &= ~cells[word];
        b.Members[word] |= cells[word];
        for (uint64_t bits = cells[word]; bits; bits &= bits - 1)
            Machines[word * 64 + size_t(std::countr_zero(bits))].Group = to;
    }
    a.Count = uint16_t(a.Count - count);
    b.Count = uint16_t(b.Count + count);
}

void TArena::Arrive(uint16_t group, uint32_t pc)
{
    TGroup& g = Groups[group];
    g.Pc = pc;
    g.Stamp = Now;
    uint16_t& at = GroupAt[PointOf(pc)];
    const uint16_t other = at;
    if (other == group || !Joinable(other, pc)) {
        at = group;
        return;
    }
    // The machines of the smaller group move to the larger.
    if (Groups[other].Count >= g.Count) {
        Relabel(group, other, g.Members, g.Count);
    } else {
        Relabel(other, group, Groups[other].Members, Groups[other].Count);
        at = group;
    }
}

uint32_t TArena::Allocate()
{
    // A cell holds one block and the empty block is never handed out, so with one block
    // per cell and a spare the pool cannot run dry.
    TERNOX_EXPECTS(FreeCount > 0);
    const uint16_t block = FreeBlocks[size_t(--FreeCount)];
    References[block] = 1;
    return block * StepsPerBlock;
}

void TArena::Release(uint32_t code)
{
    const uint32_t block = code / StepsPerBlock;
    TERNOX_EXPECTS(block == 0 || References[block] > 0);
    if (block != 0 && --References[block] == 0)
        FreeBlocks[size_t(FreeCount++)] = uint16_t(block);
}

void TArena::Share(TMachine& to, const TMachine& from)
{
    if (from.Code() != 0)
        ++References[from.Pc / StepsPerBlock];
    Release(to.Code());
    to = from;
}

void TArena::Move(size_t from, size_t to)
{
    TERNOX_EXPECTS(Holds[from] && !Holds[to] && to != Outside);
    Share(Machines[to], Machines[from]);
    Machines[to].Ahead = FrontOf(Machines[to].Dir, to);
    Carried[to] = Carried[from];
    Hold(to);
    Holds[from] = 0; // out of its group already: its turn is being taken
    ClearBit(Occupied, from);
    --HeldCount;
}

uint32_t TArena::Writable(TMachine& machine)
{
    const uint32_t old = machine.Code();
    if (old != 0 && References[old / StepsPerBlock] == 1)
        return old;
    const uint32_t code = Allocate();
    std::copy_n(&Steps[old], IpCount, &Steps[code]);
    Slots[code / StepsPerBlock] = Slots[old / StepsPerBlock];
    Release(old);
    machine.Pc = code | machine.IP();
    return code;
}

void TArena::CopyCode(TMachine& to, const TMachine& from, int lo, int hi)
{
    TERNOX_EXPECTS(!Holds[size_t(&to - Machines.data())] && lo <= hi);
    const uint32_t source = from.Code();
    const auto& have = Slots[to.Code() / StepsPerBlock];
    const auto& own = Slots[source / StepsPerBlock];
    const int count = std::min(hi - lo + 1, CodeSlots);
    // What the crt puts into slot s, 1..count: sources outside 1..100 read as empty.
    const auto copied = [&](int s) -> const TInstruction& {
        const int slot = from.IP() + lo + s - 1;
        return slot >= 1 && slot <= CodeSlots ? own[size_t(slot)] : EmptyInstruction;
    };
    // Which block the code comes to be is not seen, only what it holds: when the cell's block
    // already holds the copy, or the result is the creator's own code or what the creator's
    // last crt that wrote a block made, no block is written. So the machines of one lineage
    // share their code and stand together in groups.
    int s = 1;
    while (s <= count && Same(have[size_t(s)], copied(s)))
        ++s;
    if (s > count)
        return;
    const auto holdsResult = [&](uint32_t code) {
        const auto& slots = Slots[code / StepsPerBlock];
        for (int k = 1; k <= CodeSlots; ++k) {
            if (!Same(k <= count ? copied(k) : have[size_t(k)], slots[size_t(k)]))
                return false;
        }
        return true;
    };
    uint16_t& made = LastMade[source / StepsPerBlock];
    const uint32_t sibling = uint32_t(made) * StepsPerBlock;
    for (const uint32_t code : { source, sibling }) {
        if (code != 0 && References[code / StepsPerBlock] != 0 && code != to.Code()
            && holdsResult(code)) {
            const uint8_t ip = to.IP();
            ++References[code / StepsPerBlock];
            Release(to.Code());
            to.Pc = code | ip;
            return;
        }
    }
    const uint32_t target = Writable(to);
    for (s = 1; s <= count; ++s) {
        const int slot = from.IP() + lo + s - 1;
        if (slot >= 1 && slot <= CodeSlots)
            Write(target, s, own[size_t(slot)], Steps[source + uint32_t(slot)]);
        else
            Write(target, s, EmptyInstruction, {});
    }
    made = uint16_t(target / StepsPerBlock);
}

const TInstruction& TArena::Code(int x, int y, int slot) const
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    return slot >= 1 && slot <= CodeSlots ? Slots[PcOf(Index(x, y)) / StepsPerBlock][size_t(slot)]
                                          : EmptyInstruction;
}

TMachine TArena::Machine(int x, int y) const
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    TMachine machine = Machines[Index(x, y)];
    machine.Pc = PcOf(Index(x, y));
    return machine;
}

TCell TArena::operator()(int x, int y) const
{
    const size_t i = Index(x, y);
    const TMachine machine = Machine(x, y);
    TCell cell;
    cell.Owner = machine.Owner;
    cell.Dir = machine.Dir;
    cell.Empty = !Holds[i];
    cell.Acted = Bit(ActedBits, i);
    cell.IP = machine.IP();
    cell.Generation = machine.Generation;
    cell.Prog.Name = Carried[i].Name;
    cell.Prog.Color = machine.Color;
    cell.Prog.MaxGeneration = Carried[i].MaxGeneration;
    cell.Prog.Regs = machine.Regs;
    for (int slot = 1; slot <= CodeSlots; ++slot)
        cell.Prog.Code[size_t(slot - 1)] = Slots[machine.Pc / StepsPerBlock][size_t(slot)];
    return cell;
}

void TArena::Set(int x, int y, const TCell& cell)
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    const size_t i = Index(x, y);
    if (Holds[i])
        Vacate(i);
    TMachine& machine = Machines[i];
    machine.Owner = cell.Owner;
    machine.Dir = cell.Dir;
    machine.Pc = machine.Code() | cell.IP;
    machine.Generation = cell.Generation;
    machine.Ahead = FrontOf(cell.Dir, i);
    Carried[i].Name = cell.Prog.Name;
    machine.Color = cell.Prog.Color;
    Carried[i].MaxGeneration = cell.Prog.MaxGeneration;
    machine.Regs = cell.Prog.Regs;
    const uint32_t code = Writable(machine);
    for (int slot = 1; slot <= CodeSlots; ++slot)
        Write(
            code, slot, cell.Prog.Code[size_t(slot - 1)], StepOf(cell.Prog.Code[size_t(slot - 1)]));
    if (!cell.Empty)
        Hold(i);
    if (cell.Acted)
        SetBit(ActedBits, i);
    else
        ClearBit(ActedBits, i);
}

bool operator==(const TArena& a, const TArena& b)
{
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            if (!(a(x, y) == b(x, y)))
                return false;
        }
    }
    return true;
}

const TInstruction& CodeSlot(const TProgramSlot& program, int slot)
{
    return slot >= 1 && slot <= CodeSlots ? program.Code[size_t(slot - 1)] : EmptyInstruction;
}

const char* TArena::Validate() const
{
    // 1. The scan bits and the cells in front.
    if (Holds[Outside])
        return "the cell outside holds a machine";
    int held = 0;
    for (size_t i = 0; i < CellCount; ++i) {
        if (bool(Holds[i]) != Bit(Occupied, i))
            return "a cell's scan bit differs from whether it holds a machine";
        held += Holds[i];
        if (Holds[i] && Machines[i].Ahead != FrontOf(Machines[i].Dir, i))
            return "a machine's cell in front does not follow its direction";
    }
    if (held != HeldCount)
        return "the count of cells that hold machines is wrong";
    // 2. The code blocks: every record's Pc in the pool with its carry bit clear, each block's
    // references the cells whose records hold it, and the free list exactly the others.
    std::array<int, PoolSize> holders {};
    for (size_t i = 0; i <= CellCount; ++i) {
        const uint32_t pc = Machines[i].Pc;
        if (pc / StepsPerBlock >= PoolSize || (pc & IpCount) != 0)
            return "a cell's code position is outside the pool";
        ++holders[pc / StepsPerBlock];
    }
    if (FreeCount < 0 || FreeCount >= PoolSize)
        return "the free block count is out of bounds";
    std::array<uint8_t, PoolSize> free {};
    for (int k = 0; k < FreeCount; ++k) {
        const uint16_t block = FreeBlocks[size_t(k)];
        if (block == 0 || block >= PoolSize || free[block])
            return "the free block list names a block twice, or none";
        free[block] = 1;
    }
    for (size_t block = 1; block < PoolSize; ++block) {
        if (References[block] != holders[block])
            return "a block's reference count differs from the cells that hold it";
        if (bool(free[block]) != (References[block] == 0))
            return "a block is both free and held, or neither";
    }
    // 3. The groups: the pool's lists whole, each live group's count its members and every
    // member a machine at the group's block, and every machine in exactly one group.
    if (LiveCount < 0 || FreeGroupCount < 0 || LiveCount + FreeGroupCount != GroupPoolSize - 1)
        return "the group lists are out of bounds";
    std::array<uint8_t, GroupPoolSize> listed {};
    for (int k = 0; k < LiveCount + FreeGroupCount; ++k) {
        const uint16_t group
            = k < LiveCount ? LiveGroups[size_t(k)] : FreeGroups[size_t(k - LiveCount)];
        if (group == 0 || group >= GroupPoolSize || listed[group])
            return "the group lists name a group twice, or none";
        listed[group] = 1;
    }
    TBits grouped {};
    for (int k = 0; k < LiveCount; ++k) {
        const TGroup& g = Groups[LiveGroups[size_t(k)]];
        int members = 0;
        for (size_t word = 0; word < Words; ++word) {
            if (g.Members[word] & grouped[word])
                return "a machine is in two groups";
            grouped[word] |= g.Members[word];
            members += std::popcount(g.Members[word]);
            for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1) {
                const size_t i = word * 64 + size_t(std::countr_zero(bits));
                if (i >= CellCount || !Holds[i])
                    return "a group holds a cell without a machine";
                if (Machines[i].Group != LiveGroups[size_t(k)])
                    return "a machine names another group than the one that holds it";
                if (Machines[i].Code() != (g.Pc & ~uint32_t(511)))
                    return "a machine's code block differs from its group's";
            }
        }
        if (members != g.Count)
            return "a group's count differs from its members";
    }
    for (int k = 0; k < FreeGroupCount; ++k) {
        if (Groups[FreeGroups[size_t(k)]].Count != 0)
            return "a free group has machines";
    }
    if (grouped != Occupied)
        return "a machine is in no group";
    // 4. Register 1 as the planes note it.
    for (size_t i = 0; i < CellCount; ++i) {
        if (!Holds[i] || !Bit(R1Known, i))
            continue;
        const uint8_t value = Machines[i].Regs[0];
        const bool low = value == 1 || value > 2;
        const bool high = value >= 2;
        if (Bit(R1Low, i) != low || Bit(R1High, i) != high)
            return "the planes of register 1 differ from a machine's register";
    }
    return nullptr;
}

const char* Validate(const TState& state)
{
    return state.Arena.Validate();
}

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
    slot.Name = text.Name;
    slot.Code = text.Code;
    slot.Color = state.Palette[size_t(k)];
    state.Processes[size_t(k)] = 0;
    state.ProgramCount = k;
}

void LoadProgram(TState& state, TByteSource& source)
{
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

template<TArena::TStepOp Op>
void TArenaAccess::Effect(TArena& arena, const uint16_t* front, TMachine& m, TStep step)
{
    uint8_t* const r = m.Regs.data();
    using enum TArena::TStepOp;
    if constexpr (Op == TurnLeft) {
        m.Dir = uint8_t(m.Dir == 1 ? 4 : m.Dir - 1);
    } else if constexpr (Op == TurnRight) {
        m.Dir = uint8_t(m.Dir % 4 + 1);
    } else if constexpr (Op == TurnBy) {
        if (r[step.A] == 1)
            m.Dir = uint8_t(m.Dir % 4 + 1);
        else if (r[step.A] == 0)
            m.Dir = uint8_t(m.Dir == 1 ? 4 : m.Dir - 1);
    } else if constexpr (Op == SetToValue || Op == SetToRegister) {
        r[step.A] = Op == SetToValue ? step.B : r[step.B];
    } else if constexpr (Op == SetAtToValue || Op == SetAtToRegister) {
        const uint8_t value = Op == SetAtToValue ? step.B : r[step.B];
        const int place = RegisterPlace(int8_t(r[step.A]));
        if (place >= 0)
            r[place] = value;
    } else if constexpr (Op == AddValue || Op == AddRegister) {
        r[step.A] = uint8_t(r[step.A] + (Op == AddValue ? step.B : r[step.B]));
    } else if constexpr (Op == AddAtValue || Op == AddAtRegister) {
        const uint8_t value = Op == AddAtValue ? step.B : r[step.B];
        const int place = RegisterPlace(int8_t(r[step.A]));
        if (place >= 0)
            r[place] = uint8_t(r[place] + value);
    } else if constexpr (Op == Scan) {
        r[0] = uint8_t(Scanned(arena, m));
    }
    if constexpr (Op == TurnRight) // a turn to the right always gives a direction 1..4
        m.Ahead = front[m.Dir];
    else if constexpr (Op == TurnLeft || Op == TurnBy)
        m.Ahead = m.Dir <= 4 ? front[m.Dir] : uint16_t(Outside);
}

// One operation carried out by the machine in cell i, on the arena's own storage, with the
// slot's operands settled when it was written (see StepOf). Reading an operand changes
// nothing, so each operation reads only those it uses. Every operation but an unknown one
// acts, which the caller marks; all but jmp and cmp end with the advance. The witness hears
// of the cell a kll looks at, of a machine about to be killed and of each cell about to be
// filled or emptied.
template<TArena::TStepOp Op, class TWitness>
TArenaAccess::TTurn TArenaAccess::Carry(
    TState& state, size_t i, TMachine& m, TStep step, TWitness& witness)
{
    TArena& arena = state.Arena;
    uint8_t* const r = m.Regs.data();
    using enum TArena::TStepOp;
    if constexpr (Op == Idle) {
        return TTurn::Idle; // the IP stays and the machine is not marked
    } else if constexpr (Op == Jump) {
        m.Pc = TArena::Wrapped(m.Pc + step.A);
        return TTurn::Acted;
    } else if constexpr (Op == JumpBy) {
        m.Pc = TArena::Wrapped(m.Pc + r[step.A]);
        return TTurn::Acted;
    } else if constexpr (Op == CompareToValue || Op == CompareRegisters) {
        const uint8_t b = Op == CompareToValue ? step.B : r[step.B];
        m.Pc = TArena::Wrapped(m.Pc + 1 + (r[step.A] != b)); // no branch: the result is a toss-up
        return TTurn::Acted;
    } else if constexpr (Op == Move) {
        // The advance comes first, so the moved machine resumes at the next slot; its new
        // cell is marked, so the scan passes over it there (the caller marks the old one).
        // The record moves; the old cell keeps its copy, now empty. The cell in front, m.Ahead, is
        // Outside at the edge, which never holds a machine.
        m.Pc = TArena::Wrapped(m.Pc + 1);
        const size_t f = m.Ahead;
        if (arena.Holds[f] || f == Outside)
            return TTurn::Acted;
        witness.Changing(i);
        witness.Changing(f);
        arena.Move(i, f);
        TArena::SetBit(arena.ActedBits, f);
        return TTurn::Changed;
    } else if constexpr (Op == Kill) {
        // A machine that faces its attacker cannot be killed from the front.
        const size_t f = m.Ahead;
        m.Pc = TArena::Wrapped(m.Pc + 1);
        witness.Facing(f);
        if (!arena.Holds[f] || arena.Machines[f].Dir == FacingBack(m.Dir))
            return TTurn::Acted;
        witness.Killing(f);
        arena.Vacate(f);
        --state.Processes[arena.Machines[f].Owner];
        return TTurn::Changed;
    } else if constexpr (Op == Create) {
        const size_t f = m.Ahead;
        if (arena.Holds[f] || f == Outside) {
            m.Pc = TArena::Wrapped(m.Pc + 1);
            return TTurn::Acted;
        }
        witness.Changing(f);
        TMachine& n = arena.Machines[f];
        n.Owner = m.Owner;
        // Slots IP + lo .. IP + hi, relative to this crt, land in the new machine's slots
        // from 1 on; sources outside 1..100 read as empty, targets past 100 are dropped.
        // The rest of the cell keeps what it held last.
        const int lo = int8_t(step.Registers & 1 ? r[step.A] : step.A);
        const int hi = int8_t(step.Registers & 2 ? r[step.B] : step.B);
        if (hi >= lo)
            arena.CopyCode(n, m, lo, hi);
        n.Color = m.Color;
        TArena::SetBit(arena.ActedBits, f);
        n.Dir = m.Dir;
        n.Ahead = FrontOf(n.Dir, f);
        n.Pc = n.Code() | 1;
        arena.Hold(f);
        n.Generation = NextGeneration(m.Generation);
        int32_t& deepest = state.Programs[n.Owner].MaxGeneration;
        if (n.Generation > deepest)
            deepest = n.Generation;
        ++state.Processes[n.Owner];
        m.Pc = TArena::Wrapped(m.Pc + 1);
        return TTurn::Changed;
    } else {
        Effect<Op>(arena, &FrontTable[i * 8], m, step);
        m.Pc = TArena::Wrapped(m.Pc + 1);
        return TTurn::Acted;
    }
}

// One machine's turn: the operation of the slot it has fetched.
template<class TWitness>
TArenaAccess::TTurn TArenaAccess::Execute(TState& state, size_t i, TStep step, TWitness& witness)
{
    TMachine& m = state.Arena.Machines[i];
    using enum TArena::TStepOp;
    switch (step.Op) {
    case Idle:
        return Carry<Idle>(state, i, m, step, witness);
    case Jump:
        return Carry<Jump>(state, i, m, step, witness);
    case JumpBy:
        return Carry<JumpBy>(state, i, m, step, witness);
    case TurnLeft:
        return Carry<TurnLeft>(state, i, m, step, witness);
    case TurnRight:
        return Carry<TurnRight>(state, i, m, step, witness);
    case TurnBy:
        return Carry<TurnBy>(state, i, m, step, witness);
    case SetToValue:
        return Carry<SetToValue>(state, i, m, step, witness);
    case SetToRegister:
        return Carry<SetToRegister>(state, i, m, step, witness);
    case SetAtToValue:
        return Carry<SetAtToValue>(state, i, m, step, witness);
    case SetAtToRegister:
        return Carry<SetAtToRegister>(state, i, m, step, witness);
    case AddValue:
        return Carry<AddValue>(state, i, m, step, witness);
    case AddRegister:
        return Carry<AddRegister>(state, i, m, step, witness);
    case AddAtValue:
        return Carry<AddAtValue>(state, i, m, step, witness);
    case AddAtRegister:
        return Carry<AddAtRegister>(state, i, m, step, witness);
    case CompareToValue:
        return Carry<CompareToValue>(state, i, m, step, witness);
    case CompareRegisters:
        return Carry<CompareRegisters>(state, i, m, step, witness);
    case Scan:
        return Carry<Scan>(state, i, m, step, witness);
    case Move:
        return Carry<Move>(state, i, m, step, witness);
    case Kill:
        return Carry<Kill>(state, i, m, step, witness);
    case Create:
        return Carry<Create>(state, i, m, step, witness);
    }
    return TTurn::Idle;
}

// A cycle puts turns off once this many machines stand on the arena.
constexpr int PutOffFrom = 16;

// One cycle's bookkeeping of the turns it puts off.
//
// Every operation before Move writes only its own machine's record, and what it reads of
// the arena is the cell in front. So such a turn can be carried out later than its place in
// the scan, and the turns of all machines at one step together (a group: one fetch and one
// advance for all of them), as long as it is carried out before anything it read at its
// place changes: before the cell in front is filled or emptied, and before a kll looks at
// its machine's direction. The cycle takes the moves, klls and crts in scan order, carrying
// out first any turn put off that such a change concerns and whose place came before, and
// then the rest, group by group.
struct TArenaAccess::TCycle {
    // Turns put off and not yet carried out, taken or to come (a standing machine's stays,
    // as it has nothing to carry out).
    TArena::TBits Pending {};
    uint32_t Used = 0; // bit w: word w held machines when the cycle began
    // The machines at a move, kll or crt when the cycle began: their turns are taken in
    // scan order.
    TArena::TBits Changing {};
    size_t Place = 0; // the cell whose move, kll or crt is being carried out
    uint64_t Executed = 0; // turns taken: every machine's, less those killed before their turn
};

struct TArenaAccess::TCycleWitness {
    TState& State;
    TCycle& Cycle;

    // Carries out the turn of cell i now if it was put off and its place in the scan has
    // come; such a turn's place comes before the cell being worked.
    void CarryOut(size_t i)
    {
        if (i >= Cycle.Place || !TArena::Bit(Cycle.Pending, i))
            return;
        TArena::ClearBit(Cycle.Pending, i);
        TNoWitness none;
        if (TakeTurn(State, i, none) != TTurn::Idle)
            TArena::SetBit(State.Arena.ActedBits, i);
    }
    // A kll reads the direction of the machine in cell f.
    void Facing(size_t f) { CarryOut(f); }
    // The machine in cell f is about to be killed: one killed before its place in the scan
    // takes no turn.
    void Killing(size_t f)
    {
        if (f > Cycle.Place) {
            if (TArena::Bit(Cycle.Pending, f)) {
                TArena::ClearBit(Cycle.Pending, f);
                --Cycle.Executed;
            } else if (TArena::Bit(Cycle.Changing, f) && !TArena::Bit(State.Arena.ActedBits, f)) {
                --Cycle.Executed; // its move, kll or crt was still to come
            }
        }
        Changing(f);
    }
    // Cell c is about to be filled or emptied: the turns put off that look at it see it as
    // it was.
    void Changing(size_t c)
    {
        for (int dir = Left; dir <= Down; ++dir) {
            const size_t n = FrontTable[c * 8 + size_t(dir)]; // Outside comes after every place
            if (n < Cycle.Place && State.Arena.Machines[n].Ahead == c)
                CarryOut(n);
        }
    }
};

// Carries out the turns of every machine of a group, which the cycle has not come to: all
// of them are put off and still to go.
template<TArena::TStepOp Op>
void TArenaAccess::CarryGroup(TArena& arena, uint16_t group, TStep step)
{
    using enum TArena::TStepOp;
    TArena::TGroup& g = arena.Groups[group];
    if constexpr (Op == Jump) {
        arena.Arrive(group, TArena::Wrapped(g.Pc + step.A));
    } else if constexpr (Op == JumpBy) {
        // Each machine goes its own way: each takes its turn alone.
        const TArena::TBits members = g.Members;
        for (uint32_t word = 0; word < Words; ++word) {
            for (uint64_t bits = members[word]; bits; bits &= bits - 1) {
                const uint32_t i = word * 64 + uint32_t(std::countr_zero(bits));
                arena.Leave(i);
                TMachine& m = arena.Machines[i];
                m.Pc = TArena::Wrapped(m.Pc + m.Regs[step.A]);
                arena.Join(i);
            }
        }
    } else if constexpr (Op == CompareToValue || Op == CompareRegisters) {
        // The machines that do not skip; the group splits where some do and some do not.
        TArena::TBits stays {};
        int staying = 0;
        if (Op == CompareToValue && step.A == 0 && step.B <= 2 && arena.R1KnownFor(g.Members)) {
            // Register 1 compared with what a scan gives: the planes answer for all. The
            // machines that do not skip are counted one by one, as they are usually few.
            const uint64_t wantLow = 0 - uint64_t(step.B == 1);
            const uint64_t wantHigh = 0 - uint64_t(step.B == 2);
            for (size_t word = 0; word < Words; ++word) {
                const uint64_t unlike
                    = (arena.R1Low[word] ^ wantLow) | (arena.R1High[word] ^ wantHigh);
                stays[word] = g.Members[word] & ~unlike;
                for (uint64_t bits = stays[word]; bits; bits &= bits - 1)
                    ++staying;
            }
        } else {
            int skipping = 0;
            for (uint32_t word = 0; word < Words; ++word) {
                const TMachine* const base = &arena.Machines[word * 64];
                uint64_t skips = 0;
                for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1) {
                    const unsigned bit = unsigned(std::countr_zero(bits));
                    const uint8_t* const r = base[bit].Regs.data();
                    const bool differs = r[step.A] != (Op == CompareToValue ? step.B : r[step.B]);
                    skips |= uint64_t(differs) << bit;
                    skipping += differs;
                }
                stays[word] = g.Members[word] & ~skips;
            }
            staying = g.Count - skipping;
        }
        uint32_t stay = TArena::Wrapped(g.Pc + 1);
        uint32_t leave = TArena::Wrapped(g.Pc + 2);
        if (staying != 0 && staying != g.Count) {
            // The fewer machines go to a group at their step, the others stay together.
            int count = staying;
            if (2 * staying > g.Count) {
                for (size_t word = 0; word < Words; ++word)
                    stays[word] = g.Members[word] & ~stays[word];
                count = g.Count - staying;
            } else {
                std::swap(stay, leave);
            }
            uint16_t other = arena.GroupAt[TArena::PointOf(leave)];
            if (!arena.Joinable(other, leave))
                other = arena.NewGroup(leave);
            arena.Relabel(group, other, stays, count);
        } else if (staying == 0) {
            stay = leave;
        }
        arena.Arrive(group, stay);
    } else if constexpr (Op == Scan) {
        // Each result also goes into the planes of register 1, for the compare that follows.
        for (uint32_t word = 0; word < Words; ++word) {
            const uint64_t members = g.Members[word];
            if (!members)
                continue;
            TMachine* const base = &arena.Machines[word * 64];
            uint64_t low = 0;
            uint64_t high = 0;
            for (uint64_t bits = members; bits; bits &= bits - 1) {
                const unsigned bit = unsigned(std::countr_zero(bits));
                TMachine& m = base[bit];
                const uint32_t found = Scanned(arena, m);
                m.Regs[0] = uint8_t(found);
                low |= uint64_t(found & 1) << bit;
                high |= uint64_t(found >> 1) << bit;
            }
            arena.R1Low[word] = (arena.R1Low[word] & ~members) | low;
            arena.R1High[word] = (arena.R1High[word] & ~members) | high;
            arena.R1Known[word] |= members;
        }
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    } else {
        constexpr bool writesAt = Op == SetAtToValue || Op == SetAtToRegister || Op == AddAtValue
            || Op == AddAtRegister;
        constexpr bool writes
            = Op == SetToValue || Op == SetToRegister || Op == AddValue || Op == AddRegister;
        for (uint32_t word = 0; word < Words; ++word) {
            const uint64_t members = g.Members[word];
            if (writesAt || (writes && step.A == 0))
                arena.R1Known[word] &= ~members; // register 1 may have changed
            TMachine* const base = &arena.Machines[word * 64];
            const uint16_t* const front = &FrontTable[word * 64 * 8];
            for (uint64_t bits = members; bits; bits &= bits - 1) {
                const unsigned bit = unsigned(std::countr_zero(bits));
                Effect<Op>(arena, front + bit * 8, base[bit], step);
            }
        }
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    }
}

void TArenaAccess::CarryGroup(TArena& arena, uint16_t group)
{
    const TStep step = arena.Steps[arena.Groups[group].Pc];
    using enum TArena::TStepOp;
    switch (step.Op) {
    case Jump:
        return CarryGroup<Jump>(arena, group, step);
    case JumpBy:
        return CarryGroup<JumpBy>(arena, group, step);
    case TurnLeft:
        return CarryGroup<TurnLeft>(arena, group, step);
    case TurnRight:
        return CarryGroup<TurnRight>(arena, group, step);
    case TurnBy:
        return CarryGroup<TurnBy>(arena, group, step);
    case SetToValue:
        return CarryGroup<SetToValue>(arena, group, step);
    case SetToRegister:
        return CarryGroup<SetToRegister>(arena, group, step);
    case SetAtToValue:
        return CarryGroup<SetAtToValue>(arena, group, step);
    case SetAtToRegister:
        return CarryGroup<SetAtToRegister>(arena, group, step);
    case AddValue:
        return CarryGroup<AddValue>(arena, group, step);
    case AddRegister:
        return CarryGroup<AddRegister>(arena, group, step);
    case AddAtValue:
        return CarryGroup<AddAtValue>(arena, group, step);
    case AddAtRegister:
        return CarryGroup<AddAtRegister>(arena, group, step);
    case CompareToValue:
        return CarryGroup<CompareToValue>(arena, group, step);
    case CompareRegisters:
        return CarryGroup<CompareRegisters>(arena, group, step);
    case Scan:
        return CarryGroup<Scan>(arena, group, step);
    case Idle: // an unknown operation does nothing
    case Move: // these took their turns in scan order
    case Kill:
    case Create:
        return;
    }
}

// The cycle as the rules state it, each turn at its place in the scan: cheaper than putting
// turns off while the machines are few.
void TArenaAccess::RunInScanOrder(TState& state)
{
    TArena& arena = state.Arena;
    arena.ActedBits = {};
    ++arena.Now; // no sweep: a new group sweeps when none is free
    TNoWitness none;
    uint64_t executed = 0;
    for (size_t word = 0; word < Words; ++word) {
        uint64_t waiting = arena.Occupied[word] & ~arena.ActedBits[word];
        while (waiting) {
            const int bit = std::countr_zero(waiting);
            const size_t i = word * 64 + size_t(bit);
            ++executed;
            const TTurn turn = TakeTurn(state, i, none);
            if (turn != TTurn::Idle)
                TArena::SetBit(arena.ActedBits, i);
            if (turn != TTurn::Changed) {
                waiting &= waiting - 1;
                continue;
            }
            // The turn filled or emptied cells, or marked them: the word is read again for
            // the cells further on.
            const uint64_t later = ~((uint64_t(2) << bit) - 1); // bit 63 leaves nothing later
            waiting = arena.Occupied[word] & ~arena.ActedBits[word] & later;
        }
    }
    state.Executed += executed;
}

void TArenaAccess::RunMachines(TState& state)
{
    using enum TArena::TStepOp;
    TArena& arena = state.Arena;
    if (arena.HeldCount < PutOffFrom) {
        RunInScanOrder(state);
        return;
    }
    arena.ActedBits = {};
    ++arena.Now;
    TCycle cycle;
    cycle.Executed = uint64_t(arena.HeldCount);
    TArena::TBits& changing = cycle.Changing;
    TArena::TBits idle {}; // the machines at an unknown operation
    arena.SweepGroups([&](const TArena::TGroup& g) {
        const TStepOp op = arena.Steps[g.Pc].Op;
        if (op >= Move || op == Idle) {
            TArena::TBits& bits = op == Idle ? idle : changing;
            for (size_t word = 0; word < Words; ++word)
                bits[word] |= g.Members[word];
        }
    });
    for (size_t word = 0; word < Words; ++word) {
        if (!arena.Occupied[word])
            continue;
        cycle.Used |= uint32_t(1) << word;
        cycle.Pending[word] = arena.Occupied[word] & ~changing[word];
    }
    const int groups = arena.LiveCount;
    TCycleWitness witness { state, cycle };
    // 1. The moves, klls and crts, in scan order: rows top to bottom, left to right, 64
    // cells to a word. After each that filled, emptied or marked cells, the word is read
    // again for the cells further on. A machine that comes to one of these steps in the
    // cycle has had its turn: it is marked, or its place has passed.
    for (uint32_t used = cycle.Used; used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        uint64_t waiting = changing[word] & arena.Occupied[word] & ~arena.ActedBits[word];
        while (waiting) {
            const int bit = std::countr_zero(waiting);
            const size_t i = word * 64 + size_t(bit);
            cycle.Place = i;
            const TTurn turn = TakeTurn(state, i, witness);
            TArena::SetBit(arena.ActedBits, i);
            if (turn != TTurn::Changed) {
                waiting &= waiting - 1;
                continue;
            }
            const uint64_t later = ~((uint64_t(2) << bit) - 1); // bit 63 leaves nothing later
            waiting = changing[word] & arena.Occupied[word] & ~arena.ActedBits[word] & later;
        }
    }
    // 2. The turns put off, group by group. A group formed in this cycle (they come after
    // the groups it began with) holds only machines that have had their turns.
    for (int k = 0; k < groups; ++k) {
        const uint16_t group = arena.LiveGroups[size_t(k)];
        const TArena::TGroup& g = arena.Groups[group];
        if (g.Count != 0 && g.Stamp != arena.Now)
            CarryGroup(arena, group);
    }
    // Every turn put off and not carried out early has now been taken; an unknown
    // operation's machine is not marked.
    for (size_t word = 0; word < Words; ++word)
        arena.ActedBits[word] |= cycle.Pending[word] & ~idle[word];
    state.Executed += cycle.Executed;
}

void ExecuteInstruction(TState& state, int x, int y)
{
    TERNOX_EXPECTS(x >= 1 && x <= ArenaSize && y >= 1 && y <= ArenaSize);
    if (state.Arena.Empty(x, y))
        return; // no machine, no turn: a stale record in an empty cell is not run
    TArenaAccess::ExecuteOne(state, TArena::Index(x, y));
}

void RunMachines(TState& state)
{
    TArenaAccess::RunMachines(state);
    if constexpr (SelfChecks) {
        if (const char* fault = Validate(state))
            Broken(fault, __FILE__, __LINE__);
    }
}

} // namespace ternox::engine
