// The send buffer, the port calls and the waits of the RS-232 back-end, on a recording port.
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <map>
#include <vector>

#include <vel/clock.h>
#include <vel/serial/serial_port.h>

#include "brlink/errors.h"
#include "brlink/interfaces.h"
#include "brlink_ini.h"

using brlink::byte;

namespace {

// A fake serial port. It records every open and every successful write. Scripted answers keyed by
// write index are pushed into the input queue, and reads move the manual clock forward instead of
// waiting, so timeouts become measurable clock values.
class RecordingPort : public vel::SerialPort {
public:
    explicit RecordingPort(vel::ManualClock& clock) : clock_(clock) {}
    // Opening always succeeds; it records the path and the baud rate the link chose.
    int open(const std::string& path, int baud) override {
        opened.push_back(path);
        this->baud = baud;
        open_ = true;
        return 0;
    }
    int close() override {
        open_ = false;
        return 0;
    }
    bool isOpen() const override { return open_; }
    // A failed write is neither recorded nor counted, so indices in `answers` count successful
    // writes only.
    int write(const uint8_t* data, size_t n, size_t* written) override {
        if (failWrites) {
            *written = 0;
            return EIO;
        }
        writes.emplace_back(data, data + n);
        *written = n;
        // writes.size() - 1 is the index of the write just recorded; its scripted answer becomes
        // readable only after this write.
        if (auto it = answers.find(writes.size() - 1); it != answers.end())
            input.insert(input.end(), it->second.begin(), it->second.end());
        return 0;
    }
    // A set read error wins over queued input. With nothing queued and a positive timeout, the
    // clock jumps by the whole timeout and the read returns 0 bytes; this is how the link sees
    // silence. Otherwise the clock advances by msPerByte once per call, not per byte, and up to n
    // queued bytes are handed out.
    int read(uint8_t* data, size_t n, int timeoutMs, size_t* got) override {
        *got = 0;
        if (readError) return readError;
        if (input.empty()) {
            if (timeoutMs > 0) clock_.advance(timeoutMs);
            return 0;
        }
        clock_.advance(msPerByte);
        while (*got < n && !input.empty()) {
            data[(*got)++] = input.front();
            input.pop_front();
        }
        return 0;
    }
    // Clearing the queue here is what removes a stale answer when the link purges input before an
    // exchange.
    int purgeInput() override {
        input.clear();
        return 0;
    }
    int drain() override { return 0; }
    int raiseLines(int) override { return 0; }
    int lowerLines(int) override { return ENOTTY; }  // as on a pseudo-terminal
    // Reports every line as low.
    int getLines(int* bits) override {
        *bits = 0;
        return 0;
    }

    std::vector<std::string> opened;
    int baud = 0;
    std::vector<std::vector<byte>> writes;
    std::deque<byte> input;       // waiting to be read
    std::map<size_t, std::vector<byte>> answers;  // the device's answer to write number n
    bool failWrites = false;
    int readError = 0;
    // Clock cost of one read that returns data; it stays 0 unless a test sets it.
    int msPerByte = 0;

private:
    vel::ManualClock& clock_;
    bool open_ = false;
};

// The ini maps port 3 to /dev/ttyFAKE. The first test expects Open to use that path at 115200
// baud.
struct Rs232 : testing::Test {
    void SetUp() override {
        ini.setPort(3, 0, "/dev/ttyFAKE");
        auto p = std::make_unique<RecordingPort>(clock);
        port = p.get();
        // The link takes ownership of the port. The raw `port` pointer stays valid only while
        // `link` lives.
        link = std::make_unique<brlink::Rs232Interface>(std::move(p), &clock);
        int arg = 0;
        // ASSERT in SetUp ends the test, so later tests never run on a link that failed to open.
        ASSERT_EQ(link->Open(&arg), 1);
    }
    // Sends bytes and expects no reply. A zero `flush` lets the link hold the bytes; a nonzero one
    // forces everything held out.
    int send(std::vector<byte> b, int flush) { return link->Transfer(int(b.size()), b.data(), 0, nullptr, flush); }

    brlink::testing::BrlinkIni ini;
    vel::ManualClock clock;
    RecordingPort* port = nullptr;
    std::unique_ptr<brlink::Rs232Interface> link;
};

TEST_F(Rs232, OpensTheMappedDeviceAtItsSpeed) {
    EXPECT_EQ(port->opened, std::vector<std::string>{"/dev/ttyFAKE"});
    EXPECT_EQ(port->baud, 115200);
    EXPECT_EQ(link->generation, 1);
    int type = 0;
    EXPECT_EQ(link->GetComInterface(&type), 1);
    EXPECT_EQ(type, 1);
}

// Unflushed sends are held and then written as one concatenated write once a flush arrives: '1' to
// '4' become a single write of 4 bytes.
TEST_F(Rs232, SmallSendsGoOutAsOneWrite) {
    EXPECT_EQ(send({'1'}, 0), 1);
    EXPECT_EQ(send({'2'}, 0), 1);
    EXPECT_EQ(send({'3'}, 0), 1);
    EXPECT_TRUE(port->writes.empty());
    EXPECT_EQ(send({'4'}, 1), 1);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], (std::vector<byte>{'1', '2', '3', '4'}));
    // nothing held: a flush alone writes nothing
    EXPECT_EQ(link->Transfer(0, nullptr, 0, nullptr, 1), 1);
    EXPECT_EQ(port->writes.size(), 1u);
}

// The send buffer holds 512 bytes, so 600 bytes go out as 512 + 88. The answer to write 0 is
// purged before the reply is read. Only 0x12 arrives for a two-byte reply, so the call times out
// and returns 0.
TEST_F(Rs232, LongSendIsCutAtTheBufferSizeAndTheReplyReadAfterIt) {
    std::vector<byte> data(600, 0x55);
    port->answers[0] = {0x77};  // stale byte after the first piece: purged before the exchange
    port->answers[1] = {0x12};  // only one byte of the reply ever comes
    byte reply[2] = {0, 0};
    EXPECT_EQ(link->Transfer(600, data.data(), 2, reply, 0), 0);
    EXPECT_EQ(link->error, brlink::kErrTimeout);
    ASSERT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(port->writes[0].size(), 512u);
    EXPECT_EQ(port->writes[1].size(), 88u);

    port->writes.clear();
    port->answers.clear();
    EXPECT_EQ(send({'a', 'b'}, 0), 1);
    // Index 1 is right because 'a','b' were held rather than written. The first write is 'a','b'
    // plus 510 data bytes, leaving 602 - 512 = 90 for the second.
    port->answers[1] = {0x12, 0x34};
    EXPECT_EQ(link->Transfer(600, data.data(), 2, reply, 0), 1);
    ASSERT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(port->writes[0].size(), 512u);
    EXPECT_EQ(port->writes[0][0], 'a');
    EXPECT_EQ(port->writes[1].size(), 90u);
    EXPECT_EQ(reply[0], 0x12);
    EXPECT_EQ(reply[1], 0x34);
}

// The failed flush drops both the held 'x' and 'y', since the next good send writes only 'z'. The
// held 'h' is dropped by Close, and 'c' by a reopen, so the only later write is 'o'.
TEST_F(Rs232, HeldBytesAreDroppedByAFailedSendACloseAndAnOpen) {
    EXPECT_EQ(send({'x'}, 0), 1);
    port->failWrites = true;
    EXPECT_EQ(send({'y'}, 1), 0);
    EXPECT_EQ(link->error, brlink::kErrSerial);
    int code = 0;
    link->LastComInterfaceError(&code);
    EXPECT_EQ(code, EIO);
    port->failWrites = false;
    EXPECT_EQ(send({'z'}, 1), 1);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], std::vector<byte>{'z'});

    EXPECT_EQ(send({'h'}, 0), 1);
    EXPECT_EQ(link->Close(0), 1);
    int arg = 0;
    ASSERT_EQ(link->Open(&arg), 1);
    EXPECT_EQ(send({'c'}, 0), 1);
    ASSERT_EQ(link->Open(&arg), 1);  // reopen without close: the old port is released first
    EXPECT_EQ(send({'o'}, 1), 1);
    ASSERT_EQ(port->writes.size(), 2u);
    EXPECT_EQ(port->writes[1], std::vector<byte>{'o'});
}

// A negative send count, a negative reply count, or a zero send count with a reply requested all
// fail with error 255 before anything is written.
TEST_F(Rs232, BadCountsAndFailingReads) {
    byte b[2] = {0, 0};
    EXPECT_EQ(link->Transfer(-1, b, 0, nullptr, 1), 0);
    EXPECT_EQ(link->error, 255);
    EXPECT_EQ(link->Transfer(1, b, -1, b, 1), 0);
    EXPECT_EQ(link->error, 255);
    EXPECT_EQ(link->Transfer(0, b, 1, b, 1), 0);
    EXPECT_EQ(link->error, 255);
    EXPECT_TRUE(port->writes.empty());
    port->readError = EIO;
    const byte s = 'S';
    EXPECT_EQ(link->Transfer(1, &s, 1, b, 1), 0);
    EXPECT_EQ(link->error, brlink::kErrRead);
    port->readError = 0;
    EXPECT_EQ(link->Transfer(1, &s, 1, b, 1), 0);
    EXPECT_EQ(link->error, brlink::kErrTimeout);
    // The empty port advances the clock by the link's whole wait, so 500 here is the link's read
    // timeout.
    EXPECT_EQ(clock.nowMs(), 500);  // one wait of 500 ms
    // half a reply, then silence: the next wait brings nothing
    port->answers[port->writes.size()] = {0x12};
    EXPECT_EQ(link->Transfer(1, &s, 2, b, 1), 0);
    EXPECT_EQ(link->error, brlink::kErrTimeout);
    // The first byte comes at no clock cost because msPerByte is 0. The link then waits one more
    // full 500 ms for the second byte, giving 1000.
    EXPECT_EQ(clock.nowMs(), 1000);
}

// Stray bytes before 'B' are skipped, and 'B' sets brk to 1 and makes the link write '8'. Input
// without 'B' gives brk 0 and no write.
TEST_F(Rs232, WaitForBreakWithStrayBytes) {
    port->msPerByte = 30;
    port->input = {'x', 'y', 'B'};
    int brk = 0;
    EXPECT_EQ(link->WaitForBreak(100, &brk), 1);
    EXPECT_EQ(brk, 1);
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0], std::vector<byte>{'8'});

    port->writes.clear();
    port->input = {'x', 'y', 'z'};
    EXPECT_EQ(link->WaitForBreak(100, &brk), 1);
    EXPECT_EQ(brk, 0);
    EXPECT_TRUE(port->writes.empty());

    // A zero timeout still succeeds, with brk 0. -2 is rejected with kErrWait. -1 is accepted and
    // reaches the port read, whose error gives kErrRead.
    EXPECT_EQ(link->WaitForBreak(0, &brk), 1);
    EXPECT_EQ(brk, 0);
    EXPECT_EQ(link->WaitForBreak(-2, &brk), 0);
    EXPECT_EQ(link->error, brlink::kErrWait);
    port->readError = EIO;
    EXPECT_EQ(link->WaitForBreak(-1, &brk), 0);
    EXPECT_EQ(link->error, brlink::kErrRead);
}

// At the initial speed, Resync writes 0xFF, 0x1B, 0x1B as three separate writes and sleeps 40 ms
// in total on the manual clock. After SetComSpeed(2) the port runs at 9600 and only a single 0x1B
// is written.
TEST_F(Rs232, ResyncPausesOnTheClockAndSendsOnlyEscAt9600) {
    EXPECT_EQ(link->Resync(), 1);
    EXPECT_EQ(port->writes, (std::vector<std::vector<byte>>{{0xFF}, {0x1B}, {0x1B}}));
    EXPECT_EQ(clock.sleptMs(), 40);
    port->writes.clear();
    EXPECT_EQ(link->SetComSpeed(2), 1);
    EXPECT_EQ(port->baud, 9600);
    EXPECT_EQ(link->Resync(), 1);
    EXPECT_EQ(port->writes, (std::vector<std::vector<byte>>{{0x1B}}));
}

// Ports 0 and 257 are rejected, and speed 3 gives kErrSpeed. Setting the current speed 0 again
// causes no reopen. An unmapped port n opens /dev/ttyS(n-1): 10 opens ttyS9 and 256 opens ttyS255.
TEST_F(Rs232, PortAndSpeedChecks) {
    EXPECT_EQ(link->SetComPort(257), 0);
    EXPECT_EQ(link->error, brlink::kErrPort);
    EXPECT_EQ(link->SetComPort(0), 0);
    EXPECT_EQ(link->SetComSpeed(3), 0);
    EXPECT_EQ(link->error, brlink::kErrSpeed);
    EXPECT_EQ(link->SetComSpeed(0), 1);  // unchanged: no reopen
    EXPECT_EQ(port->opened.size(), 1u);
    EXPECT_EQ(link->SetComPort(10), 1);  // unmapped: the tenth serial device
    EXPECT_EQ(port->opened.back(), "/dev/ttyS9");
    EXPECT_EQ(link->comPort(), 10);
    // The ini is replaced mid-test, and the following SetComPort calls use its new [Ports] map, so
    // the mapping is read again on each port change.
    ini.write("[Communication]\nComm_Speed=0\nCOM_Port=3\n[Ports]\nCOM9=/dev/serial/by-id/nine\nCOM10=/dev/ttyUSB0\n");
    EXPECT_EQ(link->SetComPort(9), 1);
    EXPECT_EQ(port->opened.back(), "/dev/serial/by-id/nine");
    EXPECT_EQ(link->SetComPort(10), 1);
    EXPECT_EQ(port->opened.back(), "/dev/ttyUSB0");
    EXPECT_EQ(link->SetComPort(256), 1);
    EXPECT_EQ(port->opened.back(), "/dev/ttyS255");
}

// Each case makes Open fail with its own error before any port is opened. A missing speed, a
// missing port, or a mapped path without a leading slash gives kErrSerial; out-of-range values
// give kErrSpeed or kErrPort.
TEST(Rs232Settings, MissingOrBadSettings) {
    struct Case {
        const char* ini;
        int error;
    };
    const Case cases[] = {
        {"[Communication]\nComm_Speed=0\n", brlink::kErrSerial},
        {"[Communication]\nCOM_Port=1\n", brlink::kErrSerial},
        {"[Communication]\nComm_Speed=3\nCOM_Port=1\n", brlink::kErrSpeed},
        {"[Communication]\nComm_Speed=0\nCOM_Port=257\n", brlink::kErrPort},
        {"[Communication]\nComm_Speed=0\nCOM_Port=2\n[Ports]\nCOM2=ttyUSB0\n", brlink::kErrSerial},
    };
    // Every case gets a fresh ini, clock, port and link, so no state carries from one case to the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        brlink::testing::BrlinkIni ini;
        ini.write(c.ini);
        vel::ManualClock clock;
        auto p = std::make_unique<RecordingPort>(clock);
        RecordingPort* port = p.get();
        brlink::Rs232Interface link(std::move(p), &clock);
        int arg = 0;
        EXPECT_EQ(link.Open(&arg), 0);
        EXPECT_EQ(link.error, c.error);
        EXPECT_TRUE(port->opened.empty());
        EXPECT_FALSE(link.isOpen());
    }
}

}  // namespace
