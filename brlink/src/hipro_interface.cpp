// The HI-PRO back-end: protocol bytes as asynchronous characters in the box's bit streams, one
// box transaction per flushed transfer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "brlink/errors.h"
#include "brlink/interfaces.h"
#include "vel/clock.h"
#include "vel/text/number.h"

namespace brlink {

namespace {

// Each login step sets kLoginIdentity as the box's user ID, and ending a transaction sets
// kTransactionIdentity; at a transaction's start, any ID other than kTransactionIdentity makes
// exchange reconfigure the box.
constexpr const char* kLoginIdentity = "RUR731";
constexpr const char* kTransactionIdentity = "OUNVPB";
// With no window list the owner window is the value the search gives when it finds none.
constexpr intptr_t kOwner = 1;
// The lowest versions loginStep accepts, compared as decimal numbers: a driver text "2.30" passes
// and "2.2" fails.
constexpr double kLowestDriver = 2.25;
constexpr double kLowestFirmware = 2.20;

// A version text read as a decimal number; a text that is not one reads as lower than any.
bool versionBelow(const char* text, double lowest) {
    double v = 0;
    return !vel::TryStrToFloat(text, v) || v < lowest;
}

// Reverses a byte's bit order, e.g. 0x0B (00001011) becomes 0xD0 (11010000); exchange applies it
// to each reply byte read from the input stream.
byte reversed(byte b) {
    byte r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<byte>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

// The bit length is narrowed to 16 bits.
HipBitStream record(byte* data, int bits) { return HipBitStreamOf(data, static_cast<uint16_t>(bits)); }

struct WaitSchedule {
    int64_t sleepMs;
    int64_t polls;
};

// The first poll runs without sleeping, so N polls sleep N - 1 times. ms = -1 gives a practically
// unbounded count, ms = 0 a single immediate poll, and ms = 1000 sleeps of 25 ms with (1000 + 249)
// / 250 + 1 = 5 polls.
WaitSchedule scheduleFor(int ms) {
    if (ms == -1) return {9775, 1'000'000'001};
    if (ms <= 3000) return {25, (ms + 249) / 250 + 1};
    if (ms <= 60000) return {775, (ms + 999) / 1000 + 1};
    // The value is widened before the addition, so a wait near the int maximum does not overflow.
    return {4775, (static_cast<int64_t>(ms) + 4999) / 5000 + 1};
}

}  // namespace

// Open and SetComPort pass these names, with their count 31, to library_.Load.
const char* const HiProInterface::kFunctions[31] = {
    "ClearInputBuffer", "ClearOutputBuffer", "GetComSettings", "GetHiProUserID", "GetInputData",
    "GetLastHiProError", "GetSystemID", "LockComPort", "Login", "Logout",
    "SetAsynchComSpec", "SetComSettings", "SetEnableIO", "SetEnable50mAbat", "SetHIInterfaceToDefault",
    "SetHiProUserID", "SetInputThresholdVoltage", "SetNewInputSpecification", "SetOutput3Specification",
    "SetOutput4Specification", "SetOutput6Specification", "SetOutputBitStream", "SetOutputDataLines",
    "SetOutputVoltage", "SetSelectedHI", "SetTimingSpec", "StartDataOutput", "StartDataOutputAndInput",
    "StartDataInput", "UnLockComPort", "GetMeasuredIOVoltageValue",
};

// A null library means the process-wide HI-PRO library. A null clock is kept and resolved at each
// use by clock().
HiProInterface::HiProInterface(HiProLibrary* library, vel::Clock* clock)
    : library_(library ? *library : ProcessHiProLibrary()), clock_(clock) {}

const Hip32225Table& HiProInterface::fn() const { return library_.Functions(); }

vel::Clock& HiProInterface::clock() { return clock_ ? *clock_ : vel::ProcessClock(); }

int HiProInterface::GetComInterface(int* type) {
    if (type) *type = kHiPro;
    return 1;
}

// lastSentCount_ = -1 equals no queue length, so the next exchange always builds and sets a fresh
// bit stream.
void HiProInterface::resetState() {
    error = 0;
    generation = 1;
    needLogin_ = 0;
    lastHiProError_ = 0;
    ear_ = 0;
    queued_ = 0;
    inTransaction_ = 0;
    lastSentCount_ = -1;
}

// needLogin_ makes the next transaction log in again before use. When asked, the driver's last
// error is kept as its low byte. Queued bytes are dropped.
void HiProInterface::abandon(bool readDriverError) {
    needLogin_ = 1;
    if (readDriverError) lastHiProError_ = fn().GetLastHiProError() & 0xFF;
    fn().SetEnableIO(0);
    fn().UnLockComPort();
    queued_ = 0;
    inTransaction_ = 0;
    lastSentCount_ = -1;
}

// Each text buffer starts zeroed and has its last byte forced to a terminator, so versionBelow
// always reads terminated text.
int HiProInterface::loginStep() {
    if (!fn().Login(kOwner)) return callFailed(kErrHiProFunction);
    char serial[HIP_SYSTEM_ID_TEXT_SIZE] = {}, hardware[HIP_SYSTEM_ID_TEXT_SIZE] = {},
         firmware[HIP_SYSTEM_ID_TEXT_SIZE] = {}, boxType[HIP_SYSTEM_ID_TEXT_SIZE] = {},
         driver[HIP_SYSTEM_ID_TEXT_SIZE] = {};
    if (!fn().GetSystemID(serial, hardware, firmware, boxType, driver)) return callFailed(kErrHiProFunction);
    firmware[sizeof firmware - 1] = '\0';
    driver[sizeof driver - 1] = '\0';
    if (versionBelow(driver, kLowestDriver)) return callFailed(kErrHiProDriverVersion, false);
    if (versionBelow(firmware, kLowestFirmware)) return fail(kErrHiProFirmware);
    if (!fn().SetHiProUserID(kLoginIdentity)) return callFailed(kErrHiProFunction);
    return 1;
}

int HiProInterface::Open(int*) {
    resetState();
    // Any session and library left by an earlier open are dropped, so each open loads the 31 entry
    // points afresh.
    fn().Logout();
    library_.Free();
    if (const int e = library_.Load(kFunctions, 31)) return fail(e);
    // loginStep has already set the error; logging out and freeing the library leaves no half-open
    // session.
    if (!loginStep()) {
        fn().Logout();
        library_.Free();
        return 0;
    }
    return 1;
}

int HiProInterface::Close(int) {
    // Even when logout fails, the session is abandoned and the library is still freed.
    if (!fn().Logout()) {
        abandon(true);
        library_.Free();
        return fail(kErrHiProFunction);
    }
    library_.Free();
    return 1;
}

int HiProInterface::SetComPort(int port) {
    // Example: port 3 produces the settings text "COM3,19200".
    if (port < 1 || port > 8) return fail(kErrPort);
    resetState();
    fn().Logout();
    if (const int e = library_.Load(kFunctions, 31)) return fail(e);
    char settings[32];
    std::snprintf(settings, sizeof settings, "COM%d,19200", port);
    if (!fn().SetComSettings(settings, 0)) {
        // The driver's code is read before the library goes.
        abandon(true);
        library_.Free();
        return fail(kErrHiProFunction);
    }
    if (!loginStep()) {
        fn().Logout();
        library_.Free();
        return 0;
    }
    return 1;
}

int HiProInterface::SetComSpeed(int) { return fail(kErrNotSupported); }

// Reads the current COM settings and writes them back, passing 1 as the second argument where
// SetComPort passes 0.
int HiProInterface::SavePreferences() {
    char settings[HIP_COM_SETTINGS_SIZE] = {};
    if (!fn().GetComSettings(settings)) return callFailed(kErrHiProFunction);
    settings[sizeof settings - 1] = '\0';
    if (!fn().SetComSettings(settings, 1)) return callFailed(kErrHiProFunction);
    return 1;
}

// ear_ keeps the choice, so configure can select this side again after it has set up both sides.
int HiProInterface::SetEar(int ear) {
    if (ear != 0 && ear != 1) return fail(kErrEar);
    if (!fn().LockComPort()) return callFailed(kErrHiProFunction);
    if (!fn().SetSelectedHI(ear != 0)) return callFailed(kErrHiProFunction);
    ear_ = ear;
    if (!fn().UnLockComPort()) return callFailed(kErrHiProFunction);
    return 1;
}

// Running out of polls is not an error: the call returns 1 with *gotBreak left at 0. Only a failed
// poll returns 0.
int HiProInterface::WaitForBreak(int ms, int* gotBreak) {
    if (ms < -1) return fail(kErrWait);
    int brk = 0;
    if (gotBreak) *gotBreak = 0;
    const WaitSchedule s = scheduleFor(ms);
    for (int64_t poll = 0; poll < s.polls; ++poll) {
        if (poll > 0) clock().sleepMs(s.sleepMs);
        switch (DetectBreak(&brk)) {
            case BreakPoll::Failed: return 0;
            case BreakPoll::Stopped:
                if (gotBreak) *gotBreak = brk;
                return 1;
            case BreakPoll::Running: break;
        }
    }
    return 1;
}

// Reading clears the code, so a second call reports 0 until a new driver error is recorded.
int HiProInterface::LastComInterfaceError(int* code) {
    if (code) *code = lastHiProError_;
    lastHiProError_ = 0;
    return 1;
}

int HiProInterface::Resync() {
    // Each byte is a separate flushed Transfer, so each goes out in its own box transaction.
    const byte bytes[] = {0xFF, 0x1B, 0x1B};
    for (byte b : bytes)
        if (!Transfer(1, &b, 0, nullptr, 1)) return 0;
    return 1;
}

// Bytes only reach the box when a reply is wanted, a flush is asked for, or the queue fills. A
// receive requires a send. Example: Transfer(4, b, 2, r, 0) queues four bytes, then exchanges them
// for two reply bytes and leaves the transaction open.
int HiProInterface::Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) {
    if (nSend < 0 || nRecv < 0 || (nSend == 0 && nRecv > 0) || (nSend > 0 && !send) || (nRecv > 0 && !recv))
        return fail(kErrBadArgument);
    if (nSend == 0) return exchange(0, nullptr, flush != 0);
    for (int i = 0; i < nSend; ++i) {
        // A full queue is sent mid-transaction without ending it, so a long send goes out as
        // several bit streams.
        if (queued_ == kQueueSize && !exchange(0, nullptr, false)) return 0;
        queue_[queued_++] = send[i];
    }
    if (nRecv == 0 && !flush) return 1;
    return exchange(nRecv, recv, flush != 0);
}

// Applies the output 6 specification to both SetSelectedHI sides and then selects the stored ear_
// side again; the input buffer is cleared last.
int HiProInterface::configure() {
    const Hip32225Table& f = fn();
    const int side = ear_ != 0;
    if (!f.SetHIInterfaceToDefault() || !f.SetEnable50mAbat(1) || !f.SetOutputVoltage(186) ||
        !f.SetInputThresholdVoltage(99) || !f.SetTimingSpec(45) || !f.SetOutput3Specification(0, 1, 0) ||
        !f.SetOutput4Specification(7, 7, 4) || !f.SetSelectedHI(0) || !f.SetOutput6Specification(1, 0, 1) ||
        !f.SetSelectedHI(1) || !f.SetOutput6Specification(1, 0, 1) || !f.SetSelectedHI(side) ||
        !f.SetAsynchComSpec(0, 1, 8, 50) || !f.SetOutputDataLines(7) || !f.ClearOutputBuffer())
        return callFailed(kErrHiProFunction);
    f.StartDataInput(2);  // its result does not matter
    if (!f.ClearInputBuffer()) return callFailed(kErrHiProFunction);
    return 1;
}

// The first exchange of a transaction locks the port, logs in again after abandon, reconfigures
// the box if needed, and enables IO. When end is true, the call disables IO, writes
// kTransactionIdentity and unlocks the port.
int HiProInterface::exchange(int replyCount, byte* reply, bool end) {
    const Hip32225Table& f = fn();
    if (queued_ > 0) {
        if (!inTransaction_) {
            inTransaction_ = 1;
            // The input specification is set at most once per transaction, at its first reply.
            inputSpecSet_ = 0;
            lastSentCount_ = -1;
            if (!f.LockComPort()) return callFailed(kErrHiProFunction);
            if (needLogin_) {
                needLogin_ = 0;
                if (!f.Login(kOwner) || !f.SetHiProUserID(kLoginIdentity)) return callFailed(kErrHiProFunction);
            }
            char id[HIP_USER_ID_SIZE] = {};
            if (!f.GetHiProUserID(id)) return callFailed(kErrHiProFunction);
            id[sizeof id - 1] = '\0';
            if (std::strcmp(id, kTransactionIdentity) != 0 && !configure()) return 0;
            if (!f.SetEnableIO(1)) return callFailed(kErrHiProFunction);
        }
        // Each character takes ten slots, so three queued bytes take 30 bits.
        const int bits = 10 * queued_;
        // The stream is rebuilt and set only when the bytes differ from the last ones sent;
        // otherwise the stream set earlier is started again.
        if (queued_ != lastSentCount_ || std::memcmp(queue_, lastSent_, static_cast<size_t>(queued_)) != 0) {
            std::memcpy(lastSent_, queue_, static_cast<size_t>(queued_));
            lastSentCount_ = queued_;
            // Each byte: start bit 0, the data bits least significant first, stop bit 1; the
            // string packed most significant bit first.
            std::memset(stream_, 0, sizeof stream_);
            for (int i = 0; i < queued_; ++i) {
                const int at = 10 * i;
                // Example: byte 0x1B gives word 0x236, whose bits 0 to 9 are 0,1,1,0,1,1,0,0,0,1.
                // As the first character, it makes stream_[0] = 0x6C and stream_[1] = 0x40.
                const int word = (1 << 9) | (queue_[i] << 1);  // bit k of word = slot at + k
                for (int k = 0; k < 10; ++k)
                    if ((word >> k) & 1) stream_[(at + k) / 8] |= static_cast<byte>(0x80 >> ((at + k) % 8));
            }
            HipBitStream out = record(stream_, bits);
            if (!f.SetOutputBitStream(&out)) return callFailed(kErrHiProFunction);
        }
        if (replyCount > 0) {
            if (!inputSpecSet_) {
                if (!f.SetNewInputSpecification(7, 7, 4)) return callFailed(kErrHiProFunction);
                inputSpecSet_ = 1;
            }
            // For three bytes, the second argument is 2 * 30 - 1 = 59.
            if (!f.StartDataOutputAndInput(0, 2 * bits - 1, replyCount)) return callFailed(kErrSend);
            HipBitStream in = record(reply, 8 * replyCount);
            if (!f.GetInputData(&in)) return callFailed(kErrRead);
            // A short read counts as a timeout: two reply bytes must arrive as exactly 16 bits.
            if (in.bits != 8 * replyCount) return callFailed(kErrTimeout, false);
            for (int i = 0; i < replyCount; ++i) reply[i] = reversed(reply[i]);
        } else if (!f.StartDataOutput(0, 2 * bits - 1)) {
            return callFailed(kErrSend);
        }
        // The queue is emptied only after a successful send, so a failed exchange keeps its bytes
        // queued.
        queued_ = 0;
    }
    if (end) {
        if (!f.SetEnableIO(0) || !f.SetHiProUserID(kTransactionIdentity) || !f.UnLockComPort())
            return callFailed(kErrHiProFunction);
        inTransaction_ = 0;
    }
    return 1;
}

// Measures the IO voltage with SetOutput4Specification's last argument at 0, then restores the 4
// that configure sets.
int HiProInterface::CheckForChip(int* present) {
    const Hip32225Table& f = fn();
    if (!f.LockComPort()) return callFailed(kErrHiProFunction);
    int32_t v = 0;
    if (!f.SetOutput4Specification(7, 7, 0) || !f.SetEnableIO(1) || !f.GetMeasuredIOVoltageValue(&v) ||
        !f.SetEnableIO(0) || !f.SetOutput4Specification(7, 7, 4)) {
        f.UnLockComPort();
        return callFailed(kErrHiProFunction);
    }
    // Example: a low byte of 0xB0 gives 48 * 3000 / 128 = 1125 mV, which counts as present; 0xA2
    // gives 34 * 3000 / 128 = 796 mV, which does not.
    const int millivolts = ((v & 0xFF) - 128) * 3000 / 128;
    if (present) *present = millivolts >= 800;
    if (!f.UnLockComPort()) return callFailed(kErrHiProFunction);
    return 1;
}

}  // namespace brlink
