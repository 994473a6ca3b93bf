/*
 * Implements serial-port link interfaces. A shared send buffer batches outgoing bytes until a
 * reply or flush is due. An RS-232 back-end opens the port named in brlink.ini and talks through
 * SendReceive. Two variants set the modem lines their own way in afterOpen. Open reads speed and
 * port from preferences, and openPort maps them to a baud rate and device path. Errors are
 * recorded through fail or sysFail, whose result each method returns.
 */
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <vel/clock.h>
#include <vel/serial/serial_port.h>

#include "brlink/errors.h"
#include "brlink/interfaces.h"
#include "preferences.h"

namespace brlink {

namespace {
constexpr int kReadWaitMs = 500;
constexpr int kLinePauseMs = 20;

// Speed codes 0, 1 and 2 map to 115200, 57600 and 9600 baud. Any other code gives 0, which
// openPort reports as kErrSpeed.
int baudOf(int code) {
    switch (code) {
    case 0: return 115200;
    case 1: return 57600;
    case 2: return 9600;
    default: return 0;
    }
}
}  // namespace

// ---- send buffer ----

int SerialStreamInterface::Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) {
    // Sends in chunks of at most capacity_ and reads the nRecv reply bytes only with the last
    // chunk. A tail that needs no reply and no flush is held in buffer_ to join the next call.
    // With capacity_ 64, held_ 10, nSend 60 and no flush, 54 bytes fill the buffer, those 64 bytes
    // are sent, and the last 6 are held. A reply with nothing to send is refused.
    if (nSend < 0 || nRecv < 0 || (nSend == 0 && nRecv > 0)) return fail(kErrBadArgument);
    int off = 0;
    if (held_ > 0) {
        const int take = std::min(nSend, capacity_ - held_);
        if (take > 0) std::memcpy(buffer_ + held_, send, static_cast<size_t>(take));
        held_ += take;
        off = take;
        // Everything fit into the held buffer and nothing forces a send, so the bytes stay held.
        if (!flush && off == nSend && nRecv == 0) return 1;
        const bool last = off == nSend;
        const int n = held_;
        held_ = 0;
        // Held bytes go out before anything else. If they include the last of the caller's bytes,
        // the reply is read with them.
        if (!SendReceive(n, buffer_, last ? nRecv : 0, last ? recv : nullptr)) return 0;
        if (last) return 1;
    }
    while (off < nSend) {
        const int take = std::min(capacity_, nSend - off);
        const bool last = off + take == nSend;
        if (last && !flush && nRecv == 0) {
            std::memcpy(buffer_, send + off, static_cast<size_t>(take));
            held_ = take;
            return 1;
        }
        if (!SendReceive(take, send + off, last ? nRecv : 0, last ? recv : nullptr)) return 0;
        off += take;
    }
    return 1;
}

// ---- RS-232 ----

Rs232Interface::Rs232Interface(std::unique_ptr<vel::SerialPort> port, vel::Clock* clock)
    : SerialStreamInterface(storage_), port_(port ? std::move(port) : std::make_unique<vel::SerialPort>()),
      clock_(clock) {
    buffer_ = storage_;
}

Rs232Interface::~Rs232Interface() = default;

// Uses the injected clock when one was given, else the process clock.
vel::Clock& Rs232Interface::clock() { return clock_ ? *clock_ : vel::ProcessClock(); }

bool Rs232Interface::isOpen() const { return port_->isOpen(); }

void Rs232Interface::abandonPort() {
    dropHeld();
    port_->close();
}

int Rs232Interface::Open(int*) {
    // A port this object still holds is released first; held bytes never reach a new connection.
    abandonPort();
    // State is reset first, so a failed open leaves comPort_ and speed_ at -1. Speed and port are
    // read from preferences on every open.
    error = 0;
    generation = 1;
    comPort_ = -1;
    speed_ = -1;
    lastErrno_ = 0;
    const int speed = readPreferenceInt("Communication", "Comm_Speed");
    const int port = readPreferenceInt("Communication", "COM_Port");
    // A missing or non-numeric key reads as -1 and fails with ENOENT.
    if (speed == -1 || port == -1) return sysFail(ENOENT, kErrSerial);
    pcmcia_ = readPreferenceInt("Communication", "PCMCIA_Fix") == 1;  // no FIFO control here
    speed_ = speed;
    comPort_ = port;
    return openPort() && afterOpen();
}

// Ports run from 1 to 256. The device is [Ports] COMn in brlink.ini, or else /dev/ttyS(n-1), so
// COM3 gives /dev/ttyS2. A path not starting with '/' is refused.
int Rs232Interface::openPort() {
    if (comPort_ < 1 || comPort_ > 256) return fail(kErrPort);
    const int baud = baudOf(speed_);
    if (!baud) return fail(kErrSpeed);
    std::string device = readPreferenceString("Ports", ("COM" + std::to_string(comPort_)).c_str());
    if (device.empty()) device = "/dev/ttyS" + std::to_string(comPort_ - 1);
    if (device.front() != '/') return sysFail(ENOENT, kErrSerial);
    if (const int e = port_->open(device, baud)) return sysFail(e, kErrSerial);
    // DTR and RTS start lowered. When modemLinesOptional() allows it, ENOTTY or EINVAL is
    // tolerated. Any other error closes the port before failing.
    if (const int e = port_->lowerLines(TIOCM_DTR | TIOCM_RTS)) {
        if (!(modemLinesOptional() && (e == ENOTTY || e == EINVAL))) {
            port_->close();
            return sysFail(e, kErrSerial);
        }
    }
    return 1;
}

int Rs232Interface::Close(int) {
    dropHeld();
    if (!port_->isOpen()) return 1;
    if (const int e = port_->close()) return sysFail(e, kErrSerial);
    return 1;
}

int Rs232Interface::GetComInterface(int* type) {
    *type = kRs232;
    return 1;
}

// Close's result is ignored, and the port reopens with the current comPort_ and speed_.
int Rs232Interface::reopen() {
    Close(0);
    return openPort() && afterOpen();
}

// The same port while open is a no-op. Otherwise the new number is stored even if the reopen then
// fails.
int Rs232Interface::SetComPort(int p) {
    if (p < 1 || p > 256) return fail(kErrPort);
    if (p == comPort_ && port_->isOpen()) return 1;
    comPort_ = p;
    return reopen();
}

int Rs232Interface::SetComSpeed(int code) {
    if (code < 0 || code > 2) return fail(kErrSpeed);
    if (code == speed_ && port_->isOpen()) return 1;
    speed_ = code;
    return reopen();
}

int Rs232Interface::SavePreferences() {
    if (!savePortPreferences(speed_, comPort_)) return sysFail(EIO, kErrSerial);
    return 1;
}

int Rs232Interface::SetEar(int) { return fail(kErrNotSupported); }

// Reads one byte at a time until a 'B' or an empty read. Other bytes are dropped. A positive ms is
// a total budget, each read getting what remains but at least 1 ms: after 40 of 100 ms, the next
// read waits 60. Other values are passed to the read unchanged. On a break, command('8', 1) is
// sent before it is reported.
int Rs232Interface::WaitForBreak(int ms, int* gotBreak) {
    if (ms < -1) return fail(kErrWait);
    if (gotBreak) *gotBreak = 0;
    const int64_t start = clock().nowMs();
    bool brk = false;
    for (;;) {
        int wait = ms;
        if (ms > 0) wait = static_cast<int>(std::max<int64_t>(1, ms - (clock().nowMs() - start)));
        byte b = 0;
        size_t got = 0;
        if (const int e = port_->read(&b, 1, wait, &got)) return sysFail(e, kErrRead);
        if (got == 0) break;
        if (b == 'B') {
            brk = true;
            break;
        }
    }
    if (brk && !command('8', 1)) return 0;
    if (gotBreak) *gotBreak = brk;
    return 1;
}

int Rs232Interface::LastComInterfaceError(int* code) {
    *code = lastErrno_;
    return 1;
}

// At every speed code except 2, 0xFF and ESC are sent first with 20 ms pauses. A final ESC is sent
// in every case.
int Rs232Interface::Resync() {
    if (speed_ != 2) {
        if (!command(0xFF, 1)) return 0;
        clock().sleepMs(kLinePauseMs);
        if (!command(0x1B, 1)) return 0;
        clock().sleepMs(kLinePauseMs);
    }
    return command(0x1B, 1);
}

// Input is purged before a send that expects a reply, so stale bytes are not read as the reply. A
// write error with nothing written is kErrSerial, and a partial one is kErrSend. Each read waits
// up to 500 ms, and an empty read is a timeout.
int Rs232Interface::SendReceive(int nSend, const byte* data, int nRecv, byte* reply) {
    if (!port_->isOpen()) return sysFail(EBADF, kErrSerial);
    if (nRecv > 0) {
        if (const int e = port_->purgeInput()) return sysFail(e, kErrSerial);
    }
    size_t written = 0;
    if (const int e = port_->write(data, static_cast<size_t>(nSend), &written))
        return sysFail(e, written == 0 ? kErrSerial : kErrSend);
    int total = 0;
    while (total < nRecv) {
        size_t got = 0;
        if (const int e = port_->read(reply + total, static_cast<size_t>(nRecv - total), kReadWaitMs, &got))
            return sysFail(e, kErrRead);
        if (got == 0) return fail(kErrTimeout);
        total += static_cast<int>(got);
    }
    return 1;
}

// ---- isolated RS-232 ----

int IsolatedRs232Interface::GetComInterface(int* type) {
    *type = kIsolatedRs232;
    return 1;
}

// Leaves DTR raised and RTS lowered. On any line error the port is abandoned, so it is not left
// open half set up.
int IsolatedRs232Interface::afterOpen() {
    int e = port().raiseLines(TIOCM_DTR);
    if (!e) e = port().lowerLines(TIOCM_RTS);
    if (e) {
        abandonPort();
        return sysFail(e, kErrSerial);
    }
    return 1;
}

// ---- AVR RS-232 ----

int AvrRs232Interface::GetComInterface(int* type) {
    *type = kAvrRs232;
    return 1;
}

// Ear 0 raises RTS and ear 1 lowers it. After the drain, DSR is expected set for ear 0 and clear
// for ear 1. It is read up to three times with 20 ms pauses before kErrAvrNoAnswer.
int AvrRs232Interface::SetEar(int ear) {
    if (ear != 0 && ear != 1) return fail(kErrEar);
    int e = ear == 0 ? port().raiseLines(TIOCM_RTS) : port().lowerLines(TIOCM_RTS);
    if (!e) e = port().drain();
    if (e) return sysFail(e, kErrAvrInterface);
    for (int reads = 1;; ++reads) {
        int lines = 0;
        if (const int g = port().getLines(&lines)) return sysFail(g, kErrAvrInterface);
        const bool dsr = lines & TIOCM_DSR;
        if (dsr == (ear == 0)) return 1;
        if (reads == 3) return fail(kErrAvrNoAnswer);
        clock().sleepMs(kLinePauseMs);
    }
}

// Selecting ear 1 and then ear 0 checks that the device answers and leaves ear 0 selected. The
// error is saved before abandonPort so that it is the one reported.
int AvrRs232Interface::afterOpen() {
    if (SetEar(1) && SetEar(0)) return 1;
    const int e = error;
    abandonPort();
    return fail(e);
}

}  // namespace brlink
