// LineUart: asynchronous characters on a clocked line, to and from a Lumora device.
#include <gtest/gtest.h>

#include <vector>

#include "lumora/line_uart.h"

namespace lumora {
namespace {

// Answers each byte with the byte plus one, and 'B' after a '0'.
class Echo : public Device {
public:
    void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) override {
        for (uint8_t b : in) {
            out.push_back(static_cast<uint8_t>(b + 1));
            if (b == '0') out.push_back('B');
        }
    }
};

// Characters as line bits (start 0, data least significant first, stop 1), idle 1 after them.
vel::sim::LineFrame frameOf(std::initializer_list<uint8_t> bytes, size_t slots) {
    vel::sim::LineFrame f;
    f.slots = slots;
    f.host.assign((slots + 7) / 8, 0xFF);
    size_t at = 0;
    auto put = [&](size_t i, bool v) {
        const uint8_t m = static_cast<uint8_t>(0x80 >> (i % 8));
        f.host[i / 8] = static_cast<uint8_t>(v ? f.host[i / 8] | m : f.host[i / 8] & ~m);
    };
    for (uint8_t b : bytes) {
        put(at, false);
        for (int k = 0; k < 8; ++k) put(at + 1 + k, (b >> k) & 1);
        put(at + 9, true);
        at += 10;
    }
    return f;
}

// The characters of a reply from slot `from` on (data bytes; stops at the first idle run past the end).
std::vector<uint8_t> charactersOf(const std::vector<uint8_t>& bits, size_t from, size_t slots) {
    auto bit = [&](size_t i) { return (bits[i / 8] >> (7 - i % 8)) & 1; };
    std::vector<uint8_t> out;
    for (size_t i = from; i + 10 <= slots;) {
        if (bit(i)) {
            ++i;
            continue;
        }
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b | bit(i + 1 + k) << k);
        EXPECT_EQ(bit(i + 9), 1);
        out.push_back(b);
        i += 10;
    }
    return out;
}

TEST(LineUart, DecodesTheHostsCharactersAndAnswersAfterThem) {
    Echo echo;
    LineUart uart(echo);
    const auto frame = frameOf({0x1B, 0x53}, 20 + 30);
    const std::vector<uint8_t> reply = uart.Exchange(frame);
    EXPECT_EQ(uart.received(), (std::vector<uint8_t>{0x1B, 0x53}));
    ASSERT_EQ(reply.size(), 7u);
    // Idle while the host sends: slots 0..19 are ones.
    EXPECT_EQ(reply[0], 0xFF);
    EXPECT_EQ(reply[1], 0xFF);
    EXPECT_EQ(reply[2] >> 4, 0xF);
    EXPECT_EQ(charactersOf(reply, 20, 50), (std::vector<uint8_t>{0x1C, 0x54}));
    EXPECT_EQ(uart.lostBytes(), 0u);
    EXPECT_TRUE(uart.violations().empty());
}

TEST(LineUart, AnswersBeyondTheFrameAreLost) {
    Echo echo;
    LineUart uart(echo);
    // '0' is answered by '1' and 'B'; a frame of the host's character alone carries neither.
    uart.Exchange(frameOf({'0'}, 10));
    EXPECT_EQ(uart.lostBytes(), 2u);
    const std::vector<uint8_t> reply = uart.Exchange(frameOf({'0'}, 20));
    EXPECT_EQ(charactersOf(reply, 10, 20), (std::vector<uint8_t>{'1'}));
    EXPECT_EQ(uart.lostBytes(), 3u);
}

TEST(LineUart, BrokenCharactersAreViolations) {
    Echo echo;
    LineUart uart(echo);
    auto noStop = frameOf({0x41}, 10);
    noStop.host[1] &= 0xBF;  // slot 9
    uart.Exchange(noStop);
    uart.Exchange(frameOf({0x41}, 9));
    EXPECT_EQ(uart.violations().size(), 2u);
    EXPECT_TRUE(uart.received().empty());
    uart.setSilent(true);
    EXPECT_FALSE(uart.Answers());
}

}  // namespace
}  // namespace lumora
