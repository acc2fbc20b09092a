#pragma once

#include "asm/assembler.h"
#include "battle.h"
#include "debugger.h"
#include "inspection.h"
#include "seed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ternox::game {

// A window timer as the commands see it. Enabling a stopped timer, or giving a running one
// a new interval, starts a fresh period; setting a value it already has changes nothing.
class TTimer {
public:
    virtual ~TTimer() = default;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual int Interval() const = 0; // milliseconds
    virtual void SetInterval(int milliseconds) = 0;
};

// The file-open dialog: runs modally from `initialFolder` and gives the chosen file, if any.
class TOpenDialog {
public:
    virtual ~TOpenDialog() = default;
    virtual std::optional<std::string> Run(const std::string& initialFolder) = 0;
};

// Watches the program files the player loaded, for the edit loop: once some are saved the
// window calls TGame::ReloadWatched with their names as given to Watch.
class TFileWatch {
public:
    virtual ~TFileWatch() = default;
    virtual void Watch(const std::string& file) = 0;
    virtual void ForgetAll() = 0;
};

// A file loaded into a slot, with the warnings of the assembler or of the program file's
// reader (File empty when nothing was loaded).
struct TLoadedFile {
    std::string File;
    std::vector<assembler::TDiagnostic> Warnings;

    // The warnings as the tools print them.
    std::string WarningText() const;
};

// What reloading a watched file has to say: that it did not load (its slot stays as it was),
// or the warnings of a file that was saved. One report a file, however many slots it fills.
struct TReloadReport {
    std::string File;
    bool Failed = false;
    std::string Message; // the error, as the error box would show it
    // As the tools print them: a source's errors and warnings, a program file's warnings.
    std::string Diagnostics;
    std::vector<assembler::TDiagnostic> All; // the same, one by one

    friend bool operator==(const TReloadReport&, const TReloadReport&) = default;
};

// The screen: redraws everything from the battle's state.
class TScreen {
public:
    virtual ~TScreen() = default;
    virtual void Redraw() = 0;
};

// Told of every cycle the interactive game runs (the inspector follows a machine through
// them) and of every start and clear, after which the arena holds another battle.
class TCycleWatcher {
public:
    virtual ~TCycleWatcher() = default;
    virtual void BeforeCycle(const TBattle& battle) = 0;
    virtual void AfterCycle(const TBattle& battle) = 0;
    virtual void BattleReset(const TBattle& battle) = 0;
    // The paused battle was put back, or forward, to another cycle it had been through.
    virtual void TimeTravelled(const TBattle& battle) { (void)battle; }
    // The cycle just run reached a breakpoint, which paused the battle.
    virtual void BreakpointHit(const TBattle& battle, const TBreakpoints::THit& hit)
    {
        (void)battle;
        (void)hit;
    }
};

inline constexpr int NormalInterval = 200; // ms per cycle at the normal speed
inline constexpr int FastInterval = 10; // ms per cycle at the fast speed
inline constexpr int SecondInterval = 1000;

// The game's commands and its two timer handlers, over the battle the window shows.
class TGame {
public:
    TGame(TTimer& tmrMain, TTimer& tmrTime, TOpenDialog& dlgOpenProg, TScreen& screen,
        std::string executablePath);

    const TBattle& Battle() const { return State; }
    TBattle& Battle() { return State; }

    // Seeds the battles started from now on with first, first + 1, ... instead of from the
    // clock (tests, replays): the next battle is round 1 of `ternox-battle --seed first`.
    void SetFirstSeed(uint64_t first) { FSeeds = TSeedSource(first); }
    const TSeedSource& Seeds() const { return FSeeds; }

    // The result box is on screen: set when a battle is decided, cleared by DismissResult
    // and by the next start.
    bool ResultShown() const { return FResultShown; }

    void SetWatcher(TCycleWatcher* watcher) { Watcher = watcher; }

    // The edit loop: every program loaded from now on, by name or through the dialog, is
    // watched with `watch` and reloaded by ReloadWatched (nullptr: none is).
    void SetFileWatch(TFileWatch* watch) { FileWatch = watch; }
    // Some watched files were saved (or removed): reads every watched program file again
    // into the slot it was loaded into. A file that no longer loads or assembles leaves its
    // slot as it was and is reported as failed; a saved file that loads with warnings is
    // reported with them. When one of the `saved` files did load and an interactive battle
    // had been started, it starts again from the seed it had on a fresh arena, at the same
    // speed, paused if it was.
    std::vector<TReloadReport> ReloadWatched(const std::vector<std::string>& saved);

    // Loads a program file, or a source assembled in memory, as the open button would after
    // its dialog: nothing with fifteen programs loaded; an error (assembler::TAssemblyError
    // for a source that does not assemble) goes up and the file takes no slot.
    TLoadedFile LoadProgram(const std::string& file);
    // A battle is paused: started, its cycle timer stopped, no result box up.
    bool Paused() const { return State.Running && !tmrMain.Enabled() && !FResultShown; }
    // Runs up to `count` cycles of a paused battle, each as a tick of the cycle timer would
    // (the victory test, then a redraw), stopping at a victory. The seconds stand still, but
    // for a cycle reached before, which shows the seconds it was first reached at. Does
    // nothing unless the battle is paused.
    void StepCycles(int count);
    // Goes back `count` cycles in a paused battle (to its start at most), exactly to how the
    // battle stood then, the seconds counter too; then a redraw. Does nothing unless paused.
    void StepBack(int count);
    // Goes to cycle `cycle` of a paused battle, one it has reached before: back, or forward
    // again without stopping at breakpoints, with the seconds it was first reached at. Does
    // nothing unless paused.
    void GoToCycle(int32_t cycle);

    // Program k (1..ProgramCount) as its source has it, or null for a program file.
    const TProgramSource* Source(int k) const
    {
        return k >= 1 && k <= engine::MaxPrograms && !Sources[size_t(k)].Lines.empty()
            ? &Sources[size_t(k)]
            : nullptr;
    }

    // The profile, breakpoints and timeline of the interactive battle.
    TDebugger& Debugger() { return FDebugger; }
    const TDebugger& Debugger() const { return FDebugger; }
    // The seed of the battle last started, if one was.
    std::optional<uint64_t> BattleSeed() const { return FBattleSeed; }
    int Interval() const { return tmrMain.Interval(); }
    // The battle's own facts as the inspector shows them: "посев 9 · цикл 120 · скорость
    // обычная · пауза".
    std::string Facts() const;

    // The open button: the dialog, then the chosen file loaded as LoadProgram loads it.
    TLoadedFile OpenProgram();
    void StartEmulation();
    // Unloads every program, with the breakpoints and events set on them.
    void ClearAll();
    void SetSpeed(int interval);
    void TogglePause();
    void DismissResult();
    void RunTournament();

    void tmrMainTimer();
    void tmrTimeTimer();

private:
    TOutcome Cycle(); // one cycle of the interactive game, told to the watcher
    // Into the next slot, watched in the edit loop.
    TLoadedFile Load(const std::string& file);
    void StartInteractive(uint64_t seed);

    // A program the edit loop reloads: its slot and the file it came from.
    struct TWatchedProgram {
        int Slot;
        std::string File;
    };

    TBattle State;
    TTimer& tmrMain;
    TTimer& tmrTime;
    TOpenDialog& dlgOpenProg;
    TScreen& Screen;
    std::string ExecutablePath;
    TSeedSource FSeeds;
    bool FResultShown = false;
    TCycleWatcher* Watcher = nullptr;
    TFileWatch* FileWatch = nullptr;
    std::vector<TWatchedProgram> Watched;
    std::array<TProgramSource, engine::MaxPrograms + 1> Sources; // by program slot
    std::optional<uint64_t> InteractiveSeed; // the seed of the interactive battle on the arena
    TDebugger FDebugger;
    std::optional<uint64_t> FBattleSeed; // of the battle last started, a tournament's too
    // A tournament's result box shows the battle's totals until it is dismissed; only then
    // do the counters go back to 0.
    bool TournamentTotalsShown = false;
};

} // namespace ternox::game
