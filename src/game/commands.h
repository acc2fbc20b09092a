#pragma once

#include "battle.h"
#include "seed.h"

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
    TBattle State;
    TTimer& tmrMain;
    TTimer& tmrTime;
    TOpenDialog& dlgOpenProg;
    TScreen& Screen;
    std::string ExecutablePath;
    TSeedSource FSeeds;
    bool FResultShown = false;
    // A tournament's result box shows the battle's totals until it is dismissed; only then
    // do the counters go back to 0.
    bool TournamentTotalsShown = false;
};

} // namespace ternox::game
