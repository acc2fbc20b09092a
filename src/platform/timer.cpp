/*
 * Keeps a Qt timer in step with an enabled flag and an interval, both of which take effect through
 * Restart(), and passes each timeout to a replaceable handler.
 */
#include "timer.h"

#include "form.h"

namespace ternox::platform {

TTimer::TTimer(std::function<void()> onTimer)
    : OnTimer(std::move(onTimer))
{
    Clock.setTimerType(Qt::PreciseTimer); // the fast speed ticks every 10 ms
    QObject::connect(&Clock, &QTimer::timeout, [this] { Tick(); });
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    Restart();
}

void TTimer::SetInterval(int milliseconds)
{
    if (milliseconds == FInterval)
        return;
    FInterval = milliseconds;
    Restart();
}

void TTimer::Restart()
{
    if (FEnabled && FInterval > 0)
        Clock.start(FInterval);
    else
        Clock.stop();
}

void TTimer::Tick()
{
    if (!OnTimer)
        return;
    // Qt does not support exceptions leaving a slot, so those derived from std::exception are
    // handed on here instead of reaching the event loop.
    try {
        OnTimer();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

} // namespace ternox::platform
