#include "put_off.h"

#include <bit>

namespace ternox::engine {

namespace {

// For each operation, as masks: whether its turn is taken at its place in the scan always
// (kll, which reads the direction of the machine in front as that machine's own turn, if it
// came first, left it), or where the cell in front has room (mov, crt).
constexpr auto InScan = [] {
    std::array<uint64_t, DecodedOpCount> table {};
    table[size_t(TDecodedOp::Kill)] = ~uint64_t(0);
    return table;
}();
constexpr auto InScanWithRoom = [] {
    std::array<uint64_t, DecodedOpCount> table {};
    table[size_t(TDecodedOp::Move)] = ~uint64_t(0);
    table[size_t(TDecodedOp::Create)] = ~uint64_t(0);
    return table;
}();

} // namespace

// The put-off turns of the machines in `cells`, all at operation Op, in any order: none of
// them changes a cell, and what each reads is as it was at its place. A mov or crt left here
// found no room in front at its place: it only advances.
template<TDecodedOp Op> void TArenaAccess::RunSortedAt(TState& state, const TBits& cells)
{
    TArena& arena = state.Arena;
    const TDecoded* const decoded = arena.Decoded.data();
    for (size_t word = 0; word < Words; ++word) {
        TMachine* const base = &arena.Machines[word * 64];
        for (uint64_t bits = cells[word]; bits; bits &= bits - 1) {
            const uint64_t bit = LowestBit(bits);
            TMachine& m = base[bit];
            if constexpr (Op == TDecodedOp::Move || Op == TDecodedOp::Create)
                m.Advance(1);
            else
                Turn<Op>(state, word * 64 + bit, m, decoded[m.Pc]);
        }
    }
}

// The cycle of a crowded arena without groups. The scan goes as the rules go, but only a
// turn that may change a cell (a kll, a mov or crt with room in front) is taken at its
// place; every other turn writes only its own machine and reads only the cell in front, so it
// is put off, noted by its operation without a branch on it, and taken after the scan with
// all the others at that operation: each operation's loop then runs for many machines in a
// row. Where many different programs share the arena, the threaded loop jumps to another
// operation's code at most turns, and the processor mostly guesses that jump wrong. A turn
// put off is taken early, alone, when a change would alter what it read at its place (see
// TCycle).
void TArenaAccess::RunSorted(TState& state)
{
    TArena& arena = state.Arena;
    TERNOX_EXPECTS(!arena.Grouped);
    arena.ActedBits = {};
    TCycle cycle { state };
    const TDecoded* const decoded = arena.Decoded.data();
    TMachine* const machines = arena.Machines.data();
    // Every machine standing now takes its turn, but for those killed before it.
    uint64_t executed = uint64_t(arena.HeldCount);
    int changed = 0; // turns that filled or emptied cells
    std::array<TBits, DecodedOpCount> byOp {};
    uint32_t ops = 0; // bit k: some turn put off is at operation k
    // 1. The scan: the changes taken, the other turns put off.
    for (size_t word = 0; word < Words; ++word) {
        uint64_t waiting = arena.Occupied[word] & ~arena.ActedBits[word];
        uint64_t putOff = 0;
        while (waiting) {
            const uint64_t bit = LowestBit(waiting);
            const size_t i = word * 64 + bit;
            TMachine& m = machines[i];
            const size_t op = size_t(decoded[m.Pc].Op);
            const uint64_t room = uint64_t(!arena.NoRoom[m.Ahead]);
            const uint64_t one = uint64_t(1) << bit;
            if (!(InScan[op] | ((0 - room) & InScanWithRoom[op]))) [[likely]] {
                byOp[op][word] |= one;
                ops |= uint32_t(1) << op;
                putOff |= one;
                waiting ^= one;
                continue;
            }
            cycle.Pending[word] = putOff;
            cycle.Place = i;
            const TDecoded d = decoded[m.Pc];
            const TEffect effect = DispatchChanging(d.Op, [&]<TDecodedOp Op>() {
                cycle.Before<Op>(i);
                return Turn<Op>(state, i, m, d);
            });
            TArena::SetBit(arena.ActedBits, i);
            putOff = cycle.Pending[word]; // a turn taken early is no longer put off
            if (effect == TEffect::None) { // a kll that killed nothing
                waiting ^= one;
                continue;
            }
            ++changed;
            if (effect == TEffect::Kill) {
                // A marked machine further on moved there after its turn, or was made there
                // and was never counted.
                const size_t killed = m.Ahead;
                executed -= killed > i && !TArena::Bit(arena.ActedBits, killed);
            }
            waiting = arena.Occupied[word] & ~arena.ActedBits[word] & Later(int(bit));
        }
        cycle.Pending[word] = putOff;
    }
    // 2. The turns put off and not taken early, operation by operation. They are marked, but
    // for those at an unknown operation.
    for (size_t word = 0; word < Words; ++word) {
        for (TBits& cells : byOp)
            cells[word] &= cycle.Pending[word];
        arena.ActedBits[word] |= cycle.Pending[word] & ~byOp[size_t(TDecodedOp::Idle)][word];
    }
#define TERNOX_SORTED(name, changes)                                                               \
    if constexpr (TDecodedOp::name != TDecodedOp::Idle && TDecodedOp::name != TDecodedOp::Kill)    \
        if (ops >> size_t(TDecodedOp::name) & 1)                                                   \
            RunSortedAt<TDecodedOp::name>(state, byOp[size_t(TDecodedOp::name)]);
    TERNOX_DECODED_OPERATIONS(TERNOX_SORTED)
#undef TERNOX_SORTED
    arena.Changes = changed;
    state.Executed += executed;
}

} // namespace ternox::engine
