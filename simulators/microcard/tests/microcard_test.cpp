// The simulated Microcard through its driver functions: ports and starts, raw frames, the
// parameter block, bytes to a Lumora chip, faults and metering.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/chip.h"
#include "vel/clock.h"
#include "vel/sim/microcard.h"

namespace vel::sim {
namespace {

class MicrocardTest : public ::testing::Test {
protected:
    // Uses the card's port and starts both ways.
    void start() {
        ASSERT_EQ(card.microcardSetComPort(1, 0), 0);
        ASSERT_EQ(card.microcardInit(), 0);
        ASSERT_EQ(card.microcardVireoInit(), 0);
    }
    int32_t raw(const std::vector<uint8_t>& entries, std::vector<uint8_t>& reply, int32_t burn = 0) {
        reply.assign(entries.size(), 0xEE);
        return card.microcardReadWriteRaw(static_cast<int32_t>(entries.size()), entries.data(), reply.data(), burn);
    }

    ManualClock clock{500};
    ScopedProcessClock scoped{clock};
    Microcard card;
};

TEST_F(MicrocardTest, PortsAndStarts) {
    int16_t port = 0;
    // Nothing is known at first; the card sits on port 1.
    EXPECT_EQ(card.microcardGetComPort(&port), 1015);
    EXPECT_EQ(card.microcardInit(), 1015);
    EXPECT_EQ(card.microcardVireoInit(), 1015);
    EXPECT_EQ(card.microcardSearchComPort(&port, 255), 0);
    EXPECT_EQ(port, 1);

    card.setPort(7);
    EXPECT_EQ(card.microcardSearchComPort(&port, 6), 1015);
    ASSERT_EQ(card.microcardSearchComPort(&port, 7), 0);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(card.microcardSetComPort(0, 0), 1002);
    EXPECT_EQ(card.microcardSetComPort(256, 0), 1002);
    // A port without the card, then the card's port without keeping it.
    ASSERT_EQ(card.microcardSetComPort(3, 0), 0);
    EXPECT_EQ(card.microcardInit(), 1004);
    ASSERT_EQ(card.microcardSetComPort(7, 0), 0);
    EXPECT_EQ(card.microcardGetComPort(&port), 1015);
    ASSERT_EQ(card.microcardInit(), 0);
    EXPECT_TRUE(card.started());
    EXPECT_FALSE(card.bytesStarted());
    // Saving keeps the port; setting the same port again keeps the card started.
    ASSERT_EQ(card.microcardSetComPort(7, 1), 0);
    EXPECT_EQ(card.keptPort(), 7);
    EXPECT_TRUE(card.started());
    ASSERT_EQ(card.microcardGetComPort(&port), 0);
    EXPECT_EQ(port, 7);

    // The byte calls need their own start; a bad installation refuses it.
    uint8_t b = 0;
    EXPECT_EQ(card.microcardVireoGetByte(&b), 1000);
    card.setBadInstall(true);
    EXPECT_EQ(card.microcardVireoInit(), 1026);
    card.setBadInstall(false);
    ASSERT_EQ(card.microcardVireoInit(), 0);
    EXPECT_EQ(card.microcardVireoGetByte(&b), 1024);

    McardStatus status{};
    card.setStatusMode(2);
    ASSERT_EQ(card.microcardGetStatus(&status), 0);
    EXPECT_EQ(status.started, 3);
    EXPECT_EQ(status.mode, 2);
    EXPECT_EQ(status.port, 7);

    // Another port stops the card; Close stops it too.
    ASSERT_EQ(card.microcardSetComPort(2, 0), 0);
    EXPECT_FALSE(card.started());
    EXPECT_FALSE(card.bytesStarted());
    EXPECT_EQ(card.microcardGetStatus(&status), 1000);
    ASSERT_EQ(card.microcardSetComPort(7, 0), 0);
    ASSERT_EQ(card.microcardInit(), 0);
    ASSERT_EQ(card.microcardClose(), 0);
    EXPECT_FALSE(card.started());
    EXPECT_EQ(card.microcardSetSide(1, 3), 1000);

    // Unplugged: nothing to find.
    card.setPort(std::nullopt);
    EXPECT_EQ(card.microcardSearchComPort(&port, 255), 1015);
    EXPECT_EQ(card.microcardInit(), 1004);
    // A driver that kept a port starts on it.
    Microcard other;
    other.setKeptPort(1);
    EXPECT_EQ(other.microcardInit(), 0);

    char text[MCARD_VERSION_TEXT_SIZE];
    card.setVersion(std::string(40, '9'));
    ASSERT_EQ(card.microcardGetVersion(text), 0);
    EXPECT_EQ(std::string(text), std::string(31, '9'));
}

TEST_F(MicrocardTest, RawFramesReachTheChipOfTheSide) {
    auto left = std::make_shared<ScriptedTarget>(250000);
    auto right = std::make_shared<ScriptedTarget>(4000);
    card.attach(0, left);
    card.attach(1, right);
    std::vector<uint8_t> reply;
    EXPECT_EQ(raw({1, 0}, reply), 1000);  // not started
    start();
    ASSERT_EQ(card.microcardSetSide(1, 3), 0);
    EXPECT_EQ(card.sideFlags(), 3);
    EXPECT_EQ(card.microcardSetSide(2, 3), 1016);
    EXPECT_EQ(card.side(), 1);

    // Entries 1,0,1,1 then the chip's slots; the chip answers 0x5A 0xC0.
    right->queueReply({0x5A, 0xC0});
    ASSERT_EQ(raw({1, 0, 1, 1, 0, 0, 0, 0, 1, 2, 2, 2}, reply, 1), 0);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0}));
    const auto frames = right->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].slots, 12u);
    EXPECT_EQ(frames[0].host, (std::vector<uint8_t>{0xB0, 0x80}));
    EXPECT_EQ(frames[0].hostSlots, 9u);
    EXPECT_TRUE(frames[0].programmingVoltage);
    EXPECT_TRUE(left->frames().empty());
    // Timing of the chip of the last frame: 4 * (4,000,000 / 4000).
    uint16_t timing = 0;
    ASSERT_EQ(card.microcardGetTiming(&timing), 0);
    EXPECT_EQ(timing, 4000);

    ASSERT_EQ(card.microcardSetSide(0, 3), 0);
    ASSERT_EQ(raw({2, 2, 2, 2, 2, 2, 2, 2}, reply), 0);
    EXPECT_EQ(left->frames().back().hostSlots, 0u);
    EXPECT_FALSE(left->frames().back().programmingVoltage);
    ASSERT_EQ(card.microcardGetTiming(&timing), 0);
    EXPECT_EQ(timing, 64);

    // Refusals: counts, entries; a silent side.
    EXPECT_EQ(card.microcardReadWriteRaw(0, reply.data(), reply.data(), 0), 1016);
    std::vector<uint8_t> big(65536, 2), bigReply(65536);
    EXPECT_EQ(card.microcardReadWriteRaw(65536, big.data(), bigReply.data(), 0), 1016);
    EXPECT_EQ(card.microcardReadWriteRaw(65535, big.data(), bigReply.data(), 0), 0);
    EXPECT_EQ(raw({0, 3}, reply), 1016);
    EXPECT_EQ(card.microcardReadWriteRaw(2, nullptr, reply.data(), 0), 1016);
    left->setAnswers(false);
    EXPECT_EQ(raw({0, 2}, reply), 1009);
    card.attach(0, nullptr);
    EXPECT_EQ(raw({0, 2}, reply), 1009);
    EXPECT_EQ(card.frames().size(), 3u);

    // A slow chip: the timing value stops at 65535.
    card.attach(0, std::make_shared<ScriptedTarget>(50));
    ASSERT_EQ(raw({2}, reply), 0);
    ASSERT_EQ(card.microcardGetTiming(&timing), 0);
    EXPECT_EQ(timing, 65535);
}

TEST_F(MicrocardTest, ParameterBlockAndTheAlternateRead) {
    auto chip = std::make_shared<ScriptedTarget>(250000);
    card.attach(0, chip);
    uint8_t block[MCARD_PARAMS_SIZE] = {};
    EXPECT_EQ(card.microcardGetParamsEx(2, block), 1000);
    start();
    for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 3);
    ASSERT_EQ(card.microcardSetParamsEx(2, block), 0);
    uint8_t back[MCARD_PARAMS_SIZE] = {};
    ASSERT_EQ(card.microcardGetParamsEx(2, back), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 32), std::vector<uint8_t>(block, block + 32));
    EXPECT_EQ(card.microcardGetParamsEx(1, back), 1027);
    EXPECT_EQ(card.microcardSetParamsEx(3, back), 1027);

    // Normal reads fail, the alternate one passes.
    card.setNormalReadsFail(true);
    std::vector<uint8_t> reply;
    block[0] = 0;
    ASSERT_EQ(card.microcardSetParamsEx(2, block), 0);
    EXPECT_EQ(raw({2, 2}, reply), 1009);
    EXPECT_TRUE(chip->frames().empty());
    block[0] = 1;
    ASSERT_EQ(card.microcardSetParamsEx(2, block), 0);
    EXPECT_EQ(raw({2, 2}, reply), 0);
    EXPECT_EQ(chip->frames().size(), 1u);

    // A corrupted reply entry, once.
    card.corruptNextReply(1, 3);
    ASSERT_EQ(raw({2, 2, 2}, reply), 0);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0, 3, 0}));
    ASSERT_EQ(raw({2, 2, 2}, reply), 0);
    EXPECT_EQ(reply, (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(MicrocardTest, BytesGoToTheLumoraChipOfTheSide) {
    lumora::Chip chip(2);
    card.attachDevice(1, &chip);
    start();
    ASSERT_EQ(card.microcardSetSide(1, 3), 0);
    ASSERT_EQ(card.microcardVireoAsyncEnable(1), 0);
    EXPECT_TRUE(card.asyncEnabled());
    // ESC then 'S': one status byte waits.
    const uint8_t bytes[] = {0x1B, 'S'};
    ASSERT_EQ(card.microcardVireoSendBytes(bytes, 2), 0);
    EXPECT_EQ(card.deviceReceived(1), (std::vector<uint8_t>{0x1B, 'S'}));
    EXPECT_EQ(card.waitingBytes(), 1u);
    uint8_t b = 0;
    ASSERT_EQ(card.microcardVireoGetByte(&b), 0);
    EXPECT_EQ(b, chip.status());
    EXPECT_EQ(card.microcardVireoGetByte(&b), 1024);
    ASSERT_EQ(card.microcardVireoSendByte('S'), 0);
    ASSERT_EQ(card.microcardVireoPurgeInput(), 0);
    EXPECT_EQ(card.microcardVireoGetByte(&b), 1024);
    EXPECT_EQ(card.microcardVireoSendBytes(bytes, 0), 1016);
    std::vector<uint8_t> many(1025, 0x1B);
    EXPECT_EQ(card.microcardVireoSendBytes(many.data(), 1025), 1016);
    EXPECT_EQ(card.microcardVireoSendBytes(many.data(), 1024), 0);

    // Bytes the chip sends on its own: forwarded in mode 1, dropped in mode 2.
    card.chipSends(1, {'B'});
    ASSERT_EQ(card.microcardVireoGetByte(&b), 0);
    EXPECT_EQ(b, 'B');
    card.setStatusMode(2);
    card.chipSends(1, {'B'});
    EXPECT_EQ(card.microcardVireoGetByte(&b), 1024);

    // A side without a device takes the bytes and answers nothing.
    ASSERT_EQ(card.microcardSetSide(0, 3), 0);
    ASSERT_EQ(card.microcardVireoSendByte('S'), 0);
    EXPECT_EQ(card.microcardVireoGetByte(&b), 1024);
    EXPECT_TRUE(card.deviceReceived(0).empty());
    // Close drops what waits.
    ASSERT_EQ(card.microcardSetSide(1, 3), 0);
    ASSERT_EQ(card.microcardVireoSendByte('S'), 0);
    EXPECT_EQ(card.waitingBytes(), 1u);
    ASSERT_EQ(card.microcardClose(), 0);
    EXPECT_EQ(card.waitingBytes(), 0u);
}

TEST_F(MicrocardTest, FaultsLogAndLineTime) {
    auto chip = std::make_shared<ScriptedTarget>(16000);
    card.attach(0, chip);
    lumora::Chip lumoraChip(2);
    card.attachDevice(1, &lumoraChip);
    card.failCall("microcardInit", 1004, 2);
    ASSERT_EQ(card.microcardSetComPort(1, 0), 0);
    EXPECT_EQ(card.microcardInit(), 1004);
    EXPECT_EQ(card.microcardInit(), 1004);
    EXPECT_FALSE(card.started());
    ASSERT_EQ(card.microcardInit(), 0);
    ASSERT_EQ(card.microcardVireoInit(), 0);
    // Call 5 is the next one (counted from 0).
    EXPECT_EQ(card.callCount(), 5u);
    card.failCallNumber(6, 1007);
    std::vector<uint8_t> reply;
    EXPECT_EQ(raw({2, 2}, reply), 0);
    EXPECT_EQ(raw({2, 2}, reply), 1007);
    EXPECT_EQ(chip->frames().size(), 1u);
    const auto log = card.log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[1].text, "microcardInit()");
    EXPECT_EQ(log[1].result, 1004);
    EXPECT_EQ(log[6].text, "microcardReadWriteRaw(2, 0)");
    EXPECT_EQ(log[6].result, 1007);
    card.clearFaults();

    // Line time: 160 slots at 16,000 bit/s are 10 ms; 2 bytes out and 1 back at 19,200 bit/s
    // are 30 bits.
    LineMeter meter(&clock);
    card.meterLine(&meter);
    const int64_t before = clock.nowMs();
    std::vector<uint8_t> entries(160, 2);
    ASSERT_EQ(raw(entries, reply), 0);
    EXPECT_EQ(meter.lineNs(), 10'000'000);
    EXPECT_EQ(clock.nowMs() - before, 10);
    ASSERT_EQ(card.microcardSetSide(1, 3), 0);
    const uint8_t bytes[] = {0x1B, 'S'};
    ASSERT_EQ(card.microcardVireoSendBytes(bytes, 2), 0);
    EXPECT_EQ(meter.characterCount(), 3u);
    EXPECT_EQ(meter.lineNs(), 10'000'000 + 30 * 1'000'000'000ll / 19200);
    // Fetching the answer adds nothing.
    uint8_t b = 0;
    ASSERT_EQ(card.microcardVireoGetByte(&b), 0);
    EXPECT_EQ(meter.characterCount(), 3u);
}

}  // namespace
}  // namespace vel::sim
