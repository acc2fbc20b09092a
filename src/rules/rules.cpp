#include "rules.h"

namespace ternox::rules {

namespace {

// A byte read as signed, as register indices and crt bounds are.
int Signed(uint8_t value)
{
    return int8_t(value);
}

// Registers outside 1..12 read as 0.
uint8_t Register(const TProgramSlot& program, int index)
{
    return index >= 1 && index <= RegisterCount ? program.Regs[size_t(index - 1)] : 0;
}

// Writes to registers outside 1..12 are dropped.
void SetRegister(TProgramSlot& program, int index, uint8_t value)
{
    if (index >= 1 && index <= RegisterCount)
        program.Regs[size_t(index - 1)] = value;
}

} // namespace

TFront CellInFront(int x, int y, int dir)
{
    switch (dir) {
    case 1: // left
        return { x - 1, y, x > 1 };
    case 2: // up
        return { x, y - 1, y > 1 };
    case 3: // right
        return { x + 1, y, x < ArenaSize };
    case 4: // down
        return { x, y + 1, y < ArenaSize };
    default: // no direction: nothing in front
        return {};
    }
}

int FacingBack(int dir)
{
    switch (dir) {
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

TInstruction Fetch(const TProgramSlot& program, int slot)
{
    return slot >= 1 && slot <= CodeSlots ? program.Code[size_t(slot - 1)] : TInstruction {};
}

TOperation OperationOf(const TInstruction& instruction)
{
    // Character by character: the fuzzer's build sends every memcmp through the sanitizer
    // and the fuzzer's own hooks, which made this compare most of a crowded battle's time.
    static constexpr char mnemonics[9][4] { "mov", "trn", "jmp", "set", "cmp", "kll", "add", "scn",
        "crt" };
    const uint8_t* const op = instruction.Op.data(); // the length, then the characters
    if (op[0] != 3)
        return TOperation::None;
    for (size_t k = 0; k < 9; ++k) {
        if (op[1] == uint8_t(mnemonics[k][0]) && op[2] == uint8_t(mnemonics[k][1])
            && op[3] == uint8_t(mnemonics[k][2]))
            return TOperation(k + 1);
    }
    return TOperation::None;
}

void LoadProgram(TState& state, const engine::TProgramText& text)
{
    const int k = state.ProgramCount + 1;
    TProgramSlot& slot = state.Programs[size_t(k)];
    slot = TProgramSlot {};
    slot.Name = text.Name;
    slot.Code = text.Code;
    slot.Color = engine::DefaultPalette[size_t(k)];
    state.Processes[size_t(k)] = 0;
    state.ProgramCount = k;
}

void EmptyAllCells(TState& state)
{
    for (auto& row : state.Arena)
        for (TCell& cell : row)
            cell.Empty = 1;
}

void SeedArena(TState& state, engine::TRandomSource& random)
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
        } while (!state.Cell(x, y).Empty);
        TCell& cell = state.Cell(x, y);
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
    TCell& m = state.Cell(x, y);
    if (m.Empty)
        return;
    // 1. Fetch.
    const TInstruction instruction = Fetch(m.Prog, m.IP);
    // 2. Both operands, before the operation is known.
    uint8_t a = instruction.A;
    if (instruction.AIsReg)
        a = Register(m.Prog, Signed(a));
    uint8_t b = instruction.B;
    if (instruction.BIsReg)
        b = Register(m.Prog, Signed(b));
    const TFront front = CellInFront(x, y, m.Dir);
    // 3. The operation; each one marks the machine done and moves its IP on.
    switch (OperationOf(instruction)) {
    case TOperation::mov:
        // Done and advanced first, so the copy resumes at the next slot and is not run again
        // when the scan reaches its new cell.
        m.Acted = 1;
        ++m.IP;
        if (front.Exists && state.Cell(front.x, front.y).Empty) {
            state.Cell(front.x, front.y) = m;
            m.Empty = 1;
        }
        return;
    case TOperation::trn:
        m.Acted = 1;
        if (a == 1)
            m.Dir = uint8_t(m.Dir == 4 ? 1 : m.Dir + 1);
        else if (a == 0)
            m.Dir = uint8_t(m.Dir == 1 ? 4 : m.Dir - 1);
        ++m.IP;
        return;
    case TOperation::jmp:
        m.IP = uint8_t(m.IP + a);
        m.Acted = 1;
        return;
    case TOperation::set:
        SetRegister(m.Prog, Signed(a), b);
        ++m.IP;
        m.Acted = 1;
        return;
    case TOperation::cmp:
        m.IP = uint8_t(m.IP + (a != b ? 2 : 1));
        m.Acted = 1;
        return;
    case TOperation::kll:
        // A machine that faces its attacker cannot be killed from the front; there is no
        // friend test.
        if (front.Exists) {
            TCell& target = state.Cell(front.x, front.y);
            if (!target.Empty && target.Dir != FacingBack(m.Dir)) {
                target.Empty = 1;
                --state.Processes[target.Owner];
            }
        }
        ++m.IP;
        m.Acted = 1;
        return;
    case TOperation::add:
        SetRegister(m.Prog, Signed(a), uint8_t(Register(m.Prog, Signed(a)) + b));
        ++m.IP;
        m.Acted = 1;
        return;
    case TOperation::scn: {
        uint8_t seen = 0;
        if (front.Exists && !state.Cell(front.x, front.y).Empty)
            seen = state.Cell(front.x, front.y).Owner == m.Owner ? 1 : 2;
        SetRegister(m.Prog, 1, seen);
        ++m.IP;
        m.Acted = 1;
        return;
    }
    case TOperation::crt:
        // Slots IP + lo .. IP + hi, counted from this crt, land in the new machine's slots
        // from 1 on; sources outside 1..100 read as empty, targets past 100 are dropped.
        // Nothing else of the cell is written: it keeps the registers it held last.
        if (front.Exists && state.Cell(front.x, front.y).Empty) {
            TCell& n = state.Cell(front.x, front.y);
            n.Empty = 0;
            n.Owner = m.Owner;
            const int lo = Signed(a);
            const int hi = Signed(b);
            for (int k = lo; k <= hi && k - lo + 1 <= CodeSlots; ++k)
                n.Prog.Code[size_t(k - lo)] = Fetch(m.Prog, m.IP + k);
            n.Prog.Color = m.Prog.Color;
            n.Acted = 1;
            n.Dir = m.Dir;
            n.IP = 1;
            n.Generation = int32_t(uint32_t(m.Generation) + 1u);
            int32_t& deepest = state.Programs[n.Owner].MaxGeneration;
            if (n.Generation > deepest)
                deepest = n.Generation;
            ++state.Processes[n.Owner];
        }
        ++m.IP;
        m.Acted = 1;
        return;
    case TOperation::None:
        // Nothing at all: the IP stays and the machine is not marked.
        return;
    }
}

void RunMachines(TState& state)
{
    for (auto& row : state.Arena)
        for (TCell& cell : row)
            cell.Acted = 0;
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            const TCell& cell = state.Cell(x, y);
            if (!cell.Empty && !cell.Acted) {
                ++state.Executed;
                ExecuteInstruction(state, x, y);
            }
        }
    }
}

} // namespace ternox::rules
