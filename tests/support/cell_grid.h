#pragma once

#include "engine/arena.h"

#include <array>

namespace ternox::tests {

// The arena's cells as plain whole records, for a test to set up or to expect: grid(x, y)
// is a TCell that can be changed in place, and Store writes every record into an arena.
struct TCellGrid {
    std::array<engine::TCell, engine::CellCount> Cells {};

    engine::TCell& operator()(int x, int y) { return Cells[engine::TArena::Index(x, y)]; }
    const engine::TCell& operator()(int x, int y) const
    {
        return Cells[engine::TArena::Index(x, y)];
    }
    friend bool operator==(const TCellGrid&, const TCellGrid&) = default;
};

inline TCellGrid Grid(const engine::TArena& arena)
{
    TCellGrid grid;
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            grid(x, y) = arena(x, y);
    return grid;
}

inline void Store(engine::TArena& arena, const TCellGrid& grid)
{
    for (int y = 1; y <= engine::ArenaSize; ++y)
        for (int x = 1; x <= engine::ArenaSize; ++x)
            arena.Set(x, y, grid(x, y));
}

} // namespace ternox::tests
