#include "battle.h"

namespace ternox::game {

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

TOutcome CheckVictory(TBattle& battle, TBattleWitness* witness)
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
        battle.ResultShown = true;
        battle.TournamentMode = false;
        battle.TournamentOver = true;
        if (witness)
            witness->Decided(battle);
        engine::EmptyAllCells(battle);
        return TOutcome::TournamentVictory;
    }
    // An interactive game goes through them all and keeps the last.
    battle.Winner = alive == 1 ? last : battle.ProgramCount;
    battle.ResultShown = true;
    return TOutcome::InteractiveVictory;
}

TOutcome RunCycle(TBattle& battle, TBattleWitness* witness)
{
    engine::RunMachines(battle);
    const TOutcome outcome = CheckVictory(battle, witness);
    if (outcome == TOutcome::TournamentVictory)
        return outcome; // the cycle that decides a tournament is not counted
    battle.Cycles = int32_t(uint32_t(battle.Cycles) + 1u);
    return outcome;
}

void StartBattle(TBattle& battle, uint64_t seed)
{
    battle.Random.Seed(seed);
    engine::SeedArena(battle, battle.Random);
    battle.IsDraw = false;
    battle.ResultAcknowledged = false;
    battle.ResultShown = false;
    battle.Winner = 0;
    battle.Cycles = 0;
    battle.Seconds = 0;
    if (battle.TournamentMode)
        battle.TournamentOver = false;
}

void FightTournament(TBattle& battle, int32_t drawCycles, TBattleWitness* witness)
{
    battle.Repeats.Start();
    while (!battle.TournamentOver) {
        if (RunCycle(battle, witness) == TOutcome::TournamentVictory)
            return;
        if (battle.Repeats.Due() && battle.Cycles < drawCycles
            && battle.Repeats.Repeats(battle, battle.Cycles)) {
            // It goes round the same cycles to the limit, and no victory came in a round.
            battle.Repeats.SkipPeriods(battle, battle.Cycles, drawCycles);
        }
        if (battle.Cycles >= drawCycles) {
            if (witness)
                witness->Decided(battle);
            engine::EmptyAllCells(battle);
            battle.ResultShown = true;
            battle.ResultAcknowledged = false;
            battle.IsDraw = true;
            return;
        }
    }
}

} // namespace ternox::game
