#include "arena.h"

#include <stdexcept>

namespace ternox::engine {

namespace {

constexpr TInstruction EmptyInstruction {};

int Signed(uint8_t value)
{
    return int8_t(value);
}

// Registers outside 1..12 read as 0 and writes to them are dropped.
uint8_t Register(const TProgramSlot& program, int index)
{
    return index >= 1 && index <= RegisterCount ? program.Regs[size_t(index - 1)] : 0;
}

void SetRegister(TProgramSlot& program, int index, uint8_t value)
{
    if (index >= 1 && index <= RegisterCount)
        program.Regs[size_t(index - 1)] = value;
}

int32_t NextGeneration(int32_t generation)
{
    return int32_t(uint32_t(generation) + 1u);
}

} // namespace

const TInstruction& CodeSlot(const TProgramSlot& program, int slot)
{
    return slot >= 1 && slot <= CodeSlots ? program.Code[size_t(slot - 1)] : EmptyInstruction;
}

void EmptyAllCells(TState& state)
{
    for (TCell& cell : state.Arena.Cells)
        cell.Empty = 1;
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
        } while (!state.Arena(x, y).Empty);
        TCell& cell = state.Arena(x, y);
        cell.Empty = 0;
        cell.Owner = uint8_t(k);
        cell.Prog = state.Programs[size_t(k)];
        cell.Dir = uint8_t(random.random(4) + 1);
        cell.IP = 1;
        cell.Generation = 1;
    }
}

void ExecuteInstruction(TState& state, int x, int y)
{
    TCell& m = state.Arena(x, y);

    // 1. Fetch; 2. resolve both operands, whatever the operation.
    const TInstruction instruction = CodeSlot(m.Prog, m.IP);
    uint8_t a = instruction.A;
    if (instruction.AIsReg)
        a = Register(m.Prog, Signed(a));
    uint8_t b = instruction.B;
    if (instruction.BIsReg)
        b = Register(m.Prog, Signed(b));

    // 3, 4. Identify the operation and carry it out.
    const TFront front = CellInFront(x, y, m.Dir);
    switch (Decode(instruction)) {
    case TOpCode::mov:
        // The advance and the mark come first, so the moved machine resumes at the next
        // slot and is passed over when the scan reaches its new cell.
        m.Acted = 1;
        ++m.IP;
        if (front.Exists && state.Arena(front.x, front.y).Empty) {
            state.Arena(front.x, front.y) = m;
            m.Empty = 1;
        }
        return;
    case TOpCode::trn:
        if (a == 1)
            m.Dir = uint8_t(m.Dir % 4 + 1);
        else if (a == 0)
            m.Dir = uint8_t(m.Dir == 1 ? 4 : m.Dir - 1);
        break;
    case TOpCode::jmp:
        m.IP = uint8_t(m.IP + a);
        m.Acted = 1;
        return;
    case TOpCode::set:
        SetRegister(m.Prog, Signed(a), b);
        break;
    case TOpCode::cmp:
        m.IP = uint8_t(m.IP + (a != b ? 2 : 1));
        m.Acted = 1;
        return;
    case TOpCode::kll:
        if (front.Exists) {
            TCell& target = state.Arena(front.x, front.y);
            // A machine that faces its attacker cannot be killed from the front.
            if (!target.Empty && target.Dir != FacingBack(m.Dir)) {
                target.Empty = 1;
                --state.Processes[target.Owner];
            }
        }
        break;
    case TOpCode::add:
        SetRegister(m.Prog, Signed(a), uint8_t(Register(m.Prog, Signed(a)) + b));
        break;
    case TOpCode::scn: {
        uint8_t seen = 0;
        if (front.Exists && !state.Arena(front.x, front.y).Empty)
            seen = state.Arena(front.x, front.y).Owner == m.Owner ? 1 : 2;
        SetRegister(m.Prog, 1, seen);
        break;
    }
    case TOpCode::crt:
        if (front.Exists && state.Arena(front.x, front.y).Empty) {
            TCell& n = state.Arena(front.x, front.y);
            n.Empty = 0;
            n.Owner = m.Owner;
            // Slots IP + lo .. IP + hi, relative to this crt, land in the new machine's
            // slots from 1 on; sources outside 1..100 read as empty, targets past 100 are
            // dropped. The rest of the cell keeps what it held last.
            const int lo = Signed(a);
            const int hi = Signed(b);
            for (int k = lo; k <= hi && k - lo + 1 <= CodeSlots; ++k)
                n.Prog.Code[size_t(k - lo)] = CodeSlot(m.Prog, m.IP + k);
            n.Prog.Color = m.Prog.Color;
            n.Acted = 1;
            n.Dir = m.Dir;
            n.IP = 1;
            n.Generation = NextGeneration(m.Generation);
            int32_t& deepest = state.Programs[n.Owner].MaxGeneration;
            if (n.Generation > deepest)
                deepest = n.Generation;
            ++state.Processes[n.Owner];
        }
        break;
    case TOpCode::None:
        return; // an operation the language does not have: the machine stands still
    }
    ++m.IP;
    m.Acted = 1;
}

void RunMachines(TState& state)
{
    for (TCell& cell : state.Arena.Cells)
        cell.Acted = 0;
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            const TCell& cell = state.Arena(x, y);
            if (!cell.Empty && !cell.Acted) {
                ++state.Executed;
                ExecuteInstruction(state, x, y);
            }
        }
    }
}

} // namespace ternox::engine
