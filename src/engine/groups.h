#pragma once

// The pool of groups, inside the engine: the machines that stand at one code position, the
// group that holds their IP, and the planes that keep register 1 of a group's machines.
// Inline, as every turn taken alone leaves one group and joins another.
#include "arena.h"

#include <bit>

namespace ternox::engine {

inline uint32_t TArena::PcOf(size_t i) const
{
    return Holds[i] && Grouped ? Groups[Machines[i].Group].Pc : Machines[i].Pc;
}

inline bool TArena::Joinable(uint16_t group, uint32_t pc) const
{
    const TGroup& g = Groups[group];
    return g.Count != 0 && g.Pc == pc && g.Stamp == Now;
}

template<class TVisit> void TArena::SweepGroups(TVisit&& kept)
{
    int live = 0;
    for (int k = 0; k < LiveCount; ++k) {
        const uint16_t group = LiveGroups[size_t(k)];
        if (Groups[group].Count == 0) {
            FreeGroups[size_t(FreeGroupCount++)] = group;
            continue;
        }
        LiveGroups[size_t(live++)] = group;
        kept(Groups[group]);
    }
    LiveCount = live;
}

inline uint16_t TArena::NewGroup(uint32_t pc)
{
    if (FreeGroupCount == 0)
        SweepGroups([](const TGroup&) {}); // only between cycles: within one it cannot run dry
    TERNOX_EXPECTS(FreeGroupCount > 0);
    const uint16_t group = FreeGroups[size_t(--FreeGroupCount)];
    TGroup& g = Groups[group];
    g.Pc = pc;
    g.Stamp = Now;
    LiveGroups[size_t(LiveCount++)] = group;
    GroupAt[PositionIndex(pc)] = group;
    return group;
}

inline void TArena::NoteR1(size_t i)
{
    const uint8_t value = Machines[i].Regs[0];
    const size_t word = i >> 6;
    const uint64_t bit = uint64_t(1) << (i & 63);
    R1Known[word] |= bit;
    R1Low[word] = (R1Low[word] & ~bit) | (value == 1 || value > 2 ? bit : 0);
    R1High[word] = (R1High[word] & ~bit) | (value >= 2 ? bit : 0);
}

inline void TArena::NoteBlocked(size_t i)
{
    const size_t word = i >> 6;
    const uint64_t bit = uint64_t(1) << (i & 63);
    BlockedAhead[word] = (BlockedAhead[word] & ~bit) | (NoRoom[Machines[i].Ahead] ? bit : 0);
    BlockedKnown[word] |= bit;
}

inline uint64_t TArena::Blocked(size_t word, uint64_t cells)
{
    const uint64_t unknown = cells & ~BlockedKnown[word];
    if (unknown) {
        const TMachine* const base = &Machines[word * 64];
        uint64_t blocked = 0;
        for (uint64_t bits = unknown; bits; bits &= bits - 1) {
            const uint64_t bit = LowestBit(bits);
            blocked |= uint64_t(NoRoom[base[bit].Ahead]) << bit;
        }
        BlockedAhead[word] = (BlockedAhead[word] & ~unknown) | blocked;
        BlockedKnown[word] |= unknown;
    }
    return cells & BlockedAhead[word];
}

inline bool TArena::ComesToMoveOrCreate(uint32_t pc) const
{
    const uint32_t next = Wrapped(pc + 1);
    TDecoded d = Decoded[next];
    if (d.Op == TDecodedOp::Jump)
        d = Decoded[Wrapped(next + d.A)];
    return d.Op == TDecodedOp::Move || d.Op == TDecodedOp::Create;
}

inline void TArena::RoomChanged(size_t c)
{
    for (int dir = Left; dir <= Down; ++dir) {
        const size_t n = FrontTable[c * 8 + size_t(dir)]; // the neighbour that way, or Outside
        if (n != Outside && Machines[n].Ahead == c)
            NoteBlocked(n);
    }
}

inline bool TArena::R1KnownFor(const TBits& cells) const
{
    uint64_t unknown = 0;
    for (size_t word = 0; word < Words; ++word)
        unknown |= cells[word] & ~R1Known[word];
    return unknown == 0;
}

inline void TArena::Join(size_t i)
{
    const uint32_t pc = Machines[i].Pc;
    uint16_t group = GroupAt[PositionIndex(pc)];
    if (!Joinable(group, pc))
        group = NewGroup(pc);
    SetBit(Groups[group].Members, i);
    ++Groups[group].Count;
    Machines[i].Group = group;
    NoteR1(i);
}

inline void TArena::Leave(size_t i)
{
    TGroup& g = Groups[Machines[i].Group];
    TERNOX_EXPECTS(Holds[i] && Bit(g.Members, i) && g.Count > 0);
    Machines[i].Pc = g.Pc;
    ClearBit(g.Members, i);
    --g.Count;
}

inline void TArena::Relabel(uint16_t from, uint16_t to, const TBits& cells, int count)
{
    TGroup& a = Groups[from];
    TGroup& b = Groups[to];
    // Most moves are of a few machines, in a word or two. `cells` may be a's own members, so
    // each word is read before a's is cleared.
    for (uint32_t used = WordsUsed(cells); used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        const uint64_t moved = cells[word];
        a.Members[word] &= ~moved;
        b.Members[word] |= moved;
        for (uint64_t bits = moved; bits; bits &= bits - 1)
            Machines[word * 64 + LowestBit(bits)].Group = to;
    }
    a.Count = uint16_t(a.Count - count);
    b.Count = uint16_t(b.Count + count);
}

inline void TArena::Arrive(uint16_t group, uint32_t pc)
{
    TGroup& g = Groups[group];
    g.Pc = pc;
    g.Stamp = Now;
    uint16_t& at = GroupAt[PositionIndex(pc)];
    const uint16_t other = at;
    if (other == group || !Joinable(other, pc)) {
        at = group;
        return;
    }
    // The machines of the smaller group move to the larger.
    if (Groups[other].Count >= g.Count) {
        Relabel(group, other, g.Members, g.Count);
    } else {
        Relabel(other, group, Groups[other].Members, Groups[other].Count);
        at = group;
    }
}

// The cell store's changes of who stands where, which keep the groups.
inline void TArena::Hold(size_t i)
{
    TERNOX_EXPECTS(i < CellCount && !Holds[i]);
    Holds[i] = 1;
    NoRoom[i] = 1;
    SetBit(Occupied, i);
    OccupiedWords |= uint32_t(1) << (i >> 6);
    ++HeldCount;
    if (Grouped) {
        Join(i);
        NoteBlocked(i);
        RoomChanged(i);
    }
}

inline void TArena::Vacate(size_t i)
{
    if (Grouped)
        Leave(i);
    Holds[i] = 0;
    NoRoom[i] = 0;
    ClearBit(Occupied, i);
    OccupiedWords &= ~(uint32_t(Occupied[i >> 6] == 0) << (i >> 6));
    --HeldCount;
    if (Grouped)
        RoomChanged(i);
}

} // namespace ternox::engine
