/*
 * Runs a battle cycle by cycle with itself as the turn observer, so RunCycle reports turns back to
 * Turn. There the counter takes each one, and the breakpoints too while any are set. Afterwards
 * the timeline records the cycle.
 */
#include "debugger.h"

namespace ternox::game {

void TDebugger::Started(const TBattle& battle)
{
    FProfile = TProfile {};
    FCounter.Started(battle);
    FTimeline.Start(battle, FCounter);
    Breaks.BeginCycle(battle);
}

void TDebugger::Cleared()
{
    FProfile = TProfile {};
    FTimeline.Clear();
}

TOutcome TDebugger::Cycle(TBattle& battle)
{
    // Turn reads this pointer during RunCycle.
    Battle = &battle;
    Watching = Breaks.Any();
    Breaks.BeginCycle(battle);
    const TOutcome outcome = RunCycle(battle, this);
    if (Watching)
        Breaks.EndCycle(battle);
    // A cycle run again after going back shows the time it was first reached at.
    if (FTimeline.Active() && battle.Cycles <= FTimeline.Furthest())
        battle.Seconds = FTimeline.SecondsAt(battle.Cycles);
    // Comes after the seconds are restored, so a repeated cycle is passed on with its first time.
    FTimeline.CycleRan(battle, FCounter);
    return outcome;
}

void TDebugger::GoTo(TBattle& battle, int32_t cycle)
{
    FTimeline.GoTo(battle, FCounter, cycle);
    Breaks.BeginCycle(battle);
}

void TDebugger::Turn(const engine::TTurnSeen& turn)
{
    FCounter.Count(turn, *Battle);
    if (Watching)
        Breaks.Turn(turn);
}

} // namespace ternox::game
