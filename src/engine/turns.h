#pragma once

// The rule of each operation for one machine's turn, inside the engine: one block per
// operation of the decoded list, as the language guide states it, on the arena's own
// storage. Nothing here knows how a cycle orders turns; the cycles (cycle.cpp) and a group's
// turns (group_turns.cpp) call these.
#include "cell_store.h"

namespace ternox::engine {

// The executor's way into the arena's storage.
struct TExecutor {
    using TBits = TArena::TBits;
    static constexpr size_t Words = TArena::Words;

    // The operations whose whole rule is a move of the IP: jmp, and cmp.
    template<TDecodedOp Op>
    static constexpr bool MovesIpOnly = Op == TDecodedOp::Jump || Op == TDecodedOp::JumpBy
        || Op == TDecodedOp::CompareToValue || Op == TDecodedOp::CompareRegisters;

    // What a scn by machine m finds: 0 for nothing in front, 1 for a friend, 2 for a foe;
    // without a branch, since the arena decides it. The cell Outside is never held.
    static uint32_t Scanned(const TArena& arena, const TMachine& m, size_t f)
    {
        return uint32_t(arena.Holds[f]) << (arena.Machines[f].Owner != m.Owner);
    }
    static uint32_t Scanned(const TArena& arena, const TMachine& m)
    {
        return Scanned(arena, m, m.Ahead);
    }

    // jmp and cmp: how far the IP moves on.
    template<TDecodedOp Op>
    [[gnu::always_inline]] static inline uint32_t Distance(const TMachine& m, TDecoded d)
    {
        const uint8_t* const r = m.Regs.data();
        using enum TDecodedOp;
        if constexpr (Op == Jump) {
            return d.A; // jmp by a value; there is no advance besides
        } else if constexpr (Op == JumpBy) {
            return r[d.A]; // jmp by a register
        } else if constexpr (Op == CompareToValue) {
            return 1u + (r[d.A] != d.B); // skip one if a <> b; no branch: the result is a toss-up
        } else {
            static_assert(Op == CompareRegisters);
            return 1u + (r[d.A] != r[d.B]);
        }
    }

    // trn, set, add and scn: what they write into their own machine's record, m in cell i
    // (the advance follows). Gives the cell now in front of the machine.
    template<TDecodedOp Op>
    [[gnu::always_inline]] static inline uint32_t OwnRecord(
        const TArena& arena, size_t i, TMachine& m, TDecoded d)
    {
        uint8_t* const r = m.Regs.data();
        using enum TDecodedOp;
        if constexpr (Op == TurnLeft) {
            return m.TurnAnticlockwise(i); // trn 0: to Dir - 1, 1 becoming 4
        } else if constexpr (Op == TurnRight) {
            return m.TurnClockwise(i); // trn 1: to Dir + 1, 4 becoming 1
        } else if constexpr (Op == TurnBy) {
            if (r[d.A] == 1)
                return m.TurnClockwise(i);
            if (r[d.A] == 0)
                return m.TurnAnticlockwise(i); // any other value: no turn
        } else if constexpr (Op == SetToValue || Op == SetToRegister) {
            r[d.A] = Op == SetToValue ? d.B : r[d.B];
        } else if constexpr (Op == SetAtToValue || Op == SetAtToRegister) {
            const uint8_t value = Op == SetAtToValue ? d.B : r[d.B];
            const int place = RegisterPlace(int8_t(r[d.A]));
            if (place >= 0)
                r[place] = value;
        } else if constexpr (Op == AddValue || Op == AddRegister) {
            r[d.A] = uint8_t(r[d.A] + (Op == AddValue ? d.B : r[d.B]));
        } else if constexpr (Op == AddAtValue || Op == AddAtRegister) {
            const uint8_t value = Op == AddAtValue ? d.B : r[d.B];
            const int place = RegisterPlace(int8_t(r[d.A]));
            if (place >= 0)
                r[place] = uint8_t(r[place] + value);
        } else {
            static_assert(Op == Scan);
            r[0] = uint8_t(Scanned(arena, m));
        }
        return m.Ahead; // a turn's table keeps it up to date
    }

    // One whole turn of the machine m in cell i, out of its group: the rule of the slot it
    // fetched, `d`. Every operation but an unknown one acts (its caller marks the machine);
    // all but jmp and cmp end with the advance.
    template<TDecodedOp Op>
    [[gnu::always_inline]] static inline TEffect Turn(
        TState& state, size_t i, TMachine& m, TDecoded d)
    {
        TArena& arena = state.Arena;
        using enum TDecodedOp;
        if constexpr (Op == Idle) {
            return TEffect::None; // nothing at all: the IP stays and the machine is not marked
        } else if constexpr (MovesIpOnly<Op>) {
            m.Advance(Distance<Op>(m, d));
            return TEffect::None;
        } else if constexpr (Op == Move) {
            // mov: the advance comes first, so the moved machine resumes at the next slot;
            // its new cell is marked, so the scan passes over it there. The record moves;
            // the old cell keeps its copy, now empty. Into a machine, or at the edge (m.Ahead
            // is then Outside), nothing moves.
            m.Advance(1);
            const size_t f = m.Ahead;
            if (arena.NoRoom[f])
                return TEffect::None;
            arena.Move(i, f);
            TArena::SetBit(arena.ActedBits, f);
            return TEffect::Move;
        } else if constexpr (Op == Kill) {
            // kll: a machine in front is killed unless it faces its attacker; there is no
            // friend test.
            const size_t f = m.Ahead;
            m.Advance(1);
            if (!arena.Holds[f] || arena.DirOf(f) == FacingBack(m.Dir))
                return TEffect::None;
            arena.Vacate(f);
            --state.Processes[arena.Machines[f].Owner];
            return TEffect::Kill;
        } else if constexpr (Op == Create) {
            // crt: a new machine in the free cell in front, from slots IP + lo .. IP + hi
            // counted from this crt, into its slots from 1 on (sources outside 1..100 read as
            // empty, targets past 100 are dropped). The rest of the cell keeps what it held
            // last. It does not run in this cycle.
            const size_t f = m.Ahead;
            if (arena.NoRoom[f]) {
                m.Advance(1);
                return TEffect::None;
            }
            // The making is out of line, so that the turns of the many crts that find no room
            // stay short: it takes what it needs as arguments, and reads the operands itself
            // from the crt's slot, where the machine's IP still stands.
            const auto make = [](TState & state, size_t f, TMachine & m) __attribute__((noinline))
            {
                TArena& arena = state.Arena;
                const TDecoded d = arena.Decoded[m.Pc];
                TMachine& n = arena.Machines[f];
                uint8_t* const r = m.Regs.data();
                n.Owner = m.Owner;
                const int lo = int8_t(d.Registers & 1 ? r[d.A] : d.A);
                const int hi = int8_t(d.Registers & 2 ? r[d.B] : d.B);
                if (hi >= lo)
                    arena.CopyCode(n, m, lo, hi);
                n.Color = m.Color;
                TArena::SetBit(arena.ActedBits, f);
                n.Dir = m.Dir;
                n.Ahead = FrontOf(n.Dir, f);
                n.Pc = n.Code() | 1;
                arena.Hold(f);
                n.Generation = int32_t(uint32_t(m.Generation) + 1u);
                int32_t& deepest = state.Programs[n.Owner].MaxGeneration;
                if (n.Generation > deepest)
                    deepest = n.Generation;
                ++state.Processes[n.Owner];
            };
            make(state, f, m);
            m.Advance(1);
            return TEffect::Create;
        } else {
            OwnRecord<Op>(arena, i, m, d);
            m.Advance(1);
            return TEffect::None;
        }
    }

    // A turn in the cycle of an arena without groups (cycle.cpp): whether it filled, emptied
    // or marked cells. A machine at an unknown operation is noted in `idle`, as it is not
    // marked.
    template<TDecodedOp Op>
    [[gnu::always_inline]] static inline bool UngroupedTurn(
        TState& state, size_t i, TMachine& m, TDecoded d, uint64_t& idle)
    {
        if constexpr (Op == TDecodedOp::Idle) {
            idle |= uint64_t(1) << (i & 63);
            return false;
        } else if constexpr (!ChangesCells(Op)) {
            Turn<Op>(state, i, m, d);
            return false;
        } else {
            return Turn<Op>(state, i, m, d) != TEffect::None;
        }
    }

    // A machine's turn on its own: it leaves its group (if the arena keeps groups) with its
    // IP, takes its turn, is marked unless its operation is unknown, and joins the group at
    // its next code position.
    static TEffect TakeTurn(TState& state, size_t i)
    {
        TArena& arena = state.Arena;
        const bool grouped = arena.Grouped;
        if (grouped)
            arena.Leave(i);
        TMachine& m = arena.Machines[i];
        const TDecoded d = arena.Decoded[m.Pc];
        return Dispatch(d.Op, [&]<TDecodedOp Op>() {
            const TEffect done = Turn<Op>(state, i, m, d);
            if constexpr (Op != TDecodedOp::Idle)
                TArena::SetBit(arena.ActedBits, i);
            // Only a move empties the machine's own cell.
            if (grouped && (Op != TDecodedOp::Move || done == TEffect::None))
                arena.Join(i);
            return done;
        });
    }

    // Notes the operation the machine in cell i stands at for the next sorted cycle, in an
    // arena without groups (where its record holds its own Pc).
    static void NoteOp(TArena& arena, size_t i)
    {
        const TDecodedOp op = arena.Decoded[arena.Machines[i].Pc].Op;
        arena.NotedOps[i / 64][size_t(op)] |= uint64_t(1) << (i & 63);
    }
    // The same for every standing machine, the notes cleared first.
    static void NoteAllOps(TArena& arena);
    // The notes no longer hold: something changes the arena outside the sorted cycle.
    static void ForgetOps(TArena& arena) { arena.OpsNoted = false; }

    // The put-off turns of a whole group, which the cycle has not come to (group_turns.cpp).
    static void RunGroup(TArena& arena, uint16_t group);
    template<TDecodedOp Op>
    [[gnu::noinline]] static void RunGroupAt(TArena& arena, uint16_t group, TDecoded d);
    struct TPutOff;
    static void RunCycle(TState& state); // chooses the cycle for the arena
    static void RunUngrouped(TState& state);
    static void RunSorted(TState& state); // sorted_cycle.cpp
    // The sorted cycle's turns put off, for each scan word by operation.
    using TSortedTurns = std::array<std::array<uint64_t, DecodedOpCount>, Words>;
    template<TDecodedOp Op> static void RunSortedAt(TState& state, const TSortedTurns& cells);
    [[gnu::noinline]] static uint64_t TakeInScan(
        TState& state, TPutOff& cycle, size_t i, uint64_t waiting);
    static void ChooseGrouping(TArena& arena);
    static void RunGrouped(TState& state);
    static void RunObserved(TState& state, TTurnObserver& observer);
};

} // namespace ternox::engine
