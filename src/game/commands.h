#pragma once

#include "battle.h"

#include <cstdint>
#include <optional>
#include <string>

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

    // Seeds every start with this value instead of the clock (tests, replays).
    void SetSeed(std::optional<uint64_t> seed) { Seed = seed; }
    // Seeds the next start with `first`, the one after it with first + 1, and so on: battle r
    // of the window is then round r of the runner with the same first seed.
    void SetFirstSeed(uint64_t first)
    {
        Seed.reset();
        FirstSeed = first;
        Started = 0;
    }
    void SetWatcher(TCycleWatcher* watcher) { Watcher = watcher; }

    // Loads a program file as the open button would after its dialog: nothing with fifteen
    // programs loaded; an error goes up and the file takes no slot.
    void LoadProgram(const std::string& file);
    // A battle is paused: started, its cycle timer stopped, no result box up.
    bool Paused() const { return State.Running && !tmrMain.Enabled() && !State.ResultShown; }
    // Runs up to `count` cycles of a paused battle, each as a tick of the cycle timer would
    // (the victory test, then a redraw), stopping at a victory. The seconds stand still.
    // Does nothing unless the battle is paused.
    void StepCycles(int count);

    void OpenProgram();
    void StartEmulation();
    void ClearAll();
    void SetSpeed(int interval);
    void TogglePause();
    void DismissResult();
    void RunTournament();

    void tmrMainTimer();
    void tmrTimeTimer();

private:
    uint64_t NextSeed();
    TOutcome Cycle();

    TBattle State;
    TTimer& tmrMain;
    TTimer& tmrTime;
    TOpenDialog& dlgOpenProg;
    TScreen& Screen;
    std::string ExecutablePath;
    std::optional<uint64_t> Seed;
    std::optional<uint64_t> FirstSeed;
    uint64_t Started = 0; // battles seeded from FirstSeed so far
    TCycleWatcher* Watcher = nullptr;
    // A tournament's result box shows the battle's totals until it is dismissed; only then
    // do the counters go back to 0.
    bool TournamentTotalsShown = false;
};

} // namespace ternox::game
