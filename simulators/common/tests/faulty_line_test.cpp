// FaultyLine: a flipped reply bit in one frame, a chip silenced from a frame on.
#include <gtest/gtest.h>

#include <memory>

#include "vel/sim/faulty_line.h"

namespace {

using vel::sim::FaultyLine;
using vel::sim::LineFrame;
using vel::sim::ScriptedTarget;

// Builds a frame of the given slot count whose host bytes are rounded up to whole bytes and filled
// with 0x5A; for example, 20 slots give 3 bytes.
LineFrame frame(size_t slots) { return LineFrame{slots, std::vector<uint8_t>((slots + 7) / 8, 0x5A), false}; }

class FaultyLineTest : public ::testing::Test {
protected:
    FaultyLineTest() {
        // The chip uses one queued reply for each frame that reaches it; no test here makes it
        // answer more than four.
        for (int i = 0; i < 4; ++i) chip->queueReply({0xD2, 0x42, 0x80});
    }
    // 64000 is the bit rate the chip reports, which the line passes on through BitRate.
    std::shared_ptr<ScriptedTarget> chip = std::make_shared<ScriptedTarget>(64000);
    FaultyLine line{chip};
};

TEST_F(FaultyLineTest, PassesFramesThroughUntouched) {
    EXPECT_EQ(line.BitRate(), 64000u);
    EXPECT_TRUE(line.Answers());
    EXPECT_EQ(line.Exchange(frame(24)), (std::vector<uint8_t>{0xD2, 0x42, 0x80}));
    EXPECT_EQ(line.Exchange(frame(20)), (std::vector<uint8_t>{0xD2, 0x42, 0x80}));
    EXPECT_FALSE(line.faultMet());
    EXPECT_EQ(line.frameSlots(), (std::vector<size_t>{24, 20}));
    line.SetTiming(150, 350);
    EXPECT_EQ(chip->timings(), (std::vector<std::pair<int32_t, int32_t>>{{150, 350}}));
}

TEST_F(FaultyLineTest, FlipsOneReplyBitOfOneFrame) {
    struct Case {
        size_t bit;
        std::vector<uint8_t> second;
    };
    // Reply bits count from the most significant bit of byte 0. Bit 0 turns 0xD2 into 0x52, bit 9
    // clears 0x40 of byte 1 (0x42 to 0x02), and bit 23 sets the low bit of byte 2 (0x80 to 0x81).
    for (const Case& c : {Case{0, {0x52, 0x42, 0x80}}, Case{9, {0xD2, 0x02, 0x80}}, Case{23, {0xD2, 0x42, 0x81}}}) {
        SCOPED_TRACE(c.bit);
        auto chip2 = std::make_shared<ScriptedTarget>();
        chip2->queueReply({0xD2, 0x42, 0x80});
        chip2->queueReply({0xD2, 0x42, 0x80});
        FaultyLine l(chip2);
        // Frames count from 0, so only the second exchange is altered and the fault counts as met
        // only after it.
        l.flipReplyBit(1, c.bit);
        EXPECT_EQ(l.Exchange(frame(24)), (std::vector<uint8_t>{0xD2, 0x42, 0x80}));
        EXPECT_FALSE(l.faultMet());
        EXPECT_EQ(l.Exchange(frame(24)), c.second);
        EXPECT_TRUE(l.faultMet());
    }
    // A bit beyond the frame changes nothing and is not met.
    line.flipReplyBit(0, 24);
    EXPECT_EQ(line.Exchange(frame(24)), (std::vector<uint8_t>{0xD2, 0x42, 0x80}));
    EXPECT_FALSE(line.faultMet());
}

TEST_F(FaultyLineTest, SilencedChipHearsNothingAndReadsZeros) {
    // From frame 1 on, frames never reach the chip and read back as zero bytes sized to the frame:
    // 12 slots give 2 bytes.
    line.silenceFrom(1);
    EXPECT_EQ(line.Exchange(frame(24)), (std::vector<uint8_t>{0xD2, 0x42, 0x80}));
    EXPECT_EQ(line.Exchange(frame(24)), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(line.Exchange(frame(12)), (std::vector<uint8_t>{0, 0}));
    EXPECT_TRUE(line.faultMet());
    // The chip heard only frame 0, while the line counted all three frames.
    EXPECT_EQ(chip->frames().size(), 1u);
    EXPECT_EQ(line.frames(), 3u);
}

}  // namespace
