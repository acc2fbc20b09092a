#include "battle.h"

namespace ternox::game {

namespace {

// What every start does to the arena and the values: seeding with `seed`, then the counters
// and the result back to 0.
void StartBattle(TBattle& battle, uint64_t seed)
{
    battle.Random.Seed(seed);
    engine::SeedArena(battle, battle.Random);
    battle.IsDraw = false;
    battle.ResultAcknowledged = false;
    battle.Winner = 0;
    battle.Cycles = 0;
    battle.Seconds = 0;
}

} // namespace

void ResetBattle(TBattle& battle, const TBattle& loaded)
{
    battle.Programs = loaded.Programs;
    battle.ProgramCount = loaded.ProgramCount;
    battle.Palette = loaded.Palette;
    battle.Processes = loaded.Processes;
    battle.Arena.Reset();
    battle.Random = loaded.Random;
    battle.Executed = 0;
    static_cast<TGameValues&>(battle) = TGameValues {};
}

void StartGame(TBattle& battle, uint64_t seed)
{
    StartBattle(battle, seed);
    battle.TournamentMode = false;
    battle.TournamentOver = false;
    battle.Running = true;
}

void StartTournament(TBattle& battle, uint64_t seed)
{
    StartBattle(battle, seed);
    battle.TournamentMode = true;
    battle.TournamentOver = false;
}

TOutcome CheckVictory(TBattle& battle, TTournamentObserver* observer)
{
    if (battle.ResultAcknowledged || battle.ProgramCount < 1)
        return TOutcome::Undecided;
    int alive = 0; // programs with a live machine, and the last of them
    int last = 0;
    for (int k = 1; k <= battle.ProgramCount; ++k) {
        if (battle.Processes[size_t(k)] > 0) {
            ++alive;
            last = k;
        }
    }
    // Program k wins when no other program has a machine; its own count does not matter.
    // With one program alive only it qualifies; with none, all do.
    if (alive > 1)
        return TOutcome::Undecided;
    if (battle.TournamentMode) {
        // A tournament takes the first program that qualifies.
        battle.Winner = alive == 1 ? last : 1;
        battle.TournamentMode = false;
        battle.TournamentOver = true;
        if (observer)
            observer->Decided(battle);
        engine::EmptyAllCells(battle);
        return TOutcome::TournamentVictory;
    }
    // An interactive game goes through them all and keeps the last.
    battle.Winner = alive == 1 ? last : battle.ProgramCount;
    return TOutcome::InteractiveVictory;
}

namespace {

// One cycle, its turns told to `turns` if it is not null.
inline TOutcome Cycle(TBattle& battle, TTournamentObserver* observer, engine::TTurnObserver* turns)
{
    if (turns)
        engine::RunMachines(battle, *turns);
    else
        engine::RunMachines(battle);
    const TOutcome outcome = CheckVictory(battle, observer);
    if (outcome == TOutcome::TournamentVictory)
        return outcome; // the cycle that decides a tournament is not counted
    battle.Cycles = int32_t(uint32_t(battle.Cycles) + 1u);
    return outcome;
}

} // namespace

TOutcome RunCycle(TBattle& battle, TTournamentObserver* observer)
{
    return Cycle(battle, observer, observer ? observer->Turns() : nullptr);
}

void FightTournament(TBattle& battle, int32_t drawCycles, TTournamentObserver* observer)
{
    if (observer)
        observer->Started(battle);
    // A battle found back in a state it was in before skips the rest of its periods, unless
    // the observer must see every cycle.
    const bool watching = !observer || !observer->EveryCycle();
    battle.Repeats.Start();
    // Who is told of the turns is asked once: an unobserved battle runs the plain cycle.
    engine::TTurnObserver* const turns = observer ? observer->Turns() : nullptr;
    for (int32_t ran = 1;; ++ran) {
        // 1. The draw: the limit reached without a winner.
        if (battle.Cycles >= drawCycles) {
            battle.ResultAcknowledged = false;
            battle.IsDraw = true;
            battle.TournamentMode = false;
            battle.TournamentOver = true;
            if (observer)
                observer->Decided(battle);
            engine::EmptyAllCells(battle);
            return;
        }
        // 2. One cycle; the victory test ends the tournament itself.
        const TOutcome outcome = Cycle(battle, observer, turns);
        if (observer)
            observer->CycleRan(battle, ran);
        if (outcome == TOutcome::TournamentVictory)
            return;
        if (observer && observer->Stopped()) {
            battle.TournamentMode = false;
            battle.TournamentOver = true;
            observer->Decided(battle);
            engine::EmptyAllCells(battle);
            return;
        }
        // 3. The repeat: the battle goes round the same cycles to the limit, and no victory
        // came in a round, so the whole rounds left are counted, not run.
        if (watching && battle.Repeats.Due() && battle.Cycles < drawCycles) {
            const bool repeats = battle.Repeats.Repeats(battle, battle.Cycles);
            if (observer && battle.Repeats.JustSaved())
                observer->StateSaved();
            if (repeats && (!observer || observer->SameAsSaved())) {
                battle.Repeats.SkipPeriods(battle, battle.Cycles, drawCycles);
                ran += battle.Repeats.SkippedCycles();
                if (observer)
                    observer->PeriodsSkipped(
                        uint64_t(battle.Repeats.SkippedCycles() / battle.Repeats.Period()));
            }
        }
    }
}

} // namespace ternox::game
