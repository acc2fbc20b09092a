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
    g.Turn = 0;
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

inline void TArena::NoteDirection(size_t i, uint32_t code)
{
    const size_t word = i >> 6;
    const uint64_t bit = uint64_t(1) << (i & 63);
    DirLow[word] = (DirLow[word] & ~bit) | ((0 - uint64_t(code & 1)) & bit);
    DirHigh[word] = (DirHigh[word] & ~bit) | ((0 - uint64_t(code >> 1 & 1)) & bit);
}

// The cells at each edge, as scan bits, by the direction % 4 that faces past it.
inline constexpr auto EdgeCells = [] {
    std::array<std::array<uint64_t, (CellCount + 63) / 64>, 4> edges {};
    for (int y = 1; y <= ArenaSize; ++y) {
        for (int x = 1; x <= ArenaSize; ++x) {
            const size_t i = CellIndex(x, y);
            for (int dir = Left; dir <= Down; ++dir) {
                if (!CellInFront(x, y, dir).Exists)
                    edges[size_t(dir % 4)][i >> 6] |= uint64_t(1) << (i & 63);
            }
        }
    }
    return edges;
}();

inline void TArena::NoteRoom()
{
    // The neighbour of cell i that way is cell i + offset: bit i of the plane is bit
    // i + offset of the occupancy, shifted across the words, with the edge cells added (a
    // shift brings a neighbour from the next or last row there, which the edge covers).
    constexpr int offsets[4] = { ArenaSize, -1, -ArenaSize, 1 }; // down, left, up, right
    std::array<TBits, 4> toward; // by direction % 4
    for (size_t code = 0; code < 4; ++code) {
        const int offset = offsets[code];
        for (size_t w = 0; w < Words; ++w) {
            uint64_t bits;
            if (offset > 0)
                bits = Occupied[w] >> offset
                    | (w + 1 < Words ? Occupied[w + 1] << (64 - offset) : 0);
            else
                bits = Occupied[w] << -offset | (w > 0 ? Occupied[w - 1] >> (64 + offset) : 0);
            toward[code][w] = bits | EdgeCells[code][w];
        }
    }
    // A machine whose record faces d % 4 = c, turned by t, faces (c + t) % 4.
    for (size_t w = 0; w < Words; ++w) {
        const uint64_t low = DirLow[w];
        const uint64_t high = DirHigh[w];
        const uint64_t faces[4] = { ~high & ~low, ~high & low, high & ~low, high & low };
        for (size_t turn = 0; turn < 4; ++turn) {
            NoRoomTurned[turn][w] = (faces[0] & toward[turn][w])
                | (faces[1] & toward[(turn + 1) & 3][w]) | (faces[2] & toward[(turn + 2) & 3][w])
                | (faces[3] & toward[(turn + 3) & 3][w]);
        }
    }
}

inline uint64_t TArena::Blocked(size_t word, uint64_t cells, uint32_t turn) const
{
    return cells & NoRoomTurned[turn & 3][word];
}

inline uint8_t TArena::DirOf(size_t i) const
{
    // A record out of any group holds what it holds, a stale one in an empty cell included.
    const TMachine& m = Machines[i];
    if (m.Group == 0)
        return m.Dir;
    return uint8_t(m.FacingTurned(i, Groups[m.Group].Turn));
}

inline size_t TArena::AheadOf(size_t i) const
{
    const TMachine& m = Machines[i];
    if (m.Group == 0)
        return m.Ahead;
    return m.FacingTurned(i, Groups[m.Group].Turn) >> 16;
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
    TGroup& g = Groups[group];
    SetBit(g.Members, i);
    ++g.Count;
    TMachine& m = Machines[i];
    m.Group = group;
    // Its record faces back by the group's turns, so that it faces as it does now.
    NoteDirection(i, m.FaceTurned(i, 4u - g.Turn));
    NoteR1(i);
}

inline void TArena::Leave(size_t i)
{
    TGroup& g = Groups[Machines[i].Group];
    TERNOX_EXPECTS(Holds[i] && Bit(g.Members, i) && g.Count > 0);
    TMachine& m = Machines[i];
    m.Pc = g.Pc;
    m.FaceTurned(i, g.Turn);
    m.Group = 0;
    ClearBit(g.Members, i);
    --g.Count;
}

inline void TArena::Relabel(uint16_t from, uint16_t to, const TBits& cells, int count)
{
    TGroup& a = Groups[from];
    TGroup& b = Groups[to];
    // The machines' records are turned by the turns a made that b did not.
    const uint32_t turn = (a.Turn - b.Turn) & 3u;
    // Most moves are of a few machines, in a word or two. `cells` may be a's own members, so
    // each word is read before a's is cleared.
    for (uint32_t used = WordsUsed(cells); used; used &= used - 1) {
        const size_t word = size_t(std::countr_zero(used));
        const uint64_t moved = cells[word];
        a.Members[word] &= ~moved;
        b.Members[word] |= moved;
        for (uint64_t bits = moved; bits; bits &= bits - 1) {
            const size_t i = word * 64 + LowestBit(bits);
            TMachine& m = Machines[i];
            m.Group = to;
            if (turn != 0)
                NoteDirection(i, m.FaceTurned(i, turn));
        }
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
    if (Grouped)
        Join(i);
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
}

} // namespace ternox::engine
