/*
 * Runs battles one cycle at a time on a flat array of whole cell records. CopyFrom loads a
 * starting position, then each RunMachines call clears the Acted flags and scans the arena row by
 * row, giving ExecuteInstruction one turn for each standing machine not yet marked. Turns change
 * the arena in place, so later machines in the scan see what earlier ones did. The flag travels
 * with a moved record and is set on a new one, which keeps either from acting again in the same
 * cycle.
 */
#pragma once

// The rules of the cycle written the plain way: a cell is one whole record and a move copies
// it. The engine stores machines differently for speed; the tests fight the same battles on
// both and expect every cell, count and generation to agree after every cycle.
#include "engine/arena.h"

#include <array>

namespace ternox::reference {

struct TState {
    std::array<engine::TProgramSlot, engine::MaxPrograms + 1> Programs {};
    int ProgramCount = 0;
    std::array<int32_t, engine::MaxPrograms + 1> Processes {};
    std::array<engine::TCell, engine::ArenaSize * engine::ArenaSize> Cells {};
    uint64_t Executed = 0;

    // Coordinates run from 1 to ArenaSize and are not checked: (1, 1) is index 0 and (1, 2) is
    // index ArenaSize.
    engine::TCell& Cell(int x, int y)
    {
        return Cells[size_t((y - 1) * engine::ArenaSize + (x - 1))];
    }
};

// Takes over the tables and every cell of an engine state.
inline void CopyFrom(TState& reference, const engine::TState& state)
{
    reference.Programs = state.Programs;
    reference.ProgramCount = state.ProgramCount;
    reference.Processes = state.Processes;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            reference.Cell(x, y) = state.Arena(x, y);
    reference.Executed = state.Executed;
}

namespace detail {

// Reads a byte as two's complement: 255 is -1 and 128 is -128.
inline int Signed(uint8_t value)
{
    return int8_t(value);
}

// A register number outside 1 to RegisterCount reads as 0, and SetRegister drops a write to one.
inline uint8_t Register(const engine::TProgramSlot& program, int index)
{
    return index >= 1 && index <= engine::RegisterCount ? program.Regs[size_t(index - 1)] : 0;
}

inline void SetRegister(engine::TProgramSlot& program, int index, uint8_t value)
{
    if (index >= 1 && index <= engine::RegisterCount)
        program.Regs[size_t(index - 1)] = value;
}

} // namespace detail

inline void ExecuteInstruction(TState& state, int x, int y)
{
    using namespace detail;
    using engine::TOpCode;
    engine::TCell& m = state.Cell(x, y);
    const engine::TInstruction instruction = engine::CodeSlot(m.Prog, m.IP);
    // A register operand is replaced by its contents before the operation sees it. So when
    // register 2 holds 3, an add whose first operand is register 2 changes register 3.
    uint8_t a = instruction.A;
    if (instruction.AIsReg)
        a = Register(m.Prog, Signed(a));
    uint8_t b = instruction.B;
    if (instruction.BIsReg)
        b = Register(m.Prog, Signed(b));
    const engine::TFront front = engine::CellInFront(x, y, m.Dir);
    switch (engine::Decode(instruction)) {
    case TOpCode::mov:
        // The flag and the new IP must be set before the copy, or the moved record would lack them
        // and the scan could meet it again. A blocked move still uses up the turn.
        m.Acted = 1;
        ++m.IP;
        if (front.Exists && state.Cell(front.x, front.y).Empty) {
            state.Cell(front.x, front.y) = m;
            m.Empty = 1;
        }
        return;
    case TOpCode::trn:
        // Directions wrap within 1 to 4: 4 % 4 + 1 is 1, and the other way 1 becomes 4. Any other
        // operand turns nothing but still takes the turn.
        if (a == 1)
            m.Dir = uint8_t(m.Dir % 4 + 1);
        else if (a == 0)
            m.Dir = uint8_t(m.Dir == 1 ? 4 : m.Dir - 1);
        break;
    case TOpCode::jmp:
        // The jump is relative and wraps at 8 bits, which makes backward jumps work: 3 + 255
        // becomes 2. It returns early to skip the shared step of IP at the end.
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
            engine::TCell& target = state.Cell(front.x, front.y);
            // The owner is not looked at, so a machine can remove one of its own program, and the
            // count lowered is the target's.
            if (!target.Empty && target.Dir != engine::FacingBack(m.Dir)) {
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
        if (front.Exists && !state.Cell(front.x, front.y).Empty)
            seen = state.Cell(front.x, front.y).Owner == m.Owner ? 1 : 2;
        SetRegister(m.Prog, 1, seen);
        break;
    }
    case TOpCode::crt:
        if (front.Exists && state.Cell(front.x, front.y).Empty) {
            engine::TCell& n = state.Cell(front.x, front.y);
            // Only the fields set below change: registers and code slots beyond the copied range
            // keep what the cell last held.
            n.Empty = 0;
            n.Owner = m.Owner;
            const int lo = Signed(a);
            const int hi = Signed(b);
            // The bounds are signed offsets from IP: at IP 5, -4 to 2 copies slots 1 to 7 into the
            // first seven. If lo is above hi nothing is copied, yet the machine is still made.
            for (int k = lo; k <= hi && k - lo + 1 <= engine::CodeSlots; ++k)
                n.Prog.Code[size_t(k - lo)] = engine::CodeSlot(m.Prog, m.IP + k);
            n.Prog.Color = m.Prog.Color;
            n.Acted = 1;
            n.Dir = m.Dir;
            n.IP = 1;
            // Adding as unsigned avoids the undefined overflow of a signed int at its largest
            // value.
            n.Generation = int32_t(uint32_t(m.Generation) + 1u);
            int32_t& deepest = state.Programs[n.Owner].MaxGeneration;
            if (n.Generation > deepest)
                deepest = n.Generation;
            ++state.Processes[n.Owner];
        }
        break;
    // Leaves IP and Acted alone, so the machine stays on this slot, though RunMachines has already
    // counted the turn.
    case TOpCode::None:
        return;
    }
    ++m.IP;
    m.Acted = 1;
}

inline void RunMachines(TState& state)
{
    for (engine::TCell& cell : state.Cells)
        cell.Acted = 0;
    for (int y = 1; y <= engine::ArenaSize; ++y) {
        for (int x = 1; x <= engine::ArenaSize; ++x) {
            const engine::TCell& cell = state.Cell(x, y);
            if (!cell.Empty && !cell.Acted) {
                ++state.Executed;
                ExecuteInstruction(state, x, y);
            }
        }
    }
}

} // namespace ternox::reference
