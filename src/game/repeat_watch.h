#pragma once

#include "engine/repeat.h"

#include <cstdint>

namespace ternox::game {

// Watches a tournament battle for a state it was in before, by Brent's method: the state is
// saved at power-of-two checks, and every check compares the battle with the one saved
// last. Once the battle is back in a saved state, it goes round the same cycles for ever and
// can only end in a draw at the cycle limit.
//
// On a crowded arena the battle is checked after every cycle: the comparison usually fails
// at its first cheap test and costs little beside the cycle. A few machines make a cycle so
// cheap that the check runs only every CheckEvery cycles; a period found then can be a
// multiple of the battle's own, which does as well, since a battle that repeats every p
// cycles also repeats every multiple of p.
class TRepeatWatch {
public:
    static constexpr int32_t CheckEvery = 16;
    static constexpr int CheckAlwaysFrom = 64; // machines on the arena

    // Forgets what was saved: a battle starts.
    void Start();
    // Told after every cycle that decided nothing, with the cycles run so far: whether the
    // battle is now in the state it was in Period() cycles ago.
    bool Repeats(const engine::TState& state, int32_t cycles);
    int32_t Period() const { return Found; }
    // The machine turns taken in one period.
    uint64_t ExecutedPerPeriod() const { return FoundExecuted; }
    // Counts, instead of running them, the whole periods that fit before `drawCycles`:
    // the battle's Cycles and Executed become what running them gives.
    void SkipPeriods(engine::TState& state, int32_t& cycles, int32_t drawCycles);
    // What the last skip counted and did not run.
    int32_t SkippedCycles() const { return Skipped; }
    uint64_t SkippedExecuted() const { return SkippedTurns; }

private:
    void Save(const engine::TState& state, int32_t cycles);

    engine::TStateSnapshot Saved;
    bool HaveSaved = false;
    int32_t SavedCycles = 0;
    uint64_t SavedExecuted = 0;
    int32_t Power = 1; // checks until the next save
    int32_t Distance = 0; // checks since the last save
    int32_t Found = 0;
    uint64_t FoundExecuted = 0;
    int32_t Skipped = 0;
    uint64_t SkippedTurns = 0;
};

} // namespace ternox::game
