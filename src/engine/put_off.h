#pragma once

// The bookkeeping of a cycle that puts turns off, which the grouped cycle (cycle.cpp) and the
// sorted one (sorted_cycle.cpp) share.
#include "turns.h"

namespace ternox::engine {

// Bits of a scan word after `bit`; bit 63 leaves nothing later.
constexpr uint64_t Later(int bit)
{
    return ~((uint64_t(2) << bit) - 1);
}

// One cycle's bookkeeping of the turns it puts off.
//
// Every operation that does not change cells writes only its own machine's record, and what
// it reads of the arena is the cell in front. So such a turn can be taken later than its
// place in the scan, and the turns of all machines at one code position together (a group:
// one fetch and one advance for all of them), as long as it is taken before anything it read
// at its place changes: before the cell in front is filled or emptied, and before a kll
// looks at its machine's direction. The cycle takes the moves, klls and crts in scan order,
// first taking any turn put off that such a change concerns and whose place came before, and
// then the rest, group by group.
//
// A mov or crt whose cell in front holds a machine (or lies past the edge) does nothing but
// advance, and its machine's turn is put off like the others, as long as that cell is not
// emptied before its place: a group of such machines then moves on at once. If the cell is
// emptied first, the turn is taken at its place after all.
struct TExecutor::TPutOff {
    TState& State;
    // Turns put off and not yet taken, taken early or to come (a standing machine's stays, as
    // it has nothing to do).
    TBits Pending {};
    uint32_t Used = 0; // bit w: word w held machines when the cycle began
    // The machines at a move, kll or crt when the cycle began: their turns are taken in
    // scan order.
    TBits Changing {};
    // The machines at a mov or crt blocked by the cell in front, whose turns are put off.
    TBits Blocked {};
    size_t Place = 0; // the cell whose move, kll or crt is being taken
    uint64_t Executed = 0; // turns taken: every machine's, less those killed before their turn
    int TakenEarly = 0; // turns put off and then taken early

    // Takes the turn of cell i now if it was put off and its place in the scan has come;
    // such a turn's place comes before the cell being worked.
    void TakeNow(size_t i)
    {
        if (i >= Place || !TArena::Bit(Pending, i))
            return;
        TArena::ClearBit(Pending, i);
        ++State.Arena.AloneTurns;
        ++TakenEarly;
        TakeTurn(State, i);
    }
    // Cell c is about to be filled or emptied: the turns put off that look at it see it as
    // it was.
    void Changes(size_t c)
    {
        for (int dir = Left; dir <= Down; ++dir) {
            const size_t n = FrontTable[c * 8 + size_t(dir)]; // Outside comes after every place
            if (n < Place && State.Arena.AheadOf(n) == c)
                TakeNow(n);
        }
    }
    // Before the move, kll or crt of the machine in cell i: the turns put off that read what
    // it may change are taken first. A move may fill the free cell in front and empty its
    // own; a crt may fill the free cell in front; a kll reads the direction of the machine
    // in front and may empty that cell.
    template<TDecodedOp Op> void Before(size_t i)
    {
        const TArena& arena = State.Arena;
        const size_t f = arena.Machines[i].Ahead;
        if (f == Outside)
            return;
        if constexpr (Op == TDecodedOp::Kill) {
            TakeNow(f);
            if (arena.Holds[f])
                Changes(f);
        } else if (!arena.Holds[f]) {
            if constexpr (Op == TDecodedOp::Move)
                Changes(i);
            Changes(f);
        }
    }
    // Cell c has been emptied: a blocked mov or crt facing it whose place is still to come
    // takes its turn at its place.
    void Emptied(size_t c)
    {
        for (int dir = Left; dir <= Down; ++dir) {
            const size_t n = FrontTable[c * 8 + size_t(dir)];
            if (n != Outside && n > Place && TArena::Bit(Blocked, n) && State.Arena.AheadOf(n) == c
                && TArena::Bit(Pending, n)) {
                TArena::ClearBit(Blocked, n);
                TArena::ClearBit(Pending, n);
                TArena::SetBit(Changing, n);
            }
        }
    }
    // The machine in cell f has been killed: one killed before its place in the scan takes
    // no turn.
    void Killed(size_t f)
    {
        if (f <= Place)
            return;
        if (TArena::Bit(Pending, f)) {
            TArena::ClearBit(Pending, f);
            --Executed;
        } else if (TArena::Bit(Changing, f) && !TArena::Bit(State.Arena.ActedBits, f)) {
            --Executed; // its move, kll or crt was still to come
        }
    }
};

} // namespace ternox::engine
