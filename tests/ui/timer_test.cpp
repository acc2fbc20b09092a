/*
 * Runs the timer on Qt's real event loop: the waits in each test let ticks arrive, and the
 * remaining time shows whether a setter began a new period or left the current one alone.
 */
#include "platform/timer.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using ternox::platform::TTimer;

TEST(Timer, StartsDisabledAndTicksOnlyWhileEnabled)
{
    int ticks = 0;
    TTimer timer([&] { ++ticks; });
    EXPECT_FALSE(timer.Enabled());
    timer.SetInterval(10);
    QTest::qWait(60);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 2000);
    timer.SetEnabled(false);
    const int stopped = ticks;
    QTest::qWait(60);
    EXPECT_EQ(ticks, stopped);
}

TEST(Timer, EnablingAStoppedTimerOrANewIntervalStartsAFreshPeriod)
{
    TTimer timer;
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    QTest::qWait(300);
    timer.SetInterval(800); // a new interval: the period starts again
    // Had the old period gone on, at most about 500 of the 800 ms would be left after the 300 ms
    // wait.
    EXPECT_GT(timer.RemainingTime(), 700);
    timer.SetEnabled(false);
    EXPECT_EQ(timer.RemainingTime(), -1);
    timer.SetEnabled(true);
    EXPECT_GT(timer.RemainingTime(), 700);
}

TEST(Timer, SettingAValueItAlreadyHasChangesNothing)
{
    TTimer timer;
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    QTest::qWait(400);
    timer.SetEnabled(true);
    timer.SetInterval(1000);
    // About 600 ms are left of the period begun 400 ms earlier; a restart by either setter would
    // show nearly 1000.
    EXPECT_LT(timer.RemainingTime(), 700);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
}

TEST(Timer, AnIntervalOfZeroNeverTicksThoughEnabled)
{
    int ticks = 0;
    TTimer timer([&] { ++ticks; });
    timer.SetInterval(0);
    timer.SetEnabled(true);
    QTest::qWait(50);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(ticks, 0);
    timer.SetInterval(5);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 2000);
}

} // namespace
