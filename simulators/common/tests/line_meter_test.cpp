// LineMeter: line time of slot frames and characters, the carried remainder, pauses apart.
#include <gtest/gtest.h>

#include "vel/clock.h"
#include "vel/sim/line_meter.h"

namespace {

using vel::sim::LineMeter;

TEST(LineMeterTest, SlotFramesAdvanceTheClockByWholeMillisecondsAndCarryTheRest) {
    vel::ManualClock clock(100);
    LineMeter meter(&clock);
    // 40 slots at 3200 bit/s: 12.5 ms; the half carries over into the next frame.
    meter.slotFrame(40, 3200);
    EXPECT_EQ(clock.nowMs(), 112);
    EXPECT_EQ(meter.lineNs(), 12'500'000);
    meter.slotFrame(40, 3200);
    EXPECT_EQ(clock.nowMs(), 125);
    meter.slotFrame(2, 4000);  // 0.5 ms: below a millisecond, carried
    EXPECT_EQ(clock.nowMs(), 125);
    EXPECT_EQ(meter.lineNs(), 25'500'000);
    EXPECT_DOUBLE_EQ(meter.lineMs(), 25.5);
    EXPECT_EQ(meter.frames(), 3u);
    EXPECT_EQ(meter.slots(), 82u);
    EXPECT_EQ(clock.sleptMs(), 0);  // line time is no pause
}

TEST(LineMeterTest, CharactersAreTenBitsAtTheLinkSpeed) {
    vel::ManualClock clock(0);
    LineMeter meter(&clock);
    meter.characters(48, 19200);  // 480 bits: 25 ms
    EXPECT_EQ(meter.lineNs(), 25'000'000);
    EXPECT_EQ(clock.nowMs(), 25);
    EXPECT_EQ(meter.characterCount(), 48u);
    EXPECT_DOUBLE_EQ(meter.lineMs(), 25.0);
}

TEST(LineMeterTest, PausesAreCountedApartFromTheLine) {
    vel::ManualClock clock(0);
    LineMeter meter(&clock);
    meter.pauseUs(600);
    EXPECT_EQ(clock.nowMs(), 0);
    meter.slotFrame(8, 16000);  // 0.5 ms of line: not added to the pause's 0.6
    EXPECT_EQ(clock.nowMs(), 0);
    meter.pauseUs(600);
    EXPECT_EQ(clock.nowMs(), 1);
    EXPECT_EQ(meter.pauseNs(), 1'200'000);
    EXPECT_EQ(meter.lineNs(), 500'000);
    meter.pauseUs(-5);
    EXPECT_EQ(meter.pauseNs(), 1'200'000);
}

TEST(LineMeterTest, WithoutAClockItOnlyCountsAndResetForgets) {
    LineMeter meter;
    meter.slotFrame(8, 0);  // no rate: a frame, no time
    meter.slotFrame(250, 250000);
    EXPECT_EQ(meter.frames(), 2u);
    EXPECT_EQ(meter.lineNs(), 1'000'000);
    meter.reset();
    EXPECT_EQ(meter.frames(), 0u);
    EXPECT_EQ(meter.slots(), 0u);
    EXPECT_EQ(meter.lineNs(), 0);

    vel::ManualClock clock(0);
    LineMeter fresh(&clock);
    fresh.slotFrame(2, 4000);  // 0.5 ms carried
    fresh.reset();
    fresh.slotFrame(2, 4000);  // the carry was forgotten
    EXPECT_EQ(clock.nowMs(), 0);
}

}  // namespace
