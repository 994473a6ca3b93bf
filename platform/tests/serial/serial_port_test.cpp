/*
 * Tests vel::SerialPort against a pseudo-terminal from openpty. Pty holds both ends open, lets the
 * test inspect the slave's termios, and reads from the master what the port sent. The tests check
 * raw 8-bit setup at each accepted speed and its restoration on close, data both ways with zero
 * and finite timeouts, exclusive locking, and refusal of non-terminals. They also cover two hooks
 * keyed by device path: attachModemLines routes line calls to a ModemLines double, and
 * attachPortFaults makes planned reads and writes fail while counting them.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "vel/serial/serial_port.h"

namespace {

// A pseudo-terminal whose slave stays open on our side, as a serial device would.
struct Pty {
    // openpty fills name with the slave's device path, which the port opens by name. Failure
    // aborts, since no test can run without the terminal.
    Pty() {
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
        path = name;
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    // Reads the slave's current settings, which the port changes through its own descriptor to the
    // same device.
    termios attrs() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
    // Reads from the master until at least n bytes have arrived, waiting up to 2 seconds for each
    // chunk. On a timeout, error or end of file it returns what it has, so a short result fails
    // the comparison instead of hanging.
    std::string readMaster(size_t n) {
        std::string s;
        while (s.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            char b[256];
            const ssize_t k = ::read(master, b, sizeof b);
            if (k <= 0) break;
            s.append(b, static_cast<size_t>(k));
        }
        return s;
    }
    int master = -1, slave = -1;
    std::string path;
};

// For each speed, open must leave the line raw: 8 data bits, no parity, one stop bit, no hardware
// or software flow control, receiver on, and no canonical input, echo, CR translation or output
// processing. close must restore the speed and local flags found before open. 4800 is not
// accepted, so open gives EINVAL and the port stays closed.
TEST(SerialPort, OpensRawAtTheSpeedAndRestoresOnClose) {
    Pty pty;
    const termios before = pty.attrs();
    const struct { int baud; speed_t code; } speeds[] = {{115200, B115200}, {57600, B57600}, {9600, B9600}};
    for (const auto& s : speeds) {
        vel::SerialPort port;
        ASSERT_EQ(port.open(pty.path, s.baud), 0);
        const termios t = pty.attrs();
        EXPECT_EQ(cfgetospeed(&t), s.code);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(port.close(), 0);
        const termios after = pty.attrs();
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
        EXPECT_EQ(after.c_lflag, before.c_lflag);
    }
    vel::SerialPort port;
    EXPECT_EQ(port.open(pty.path, 4800), EINVAL);
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, DataBothWaysAndTimeOuts) {
    Pty pty;
    vel::SerialPort port;
    ASSERT_EQ(port.open(pty.path, 115200), 0);
    const uint8_t out[] = {0x00, 0x0A, 0x0D, 0x1B, 0xFF, 0x11, 0x13};
    size_t written = 0;
    EXPECT_EQ(port.write(out, sizeof out, &written), 0);
    EXPECT_EQ(written, sizeof out);
    EXPECT_EQ(pty.readMaster(sizeof out), std::string(reinterpret_cast<const char*>(out), sizeof out));

    uint8_t in[16];
    // got starts at 99 so that a zero result proves read set it. A zero timeout returns at once
    // when nothing is waiting.
    size_t got = 99;
    EXPECT_EQ(port.read(in, sizeof in, 0, &got), 0);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(::write(pty.master, "\x11\x0D", 2), 2);
    // The two bytes may arrive over more than one read, so reading goes on until both are in. They
    // come through unchanged because IXON and ICRNL were cleared.
    size_t total = 0;
    while (total < 2) {
        ASSERT_EQ(port.read(in + total, sizeof in - total, 2000, &got), 0);
        ASSERT_GT(got, 0u);
        total += got;
    }
    EXPECT_EQ(in[0], 0x11);
    EXPECT_EQ(in[1], 0x0D);

    ASSERT_EQ(::write(pty.master, "x", 1), 1);
    // poll first confirms the byte is waiting, so the empty read after purgeInput shows that the
    // purge discarded it.
    pollfd p{port.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_EQ(port.purgeInput(), 0);
    EXPECT_EQ(port.read(in, sizeof in, 0, &got), 0);
    EXPECT_EQ(got, 0u);
}

// While one port holds the device, a second open fails, and it succeeds after close. A flock held
// by another descriptor makes open fail with EWOULDBLOCK, so the port's lock is an flock that
// doesn't wait.
TEST(SerialPort, ExclusiveUseAndRelease) {
    Pty pty;
    vel::SerialPort a, b;
    ASSERT_EQ(a.open(pty.path, 9600), 0);
    const int e = b.open(pty.path, 9600);
    EXPECT_TRUE(e == EWOULDBLOCK || e == EBUSY) << e;
    EXPECT_EQ(a.close(), 0);
    EXPECT_EQ(b.open(pty.path, 9600), 0);
    b.close();

    const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(a.open(pty.path, 9600), EWOULDBLOCK);
    ::close(fd);
}

// A regular file gives ENOTTY and a missing path gives ENOENT. After failed opens, a write reports
// EBADF.
TEST(SerialPort, RefusesWhatIsNotATerminal) {
    char name[] = "/tmp/vel-serial-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    vel::SerialPort port;
    EXPECT_EQ(port.open(name, 9600), ENOTTY);
    EXPECT_EQ(port.open("/nonexistent/tty", 9600), ENOENT);
    ::close(fd);
    ::unlink(name);
    uint8_t b = 0;
    size_t n = 0;
    EXPECT_EQ(port.write(&b, 1, &n), EBADF);
}

// raise and lower set and clear bits in state, and get reports state with DSR always added. Each
// returns fail, which the test sets to inject an error, and the first int argument is ignored.
struct FakeLines : vel::ModemLines {
    int raise(int, int bits) override { state |= bits; return fail; }
    int lower(int, int bits) override { state &= ~bits; return fail; }
    int get(int, int* bits) override { *bits = state | TIOCM_DSR; return fail; }
    int state = 0, fail = 0;
};

TEST(SerialPort, ModemLinesGoToTheAttachedDouble) {
    Pty pty;
    vel::SerialPort port;
    ASSERT_EQ(port.open(pty.path, 9600), 0);
    int bits = 0;
    EXPECT_NE(port.getLines(&bits), 0);  // a pseudo-terminal has no modem lines
    port.close();

    auto lines = std::make_shared<FakeLines>();
    vel::attachModemLines(pty.path, lines);
    ASSERT_EQ(port.open(pty.path, 9600), 0);
    EXPECT_EQ(port.raiseLines(TIOCM_DTR | TIOCM_RTS), 0);
    EXPECT_EQ(port.lowerLines(TIOCM_RTS), 0);
    // With the double attached for this path before open, raising DTR and RTS and then lowering
    // RTS leaves DTR, plus the DSR the double adds.
    EXPECT_EQ(port.getLines(&bits), 0);
    EXPECT_EQ(bits, TIOCM_DTR | TIOCM_DSR);
    lines->fail = EIO;
    EXPECT_EQ(port.raiseLines(TIOCM_DTR), EIO);
    port.close();
    // After detaching, a new open uses the real device again, which has no modem lines.
    vel::detachModemLines(pty.path);
    ASSERT_EQ(port.open(pty.path, 9600), 0);
    EXPECT_NE(port.getLines(&bits), 0);
}

// The plan makes the second write fail with EIO and the first read with EINTR, so calls are
// counted from 1.
TEST(SerialPort, PlannedFaultsFailTheirWriteOrReadAndTransferNothing) {
    Pty pty;
    auto plan = std::make_shared<vel::PortFaultPlan>();
    plan->failWrite(2, EIO);
    plan->failRead(1, EINTR);
    vel::attachPortFaults(pty.path, plan);
    vel::SerialPort port;
    ASSERT_EQ(port.open(pty.path, 9600), 0);
    const uint8_t out[] = {'a', 'b', 'c'};
    size_t written = 99;
    EXPECT_EQ(port.write(out, 1, &written), 0);
    // The failing write reports zero bytes written and sends nothing, so the master sees only a
    // and c.
    EXPECT_EQ(port.write(out + 1, 2, &written), EIO);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(port.write(out + 2, 1, &written), 0);
    EXPECT_EQ(pty.readMaster(2), "ac");

    // The failing read loses the byte it got; the next read gets the next one.
    ASSERT_EQ(::write(pty.master, "z", 1), 1);
    uint8_t in[4] = {};
    size_t got = 99;
    EXPECT_EQ(port.read(in, sizeof in, 2000, &got), EINTR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(in[0], 0);
    ASSERT_EQ(::write(pty.master, "y", 1), 1);
    EXPECT_EQ(port.read(in, sizeof in, 2000, &got), 0);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(in[0], 'y');
    // The plan counted all three writes and both reads, but only the two bytes actually sent.
    EXPECT_EQ(plan->writes(), 3);
    EXPECT_EQ(plan->reads(), 2);
    EXPECT_EQ(plan->bytesWritten(), 2u);
    port.close();

    // Detached, the port no longer counts or fails.
    vel::detachPortFaults(pty.path);
    // This would fail the fourth write if the plan were still attached; the count staying at 3
    // shows the plan is no longer consulted.
    plan->failWrite(4, EIO);
    ASSERT_EQ(port.open(pty.path, 9600), 0);
    EXPECT_EQ(port.write(out, 1, &written), 0);
    EXPECT_EQ(plan->writes(), 3);
}

}  // namespace
