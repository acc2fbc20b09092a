#include "repeat_watch.h"

namespace ternox::game {

void TRepeatWatch::Start()
{
    Countdown = 1;
    HaveSaved = false;
    SavedNow = false;
    Power = FirstPower;
    Distance = 0;
    Found = 0;
    FoundExecuted = 0;
    Skipped = 0;
    SkippedTurns = 0;
}

void TRepeatWatch::Save(const engine::TState& state, int32_t cycles)
{
    Saved.Take(state);
    HaveSaved = true;
    SavedNow = true;
    SavedCycles = cycles;
    SavedExecuted = state.Executed;
}

bool TRepeatWatch::Repeats(const engine::TState& state, int32_t cycles)
{
    Countdown = GapFor(engine::TStateSnapshot::MachineCount(state));
    SavedNow = false;
    if (!HaveSaved) {
        Save(state, cycles);
        return false;
    }
    ++Distance;
    if (Saved.Matches(state)) {
        Found = cycles - SavedCycles;
        FoundExecuted = state.Executed - SavedExecuted;
        Countdown = Never;
        return true;
    }
    if (Distance == Power) {
        // The saved state lies before the battle's first repeat, or its period is longer than
        // the checks made since: save again and wait twice as long.
        Save(state, cycles);
        Power *= 2;
        Distance = 0;
    }
    return false;
}

void TRepeatWatch::SkipPeriods(engine::TState& state, int32_t& cycles, int32_t drawCycles)
{
    const int32_t periods = (drawCycles - cycles) / Found;
    Skipped = periods * Found;
    SkippedTurns = uint64_t(periods) * FoundExecuted;
    cycles += Skipped;
    state.Executed += SkippedTurns;
}

} // namespace ternox::game
