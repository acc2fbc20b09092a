/*
 * Copies a battle state in one pass and later compares another state with that copy. Take numbers
 * the pool blocks in the order the cells first reach them and stores each block's slots once, so a
 * record names its code by that number and not by its block. Matches compares code by content, so
 * cells that now sit in other blocks can still match. It stops at the first difference, and its
 * later steps lean on what the earlier ones proved.
 */
#include "repeat.h"

#include "groups.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ternox::engine {

namespace {

// Marks a block with no code number yet; it stays distinct from real numbers as long as the pool
// has at most 65535 blocks.
constexpr uint16_t NoCode = 0xFFFF;

} // namespace

void TStateSnapshot::Take(const TState& state)
{
    const TArena& arena = state.Arena;
    Processes = state.Processes;
    ProgramCount = state.ProgramCount;
    for (int k = 0; k <= MaxPrograms; ++k)
        MaxGeneration[size_t(k)] = state.Programs[size_t(k)].MaxGeneration;
    HeldCount = arena.HeldCount;
    Occupied = arena.Occupied;
    // Cells that share a block share its copy here too.
    std::array<uint16_t, TArena::PoolSize> codeOf;
    codeOf.fill(NoCode);
    CodeCount = 0;
    for (size_t i = 0; i < size_t(CellCount); ++i) {
        const TMachine& m = arena.Machines[i];
        const uint32_t pc = arena.PcOf(i);
        const uint32_t block = pc / TArena::BlockSpan;
        // A reference, so the number given here serves later cells too: cells in blocks 7, 7 and 3
        // get codes 0, 0 and 1.
        uint16_t& code = codeOf[block];
        if (code == NoCode) {
            code = uint16_t(CodeCount++);
            const uint8_t extent = std::min(arena.Extent[block], uint8_t(CodeSlots));
            CodeExtent[code] = extent;
            std::copy_n(&arena.Slots[block][1], extent, Codes[code].begin());
        }
        TRecord& r = Records[i];
        r.Owner = m.Owner;
        r.Dir = arena.DirOf(i);
        // Only the low byte of the Pc is kept; the block is told by Code.
        r.IP = uint8_t(pc);
        r.Code = code;
        r.Generation = m.Generation;
        r.Regs = m.Regs;
        r.Color = m.Color;
        r.Unread = arena.Unread[i];
    }
}

bool TStateSnapshot::Matches(const TState& state) const
{
    const TArena& arena = state.Arena;
    if (arena.HeldCount != HeldCount || state.ProgramCount != ProgramCount
        || std::memcmp(state.Processes.data(), Processes.data(), sizeof Processes) != 0)
        return false;
    for (int k = 1; k <= ProgramCount; ++k) {
        if (state.Programs[size_t(k)].MaxGeneration != MaxGeneration[size_t(k)])
            return false;
    }
    // The order matters: SameMachines walks the bits taken, and SameRecords skips the records of
    // held cells because SameMachines has compared them.
    return std::memcmp(arena.Occupied.data(), Occupied.data(), sizeof Occupied) == 0
        && SameMachines(state) && SameRecords(state);
}

bool TStateSnapshot::SameRecord(const TArena& arena, size_t i, const TRecord& r)
{
    const TMachine& m = arena.Machines[i];
    return m.Owner == r.Owner && arena.DirOf(i) == r.Dir && uint8_t(arena.PcOf(i)) == r.IP
        && m.Generation == r.Generation && m.Regs == r.Regs && m.Color == r.Color;
}

bool TStateSnapshot::SameCode(const TArena& arena, uint32_t block, uint16_t code) const
{
    const auto& slots = arena.Slots[block];
    const size_t taken = CodeExtent[code];
    if (std::memcmp(&slots[1], Codes[code].data(), taken * sizeof(TInstruction)) != 0)
        return false;
    // The slots past the extent taken were empty.
    const size_t extent = std::min(arena.Extent[block], uint8_t(CodeSlots));
    // With 3 slots taken and an extent of 5 now, slots 4 and 5 must be empty.
    for (size_t slot = taken + 1; slot <= extent; ++slot) {
        if (!(slots[slot] == TInstruction {}))
            return false;
    }
    return true;
}

bool TStateSnapshot::SameMachines(const TState& state) const
{
    const TArena& arena = state.Arena;
    for (size_t word = 0; word < TArena::Words; ++word) {
        for (uint64_t bits = Occupied[word]; bits; bits &= bits - 1) {
            const size_t i = word * 64 + size_t(std::countr_zero(bits));
            if (!SameRecord(arena, i, Records[i]))
                return false;
        }
    }
    return true;
}

bool TStateSnapshot::SameRecords(const TState& state) const
{
    const TArena& arena = state.Arena;
    // known[b]: the code taken that block b was found to hold, so that cells sharing a
    // block compare its 100 slots once.
    std::array<uint16_t, TArena::PoolSize> known;
    known.fill(NoCode);
    for (size_t i = 0; i < size_t(CellCount); ++i) {
        const TRecord& r = Records[i];
        if (!arena.Holds[i] && !SameRecord(arena, i, r))
            return false;
        const TUnreadFields& unread = arena.Unread[i];
        if (!(unread.Name == r.Unread.Name) || unread.MaxGeneration != r.Unread.MaxGeneration)
            return false;
        const uint32_t block = arena.PcOf(i) / TArena::BlockSpan;
        // Another number does not yet mean a difference, since two blocks taken separately may
        // hold equal code; the slots decide.
        if (known[block] == r.Code)
            continue;
        if (!SameCode(arena, block, r.Code))
            return false;
        known[block] = r.Code;
    }
    return true;
}

} // namespace ternox::engine
