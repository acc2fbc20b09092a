#pragma once

// The cell store's move of a whole record, inside the engine: inline, as every mov that goes
// through is one.
#include "code_blocks.h"
#include "groups.h"

namespace ternox::engine {

inline void TArena::Move(size_t from, size_t to)
{
    TERNOX_EXPECTS(Holds[from] && !Holds[to] && to != Outside);
    Share(Machines[to], Machines[from]);
    Machines[to].Ahead = FrontOf(Machines[to].Dir, to);
    Unread[to] = Unread[from];
    Hold(to);
    Holds[from] = 0; // out of its group already: its turn is being taken
    NoRoom[from] = 0;
    ClearBit(Occupied, from);
    OccupiedWords &= ~(uint32_t(Occupied[from >> 6] == 0) << (from >> 6));
    --HeldCount;
}

} // namespace ternox::engine
