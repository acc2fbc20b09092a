#include "put_off.h"

#include <bit>

namespace ternox::engine {

void TExecutor::NoteAllOps(TArena& arena)
{
    arena.NotedOps = {};
    for (uint32_t used = arena.OccupiedWords; used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        for (uint64_t bits = arena.Occupied[word]; bits; bits &= bits - 1)
            NoteOp(arena, word * 64 + size_t(std::countr_zero(bits)));
    }
}

// The put-off turns of the machines in `cells`, all at operation Op, one that changes no
// cell, in any order: what each reads is as it was at its place. Each machine's next
// operation is noted for the next cycle.
template<TDecodedOp Op> void TExecutor::RunSortedAt(TState& state, const TSortedTurns& cells)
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
        uint64_t* const noted = arena.NotedOps[word].data();
        for (uint64_t bits = cells[word][size_t(Op)]; bits; bits &= bits - 1) {
            const uint64_t bit = LowestBit(bits);
            TMachine& m = base[bit];
            const uint32_t code = m.Code();
            const TDecoded d = decoded[m.Pc];
            Turn<Op>(state, word * 64 + bit, m, d);
            noted[size_t(decoded[m.PcAfterAdvance(code)].Op)] |= bits & (0 - bits);
        }
    }
}

// The turn of the machine in cell i, a kll, or a mov or crt with room in front, at its place
// in the scan of the sorted cycle, with the machines at such operations of its scan word still
// to go (`waiting`, i the lowest): gives those still to go after it. Out of line, so that the
// scan's own loop keeps its values in registers.
uint64_t TExecutor::TakeInScan(TState& state, TPutOff& cycle, size_t i, uint64_t waiting)
{
    TArena& arena = state.Arena;
    TMachine& m = arena.Machines[i];
    const size_t word = i / 64;
    cycle.Place = i;
    const TDecoded d = arena.Decoded[m.Pc];
    const TEffect effect = DispatchChanging(d.Op, [&]<TDecodedOp Op>() {
        cycle.Before<Op>(i);
        return Turn<Op>(state, i, m, d);
    });
    TArena::SetBit(arena.ActedBits, i);
    const size_t f = m.Ahead; // where a move went, a machine was made or one was killed
    if (effect == TEffect::Move) {
        NoteOp(arena, f);
    } else {
        NoteOp(arena, i);
        if (effect == TEffect::Create)
            NoteOp(arena, f);
    }
    if (effect == TEffect::None) // a kll that killed nothing, or a blocked mov or crt
        return waiting & (waiting - 1);
    if (effect == TEffect::Kill) {
        // The killed machine takes no turn after this, and is no longer noted. A marked
        // machine further on moved there after its turn, or was made there and was never
        // counted.
        arena.NotedOps[f / 64][size_t(arena.Decoded[arena.Machines[f].Pc].Op)]
            &= ~(uint64_t(1) << (f & 63));
        TArena::ClearBit(cycle.Pending, f);
        cycle.Executed -= f > i && !TArena::Bit(arena.ActedBits, f);
    }
    return waiting & (waiting - 1) & arena.Occupied[word] & ~arena.ActedBits[word];
}

// The cycle of a crowded arena without groups. The scan goes as the rules go, but only the
// turns at a mov, kll or crt are taken at their places; every other turn writes only its own
// machine and reads only the cell in front, so it is put off and taken after the scan with
// all the others at that operation: each operation's loop then runs for many machines in a
// row. Where many different programs share the arena, the threaded loop jumps to another
// operation's code at most turns, and the processor mostly guesses that jump wrong. A turn
// put off is taken early, alone, when a change would alter what it read at its place (see
// TPutOff).
//
// Which operation each machine stands at comes from the notes the cycle before made as the
// machines took their turns (NotedOps), so the scan visits only the machines at a mov, kll or
// crt, and fetches no other machine's slot. A cycle after anything else notes them first. A
// mov or crt without room in front only advances: the scan does that at once, without a
// dispatch.
void TExecutor::RunSorted(TState& state)
{
    TArena& arena = state.Arena;
    TERNOX_EXPECTS(!arena.Grouped);
    if (!arena.OpsNoted)
        NoteAllOps(arena);
    // The machines' operations as the cycle begins; the notes are made anew for the next.
    TSortedTurns byOp = arena.NotedOps;
    arena.NotedOps = {};
    arena.ActedBits = {};
    TPutOff cycle { state };
    // Every machine standing now takes its turn, but for those killed before it.
    cycle.Executed = uint64_t(arena.HeldCount);
    // 1. The scan: the turns at a mov, kll or crt, taken at their places; every other turn is
    // put off (Pending).
    TBits changing;
    for (size_t word = 0; word < Words; ++word) {
        const auto& ops = byOp[word];
        changing[word] = ops[size_t(TDecodedOp::Move)] | ops[size_t(TDecodedOp::Kill)]
            | ops[size_t(TDecodedOp::Create)];
        cycle.Pending[word] = arena.Occupied[word] & ~changing[word];
    }
    const TBits putOff = cycle.Pending;
    const uint8_t* const noRoom = arena.NoRoom.data();
    const TDecoded* const decoded = arena.Decoded.data();
    for (size_t word = 0; word < Words; ++word) {
        TMachine* const base = &arena.Machines[word * 64];
        uint64_t* const noted = arena.NotedOps[word].data();
        const uint64_t kills = byOp[word][size_t(TDecodedOp::Kill)];
        uint64_t waiting = changing[word] & arena.Occupied[word] & ~arena.ActedBits[word];
        uint64_t advanced = 0;
        while (waiting) {
            const uint64_t bit = LowestBit(waiting);
            const uint64_t one = waiting & (0 - waiting);
            TMachine& m = base[bit];
            if (!(kills & one) && noRoom[m.Ahead]) {
                // A mov or crt without room in front only advances, here at its place.
                const uint32_t code = m.Code();
                m.Advance(1);
                noted[size_t(decoded[m.PcAfterAdvance(code)].Op)] |= one;
                advanced |= one;
                waiting &= waiting - 1;
                continue;
            }
            waiting = TakeInScan(state, cycle, word * 64 + bit, waiting);
        }
        arena.ActedBits[word] |= advanced;
    }
    // The turns put off and taken early (TPutOff::TakeNow) left their machines where they
    // stand: they are noted here. (A cell whose machine was killed since, and which another
    // then moved or was made into, is noted again the same.)
    if (cycle.TakenEarly != 0) {
        for (size_t word = 0; word < Words; ++word) {
            const uint64_t early = putOff[word] & ~cycle.Pending[word] & arena.Occupied[word];
            for (uint64_t bits = early; bits; bits &= bits - 1)
                NoteOp(arena, word * 64 + size_t(std::countr_zero(bits)));
        }
    }
    // 2. The turns put off and not taken early, operation by operation. They are marked, but
    // for those at an unknown operation, which stay there.
    for (size_t word = 0; word < Words; ++word) {
        for (uint64_t& cells : byOp[word])
            cells &= cycle.Pending[word];
        arena.ActedBits[word] |= cycle.Pending[word] & ~byOp[word][size_t(TDecodedOp::Idle)];
        arena.NotedOps[word][size_t(TDecodedOp::Idle)] |= byOp[word][size_t(TDecodedOp::Idle)];
    }
#define TERNOX_SORTED(name, changes)                                                               \
    if constexpr (TDecodedOp::name != TDecodedOp::Idle && !changes)                                \
        RunSortedAt<TDecodedOp::name>(state, byOp);
    TERNOX_DECODED_OPERATIONS(TERNOX_SORTED)
#undef TERNOX_SORTED
    arena.OpsNoted = true;
    state.Executed += cycle.Executed;
}

} // namespace ternox::engine
