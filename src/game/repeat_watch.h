#pragma once

#include "engine/repeat.h"

#include <cstdint>
#include <limits>

namespace ternox::game {

// Watches a tournament battle for a state it was in before, by Brent's method: the state is
// saved at checks whose gaps double (the 1st, 17th, 49th, 113th, ...), and every check
// compares the battle with the one saved last. Once the battle is back in a saved state, it
// goes round the same cycles for ever and can only end in a draw at the cycle limit.
//
// A check usually fails at its first cheap tests, but even that is dear beside the cycle of
// a few machines. So the checks come the more seldom the fewer machines stand on the arena
// (GapFor): every 4th cycle from 8 machines, every 32nd below. A period found with gaps
// between the checks can be a multiple of the battle's own, which does as well, since a
// battle that repeats every p cycles also repeats every multiple of p. The gap of 4 is kept
// down to 8 machines because such a multiple is the checks' gap times the period at worst: a
// battle of a dozen machines that repeats every 60 cycles is found after 60 more with checks
// every 4th cycle, but only after 480 with every 32nd. A crowded arena is checked every 4th
// cycle too: checked every cycle, it spent about 3 % of its time on the checks, and the
// periods the samples and the generated programs fall into (12 to 4620 cycles) are
// multiples of 4.
class TRepeatWatch {
public:
    // The cycles from one check to the next, with `machines` on the arena.
    static constexpr int32_t GapFor(int machines) { return machines >= 8 ? 4 : 32; }

    // Forgets what was saved: a battle starts.
    void Start();
    // Counts down a cycle that decided nothing: whether the battle is to be checked now.
    bool Due() { return --Countdown == 0; }
    // Checks the battle, with the cycles run so far: whether it is now in the state it was
    // in Period() cycles ago. Once it has found that, it is never due again.
    bool Repeats(const engine::TState& state, int32_t cycles);
    int32_t Period() const { return Found; }
    // Whether the last check saved the battle.
    bool JustSaved() const { return SavedNow; }
    // The machine turns taken in one period.
    uint64_t ExecutedPerPeriod() const { return FoundExecuted; }
    // Counts, instead of running them, the whole periods that fit before `drawCycles`:
    // the battle's Cycles and Executed become what running them gives.
    void SkipPeriods(engine::TState& state, int32_t& cycles, int32_t drawCycles);
    // What the last skip counted and did not run.
    int32_t SkippedCycles() const { return Skipped; }
    uint64_t SkippedExecuted() const { return SkippedTurns; }

private:
    static constexpr int32_t Never = std::numeric_limits<int32_t>::max();

    void Save(const engine::TState& state, int32_t cycles);

    engine::TStateSnapshot Saved;
    int32_t Countdown = 1; // cycles to the next check
    bool HaveSaved = false;
    bool SavedNow = false; // the last check saved
    int32_t SavedCycles = 0;
    uint64_t SavedExecuted = 0;
    // The checks from the first save to the second. A save copies the whole arena, dear
    // beside a check that fails at its first tests, so the first saves are not made at 1, 2,
    // 4, ... checks: a short period is found a few checks later instead.
    static constexpr int32_t FirstPower = 16;
    int32_t Power = FirstPower; // checks until the next save
    int32_t Distance = 0; // checks since the last save
    int32_t Found = 0;
    uint64_t FoundExecuted = 0;
    int32_t Skipped = 0;
    uint64_t SkippedTurns = 0;
};

} // namespace ternox::game
