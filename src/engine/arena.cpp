#include "arena.h"

#include <bit>
#include <stdexcept>

namespace ternox::engine {

namespace {

constexpr TInstruction EmptyInstruction {};

// The index of the cell in front of each cell for each direction; at the edge, a cell
// outside the arena that never holds a machine.
constexpr size_t Outside = CellCount;
constexpr auto FrontTable = [] {
    std::array<std::array<int16_t, CellCount>, 5> table {};
    for (int dir = 0; dir <= 4; ++dir) {
        for (int y = 1; y <= ArenaSize; ++y) {
            for (int x = 1; x <= ArenaSize; ++x) {
                const TFront front = CellInFront(x, y, dir);
                table[size_t(dir)][TArena::Index(x, y)]
                    = int16_t(front.Exists ? TArena::Index(front.x, front.y) : Outside);
            }
        }
    }
    return table;
}();

int Signed(uint8_t value)
{
    return int8_t(value);
}

// Registers outside 1..12 read as 0 and writes to them are dropped.
uint8_t Register(const TMachine& machine, int index)
{
    return unsigned(index - 1) < unsigned(RegisterCount) ? machine.Regs[size_t(index - 1)] : 0;
}

void SetRegister(TMachine& machine, int index, uint8_t value)
{
    if (unsigned(index - 1) < unsigned(RegisterCount))
        machine.Regs[size_t(index - 1)] = value;
}

int32_t NextGeneration(int32_t generation)
{
    return int32_t(uint32_t(generation) + 1u);
}

} // namespace

// The executor's way into the arena's storage.
struct TArenaAccess {
    // What a turn did, for the scan: the machine acted, and it changed which cells hold
    // machines or have acted (a move, a creation or a kill).
    static constexpr unsigned ActedTurn = 1;
    static constexpr unsigned ChangedCells = 2;

    [[gnu::always_inline]] static inline unsigned Execute(TState& state, size_t i);
    static void ExecuteOne(TState& state, size_t i)
    {
        if (Execute(state, i) & ActedTurn)
            TArena::SetBit(state.Arena.ActedBits, i);
    }
    static void RunMachines(TState& state);
};

TArena::TArena()
{
    Reset();
}

void TArena::Reset()
{
    Carried = {};
    Holds = {};
    Occupied = {};
    ActedBits = {};
    Machines = {};
    References = {};
    FreeCount = 0;
    for (int block = PoolSize - 1; block >= 1; --block)
        FreeBlocks[size_t(FreeCount++)] = uint16_t(block);
}

void TArena::EmptyAll()
{
    Holds = {};
    Occupied = {};
}

uint16_t TArena::Allocate()
{
    // A cell holds one block and the empty block is never handed out, so with one block
    // per cell and a spare the pool cannot run dry.
    const uint16_t block = FreeBlocks[size_t(--FreeCount)];
    References[block] = 1;
    return block;
}

void TArena::Release(uint16_t block)
{
    if (block != 0 && --References[block] == 0)
        FreeBlocks[size_t(FreeCount++)] = block;
}

void TArena::Share(TMachine& to, const TMachine& from)
{
    if (from.Code != 0)
        ++References[from.Code];
    Release(to.Code);
    to = from;
}

void TArena::Move(size_t from, size_t to)
{
    Share(Machines[to], Machines[from]);
    Machines[to].Ahead = uint16_t(FrontTable[Machines[to].Dir][to]);
    Carried[to] = Carried[from];
    Hold(to);
    Vacate(from);
}

uint16_t TArena::Writable(TMachine& machine)
{
    if (machine.Code != 0 && References[machine.Code] == 1)
        return machine.Code;
    const uint16_t block = Allocate();
    Steps[block] = Steps[machine.Code];
    Slots[block] = Slots[machine.Code];
    Release(machine.Code);
    machine.Code = block;
    return block;
}

const TInstruction& TArena::Code(int x, int y, int slot) const
{
    return slot >= 1 && slot <= CodeSlots ? Slots[Machines[Index(x, y)].Code][size_t(slot)]
                                          : EmptyInstruction;
}

TCell TArena::operator()(int x, int y) const
{
    const size_t i = Index(x, y);
    const TMachine& machine = Machines[i];
    TCell cell;
    cell.Owner = machine.Owner;
    cell.Dir = machine.Dir;
    cell.Empty = !Holds[i];
    cell.Acted = Bit(ActedBits, i);
    cell.IP = machine.IP;
    cell.Generation = machine.Generation;
    cell.Prog.Name = Carried[i].Name;
    cell.Prog.Color = machine.Color;
    cell.Prog.MaxGeneration = Carried[i].MaxGeneration;
    cell.Prog.Regs = machine.Regs;
    for (int slot = 1; slot <= CodeSlots; ++slot)
        cell.Prog.Code[size_t(slot - 1)] = Slots[machine.Code][size_t(slot)];
    return cell;
}

void TArena::Set(int x, int y, const TCell& cell)
{
    const size_t i = Index(x, y);
    TMachine& machine = Machines[i];
    machine.Owner = cell.Owner;
    machine.Dir = cell.Dir;
    machine.IP = cell.IP;
    machine.Generation = cell.Generation;
    machine.Ahead = uint16_t(FrontTable[cell.Dir <= 4 ? cell.Dir : 0][i]);
    Carried[i].Name = cell.Prog.Name;
    machine.Color = cell.Prog.Color;
    Carried[i].MaxGeneration = cell.Prog.MaxGeneration;
    machine.Regs = cell.Prog.Regs;
    const uint16_t block = Writable(machine);
    for (int slot = 1; slot <= CodeSlots; ++slot)
        Write(block, slot, cell.Prog.Code[size_t(slot - 1)],
            StepOf(cell.Prog.Code[size_t(slot - 1)]));
    if (cell.Empty)
        Vacate(i);
    else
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

// One machine's turn: the rules of every operation, on the arena's own storage. Returns
// what the turn did (an operation the language does not have does nothing at all).
unsigned TArenaAccess::Execute(TState& state, size_t i)
{
    TArena& arena = state.Arena;
    TMachine& m = arena.Machines[i];

    // 1. Fetch. An operation the language does not have does nothing at all: the IP stays
    // and the machine is not marked.
    const TArena::TStep step = arena.Steps[m.Code][m.IP];
    if (step.Op == TOpCode::None)
        return 0;

    // 2. Both operands, resolved whatever the operation; reading a register changes nothing,
    // so the operations without operands skip it.
    const auto a = [&] { return step.Registers & 1 ? Register(m, Signed(step.A)) : step.A; };
    const auto b = [&] { return step.Registers & 2 ? Register(m, Signed(step.B)) : step.B; };
    // The cell in front, m.Ahead: Outside at the edge, which never holds a machine.

    // 3. Carry it out.
    switch (step.Op) {
    case TOpCode::mov: {
        // The advance and the mark come first, so the moved machine resumes at the next
        // slot and is passed over when the scan reaches its new cell. The record moves; the
        // old cell keeps its copy, now empty.
        ++m.IP;
        const size_t f = m.Ahead;
        if (arena.Holds[f] || f == Outside)
            return ActedTurn;
        arena.Move(i, f);
        TArena::SetBit(arena.ActedBits, f);
        return ActedTurn | ChangedCells;
    }
    case TOpCode::trn: {
        const uint8_t turn = a();
        if (turn == 1)
            m.Dir = uint8_t(m.Dir % 4 + 1);
        else if (turn == 0)
            m.Dir = uint8_t(m.Dir == 1 ? 4 : m.Dir - 1);
        m.Ahead = uint16_t(FrontTable[m.Dir][i]);
        break;
    }
    case TOpCode::jmp:
        m.IP = uint8_t(m.IP + a());
        return ActedTurn;
    case TOpCode::set: {
        const uint8_t value = b();
        SetRegister(m, Signed(a()), value);
        break;
    }
    case TOpCode::cmp:
        m.IP = uint8_t(m.IP + (a() != b() ? 2 : 1));
        return ActedTurn;
    case TOpCode::kll: {
        // A machine that faces its attacker cannot be killed from the front.
        const size_t f = m.Ahead;
        ++m.IP;
        if (!arena.Holds[f] || arena.Machines[f].Dir == FacingBack(m.Dir))
            return ActedTurn;
        arena.Vacate(f);
        --state.Processes[arena.Machines[f].Owner];
        return ActedTurn | ChangedCells;
    }
    case TOpCode::add: {
        const int index = Signed(a());
        SetRegister(m, index, uint8_t(Register(m, index) + b()));
        break;
    }
    case TOpCode::scn: {
        const size_t f = m.Ahead;
        m.Regs[0] = !arena.Holds[f] ? 0 : arena.Machines[f].Owner == m.Owner ? 1 : 2;
        break;
    }
    case TOpCode::crt: {
        const size_t f = m.Ahead;
        if (arena.Holds[f] || f == Outside)
            break;
        TMachine& n = arena.Machines[f];
        arena.Hold(f);
        n.Owner = m.Owner;
        // Slots IP + lo .. IP + hi, relative to this crt, land in the new machine's slots
        // from 1 on; sources outside 1..100 read as empty, targets past 100 are dropped.
        // The rest of the cell keeps what it held last.
        const int lo = Signed(a());
        const int hi = Signed(b());
        if (hi >= lo) {
            const uint16_t target = arena.Writable(n);
            const uint16_t source = m.Code;
            for (int k = lo; k <= hi && k - lo + 1 <= CodeSlots; ++k) {
                const int from = m.IP + k;
                if (from >= 1 && from <= CodeSlots)
                    arena.Write(target, k - lo + 1, arena.Slots[source][size_t(from)],
                        arena.Steps[source][size_t(from)]);
                else
                    arena.Write(target, k - lo + 1, EmptyInstruction, {});
            }
        }
        n.Color = m.Color;
        TArena::SetBit(arena.ActedBits, f);
        n.Dir = m.Dir;
        n.Ahead = uint16_t(FrontTable[n.Dir][f]);
        n.IP = 1;
        n.Generation = NextGeneration(m.Generation);
        int32_t& deepest = state.Programs[n.Owner].MaxGeneration;
        if (n.Generation > deepest)
            deepest = n.Generation;
        ++state.Processes[n.Owner];
        ++m.IP;
        return ActedTurn | ChangedCells;
    }
    case TOpCode::None:
        break;
    }
    ++m.IP;
    return ActedTurn;
}

void TArenaAccess::RunMachines(TState& state)
{
    TArena& arena = state.Arena;
    arena.ActedBits = {};
    // Scan order is index order: rows top to bottom, left to right. After a turn that
    // filled or emptied cells, the word is read again for the cells further on.
    // A machine's own mark is gathered in `acted` and stored when its word is done: only
    // marks further on in the scan are read while the word is being worked.
    uint64_t executed = 0;
    for (size_t word = 0; word < arena.Occupied.size(); ++word) {
        uint64_t waiting = arena.Occupied[word] & ~arena.ActedBits[word];
        uint64_t acted = 0;
        while (waiting) {
            const int bit = std::countr_zero(waiting);
            const unsigned turn = Execute(state, word * 64 + size_t(bit));
            acted |= uint64_t(turn & ActedTurn) << bit;
            ++executed;
            if (turn & ChangedCells) {
                const uint64_t later = ~((uint64_t(2) << bit) - 1); // bit 63 leaves nothing later
                waiting = arena.Occupied[word] & ~arena.ActedBits[word] & later;
            } else {
                waiting &= waiting - 1;
            }
        }
        arena.ActedBits[word] |= acted;
    }
    state.Executed += executed;
}

void ExecuteInstruction(TState& state, int x, int y)
{
    TArenaAccess::ExecuteOne(state, TArena::Index(x, y));
}

void RunMachines(TState& state)
{
    TArenaAccess::RunMachines(state);
}

} // namespace ternox::engine
