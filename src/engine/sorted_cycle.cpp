#include "put_off.h"

#include <bit>

namespace ternox::engine {

namespace {

// For each operation, and whether the cell in front has no room: whether its turn is taken at
// its place in the scan. A kll always is, as it reads the direction of the machine in front as
// that machine's own turn, if it came first, left it; a mov or crt where it has room.
constexpr auto TakenInScan = [] {
    std::array<std::array<uint8_t, 2>, DecodedOpCount> table {};
    table[size_t(TDecodedOp::Kill)] = { 1, 1 };
    table[size_t(TDecodedOp::Move)][0] = 1;
    table[size_t(TDecodedOp::Create)][0] = 1;
    return table;
}();

} // namespace

// The put-off turns of the machines in `cells`, all at operation Op, in any order: none of
// them changes a cell, and what each reads is as it was at its place. A mov or crt left here
// found no room in front at its place: it only advances.
template<TDecodedOp Op> void TArenaAccess::RunSortedAt(TState& state, const TSortedTurns& cells)
{
    uint64_t any = 0;
    for (size_t word = 0; word < Words; ++word)
        any |= cells[word][size_t(Op)];
    if (!any)
        return;
    TArena& arena = state.Arena;
    const TDecoded* const decoded = arena.Decoded.data();
    for (size_t word = 0; word < Words; ++word) {
        TMachine* const base = &arena.Machines[word * 64];
        for (uint64_t bits = cells[word][size_t(Op)]; bits; bits &= bits - 1) {
            const uint64_t bit = LowestBit(bits);
            TMachine& m = base[bit];
            if constexpr (Op == TDecodedOp::Move || Op == TDecodedOp::Create)
                m.Advance(1);
            else
                Turn<Op>(state, word * 64 + bit, m, decoded[m.Pc]);
        }
    }
}

// The turn of the machine in cell i, which may change a cell, at its place in the scan of the
// sorted cycle, with the machines of its scan word still to go (`waiting`, i among them) and
// those put off so far: gives both after it. Out of line, so that the scan's own loop, which
// puts most turns off, keeps its values in registers.
TArenaAccess::TScanWord TArenaAccess::TakeInScan(
    TState& state, TCycle& cycle, size_t i, uint64_t waiting, uint64_t putOff)
{
    TArena& arena = state.Arena;
    TMachine& m = arena.Machines[i];
    const size_t word = i / 64;
    const int bit = int(i & 63);
    cycle.Pending[word] = putOff;
    cycle.Place = i;
    const TDecoded d = arena.Decoded[m.Pc];
    const TEffect effect = DispatchChanging(d.Op, [&]<TDecodedOp Op>() {
        cycle.Before<Op>(i);
        return Turn<Op>(state, i, m, d);
    });
    TArena::SetBit(arena.ActedBits, i);
    putOff = cycle.Pending[word]; // a turn taken early is no longer put off
    if (effect == TEffect::None) // a kll that killed nothing
        return { waiting & (waiting - 1), putOff };
    ++cycle.Changed;
    if (effect == TEffect::Kill) {
        // A marked machine further on moved there after its turn, or was made there and was
        // never counted.
        const size_t killed = m.Ahead;
        cycle.Executed -= killed > i && !TArena::Bit(arena.ActedBits, killed);
    }
    return { arena.Occupied[word] & ~arena.ActedBits[word] & Later(bit), putOff };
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
    // Every machine standing now takes its turn, but for those killed before it.
    cycle.Executed = uint64_t(arena.HeldCount);
    const TDecoded* const decoded = arena.Decoded.data();
    const uint8_t* const noRoom = arena.NoRoom.data();
    TSortedTurns byOp {};
    // 1. The scan: the changes taken, the other turns put off.
    for (uint32_t used = arena.OccupiedWords; used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        const TMachine* const base = &arena.Machines[word * 64];
        uint64_t* const put = byOp[word].data();
        uint64_t waiting = arena.Occupied[word] & ~arena.ActedBits[word];
        uint64_t putOff = 0;
        while (waiting) {
            const uint64_t bit = LowestBit(waiting);
            const TMachine& m = base[bit];
            const size_t op = size_t(decoded[m.Pc].Op);
            if (!TakenInScan[op][noRoom[m.Ahead]]) [[likely]] {
                // The next machine's bit is cleared from `waiting` by its own value, not by
                // the place LowestBit found, which takes longer to come.
                const uint64_t one = waiting & (0 - waiting);
                put[op] |= one;
                putOff |= one;
                waiting &= waiting - 1;
                continue;
            }
            const TScanWord left = TakeInScan(state, cycle, word * 64 + bit, waiting, putOff);
            waiting = left.Waiting;
            putOff = left.PutOff;
        }
        cycle.Pending[word] = putOff;
    }
    // 2. The turns put off and not taken early, operation by operation. They are marked, but
    // for those at an unknown operation.
    for (size_t word = 0; word < Words; ++word) {
        if (cycle.TakenEarly != 0)
            for (uint64_t& cells : byOp[word])
                cells &= cycle.Pending[word];
        arena.ActedBits[word] |= cycle.Pending[word] & ~byOp[word][size_t(TDecodedOp::Idle)];
    }
#define TERNOX_SORTED(name, changes)                                                               \
    if constexpr (TDecodedOp::name != TDecodedOp::Idle && TDecodedOp::name != TDecodedOp::Kill)    \
        RunSortedAt<TDecodedOp::name>(state, byOp);
    TERNOX_DECODED_OPERATIONS(TERNOX_SORTED)
#undef TERNOX_SORTED
    arena.Changes = cycle.Changed;
    state.Executed += cycle.Executed;
}

} // namespace ternox::engine
