// The Microcard back-end: protocol bytes queued and sent to the card in one call, replies fetched
// byte by byte from the card's input.
#include "brlink/errors.h"
#include "brlink/interfaces.h"
#include "mcard32/version.h"
#include "vel/clock.h"

namespace brlink {

namespace {

// Opening loads the driver library, finds or searches the card's port, and starts the card through
// startCard: version check, port, initialisation and status. A failure after loading frees the
// library again. Transfer validates its arguments and packs outgoing bytes into queue_, sending it
// whenever it fills. When replies are wanted, Transfer purges the card's input, sends everything
// queued, then reads each reply byte with a short retry loop. mode_, taken from the card's status
// at start, decides whether WaitForBreak reads forwarded chip bytes or polls DetectBreak on a
// clock schedule.
constexpr byte kEsc = 0x1B;
// Each reply byte gets this many reads, with a 1 ms sleep after each underrun, so a silent card
// fails a byte after about 10 ms of sleeping.
constexpr int kFetchTries = 10;
// When pollForBreak's offset from its start passes this, the schedule is rebased on the current
// time.
constexpr int64_t kRestartScheduleMs = 999'999'999;

// Accepted driver versions, as a * 10000 + b * 1000 + c of "a.b.c".
bool versionAccepted(const mcard32::Version& v) {
    // Only a three-part version counts. "2.0.12" gives 20012, inside the first range. "3.0.13"
    // gives 30013 and is refused, and so is "2.1.5" at 21005.
    if (v.count != 3) return false;
    const int64_t value = int64_t{v.numbers[0]} * 10000 + int64_t{v.numbers[1]} * 1000 + v.numbers[2];
    return (value >= 20009 && value <= 20017) || value >= 30014;
}

// How a break wait runs: the sleep between polls in milliseconds, and how many polls must pass
// before the wait may end.
struct WaitSchedule {
    int64_t periodMs;
    int64_t polls;
};

// Rounds up for non-negative a and positive b, e.g. ceilDiv(2500, 1000) = 3 and ceilDiv(0, 100) =
// 0.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// -1 waits with no practical end: 10 s periods for a billion polls. Otherwise the period grows
// with the wait and polls is rounded up to cover ms. For 2500 ms that is 250 ms x 10 in mode 2 and
// 100 ms x 25 otherwise; 90000 ms gives 5000 ms x 18.
WaitSchedule scheduleFor(int ms, int mode) {
    if (ms == -1) return {10000, 1'000'000'000};
    if (ms <= 3000) {
        const int64_t period = mode == 2 ? 250 : 100;
        return {period, ceilDiv(ms, period)};
    }
    if (ms <= 60000) return {1000, ceilDiv(ms, 1000)};
    return {5000, ceilDiv(ms, 5000)};
}

}  // namespace

// The 13 driver entry points handed to library_.Load; loadLibrary passes the same count.
const char* const MicrocardInterface::kFunctions[13] = {
    "microcardClose",          "microcardGetComPort",       "microcardGetStatus",    "microcardGetVersion",
    "microcardSearchComPort",  "microcardSetComPort",       "microcardSetSide",      "microcardVireoAsyncEnable",
    "microcardVireoGetByte",   "microcardVireoInit",        "microcardVireoPurgeInput", "microcardVireoSendByte",
    "microcardVireoSendBytes",
};

// A null library selects ProcessMicrocardLibrary(). A null clock is kept and resolved to the
// process clock on each clock() call.
MicrocardInterface::MicrocardInterface(MicrocardLibrary* library, vel::Clock* clock)
    : library_(library ? *library : ProcessMicrocardLibrary()), clock_(clock) {}

const Mcard32Table& MicrocardInterface::fn() const { return library_.Functions(); }

vel::Clock& MicrocardInterface::clock() { return clock_ ? *clock_ : vel::ProcessClock(); }

int MicrocardInterface::GetComInterface(int* type) {
    if (type) *type = kMicrocard;
    return 1;
}

// Runs before each start. Unsent queued bytes are dropped. firstResync_ makes the next Resync send
// its extra escapes. mode_ stays 0 until startCard reads the card's status.
void MicrocardInterface::resetState() {
    lastCardError_ = 0;
    queued_ = 0;
    firstResync_ = 1;
    mode_ = 0;
}

// An already loaded library is used as is; a non-zero Load result becomes a bad-install card
// error.
int MicrocardInterface::loadLibrary() {
    if (library_.Loaded()) return 1;
    if (const int e = library_.Load(kFunctions, 13)) return cardFailed(MCARD_ERR_BAD_INSTALL, e);
    return 1;
}

// Steps run in a fixed order: version text, SetComPort with the searched flag, VireoInit, then
// GetStatus. Only a GetStatus failure and an unknown status mode close the card here.
int MicrocardInterface::startCard(int16_t port, bool searched) {
    const Mcard32Table& f = fn();
    char text[MCARD_VERSION_TEXT_SIZE] = {};
    f.GetVersion(text);  // its result does not matter; the text does
    if (!versionAccepted(mcard32::ParseVersion(text, sizeof text)))
        return cardFailed(MCARD_ERR_BAD_INSTALL, kErrMicrocardVersion);
    if (const int32_t code = f.SetComPort(port, searched ? 1 : 0)) return cardFailed(code, kErrMicrocardFunction);
    if (const int32_t code = f.VireoInit())
        return cardFailed(code, code == MCARD_ERR_BAD_INSTALL ? kErrMicrocardVersion : kErrMicrocardFunction);
    McardStatus status{};
    if (const int32_t code = f.GetStatus(&status)) {
        f.Close();
        return cardFailed(code, kErrMicrocardFunction);
    }
    // Status modes 0 and 1 both run as mode 1. Mode 2 makes WaitForBreak poll DetectBreak instead
    // of reading chip bytes, and gives waits up to 3 s a 250 ms period.
    switch (status.mode) {
        case 0:
        case 1: mode_ = 1; break;
        case 2: mode_ = 2; break;
        default: f.Close(); return cardFailed(MCARD_ERR_PARAMETERS, kErrMicrocardFunction);
    }
    return 1;
}

// The configured port is read first. Only a WHICH_PORT answer starts a search of all ports, and a
// second WHICH_PORT means no card was found.
int MicrocardInterface::Open(int*) {
    error = 0;
    generation = 1;
    resetState();
    if (!loadLibrary()) return 0;
    int16_t port = 0;
    int32_t code = fn().GetComPort(&port);
    bool searched = false;
    if (code == MCARD_ERR_WHICH_PORT) {
        code = fn().SearchComPort(&port, MCARD_SEARCH_ALL);
        searched = true;
        if (code == MCARD_ERR_WHICH_PORT) {
            library_.Free();
            return cardFailed(code, kErrMicrocardNoCard);
        }
    }
    // Any other non-zero code, from either call, frees the library before failing.
    if (code) {
        library_.Free();
        return cardFailed(code, kErrMicrocardFunction);
    }
    if (!startCard(port, searched)) {
        library_.Free();
        return 0;
    }
    return 1;
}

int MicrocardInterface::Close(int) {
    fn().Close();
    library_.Free();
    return 1;
}

// Only ports 1 to 8 are accepted. State is reset and the card closed before restarting on the new
// port with the searched flag 0.
int MicrocardInterface::SetComPort(int port) {
    if (port < 1 || port > 8) return fail(kErrPort);
    resetState();
    fn().Close();
    if (!loadLibrary()) return 0;
    if (!startCard(static_cast<int16_t>(port), false)) {
        library_.Free();
        return 0;
    }
    return 1;
}

int MicrocardInterface::SetComSpeed(int) { return fail(kErrNotSupported); }

// Writes the current port back through SetComPort with flag 1, the same flag startCard passes for
// a searched port.
int MicrocardInterface::SavePreferences() {
    int16_t port = 0;
    if (const int32_t code = fn().GetComPort(&port)) return cardFailed(code, kErrMicrocardFunction);
    if (const int32_t code = fn().SetComPort(port, 1)) return cardFailed(code, kErrMicrocardFunction);
    return 1;
}

// ear 0 gives SetSide(false, 3), ear 1 gives SetSide(true, 3); asynchronous mode is enabled again
// after each side change.
int MicrocardInterface::SetEar(int ear) {
    if (ear != 0 && ear != 1) return fail(kErrEar);
    if (const int32_t code = fn().SetSide(ear != 0, 3)) return cardFailed(code, kErrMicrocardFunction);
    if (const int32_t code = fn().VireoAsyncEnable(1)) return cardFailed(code, kErrMicrocardFunction);
    return 1;
}

// Reading clears the code, so an immediate second call reports 0.
int MicrocardInterface::LastComInterfaceError(int* code) {
    if (code) *code = lastCardError_;
    lastCardError_ = 0;
    return 1;
}

// The first Resync after a start sends three escapes, later ones a single escape. Each goes
// through Transfer with flush set, so it reaches the card at once instead of waiting in the queue.
int MicrocardInterface::Resync() {
    if (firstResync_) {
        for (int i = 0; i < 2; ++i)
            if (!Transfer(1, &kEsc, 0, nullptr, 1)) return 0;
        firstResync_ = 0;
    }
    return Transfer(1, &kEsc, 0, nullptr, 1);
}

// queued_ is cleared before sending, so bytes whose send failed are not sent again. More than one
// byte goes through VireoSendBytes with the count narrowed to int16_t.
int MicrocardInterface::sendQueue() {
    const int n = queued_;
    queued_ = 0;
    if (n == 0) return 1;
    const int32_t code = n == 1 ? fn().VireoSendByte(queue_[0]) : fn().VireoSendBytes(queue_, static_cast<int16_t>(n));
    if (code) return cardFailed(code, kErrSend);
    return 1;
}

// Only an underrun is retried; any other card code fails at once. Both failure paths discard any
// queued bytes.
int MicrocardInterface::fetch(byte* out) {
    for (int i = 0; i < kFetchTries; ++i) {
        const int32_t code = fn().VireoGetByte(out);
        if (code == MCARD_OK) return 1;
        if (code != MCARD_ERR_UNDERRUN) {
            queued_ = 0;
            return cardFailed(code, kErrRead);
        }
        clock().sleepMs(1);
    }
    queued_ = 0;
    return cardFailed(MCARD_ERR_UNDERRUN, kErrTimeout);
}

// A reply needs a send: nSend 0 with nRecv > 0 is refused. Without replies, bytes may wait in the
// queue across calls. With replies, stale input is purged first and the whole queue is sent before
// any byte is fetched.
int MicrocardInterface::Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) {
    if (nSend < 0 || nRecv < 0 || (nSend == 0 && nRecv > 0) || (nSend > 0 && !send) || (nRecv > 0 && !recv))
        return fail(kErrBadArgument);
    if (nRecv > 0) {
        if (const int32_t code = fn().VireoPurgeInput()) {
            queued_ = 0;
            return cardFailed(code, kErrMicrocardFunction);
        }
    }
    for (int i = 0; i < nSend; ++i) {
        // A full queue is sent before the next byte goes in, so kQueueSize + 1 bytes make one full
        // send and leave one byte queued.
        if (queued_ == kQueueSize && !sendQueue()) return 0;
        queue_[queued_++] = send[i];
    }
    // flush 0 leaves the bytes queued for a later call.
    if (nRecv == 0) return flush ? sendQueue() : 1;
    if (!sendQueue()) return 0;
    for (int i = 0; i < nRecv; ++i)
        if (!fetch(&recv[i])) return 0;
    return 1;
}

// ms below -1 is refused, and -1 waits with no practical limit. gotBreak is zeroed first so it
// reads 0 on every return without a break.
int MicrocardInterface::WaitForBreak(int ms, int* gotBreak) {
    if (ms < -1) return fail(kErrWait);
    if (gotBreak) *gotBreak = 0;
    const WaitSchedule s = scheduleFor(ms, mode_);
    return mode_ == 2 ? pollForBreak(s.periodMs, s.polls, gotBreak) : waitForChipByte(s.periodMs, s.polls, gotBreak);
}

// The card forwards the chip's own bytes: a 'B' is the break. The wait ends at poll `polls` or
// later, so that bytes dropped on the way cannot carry it past its end.
int MicrocardInterface::waitForChipByte(int64_t period, int64_t polls, int* gotBreak) {
    // Each read, byte or underrun, advances i, but only an underrun can sleep or end the wait.
    // With mode 1 and 300 ms (period 100, polls 3), underruns sleep at i = 0, 1 and 2 and the wait
    // ends at i = 3.
    for (int64_t i = 0;; ++i) {
        byte b = 0;
        const int32_t code = fn().VireoGetByte(&b);
        if (code == MCARD_OK) {
            if (b != 'B') continue;
            command('8', 1);
            if (gotBreak) *gotBreak = 1;
            return 1;
        }
        // Any card code other than an underrun ends the wait as a failure, with gotBreak still 0.
        if (code != MCARD_ERR_UNDERRUN) return cardFailed(code, kErrRead);
        if (i >= polls) return 1;
        clock().sleepMs(period);
    }
}

// The card drops the chip's own bytes: polls + 1 polls of the DSP's state on a fixed schedule.
int MicrocardInterface::pollForBreak(int64_t period, int64_t polls, int* gotBreak) {
    vel::Clock& c = clock();
    int64_t start = c.nowMs();
    int64_t offset = 0;
    // Sleeps aim at start + k * period, not one period after the last poll, so time spent in
    // DetectBreak does not stretch the schedule. With period 250 and polls 4, the polls fall at 0,
    // 250, 500, 750 and 1000 ms.
    for (int64_t poll = 0; poll <= polls; ++poll) {
        int brk = 0;
        switch (DetectBreak(&brk)) {
            case BreakPoll::Failed: return 0;
            case BreakPoll::Stopped:
                if (gotBreak) *gotBreak = brk;
                return 1;
            case BreakPoll::Running: break;
        }
        // No sleep follows the last poll.
        if (poll == polls) break;
        offset += period;
        // After a rebase, due equals the current time, so the next poll runs without sleeping.
        if (offset > kRestartScheduleMs) {
            start = c.nowMs();
            offset = 0;
        }
        const int64_t due = start + offset;
        const int64_t now = c.nowMs();
        if (due > now) c.sleepMs(due - now);
    }
    return 1;
}

}  // namespace brlink
