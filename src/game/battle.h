#pragma once

#include "engine/arena.h"
#include "repeat_watch.h"

#include <cstdint>

namespace ternox::game {

// The values that describe a battle beyond the arena and the program table: how it runs and
// how it ended. Whether a result box is on screen is the window's affair (TGame).
struct TGameValues {
    bool Running = false; // an interactive game was started and not cleared
    bool TournamentMode = false; // a tournament is in progress
    bool TournamentOver = false; // tells the tournament loop to stop
    bool ResultAcknowledged = false; // the player closed the result box: no victory test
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

// Starts an interactive battle between the loaded programs: the arena seeded from `seed`,
// the counters and the result back to 0, Running on.
void StartGame(TBattle& battle, uint64_t seed);

// Starts a tournament battle between the loaded programs: the arena seeded from `seed`, the
// counters and the result back to 0, TournamentMode on and TournamentOver off. Fight it with
// FightTournament.
void StartTournament(TBattle& battle, uint64_t seed);

enum class TOutcome { Undecided, InteractiveVictory, TournamentVictory };

// Watches a tournament battle as FightTournament fights it: the runner's --dump and
// --series, and the window's debugger.
class TTournamentObserver {
public:
    virtual ~TTournamentObserver() = default;
    // Before the first cycle, with the arena as seeded.
    virtual void Started(const TBattle& battle) { (void)battle; }
    // After each cycle that ran, the one that found the winner included (it is not counted
    // in Cycles); `ran` counts the cycles run so far, from 1.
    virtual void CycleRan(const TBattle& battle, int32_t ran)
    {
        (void)battle;
        (void)ran;
    }
    // When the battle is decided, by a win or by the draw limit: Winner or IsDraw says which,
    // and the arena still stands as the battle left it.
    virtual void Decided(const TBattle& battle) { (void)battle; }
    // Whether the observer must see every cycle run. A loop that could tell the end of a
    // battle without running the rest of it still runs every cycle for such an observer.
    virtual bool EveryCycle() const { return true; }
    // Who is told of every turn, or null: the cycles then run observed, turn by turn.
    virtual engine::TTurnObserver* Turns() { return nullptr; }
    // The loop saved the battle to tell a repeat by (after the cycle it was last told of).
    virtual void StateSaved() { }
    // Whether what the observer keeps of the battle is also back as it was at the last save,
    // so that the periods to come would tell it the same: else the battle runs on.
    virtual bool SameAsSaved() const { return true; }
    // The battle was found back in the state last saved: the cycles since then, one period,
    // are counted `periods` times more without being run.
    virtual void PeriodsSkipped(uint64_t periods) { (void)periods; }
    // Whether the battle is to stop at the end of the cycle just told, as at a breakpoint.
    virtual bool Stopped() const { return false; }
};

// The end-of-cycle test: a program wins when no other has a live machine. A tournament's
// victory also ends the tournament and empties the arena, telling `observer` first.
TOutcome CheckVictory(TBattle& battle, TTournamentObserver* observer = nullptr);

// One emulation cycle: every machine's turn, the victory test and the cycle count.
TOutcome RunCycle(TBattle& battle, TTournamentObserver* observer = nullptr);

inline constexpr int32_t DrawCycles = 50000;

// The tournament's loop: cycles back to back until a program wins or `drawCycles` have run,
// which is a draw (a limit of 0 runs no cycle at all). The battle was started by
// StartTournament. Either way the arena is left empty, TournamentMode off and TournamentOver
// on; `Cycles` holds the battle's total, and Winner or IsDraw says how it ended.
// An observer that stops the battle (Stopped) ends it after that cycle as if decided, with
// neither Winner nor IsDraw set and TournamentMode off; it is told Decided first.
// A battle found back in a state it was in before is finished at once, unless the observer
// wants every cycle: only the cycles that the whole periods to the limit leave over are run,
// and it ends with the arena, counts, generations, Executed and Cycles that running every
// cycle gives.
void FightTournament(
    TBattle& battle, int32_t drawCycles = DrawCycles, TTournamentObserver* observer = nullptr);

} // namespace ternox::game
