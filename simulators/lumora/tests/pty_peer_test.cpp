/*
 * Tests that PtyPeer meters both directions of a pseudo-terminal exchange at the port's rate, and
 * that AvrAdapter switches chips at the byte position a write plan records.
 */
#include <gtest/gtest.h>

#include <vel/serial/serial_port.h>
#include <vel/sim/line_meter.h>

#include <sys/ioctl.h>

#include "lumora/adapters.h"
#include "lumora/chip.h"
#include "lumora/pty_peer.h"

namespace {

TEST(PtyPeer, MetersEveryByteOfBothDirectionsAtThePortSpeed) {
    lumora::Chip chip(2);
    lumora::PtyPeer peer(chip);
    vel::sim::LineMeter meter;
    peer.meterLine(&meter);
    vel::SerialPort port;
    ASSERT_EQ(port.open(peer.slavePath(), 9600), 0);
    const uint8_t out[] = {0x1B, 'S', 'V'};
    size_t written = 0;
    ASSERT_EQ(port.write(out, sizeof out, &written), 0);
    uint8_t in[2];
    size_t total = 0;
    // A read may return fewer bytes than asked, so the loop keeps reading until both answer bytes
    // have arrived.
    while (total < 2) {
        size_t got = 0;
        ASSERT_EQ(port.read(in + total, 2 - total, 2000, &got), 0);
        ASSERT_GT(got, 0u);
        total += got;
    }
    auto lock = peer.lock();
    EXPECT_EQ(meter.characterCount(), 5u);
    // Three bytes sent and two answered make 5 characters of 10 bits each at 9600 bit/s:
    // 50,000,000,000 / 9600 = 5,208,333 ns.
    EXPECT_EQ(meter.lineNs(), 5 * 10 * 1'000'000'000LL / 9600);
}

}  // namespace

namespace {

TEST(AvrAdapter, ASwitchFollowingWritesTakesEffectAtItsBytePosition) {
    lumora::Chip left(1), right(2);
    lumora::AvrAdapter adapter(left, right);
    auto plan = std::make_shared<vel::PortFaultPlan>();
    adapter.followWrites(plan);
    adapter.raise(0, TIOCM_RTS);  // left from the first byte on
    // Two bytes are marked as written before the lower, so the switch takes effect at the third
    // byte: chip 1 answers 0x30 twice, then chip 2 answers 0x40.
    plan->wrote(2);
    adapter.lower(0, TIOCM_RTS);  // right from the third byte on
    std::vector<uint8_t> out;
    const uint8_t in[] = {'S', 'S', 'S'};
    adapter.receive(in, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x30, 0x30, 0x40}));
    EXPECT_FALSE(adapter.leftSelected());
}

}  // namespace
