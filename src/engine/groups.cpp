#include "groups.h"

namespace ternox::engine {

void TArena::ClearGroups()
{
    R1Known = {};
    // Every group in use goes back to the free list, which then holds them all again; its
    // machines' records take its IP and face as they do.
    for (int k = 0; k < LiveCount; ++k) {
        const uint16_t group = LiveGroups[size_t(k)];
        TGroup& g = Groups[group];
        for (size_t word = 0; word < Words; ++word) {
            for (uint64_t bits = g.Members[word]; bits; bits &= bits - 1) {
                const size_t i = word * 64 + size_t(std::countr_zero(bits));
                TMachine& m = Machines[i];
                m.Pc = g.Pc;
                m.FaceTurned(i, g.Turn);
                m.Group = 0;
            }
        }
        g.Members = {};
        g.Count = 0;
        FreeGroups[size_t(FreeGroupCount++)] = group;
    }
    LiveCount = 0;
    Grouped = false;
}

void TArena::GroupAll()
{
    TERNOX_EXPECTS(!Grouped);
    Grouped = true;
    OpsNoted = false; // the sorted cycle runs without groups
    for (size_t word = 0; word < Words; ++word) {
        for (uint64_t bits = Occupied[word]; bits; bits &= bits - 1)
            Join(word * 64 + size_t(std::countr_zero(bits)));
    }
}

void TArena::SetGrouping(TGrouping grouping)
{
    Preference = grouping;
    if (grouping == TGrouping::Always && !Grouped)
        GroupAll();
    else if (grouping == TGrouping::Never && Grouped)
        ClearGroups();
}

TArena::TPositions TArena::CountPositions(int positionsTill, int changingTill)
{
    if (++SeenMark == 0) {
        PositionSeen.Clear();
        SeenMark = 1;
    }
    const uint16_t mark = SeenMark;
    TPositions counted;
    for (size_t word = 0; word < Words; ++word) {
        for (uint64_t bits = Occupied[word]; bits; bits &= bits - 1) {
            const uint32_t pc = PcOf(word * 64 + size_t(std::countr_zero(bits)));
            uint16_t& at = PositionSeen[PositionIndex(pc)];
            counted.Positions += at != mark;
            at = mark;
            // A mov or crt blocked by the cell in front is put off like the turns that change
            // no cell (see cycle.cpp).
            const TDecodedOp op = Decoded[pc].Op;
            const size_t f = Machines[word * 64 + size_t(std::countr_zero(bits))].Ahead;
            const bool blocked = (op == TDecodedOp::Move || op == TDecodedOp::Create) && NoRoom[f];
            counted.Changing += ChangesCells(op) && !blocked;
            if (counted.Positions > positionsTill || counted.Changing > changingTill)
                return counted;
        }
    }
    return counted;
}

} // namespace ternox::engine
