#pragma once

#include "battle.h"
#include "breakpoints.h"
#include "profile.h"
#include "timeline.h"

namespace ternox::game {

// What the window's debugger keeps of an interactive battle: the turns taken at each slot
// (the inspector's heat map), the breakpoints, and the timeline to go back in. The game runs
// every cycle of the battle through it, observed turn by turn.
class TDebugger final : public TTournamentObserver, public engine::TTurnObserver {
public:
    const TProfile& Profile() const { return FProfile; }
    // Where the code of each cell was copied from, as the profile follows it.
    const TProfileCounter& Counter() const { return FCounter; }
    TBreakpoints& Breakpoints() { return Breaks; }
    const TBreakpoints& Breakpoints() const { return Breaks; }
    const TTimeline& Timeline() const { return FTimeline; }

    // A battle starts from its arena as placed, or there is none.
    void Started(const TBattle& battle) override;
    void Cleared();

    // One cycle of the battle, counted, watched for breakpoints and kept in the timeline.
    TOutcome Cycle(TBattle& battle);
    // Whether the last cycle reached a breakpoint, and where.
    const TBreakpoints::THit& Hit() const { return Breaks.Hit(); }

    // The victory found in cycle `cycle` was acknowledged.
    void Acknowledged(int32_t cycle) { FTimeline.Acknowledged(cycle); }
    // Puts the battle back, or forward, to cycle `cycle`, one it has reached.
    void GoTo(TBattle& battle, int32_t cycle);

    engine::TTurnObserver* Turns() override { return this; }
    void Turn(const engine::TTurnSeen& turn) override;

private:
    TProfile FProfile;
    TProfileCounter FCounter { FProfile };
    TBreakpoints Breaks;
    TTimeline FTimeline;
    const TBattle* Battle = nullptr;
    bool Watching = false; // breakpoints are set in this cycle
};

} // namespace ternox::game
