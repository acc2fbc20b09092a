#include "turns.h"

#include <bit>
#include <utility>

namespace ternox::engine {

// Takes the turns of every machine of a group whose slot `d` has operation Op: all of them
// are put off and still to go. Each machine's turn follows its rule in turns.h; the group
// moves the IP once for all. Out of line, so that each operation's loop stands alone in a
// profile.
template<TDecodedOp Op> void TExecutor::RunGroupAt(TArena& arena, uint16_t group, TDecoded d)
{
    using enum TDecodedOp;
    TArena::TGroup& g = arena.Groups[group];
    if constexpr (Op == Jump) {
        // The same advance for every machine: no machine is visited.
        arena.Arrive(group, TArena::Wrapped(g.Pc + d.A));
    } else if constexpr (Op == Move || Op == Create) {
        // The machines left were blocked by the cell in front: they only advance.
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    } else if constexpr (Op == JumpBy) {
        // Each machine goes its own way: each takes its turn alone.
        const TBits members = g.Members;
        for (uint32_t word = 0; word < Words; ++word) {
            for (uint64_t bits = members[word]; bits; bits &= bits - 1) {
                const uint32_t i = word * 64 + uint32_t(std::countr_zero(bits));
                arena.Leave(i);
                TMachine& m = arena.Machines[i];
                m.Advance(Distance<Op>(m, d));
                arena.Join(i);
            }
        }
    } else if constexpr (Op == CompareToValue || Op == CompareRegisters) {
        // The machines that do not skip; the group splits where some do and some do not.
        TBits stays {};
        int staying = 0;
        if (Op == CompareToValue && d.A == 0 && d.B <= 2 && arena.R1KnownFor(g.Members)) {
            // Register 1 compared with what a scan gives: the planes answer for all, and the
            // machines that do not skip are counted without a branch on any word.
            const uint64_t wantLow = 0 - uint64_t(d.B == 1);
            const uint64_t wantHigh = 0 - uint64_t(d.B == 2);
            for (size_t word = 0; word < Words; ++word) {
                const uint64_t unlike
                    = (arena.R1Low[word] ^ wantLow) | (arena.R1High[word] ^ wantHigh);
                stays[word] = g.Members[word] & ~unlike;
            }
            staying = CountBits(stays);
        } else {
            int skipping = 0;
            for (uint32_t word = 0; word < Words; ++word) {
                const TMachine* const base = &arena.Machines[word * 64];
                uint64_t skips = 0;
                for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1) {
                    const uint64_t bit = LowestBit(bits);
                    const bool skip = Distance<Op>(base[bit], d) != 1;
                    skips |= uint64_t(skip) << bit;
                    skipping += skip;
                }
                stays[word] = g.Members[word] & ~skips;
            }
            staying = g.Count - skipping;
        }
        uint32_t stay = TArena::Wrapped(g.Pc + 1);
        uint32_t leave = TArena::Wrapped(g.Pc + 2);
        if (staying != 0 && staying != g.Count) {
            // The fewer machines go to a group at their position, the others stay together.
            int count = staying;
            if (2 * staying > g.Count) {
                for (size_t word = 0; word < Words; ++word)
                    stays[word] = g.Members[word] & ~stays[word];
                count = g.Count - staying;
            } else {
                std::swap(stay, leave);
            }
            uint16_t other = arena.GroupAt[TArena::PositionIndex(leave)];
            if (!arena.Joinable(other, leave)) {
                other = arena.NewGroup(leave);
                arena.Groups[other].Turn = g.Turn; // so its machines' records stay as they are
            }
            arena.Relabel(group, other, stays, count);
        } else if (staying == 0) {
            stay = leave;
        }
        arena.Arrive(group, stay);
    } else if constexpr (Op == Scan) {
        // Each result also goes into the planes of register 1, for the compare that follows.
        for (uint32_t word = 0; word < Words; ++word) {
            const uint64_t members = g.Members[word];
            if (!members)
                continue;
            TMachine* const base = &arena.Machines[word * 64];
            uint64_t low = 0;
            uint64_t high = 0;
            for (uint64_t bits = members; bits; bits &= bits - 1) {
                const uint64_t bit = LowestBit(bits);
                TMachine& m = base[bit];
                // The cell in front of the way it faces: its record's, turned by the group's.
                const size_t front = m.FacingTurned(word * 64 + bit, g.Turn) >> 16;
                const uint32_t found = Scanned(arena, m, front);
                m.Regs[0] = uint8_t(found);
                low |= uint64_t(found & 1) << bit;
                high |= uint64_t(found >> 1) << bit;
            }
            arena.R1Low[word] = (arena.R1Low[word] & ~members) | low;
            arena.R1High[word] = (arena.R1High[word] & ~members) | high;
            arena.R1Known[word] |= members;
        }
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    } else if constexpr (Op == TurnLeft || Op == TurnRight) {
        // The whole group turns: its machines' records catch up when they leave it.
        g.Turn = uint8_t((g.Turn + (Op == TurnRight ? 1u : 3u)) & 3u);
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    } else if constexpr (Op == TurnBy) {
        // Each machine turns by its own register, or not at all: its record turns.
        for (uint32_t word = 0; word < Words; ++word) {
            for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1) {
                const size_t i = word * 64 + LowestBit(bits);
                TMachine& m = arena.Machines[i];
                const uint8_t by = m.Regs[d.A];
                if (by <= 1)
                    arena.NoteDirection(i, m.FaceTurned(i, by == 1 ? 1u : 3u));
            }
        }
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    } else {
        // set and add: each machine's own record, then one advance for the group.
        constexpr bool writesAt = Op == SetAtToValue || Op == SetAtToRegister || Op == AddAtValue
            || Op == AddAtRegister;
        constexpr bool writes
            = Op == SetToValue || Op == SetToRegister || Op == AddValue || Op == AddRegister;
        static_assert(writes || writesAt);
        for (uint32_t word = 0; word < Words; ++word) {
            const uint64_t members = g.Members[word];
            if (writesAt || d.A == 0)
                arena.R1Known[word] &= ~members; // register 1 may have changed
            TMachine* const base = &arena.Machines[word * 64];
            for (uint64_t bits = members; bits; bits &= bits - 1) {
                const uint64_t bit = LowestBit(bits);
                OwnRecord<Op>(arena, word * 64 + bit, base[bit], d);
            }
        }
        arena.Arrive(group, TArena::Wrapped(g.Pc + 1));
    }
}

void TExecutor::RunGroup(TArena& arena, uint16_t group)
{
    const TDecoded d = arena.Decoded[arena.Groups[group].Pc];
    Dispatch(d.Op, [&]<TDecodedOp Op>() {
        using enum TDecodedOp;
        // An unknown operation does nothing; a kll, and a mov or crt with room in front, took
        // its turn in scan order.
        if constexpr (Op == Move || Op == Create || (Op != Idle && !ChangesCells(Op)))
            RunGroupAt<Op>(arena, group, d);
    });
}

} // namespace ternox::engine
