/*
 * Tests ManualClock, which moves only when advanced or slept and calls a hook on each sleep, and
 * ProcessClock, the process-wide clock that ScopedProcessClock replaces for the life of a scope.
 */
#include "vel/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ManualClock, MovesOnlyWhenAdvancedOrSlept) {
    vel::ManualClock clock(1000);
    EXPECT_EQ(clock.nowMs(), 1000);
    EXPECT_EQ(clock.nowMs(), 1000);
    clock.advance(250);
    EXPECT_EQ(clock.nowMs(), 1250);
    clock.sleepMs(50);
    clock.sleepMs(0);
    // Zero and negative sleeps change neither the time nor the slept total, so 1250 plus 50 gives
    // 1300.
    clock.sleepMs(-5);
    EXPECT_EQ(clock.nowMs(), 1300);
    EXPECT_EQ(clock.sleptMs(), 50);
}

TEST(ManualClock, SleepHookSeesTheNewTime) {
    vel::ManualClock clock;
    std::vector<int64_t> seen;
    clock.onSleep([&](int64_t now) { seen.push_back(now); });
    clock.sleepMs(10);
    clock.sleepMs(5);
    EXPECT_EQ(seen, (std::vector<int64_t>{10, 15}));
}

TEST(ManualClock, TickCountWrapsAt32Bits) {
    // Starting 10 ms below 2^32, tickCount shows 0xFFFFFFF6. 20 ms later it wraps to 10, yet
    // unsigned subtraction still yields the 20 ms that passed.
    vel::ManualClock clock((int64_t{1} << 32) - 10);
    EXPECT_EQ(clock.tickCount(), 0xFFFFFFF6u);
    clock.advance(20);
    EXPECT_EQ(clock.tickCount(), 10u);
    EXPECT_EQ(static_cast<uint32_t>(clock.tickCount() - 0xFFFFFFF6u), 20u);
}

TEST(ProcessClock, ReplaceableAndRestored) {
    vel::Clock* system = &vel::ProcessClock();
    vel::ManualClock manual(42);
    {
        vel::ScopedProcessClock scope(manual);
        EXPECT_EQ(&vel::ProcessClock(), &manual);
        vel::ProcessClock().sleepMs(3'600'000);  // an hour, instantly
        EXPECT_EQ(manual.nowMs(), 42 + 3'600'000);
    }
    // Leaving the scope restores the earlier clock, whose time must not go backwards between two
    // reads.
    EXPECT_EQ(&vel::ProcessClock(), system);
    int64_t a = vel::ProcessClock().nowMs();
    EXPECT_GE(vel::ProcessClock().nowMs(), a);
}

}  // namespace
