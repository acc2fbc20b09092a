#pragma once

#include "engine/arena.h"
#include "repeat_watch.h"

#include <cstdint>

namespace ternox::game {

// The values that describe a game beyond the arena and the program table.
struct TGameValues {
    bool Running = false; // an interactive game was started and not cleared
    bool TournamentMode = false; // a tournament is in progress
    bool TournamentOver = false; // tells the tournament loop to stop
    bool ResultAcknowledged = false; // the player closed the result box: no victory test
    bool ResultShown = false; // the result box is on screen
    bool IsDraw = false;
    int Winner = 0; // 1..15, 0 for none
    int32_t Seconds = 0; // seconds of emulation
    int32_t Cycles = 0; // cycles since the start
};

// One battle's whole state: the program table, the arena, the random source and the game
// values. A test, the runner or the window owns it; two battles run side by side.
struct TBattle : engine::TState, TGameValues {
    // The tournament loop's room for the states it compares, kept here so that a tournament
    // allocates nothing; it is not part of the battle's state.
    TRepeatWatch Repeats;
};

// Makes `battle` what a fresh start with `loaded`'s programs is: the same program table, the
// arena empty and never used, the values at 0. Cheaper than a copy of a whole battle.
void ResetBattle(TBattle& battle, const TBattle& loaded);

enum class TOutcome { Undecided, InteractiveVictory, TournamentVictory };

// Told when a tournament battle is decided, before its arena is emptied (the runner's
// --dump reads the machines there).
class TBattleWitness {
public:
    virtual ~TBattleWitness() = default;
    virtual void Decided(const TBattle& battle) = 0;
};

// The end-of-cycle test: a program wins when no other has a live machine.
TOutcome CheckVictory(TBattle& battle, TBattleWitness* witness = nullptr);

// One emulation cycle: every machine's turn, the victory test and the cycle count.
TOutcome RunCycle(TBattle& battle, TBattleWitness* witness = nullptr);

// What every start does to the arena and the values: seeding with `seed`, then counters and
// result flags back to 0. In a tournament also TournamentOver := 0.
void StartBattle(TBattle& battle, uint64_t seed);

inline constexpr int32_t DrawCycles = 50000;

// The tournament's loop: cycles back to back until a program wins or `drawCycles` have run,
// which is a draw. The battle was started in tournament mode. Either way the arena is left
// empty and the result raised; `Cycles` holds the battle's total. A battle found back in a
// state it was in before is finished at once: only the cycles that the whole periods to the
// limit leave over are run, and it ends with the arena, counts, generations, `Executed` and
// `Cycles` that running every cycle gives.
void FightTournament(
    TBattle& battle, int32_t drawCycles = DrawCycles, TBattleWitness* witness = nullptr);

} // namespace ternox::game
