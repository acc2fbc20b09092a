#pragma once

// A battle's future depends only on its state: every cell's whole record, empty cells
// included (a crt inherits what it finds there), the program table and the counts. The
// random source is drawn from only in seeding, and every cycle clears the Acted marks before
// it starts. So a battle whose state equals one it was in before repeats that stretch for
// ever. This file keeps a copy of that state and tells whether the battle is back in it.
#include "arena.h"

#include <array>
#include <cstdint>

namespace ternox::engine {

class TStateSnapshot {
public:
    // Copies what decides the battle's future, the way the arena stores it now.
    void Take(const TState& state);
    // Whether `state` is the one taken: the cheap tests first (counts, which cells hold
    // machines, the standing machines' records), then every cell's whole record and code.
    bool Matches(const TState& state) const;

    // The machines standing on the arena.
    static int MachineCount(const TState& state) { return state.Arena.HeldCount; }

private:
    // A cell's record but for its code, which is kept once for all cells that share it.
    struct TRecord {
        uint8_t Owner = 0;
        uint8_t Dir = 0;
        uint8_t IP = 0;
        uint16_t Code = 0; // its code among Codes
        int32_t Generation = 0;
        std::array<uint8_t, RegisterCount> Regs {};
        uint32_t Color = 0;
        TUnreadFields Unread;
    };
    using TCode = std::array<TInstruction, CodeSlots>;

    // The record of cell i but for its code, against the one taken.
    static bool SameRecord(const TArena& arena, size_t i, const TRecord& r);
    bool SameMachines(const TState& state) const;
    // Block `block`'s slots 1..100 against the code taken as `code`.
    bool SameCode(const TArena& arena, uint32_t block, uint16_t code) const;
    bool SameRecords(const TState& state) const;

    std::array<int32_t, MaxPrograms + 1> Processes {};
    std::array<int32_t, MaxPrograms + 1> MaxGeneration {};
    int ProgramCount = 0;
    int HeldCount = 0;
    TArena::TBits Occupied {};
    std::array<TRecord, CellCount> Records {};
    // The distinct codes the cells held: at most one per block of the arena's pool.
    // Only the slots up to a block's extent are copied (CodeExtent): those past it are empty.
    TZeroedArray<TCode, TArena::PoolSize> Codes;
    std::array<uint8_t, TArena::PoolSize> CodeExtent {};
    int CodeCount = 0;
};

} // namespace ternox::engine
