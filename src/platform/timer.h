#pragma once

#include <QTimer>
#include <functional>

namespace ternox::platform {

// A window timer: disabled or enabled, an interval in milliseconds, and a tick handler run on
// the event loop. Enabling a stopped timer, or giving a running one a new interval, starts a
// fresh period; setting a value it already has changes nothing. An interval of 0 never ticks.
class TTimer final {
public:
    explicit TTimer(std::function<void()> onTimer = {});

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return FInterval; }
    void SetInterval(int milliseconds);
    void SetOnTimer(std::function<void()> onTimer) { OnTimer = std::move(onTimer); }

    // Milliseconds left of the current period, -1 when the timer does not run.
    int RemainingTime() const { return Clock.remainingTime(); }

private:
    void Restart();
    void Tick();

    QTimer Clock;
    bool FEnabled = false;
    int FInterval = 1000;
    std::function<void()> OnTimer;
};

} // namespace ternox::platform
