#include "commands.h"

#include <chrono>

namespace ternox::game {

TGame::TGame(TTimer& tmrMain, TTimer& tmrTime, TOpenDialog& dlgOpenProg, TScreen& screen,
    std::string executablePath)
    : tmrMain(tmrMain)
    , tmrTime(tmrTime)
    , dlgOpenProg(dlgOpenProg)
    , Screen(screen)
    , ExecutablePath(std::move(executablePath))
{
    tmrMain.SetEnabled(false);
    tmrMain.SetInterval(NormalInterval);
    tmrTime.SetEnabled(false);
    tmrTime.SetInterval(SecondInterval);
}

uint64_t TGame::NextSeed()
{
    if (Seed)
        return *Seed;
    if (FirstSeed)
        return *FirstSeed + Started++;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

TOutcome TGame::Cycle()
{
    if (Watcher)
        Watcher->BeforeCycle(State);
    const TOutcome outcome = RunCycle(State);
    if (Watcher)
        Watcher->AfterCycle(State);
    return outcome;
}

void TGame::tmrMainTimer()
{
    if (Cycle() != TOutcome::Undecided)
        tmrMain.SetEnabled(false); // the seconds go on counting
    Screen.Redraw();
}

void TGame::StepCycles(int count)
{
    for (int k = 0; k < count && Paused(); ++k) {
        Cycle();
        Screen.Redraw();
    }
}

void TGame::LoadProgram(const std::string& file)
{
    if (State.ProgramCount >= engine::MaxPrograms)
        return;
    engine::LoadProgram(State, file); // a failed load takes no slot; the error goes up
    Screen.Redraw();
}

void TGame::tmrTimeTimer()
{
    State.Seconds = int32_t(uint32_t(State.Seconds) + 1u);
}

void TGame::OpenProgram()
{
    if (State.ProgramCount >= engine::MaxPrograms)
        return;
    if (const auto file = dlgOpenProg.Run(ExecutablePath))
        engine::LoadProgram(State, *file); // a failed load takes no slot; the error goes up
    Screen.Redraw();
}

void TGame::StartEmulation()
{
    TournamentTotalsShown = false;
    StartBattle(State, NextSeed());
    if (State.TournamentMode)
        return;
    if (Watcher)
        Watcher->BattleReset(State);
    State.Running = true;
    tmrMain.SetEnabled(true); // the interval stays: a chosen speed carries over
    tmrTime.SetEnabled(true);
}

void TGame::ClearAll()
{
    engine::EmptyAllCells(State);
    State.Seconds = 0;
    State.Cycles = 0;
    State.Running = false;
    State.ProgramCount = 0;
    tmrMain.SetEnabled(false);
    tmrTime.SetEnabled(false);
    if (Watcher)
        Watcher->BattleReset(State);
    Screen.Redraw();
}

void TGame::SetSpeed(int interval)
{
    tmrMain.SetInterval(interval);
}

void TGame::TogglePause()
{
    const bool resume = !tmrMain.Enabled();
    tmrMain.SetEnabled(resume);
    tmrTime.SetEnabled(resume);
}

void TGame::DismissResult()
{
    State.ResultShown = false;
    State.ResultAcknowledged = true;
    if (TournamentTotalsShown) {
        TournamentTotalsShown = false;
        State.Cycles = 0;
        State.Seconds = 0;
    }
    Screen.Redraw();
    if (State.Running)
        tmrMain.SetEnabled(true); // the battle goes on, with no more victory tests
}

void TGame::RunTournament()
{
    if (State.ProgramCount <= 1)
        return;
    State.TournamentMode = true;
    State.IsDraw = false;
    StartEmulation();
    FightTournament(State);
    TournamentTotalsShown = true;
    if (Watcher)
        Watcher->BattleReset(State);
    Screen.Redraw();
    State.TournamentMode = false;
}

} // namespace ternox::game
