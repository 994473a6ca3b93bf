// UsbTransport over the simulated box: packets, timing, transfers, faults and time-outs.
#include <gtest/gtest.h>

#include "keel/transports/usb/testing/usb_transport_fixture.h"
#include "keel/transports/usb/usb_box_ids.h"
#include "vel/registry.h"

namespace {

using keel::testing::UsbTransportFixture;
using Rec = vel::sim::UsbTransferRecord;

// Builds one expected 74-byte packet: every byte is fill except the listed index/value pairs,
// applied in order. For example, packet({{0, 3}}) is 3 followed by 73 zeros.
std::vector<uint8_t> packet(std::initializer_list<std::pair<size_t, uint8_t>> bytes, uint8_t fill = 0) {
    std::vector<uint8_t> p(74, fill);
    for (auto [i, v] : bytes) p[i] = v;
    return p;
}

class UsbTransportTest : public UsbTransportFixture {
protected:
    // The first argument to addBox is the generation, as UsbHang passes it, so every test of this
    // fixture runs against one second-generation box.
    void SetUp() override {
        box = addBox(2, 0x01020304, 1);
        openTransport(7);
    }
    // Index that addBox returned; it picks the box in targets[box][side] and in the bus calls.
    int box = 0;
};

TEST_F(UsbTransportTest, GoldenPacketsInExchangeOrder) {
    uint8_t reply[8] = {};
    const uint8_t command[3] = {0xA0, 0x00, 0x7D};
    const uint8_t duplex[3] = {0x11, 0x22, 0x33};
    int32_t timing = 0;
    // The order of these calls fixes the order of the expected packets below. The left side's
    // command byte is the right side's plus 10: SelectSide gives 3 and 13, and Transfer and
    // TransferDuplex give 2 and 12.
    ASSERT_EQ(transport.SelectSide(fRight), S_OK);
    ASSERT_EQ(transport.SelectSide(fLeft), S_OK);
    ASSERT_EQ(transport.MeasureTiming(fRight, &timing), S_OK);
    ASSERT_EQ(transport.Transfer(fRight, command, reply, 24, 34), S_OK);
    ASSERT_EQ(transport.TransferDuplex(fLeft, duplex, reply, 8, 20, 0, 2), S_OK);
    // 1000 is what the UsbTiming table gives for counts 30000 and 60000, with A = 150 and B = 350.
    EXPECT_EQ(timing, 1000);

    // MeasureTiming sends these two step packets before the set packet. They differ only in byte
    // 72.
    std::vector<uint8_t> step1(74, 0x21), step2(74, 0x21);
    step1[0] = step2[0] = 1;
    step1[72] = 0xFB;
    step2[72] = 0xF6;
    // In the set packet, A and B go high byte first: A = 0 * 256 + 150 and B = 1 * 256 + 94 = 350.
    // In the transfer packet, bytes 70-71 hold 5, because 34 reply bits round up to 5 bytes. The
    // duplex packet's 20 bits give 3.
    const std::vector<std::vector<uint8_t>> expected = {
        packet({{0, 3}}),
        packet({{0, 13}}),
        step1,
        step2,
        // A = 150, B = 350; the rest is the second step's reply (count 60000 in bytes 1-2, overwritten).
        packet({{0, 4}, {1, 0}, {2, 150}, {3, 1}, {4, 94}}),
        packet({{0, 2}, {1, 0xA0}, {2, 0x00}, {3, 0x7D}, {70, 0}, {71, 5}, {72, 3}}),
        packet({{0, 12}, {1, 0x11}, {2, 0x22}, {3, 0x33}, {70, 0}, {71, 3}, {72, 0xFF}}),
    };
    // The packets are compared as a whole list, so an extra, missing or reordered packet fails
    // here.
    EXPECT_EQ(sentPackets(), expected);

    // Every exchange: 64 + 10 bytes out, 1 ms, 64 + 10 bytes in.
    const auto log = bulk();
    // Seven exchanges give 28 records, four per exchange.
    ASSERT_EQ(log.size(), expected.size() * 4);
    for (size_t i = 0; i < log.size(); i += 4) {
        EXPECT_EQ(log[i].kind, Rec::BulkOut);
        EXPECT_EQ(log[i].data.size(), 64u);
        EXPECT_EQ(log[i + 1].kind, Rec::BulkOut);
        EXPECT_EQ(log[i + 1].data.size(), 10u);
        EXPECT_EQ(log[i + 2].kind, Rec::BulkIn);
        EXPECT_EQ(log[i + 2].endpoint, keel::usb::kBulkInEndpoint);
        EXPECT_EQ(log[i + 2].data.size(), 64u);
        EXPECT_EQ(log[i + 3].data.size(), 10u);
        // Both writes happen at the same simulated millisecond, and the read comes exactly 1 ms
        // later. That is the 1 ms each exchange costs on the clock.
        EXPECT_EQ(log[i + 1].atMs, log[i].atMs);
        EXPECT_EQ(log[i + 2].atMs, log[i].atMs + 1);
    }

    // The instruments saw the frames: 8 x max(send, reply) slots, 8 x n for duplex.
    const auto right = targets[box][1]->frames();
    ASSERT_EQ(right.size(), 1u);
    // 40 = 8 x max(3 command bytes, 5 reply bytes).
    EXPECT_EQ(right[0].slots, 40u);
    // The 3 command bytes are padded with zeros to the frame's 5 bytes.
    EXPECT_EQ(right[0].host, (std::vector<uint8_t>{0xA0, 0x00, 0x7D, 0, 0}));
    EXPECT_FALSE(right[0].programmingVoltage);
    EXPECT_EQ(right[0].hostSlots, 24u);  // the half-duplex command: the chip drives the rest
    // The duplex transfer's 20 bits round up to 3 bytes, which gives 24 slots.
    EXPECT_EQ(targets[box][0]->frames().at(0).slots, 24u);
    EXPECT_EQ(targets[box][0]->frames().at(0).hostSlots, 24u);  // duplex: every slot
    EXPECT_EQ(targets[box][1]->timings(), (std::vector<std::pair<int32_t, int32_t>>{{150, 350}}));
}

TEST_F(UsbTransportTest, ReplyBitsAreCopiedFromByteZero) {
    targets[box][1]->queueReply({0xD2, 0x82, 0x41, 0xC0, 0xFF});
    uint8_t reply[5] = {};
    const uint8_t command[3] = {0xA0, 0x00, 0x7D};
    ASSERT_EQ(transport.Transfer(fRight, command, reply, 24, 34), S_OK);
    // The fifth byte comes back whole, 0xFF, although only 2 of its bits lie inside the 34 reply
    // bits.
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), (std::vector<uint8_t>{0xD2, 0x82, 0x41, 0xC0, 0xFF}));
    uint8_t bits = 0;
    targets[box][0]->queueReply({0xD2});
    ASSERT_EQ(transport.ReadBits(fLeft, &bits, 8), S_OK);
    EXPECT_EQ(bits, 0xD2);
}

// One timing case: the two counts the box reports, whether MeasureTiming should succeed, the pair
// the instrument should receive, and the result returned to the caller.
struct TimingRow {
    uint16_t c1, c2;
    bool ok;
    int32_t a, b, out;
};

// Names each parameter by its counts in test output, so a failing row is easy to find.
void PrintTo(const TimingRow& r, std::ostream* os) { *os << "c1=" << r.c1 << " c2=" << r.c2; }

class UsbTiming : public UsbTransportFixture, public ::testing::WithParamInterface<TimingRow> {};

TEST_P(UsbTiming, CountsGiveTheTimingPairOrRow9) {
    const TimingRow& row = GetParam();
    const int box = addBox(1, 0x0A, 1);
    openTransport();
    // Counts are set for instrument 0, the one fLeft reaches, and MeasureTiming below asks for
    // fLeft.
    bus->setTimingCounts(box, 0, row.c1, row.c2);
    int32_t out = -1;
    const HRESULT hr = transport.MeasureTiming(fLeft, &out);
    if (!row.ok) {
        EXPECT_TRUE(isRow(hr, keel::kUsbTimingRange, keel::programmer::kErrED));
        // Only the two step packets went out, so a rejected count never reaches the instrument as
        // a set packet.
        EXPECT_EQ(sentPackets().size(), 2u);  // nothing set
        return;
    }
    ASSERT_EQ(hr, S_OK) << lastError();
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(targets[box][0]->timings(), (std::vector<std::pair<int32_t, int32_t>>{{row.a, row.b}}));
}

// The f in the comments equals 120,000,000 / c1: 30000 gives 4000, and 427 gives 281030. When c2 /
// c1 lies within 1.9 to 2.1, the result is trunc(c1 / 30): 33333 gives 1111, and 3000 gives 100.
// Outside that band it is trunc(c1 / 18): 3000 gives 166. A result of 0, or f below 3600 or above
// 281600, fails.
INSTANTIATE_TEST_SUITE_P(
    Branches, UsbTiming,
    ::testing::Values(TimingRow{30000, 60000, true, 150, 350, 1000},  // f 4000
                      TimingRow{33333, 65535, true, 235, 295, 1111},  // f exactly 3600: formula (ratio 1.97)
                      TimingRow{27272, 54544, true, 192, 241, 909},   // f exactly 4400: formula
                      TimingRow{33334, 65535, false, 0, 0, 0},        // f 3599
                      TimingRow{600, 1200, true, 1, 3, 20},           // f 200000
                      TimingRow{480, 960, true, 0, 1, 16},            // f 250000
                      TimingRow{427, 854, true, 0, 1, 14},            // f 281030
                      TimingRow{426, 852, false, 0, 0, 0},            // f 281690 > 281600
                      TimingRow{3000, 6000, true, 18, 23, 100},       // formula, ratio 2.0
                      TimingRow{3000, 5700, true, 18, 23, 100},       // ratio 1.9 still inside
                      TimingRow{3000, 5699, true, 32, 41, 166},       // ratio below 1.9: t = trunc(c1 / 18)
                      TimingRow{3000, 6301, true, 32, 41, 166},       // ratio above 2.1
                      TimingRow{0, 0, false, 0, 0, 0},                // c1 = 0
                      TimingRow{10, 50, false, 0, 0, 0}));            // t truncated to 0

TEST_F(UsbTransportTest, TimingFaultsAndPacing) {
    const int64_t start = clock.nowMs();
    ASSERT_EQ(transport.MeasureTiming(fRight, nullptr), S_OK);
    // Three exchanges at 1 ms each, then a 25 ms pause.
    EXPECT_EQ(clock.nowMs() - start, 3 + 25);

    bus->loseInstrument(box, 0);
    EXPECT_TRUE(isRow(transport.MeasureTiming(fRight, nullptr), keel::kUsbInstrumentLost));
    // The first loss stops the measurement after one packet, and the second after two. Neither
    // adds a set packet.
    EXPECT_EQ(sentPackets().size(), 3u + 1u);
    bus->loseInstrument(box, 1);
    EXPECT_TRUE(isRow(transport.MeasureTiming(fRight, nullptr), keel::kUsbInstrumentLost));
    EXPECT_EQ(sentPackets().size(), 4u + 2u);
    bus->failSetTiming(box, true);
    EXPECT_TRUE(isRow(transport.MeasureTiming(fRight, nullptr), keel::kUsbNotSynchronized));
}

TEST_F(UsbTransportTest, DuplexPacing) {
    uint8_t data[67] = {}, reply[67] = {};
    const int64_t slept = clock.sleptMs();
    // A payload of 66 bytes is followed by a 15 ms pause, 67 bytes by 25 ms, and a single byte by
    // 15 ms.
    for (auto [bits, pause] : {std::pair{66 * 8, 15}, std::pair{67 * 8, 25}, std::pair{8, 15}}) {
        const int64_t start = clock.nowMs();
        ASSERT_EQ(transport.TransferDuplex(fRight, data, reply, 8, bits, 1, 6), S_OK);
        EXPECT_EQ(clock.nowMs() - start, 1 + pause) << bits;
    }
    // sleptMs counts the 1 ms of each exchange as well as the pauses.
    EXPECT_EQ(clock.sleptMs() - slept, 3 + 15 + 25 + 15);
}

TEST_F(UsbTransportTest, SelectSideAnswers) {
    EXPECT_EQ(transport.SelectSide(fRight), S_OK);
    targets[box][1]->setAnswers(false);
    EXPECT_TRUE(isRow(transport.SelectSide(fRight), keel::kUsbNoDevice));
    // Detaching the left instrument makes the left side answer "no device", just as an instrument
    // that stops answering does.
    bus->attach(box, 0, nullptr);
    EXPECT_TRUE(isRow(transport.SelectSide(fLeft), keel::kUsbNoDevice));
    targets[box][1]->setAnswers(true);
    bus->loseInstrument(box);
    EXPECT_TRUE(isRow(transport.SelectSide(fRight), keel::kUsbInstrumentLost));
    // A lost instrument is reported by one call only, and the next call succeeds.
    EXPECT_EQ(transport.SelectSide(fRight), S_OK);  // reported once
}

TEST_F(UsbTransportTest, LostInstrumentAfterTheReplyWasCopied) {
    targets[box][1]->queueReply({0x35});
    bus->loseInstrument(box);
    uint8_t reply = 0;
    const uint8_t send = 0x06;
    EXPECT_TRUE(isRow(transport.Transfer(fRight, &send, &reply, 8, 8), keel::kUsbInstrumentLost));
    // The queued reply reaches the caller even though the call reports the lost instrument.
    EXPECT_EQ(reply, 0x35);
}

TEST_F(UsbTransportTest, MeteredLineMovesTheClockByTheFrameSlots) {
    vel::sim::LineMeter meter(&clock);
    bus->meterLine(&meter);
    targets[box][1]->setBitRate(3200);
    uint8_t reply[8] = {};
    const uint8_t command[3] = {0xA0, 0x00, 0x7D};
    const int64_t slept = clock.sleptMs();
    int64_t start = clock.nowMs();
    // 5 bytes of slots at 3200 bit/s: 12.5 ms of line beside the 1 ms of the exchange.
    ASSERT_EQ(transport.Transfer(fRight, command, reply, 24, 34), S_OK);
    // 40 slots at 3200 bit/s is 12.5 ms, which moves the clock by 12 ms here. The leftover half
    // millisecond is carried to the next frame.
    EXPECT_EQ(clock.nowMs() - start, 1 + 12);
    start = clock.nowMs();
    // The same again: the carried half makes 13 this time; a duplex transfer pauses 15 ms after.
    ASSERT_EQ(transport.TransferDuplex(fRight, reply, reply, 8, 40, 0, 6), S_OK);
    EXPECT_EQ(clock.nowMs() - start, 1 + 13 + 15);
    EXPECT_EQ(meter.lineNs(), 25'000'000);
    EXPECT_EQ(meter.frames(), 2u);
    // The 25 ms of line time moves nowMs but not sleptMs. Only the two exchanges and the duplex
    // pause are slept.
    EXPECT_EQ(clock.sleptMs() - slept, 1 + 1 + 15);  // the pauses only

    // Side checks and timing steps carry no chip frame; metering off leaves the clock alone.
    ASSERT_EQ(transport.SelectSide(fRight), S_OK);
    EXPECT_EQ(meter.frames(), 2u);
    bus->meterLine(nullptr);
    start = clock.nowMs();
    ASSERT_EQ(transport.Transfer(fRight, command, reply, 24, 34), S_OK);
    // With metering off, a transfer costs only its 1 ms exchange.
    EXPECT_EQ(clock.nowMs() - start, 1);
}

TEST_F(UsbTransportTest, HangAfterExchangesLosesThatPacket) {
    const uint8_t command[3] = {0xA0, 0x00, 0x7D};
    uint8_t reply[8] = {};
    const int before = bus->exchangeCount(box);
    bus->hangAfterExchanges(box, 1);
    // This exchange is the one the hang allows. The transfer after it hangs.
    ASSERT_EQ(transport.SelectSide(fRight), S_OK);
    const int64_t start = clock.nowMs();
    EXPECT_TRUE(isRow(transport.Transfer(fRight, command, reply, 24, 24), keel::kUsbReadError));
    // 1 ms for the exchange plus the 5000 ms read time-out.
    EXPECT_EQ(clock.nowMs() - start, 1 + 5000);
    EXPECT_TRUE(targets[box][1]->frames().empty());
    // Only the side check is counted. The hung packet reaches neither the count nor the
    // instrument.
    EXPECT_EQ(bus->exchangeCount(box), before + 1);
    // The reset brought the box back.
    ASSERT_EQ(transport.Transfer(fRight, command, reply, 24, 24), S_OK);
    EXPECT_EQ(targets[box][1]->frames().size(), 1u);
    EXPECT_EQ(bus->exchangeCount(box), before + 2);
}

TEST_F(UsbTransportTest, RefusedBeforeAnythingIsSent) {
    uint8_t data[80] = {}, reply[80] = {};
    for (int32_t type : {1, 2, 3, 0, 8}) {
        EXPECT_TRUE(isRow(transport.TransferDuplex(fRight, data, reply, 8, 40, 1, type), keel::kUsbAnalogBurn))
            << type;
    }
    EXPECT_TRUE(isRow(transport.Transfer(fRight, data, reply, 70 * 8, 8), keel::kUsbByteCount));
    EXPECT_TRUE(isRow(transport.Transfer(fRight, data, reply, 8, 71 * 8), keel::kUsbByteCount));
    EXPECT_TRUE(isRow(transport.TransferDuplex(fRight, data, reply, 8, 70 * 8, 0, 6), keel::kUsbByteCount));
    for (int32_t n : {0, 65, -1}) {
        EXPECT_TRUE(isRow(transport.BulkWrite(data, n, 0), keel::kUsbByteCount)) << n;
        EXPECT_TRUE(isRow(transport.BulkRead(reply, n, 1), keel::kUsbByteCount)) << n;
    }
    // The bus log is still empty, so every refusal above happened before any USB traffic.
    EXPECT_TRUE(bus->log().empty());

    // The limits themselves pass; an analog type without burn and the digital types with it work.
    EXPECT_EQ(transport.Transfer(fRight, data, reply, 69 * 8, 70 * 8), S_OK);
    EXPECT_EQ(transport.TransferDuplex(fRight, data, reply, 8, 40, 0, 0), S_OK);
    // With the burn flag set, only types 4 to 7 pass. Type 0 passes only without it.
    for (int32_t type : {4, 5, 6, 7}) EXPECT_EQ(transport.TransferDuplex(fRight, data, reply, 8, 40, 1, type), S_OK);
}

TEST_F(UsbTransportTest, TopSpeedFromTheRegistry) {
    uint32_t speed = 0;
    vel::RegKey key;
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, keel::kOrvUsbKey, key), ERROR_SUCCESS);
    key.deleteValue("SetTopSpeed");
    ASSERT_EQ(transport.GetTopSpeed(&speed), S_OK);
    // A missing value, or a value of 0, falls back to 256000.
    EXPECT_EQ(speed, 256000u);
    key.setDword("SetTopSpeed", 0);
    transport.GetTopSpeed(&speed);
    EXPECT_EQ(speed, 256000u);
    key.setDword("SetTopSpeed", 128000);
    transport.GetTopSpeed(&speed);
    EXPECT_EQ(speed, 128000u);
    uint8_t pause = 0;
    EXPECT_EQ(transport.NeedsBurnPause(&pause), S_OK);
    EXPECT_EQ(pause, 1);
}

struct HangCase {
    int generation;
    uint8_t flushEndpoint;
    uint16_t resetValue;
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << "generation " << c.generation; }

class UsbHang : public UsbTransportFixture, public ::testing::WithParamInterface<HangCase> {};

// Recovery after a hung read writes 64 zeros to the generation's flush endpoint and reads one
// 10-byte reply. It then sends two vendor control writes, 1 and then 0, with the generation's
// reset value.
TEST_P(UsbHang, HungReadCostsFiveSecondsThenRecoveryAndReset) {
    const HangCase& c = GetParam();
    const int box = addBox(c.generation, 0x55, 1);
    openTransport();
    bus->hangNextRead(box);
    const int64_t start = clock.nowMs();
    EXPECT_TRUE(isRow(transport.SelectSide(fRight), keel::kUsbReadError));
    // 1 ms for the exchange plus the 5000 ms read time-out.
    EXPECT_EQ(clock.nowMs() - start, 1 + 5000);

    const auto log = bus->log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[2].kind, Rec::BulkIn);
    EXPECT_EQ(log[2].result, keel::usb::UsbResult::Timeout);
    EXPECT_EQ(log[3].kind, Rec::BulkOut);
    EXPECT_EQ(log[3].endpoint, c.flushEndpoint);
    EXPECT_EQ(log[3].data, std::vector<uint8_t>(64, 0));
    EXPECT_EQ(log[4].kind, Rec::BulkIn);
    EXPECT_EQ(log[4].data.size(), 10u);
    for (size_t i : {5u, 6u}) {
        EXPECT_EQ(log[i].kind, Rec::ControlOut);
        // 0x40 is a host-to-device vendor request sent to the device, in USB setup terms.
        EXPECT_EQ(log[i].requestType, 0x40);
        EXPECT_EQ(log[i].request, 0xA0);
        EXPECT_EQ(log[i].value, c.resetValue);
        EXPECT_EQ(log[i].index, 0);
        EXPECT_EQ(log[i].data, std::vector<uint8_t>{static_cast<uint8_t>(i == 5 ? 1 : 0)});
    }
    // The box answers again.
    EXPECT_EQ(transport.SelectSide(fRight), S_OK);

    bus->hangNextRead(box);
    bus->failResets(box, true);
    // When the resets fail too, the error changes from a read error to a reset failure.
    EXPECT_TRUE(isRow(transport.SelectSide(fRight), keel::kUsbResetFailed));
}

INSTANTIATE_TEST_SUITE_P(Generations, UsbHang,
                         ::testing::Values(HangCase{1, 0x02, keel::usb::kResetValueGen1},
                                           HangCase{2, 0x01, keel::usb::kResetValueGen2}));

TEST_F(UsbTransportTest, SecondGenerationTransfersGoThroughTheDeviceObject) {
    // A write waits for the endpoint's time-out of 10000 ms.
    bus->stallNextWrite(box);
    const int64_t start = clock.nowMs();
    EXPECT_TRUE(isRow(transport.SelectSide(fRight), keel::kUsbWriteError));
    // A stalled write costs exactly the 10000 ms time-out, with no 1 ms exchange added.
    EXPECT_EQ(clock.nowMs() - start, 10000);
    EXPECT_EQ(transport.SelectSide(fRight), S_OK);

    // A device object that refuses to close fails Close with its text; the box is given back.
    bus->failCloses(box, true);
    EXPECT_EQ(transport.Close(), static_cast<HRESULT>(0x800405EFu));
    EXPECT_EQ(lastError(), "Failed to close handle to driver.");
    // Close reports the refusal but still leaves the transport closed.
    EXPECT_FALSE(transport.opened());
    vel::RegKey key;
    DWORD pid = 0;
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKLM, keel::kOrvUsbKey, key), ERROR_SUCCESS);
    key.getDword("PID", pid);
    // The PID value is set to 0xFFFFFFFF after Close.
    EXPECT_EQ(pid, 0xFFFFFFFFu);
    // Enumeration closes every box it asked: the refusal ends it and Open fails with that text.
    EXPECT_EQ(transport.Open(7), static_cast<HRESULT>(0x800405EFu));
    EXPECT_EQ(lastError(), "Failed to close handle to driver.");
    bus->failCloses(box, false);
    // Once closes succeed again, the same Open works.
    EXPECT_EQ(transport.Open(7), S_OK) << lastError();
}

TEST_F(UsbTransportFixture, BoxWithoutTheWriteEndpointIsNotCounted) {
    const int box = addBox(2, 0x31, 1);
    // Replaces the box's configuration so that it lacks the write endpoint the enumeration looks
    // for.
    bus->setConfigurations(box, {{9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 1}});
    // Called before Open; it returns S_OK with no connection given.
    ASSERT_EQ(transport.SetCoreConnection(nullptr), S_OK);
    EXPECT_TRUE(isRow(transport.Open(7), keel::kUsbBoxNotFound));
}

TEST_F(UsbTransportTest, VanishedBoxFailsByGeneration) {
    bus->unplug(box);
    // An unplugged second-generation box fails at the write.
    EXPECT_TRUE(isRow(transport.SelectSide(fRight), keel::kUsbWriteError));

    const int first = addBox(1, 0x66, 2);
    keel::UsbTransport other(bus);
    other.put_SelectedProgrammer(0x66);
    // A second transport that selects the first-generation box opens with the same 7 and shares
    // the box.
    ASSERT_EQ(other.Open(7), S_OK) << lastError();  // same token: shares the box
    bus->unplug(first);
    // An unplugged first-generation box fails as an open failure instead.
    EXPECT_TRUE(isRow(other.SelectSide(fRight), keel::kUsbOpenFailed));
}

}  // namespace
