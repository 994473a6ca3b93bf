// The isolated and the AVR adapters: data on the pseudo-terminal, control lines on doubles.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "br_fixture.h"
#include "lumora/adapters.h"

namespace {

// Returns a shared_ptr whose deleter does nothing, so the modem-line registry can hold an adapter
// that the fixture owns as a member. The registry never deletes it, and the fixture's destructor
// detaches it before the member is destroyed.
std::shared_ptr<vel::ModemLines> unowned(vel::ModemLines& lines) {
    return std::shared_ptr<vel::ModemLines>(&lines, [](vel::ModemLines*) {});
}

class Isolated : public testing::Test {
protected:
    // Members are built in declaration order: chip first, then the adapter built on it, then the
    // peer built on the adapter, and the clock before scopedClock installs it. The body then maps
    // port 1 to the peer's slave path and registers the adapter as the control-line handler for
    // that path.
    Isolated() : adapter(chip), peer(adapter), scopedClock(clock) {
        ini.setPort(1, 0, peer.slavePath());
        vel::attachModemLines(peer.slavePath(), unowned(adapter));
    }
    // The registry holds only a non-owning pointer to adapter, so it must be detached while the
    // adapter still exists.
    ~Isolated() override { vel::detachModemLines(peer.slavePath()); }
    lumora::Chip chip{2};
    lumora::IsolatedAdapter adapter;
    lumora::PtyPeer peer;
    brlink::testing::BrlinkIni ini;
    vel::ManualClock clock;
    vel::ScopedProcessClock scopedClock;
    Br br;
};

TEST_F(Isolated, PowersTheAdapterAndTalksToTheChip) {
    EXPECT_FALSE(adapter.powered());
    ASSERT_EQ(br.BrInitCom(6), 1) << br.lastError();
    EXPECT_TRUE(adapter.powered());
    ASSERT_EQ(br.BrLogin(), 1);
    int type = 0;
    ASSERT_EQ(br.BrGetComInterface(&type), 1);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(br.BrSetEar(0), 0);
    EXPECT_EQ(br.lastError(), 254);
    // The peer's lock is held while the chip's fields are read.
    auto l = peer.lock();
    EXPECT_FALSE(chip.running);
    EXPECT_TRUE(chip.violations.empty());
}

TEST_F(Isolated, FailingDtrClosesThePort) {
    // Raising DTR now fails with EIO. The open must fail with 0x101 and report EIO as the
    // interface error.
    adapter.failDtrRaise = EIO;
    EXPECT_EQ(br.BrInitCom(6), 0);
    EXPECT_EQ(br.lastError(), 0x101);
    int code = 0;
    br.BrLastComInterfaceError(&code);
    EXPECT_EQ(code, EIO);
    // A fresh open that takes an exclusive non-blocking flock shows that the failed open released
    // the port.
    const int fd = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

class Avr : public testing::Test {
protected:
    // This is the same wiring as Isolated, but the adapter carries two chips, one per ear.
    Avr() : adapter(left, right), peer(adapter), scopedClock(clock) {
        ini.setPort(1, 0, peer.slavePath());
        vel::attachModemLines(peer.slavePath(), unowned(adapter));
    }
    ~Avr() override { vel::detachModemLines(peer.slavePath()); }
    lumora::Chip left{2}, right{2};
    lumora::AvrAdapter adapter;
    lumora::PtyPeer peer;
    brlink::testing::BrlinkIni ini;
    vel::ManualClock clock;
    vel::ScopedProcessClock scopedClock;
    Br br;
};

TEST_F(Avr, EarCheckAtOpenAndEarSelection) {
    ASSERT_EQ(br.BrInitCom(7), 1) << br.lastError();
    EXPECT_TRUE(adapter.leftSelected());
    // The ear check at open reads DSR twice when the line answers.
    EXPECT_EQ(adapter.dsrReads().size(), 2u);
    ASSERT_EQ(br.BrSetEar(1), 1);
    ASSERT_EQ(br.BrLogin(), 1);
    {
        auto l = peer.lock();
        EXPECT_TRUE(left.running);
        EXPECT_FALSE(right.running);
    }
    // Ear 2 is rejected with error 8. Selecting ear 0 and logging in again then leaves the left
    // chip stopped.
    EXPECT_EQ(br.BrSetEar(2), 0);
    EXPECT_EQ(br.lastError(), 8);
    ASSERT_EQ(br.BrSetEar(0), 1);
    ASSERT_EQ(br.BrLogin(), 1);
    auto l = peer.lock();
    EXPECT_FALSE(left.running);
    EXPECT_TRUE(left.violations.empty());
    EXPECT_TRUE(right.violations.empty());
}

TEST_F(Avr, DeafAdapterFailsAfterThreeReads) {
    adapter.holdDsrOff = true;
    const int64_t start = clock.nowMs();
    EXPECT_EQ(br.BrInitCom(7), 0);
    EXPECT_EQ(br.lastError(), 0x502);
    // right ear confirmed at once (DSR off), left ear read three times, 20 ms apart
    const auto reads = adapter.dsrReads();
    // The manual clock moves only by the library's own waits, so each DSR read time can be
    // compared exactly with start.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], start);
    EXPECT_EQ(reads[1], start);
    EXPECT_EQ(reads[2], start + 20);
    EXPECT_EQ(reads[3], start + 40);
    const int fd = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

}  // namespace
