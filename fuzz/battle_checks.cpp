#include "battle_checks.h"

#include "support/invariants.h"

#include <bit>
#include <type_traits>

namespace ternox::fuzz {

namespace {

std::string At(int x, int y)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Whether two programs' code is the same, compared as words: an instruction has no padding,
// and memcmp would go through the sanitizer's interceptor and the fuzzer's hook.
bool SameCode(const std::array<engine::TInstruction, rules::CodeSlots>& a,
    const std::array<engine::TInstruction, rules::CodeSlots>& b)
{
    static_assert(std::has_unique_object_representations_v<
                      engine::TInstruction> && sizeof(engine::TInstruction) == sizeof(uint64_t));
    uint64_t differs = 0;
    for (size_t slot = 0; slot < a.size(); ++slot)
        differs
            |= std::bit_cast<uint64_t>(a.data()[slot]) ^ std::bit_cast<uint64_t>(b.data()[slot]);
    return differs == 0;
}

} // namespace

// The cycle's check: the invariants and the machines against the plain rules, in one pass
// over the cells; the first fault, or "". `machines` is what stood when the cycle began and
// becomes what stands now.
std::string CheckCycle(
    const engine::TState& state, const rules::TState& plain, uint64_t executedBefore, int& machines)
{
    if (state.Executed != plain.Executed)
        return "the number of turns differs";
    if (state.Executed - executedBefore > uint64_t(machines))
        return std::to_string(state.Executed - executedBefore) + " turns for "
            + std::to_string(machines) + " machines";
    std::array<int32_t, engine::MaxPrograms + 1> counted {};
    machines = 0;
    for (int y = 1; y <= rules::ArenaSize; ++y) {
        const rules::TCell* const row = plain.Arena[size_t(y - 1)].data();
        for (int x = 1; x <= rules::ArenaSize; ++x) {
            const rules::TCell& cell = row[x - 1];
            if (state.Arena.Empty(x, y) != bool(cell.Empty))
                return "cell " + At(x, y) + " holds a machine in one battle only";
            if (cell.Empty)
                continue;
            const engine::TMachine machine = state.Arena.Machine(x, y);
            if (std::string fault = tests::MachineFault(state, machine); !fault.empty())
                return fault;
            if (machine.Owner != cell.Owner || machine.Dir != cell.Dir || machine.IP() != cell.IP
                || machine.Generation != cell.Generation || machine.Regs != cell.Prog.Regs)
                return "the machine in cell " + At(x, y) + " differs";
            ++counted[machine.Owner];
            ++machines;
        }
    }
    if (state.Processes != plain.Processes)
        return "the machine counts differ";
    if (counted != state.Processes)
        return "the machine counts differ from the machines on the arena";
    return {};
}

bool SameBattle(const engine::TState& state, const rules::TState& plain)
{
    if (state.Processes != plain.Processes || state.ProgramCount != plain.ProgramCount
        || state.Executed != plain.Executed)
        return false;
    for (int k = 1; k <= state.ProgramCount; ++k) {
        if (state.Programs[size_t(k)].MaxGeneration != plain.Programs[size_t(k)].MaxGeneration)
            return false;
    }
    // Field by field, so that no compare leaves this file; the sizes stop a field added to
    // either record from going unchecked.
    static_assert(sizeof(rules::TCell) == 844 && sizeof(engine::TProgramSlot) == 832);
    for (int y = 1; y <= rules::ArenaSize; ++y) {
        const rules::TCell* const row = plain.Arena[size_t(y - 1)].data();
        for (int x = 1; x <= rules::ArenaSize; ++x) {
            const engine::TCell a = state.Arena(x, y);
            const rules::TCell& b = row[x - 1];
            if (a.Owner != b.Owner || a.Dir != b.Dir || a.Empty != b.Empty || a.Acted != b.Acted
                || a.IP != b.IP || a.Generation != b.Generation || a.Prog.Color != b.Prog.Color
                || a.Prog.MaxGeneration != b.Prog.MaxGeneration || a.Prog.Regs != b.Prog.Regs
                || !(a.Prog.Name == b.Prog.Name) || !SameCode(a.Prog.Code, b.Prog.Code))
                return false;
        }
    }
    return true;
}

} // namespace ternox::fuzz
