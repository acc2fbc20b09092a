#include "commands.h"

#include "asm/load.h"
#include "display_text.h"

#include <algorithm>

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

TOutcome TGame::Cycle()
{
    if (Watcher)
        Watcher->BeforeCycle(State);
    const TOutcome outcome = FDebugger.Cycle(State);
    if (Watcher)
        Watcher->AfterCycle(State);
    if (outcome != TOutcome::Undecided) {
        FResultShown = true;
        tmrMain.SetEnabled(false); // the seconds go on counting
    } else if (FDebugger.Hit().Reached) {
        // A breakpoint pauses the battle as the pause button does.
        tmrMain.SetEnabled(false);
        tmrTime.SetEnabled(false);
        if (Watcher)
            Watcher->BreakpointHit(State, FDebugger.Hit());
    }
    return outcome;
}

void TGame::tmrMainTimer()
{
    Cycle();
    Screen.Redraw();
}

void TGame::StepCycles(int count)
{
    for (int k = 0; k < count && Paused(); ++k) {
        Cycle();
        Screen.Redraw();
        if (FDebugger.Hit().Reached)
            break;
    }
}

std::string TGame::Facts() const
{
    if (!FBattleSeed)
        return "Бой не начат";
    std::string facts = "Посев " + std::to_string(*FBattleSeed);
    facts += " · цикл " + std::to_string(State.Cycles);
    if (!State.Running)
        return facts + " · турнир";
    facts += tmrMain.Interval() == FastInterval ? " · скорость быстрая" : " · скорость обычная";
    if (FResultShown)
        return facts + " · итог";
    return facts + (tmrMain.Enabled() ? " · идёт" : " · пауза");
}

void TGame::StepBack(int count)
{
    if (Paused())
        GoToCycle(State.Cycles > count ? State.Cycles - count : 0);
}

void TGame::GoToCycle(int32_t cycle)
{
    if (!Paused() || !FDebugger.Timeline().Active())
        return;
    FDebugger.GoTo(State, cycle);
    if (Watcher)
        Watcher->TimeTravelled(State);
    Screen.Redraw();
}

std::string TLoadedFile::WarningText() const
{
    std::string text;
    for (const assembler::TDiagnostic& warning : Warnings)
        text += assembler::FormatDiagnostic(File, warning);
    return text;
}

namespace {

// The source lines and labels of each slot of a program loaded from a source.
TProgramSource SourceOf(const assembler::TLoadedProgram& loaded)
{
    TProgramSource source;
    if (!loaded.FromSource)
        return source;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= loaded.Source.size()) {
        size_t end = loaded.Source.find('\n', at);
        if (end == std::string::npos)
            end = loaded.Source.size();
        std::string line = loaded.Source.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    for (const assembler::TSlotOrigin& slot : loaded.Slots) {
        const bool known = slot.Line >= 1 && size_t(slot.Line) <= lines.size();
        source.Numbers.push_back(slot.Line);
        source.Lines.push_back(known ? DisplayText(lines[size_t(slot.Line - 1)], false) : "");
        source.Labels.push_back(slot.Label);
    }
    return source;
}

} // namespace

TLoadedFile TGame::Load(const std::string& file)
{
    assembler::TLoadedProgram loaded = assembler::LoadProgramFile(file, false);
    engine::LoadProgram(State, loaded.Program.Text); // a failed load takes no slot
    Sources[size_t(State.ProgramCount)] = SourceOf(loaded);
    if (FileWatch) {
        Watched.push_back({ State.ProgramCount, file });
        FileWatch->Watch(file);
    }
    return { file, std::move(loaded.Warnings) };
}

TLoadedFile TGame::LoadProgram(const std::string& file)
{
    if (State.ProgramCount >= engine::MaxPrograms)
        return {};
    TLoadedFile loaded = Load(file); // the error goes up
    Screen.Redraw();
    return loaded;
}

std::vector<TReloadReport> TGame::ReloadWatched(const std::vector<std::string>& saved)
{
    std::vector<TReloadReport> reports;
    const auto report = [&](TReloadReport said) {
        const bool again = std::any_of(reports.begin(), reports.end(),
            [&](const TReloadReport& other) { return other.File == said.File; });
        if (!again && (said.Failed || !said.Diagnostics.empty()))
            reports.push_back(std::move(said));
    };
    bool reloaded = false; // a slot took its file again
    bool savedReloaded = false; // and that file is one of those saved
    for (const TWatchedProgram& program : Watched) {
        const bool wasSaved = std::find(saved.begin(), saved.end(), program.File) != saved.end();
        try {
            const assembler::TLoadedProgram loaded
                = assembler::LoadProgramFile(program.File, false);
            engine::ReplaceProgram(State, program.Slot, loaded.Program.Text);
            Sources[size_t(program.Slot)] = SourceOf(loaded);
            reloaded = true;
            savedReloaded = savedReloaded || wasSaved;
            if (wasSaved)
                report({ program.File, false, {}, loaded.WarningText(), loaded.Warnings });
        } catch (const assembler::TAssemblyError& error) {
            report({ program.File, true, error.what(), error.Report(), error.Diagnostics() });
        } catch (const std::runtime_error& error) {
            report({ program.File, true, error.what(), {}, {} });
        }
    }
    if (!reloaded)
        return reports;
    if (savedReloaded && State.Running && InteractiveSeed) {
        // The battle again from its start: its seed on a fresh arena, so that nothing of the
        // run before the save stays in the cells and it is the round of that seed of the
        // runner.
        const bool paused = Paused();
        State.Arena.Reset();
        State.Executed = 0;
        StartInteractive(*InteractiveSeed);
        if (paused)
            TogglePause();
    }
    Screen.Redraw();
    return reports;
}

void TGame::tmrTimeTimer()
{
    State.Seconds = int32_t(uint32_t(State.Seconds) + 1u);
}

TLoadedFile TGame::OpenProgram()
{
    if (State.ProgramCount >= engine::MaxPrograms)
        return {};
    TLoadedFile loaded;
    if (const auto file = dlgOpenProg.Run(ExecutablePath))
        loaded = Load(*file); // the error goes up
    Screen.Redraw();
    return loaded;
}

void TGame::StartEmulation()
{
    StartInteractive(FSeeds.Next());
}

void TGame::StartInteractive(uint64_t seed)
{
    TournamentTotalsShown = false;
    FResultShown = false;
    InteractiveSeed = seed;
    FBattleSeed = seed;
    StartGame(State, seed);
    FDebugger.Started(State);
    tmrMain.SetEnabled(true); // the interval stays: a chosen speed carries over
    tmrTime.SetEnabled(true);
    if (Watcher)
        Watcher->BattleReset(State);
}

void TGame::ClearAll()
{
    engine::EmptyAllCells(State);
    State.Seconds = 0;
    State.Cycles = 0;
    State.Running = false;
    State.ProgramCount = 0;
    Watched.clear();
    Sources = {};
    if (FileWatch)
        FileWatch->ForgetAll();
    InteractiveSeed.reset();
    tmrMain.SetEnabled(false);
    tmrTime.SetEnabled(false);
    FDebugger.Cleared();
    FDebugger.Breakpoints().Clear(); // they belonged to the programs cleared
    FBattleSeed.reset();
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
    FResultShown = false;
    State.ResultAcknowledged = true;
    if (State.Running)
        FDebugger.Acknowledged(State.Cycles);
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
    // The arena holds the tournament's battle now: an interactive one it held before is over,
    // its timers stopped, and the game is idle once the result is dismissed.
    InteractiveSeed.reset();
    State.Running = false;
    tmrMain.SetEnabled(false);
    tmrTime.SetEnabled(false);
    FBattleSeed = FSeeds.Next();
    StartTournament(State, *FBattleSeed);
    FDebugger.Cleared(); // a tournament is fought at once: nothing to go back in
    FightTournament(State);
    FResultShown = true;
    TournamentTotalsShown = true;
    if (Watcher)
        Watcher->BattleReset(State);
    Screen.Redraw();
}

} // namespace ternox::game
