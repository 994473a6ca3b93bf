// The NOAHlink back-end: the chip protocol as byte vectors on the channels of the NOAHlink server,
// each request run by the connection's worker thread.
#include <algorithm>
#include <cstring>

#include "brlink/errors.h"
#include "brlink/interfaces.h"
#include "vel/clock.h"

namespace brlink {

namespace {

// Resync sends it three times, flushing only with the third.
constexpr byte kEsc = 0x1B;

// Destroys an array it holds when it goes.
struct ArrayHolder {
    // fetchReply and SendReceive fill this through its address, so whatever array it points to
    // when the holder goes is destroyed on every return path.
    SAFEARRAY* array = nullptr;
    ~ArrayHolder() { SafeArrayDestroy(array); }
};

// The poll period of WaitForBreak.
uint32_t pollPeriod(int ms) {
    // -1 polls every 10 s; shorter waits poll more often, e.g. 2000 ms every 250 ms and 30000 ms
    // every second.
    if (ms == -1) return 10000;
    if (ms <= 3000) return 250;
    if (ms <= 60000) return 1000;
    return 5000;
}

}  // namespace

// worker_ starts at the shared null worker, and Close returns it there, so worker_ is never null.
NoahlinkInterface::NoahlinkInterface(WorkerFactory workers, vel::Clock* clock)
    : SerialStreamInterface(storage_), worker_(&NullNoahlinkWorker::instance()), workers_(std::move(workers)),
      clock_(clock) {
    buffer_ = storage_;
}

NoahlinkInterface::~NoahlinkInterface() {
    // Joining the worker of an open connection here would wait for a thread that never ends.
    (void)owned_.release();
}

vel::Clock& NoahlinkInterface::clock() { return clock_ ? *clock_ : vel::ProcessClock(); }

// With a connection already owned, arg 0 is refused as in use. A non-zero arg reuses the running
// worker and only opens the device again.
int NoahlinkInterface::Open(int* arg) {
    const int a = arg ? *arg : 0;
    // A refused open leaves the open connection as it is.
    if (owned_ && a == 0) return requestFailed(E_FAIL, kErrNoahlinkInUse);
    error = 0;
    generation = 1;
    lastResult_ = 0;
    speedCode_ = 0;
    dropHeld();
    HRESULT hr = S_OK;
    const bool created = !owned_;
    if (created) {
        // A throwing factory and a null result both end as kErrNoahlinkCom.
        try {
            owned_ = workers_ ? workers_() : std::make_unique<NoahlinkThreadWorker>();
        } catch (...) {
            owned_.reset();
        }
        if (!owned_) return requestFailed(E_FAIL, kErrNoahlinkCom);
        worker_ = owned_.get();
        hr = worker_->Start();
    }
    if (SUCCEEDED(hr)) hr = worker_->OpenDevice(arg);
    // The worker's own error and the HRESULT are kept. Only a worker created by this call is
    // closed and discarded; a reused one stays.
    if (FAILED(hr)) {
        error = worker_->GetError();
        lastResult_ = hr;
        if (created) {
            worker_->CloseDevice(0);
            worker_ = &NullNoahlinkWorker::instance();
            owned_.reset();
        }
        return 0;
    }
    return 1;
}

// The worker is dropped even when CloseDevice fails, so the next Open creates a new one.
int NoahlinkInterface::Close(int arg) {
    const HRESULT hr = worker_->CloseDevice(arg);
    worker_ = &NullNoahlinkWorker::instance();
    owned_.reset();
    dropHeld();
    if (FAILED(hr)) return requestFailed(hr, kErrNoahlinkFunction);
    return 1;
}

int NoahlinkInterface::GetComInterface(int* type) {
    if (type) *type = kNoahlink;
    return 1;
}

// Records not-supported while still returning 1.
int NoahlinkInterface::SetComPort(int) {
    fail(kErrNotSupported);
    return 1;
}

// Only codes 0 to 2. Open resets speedCode_ to 0, so asking for code 0 right after opening sends
// nothing to the worker.
int NoahlinkInterface::SetComSpeed(int code) {
    if (code < 0 || code > 2) return fail(kErrSpeed);
    if (code == speedCode_) return 1;
    speedCode_ = code;
    const HRESULT hr = worker_->SetSpeed(code);
    if (FAILED(hr)) return requestFailed(hr, kErrNoahlinkFunction);
    return 1;
}

int NoahlinkInterface::SavePreferences() { return fail(kErrNotSupported); }

int NoahlinkInterface::SetEar(int ear) {
    if (ear != 0 && ear != 1) return fail(kErrEar);
    // Only the side is handed to the worker; a valid ear always returns 1.
    worker_->SetSide(ear);
    return 1;
}

// The deadline lies one period past ms. Tick values are unsigned and compared as a signed
// difference, so tickCount wrapping does not end the wait early. For 2000 ms, polls come every 250
// ms until one finds the clock past start + 2250.
int NoahlinkInterface::WaitForBreak(int ms, int* gotBreak) {
    if (ms < -1) return fail(kErrWait);
    const uint32_t period = pollPeriod(ms);
    const uint32_t start = clock().tickCount();
    const uint32_t deadline = start + static_cast<uint32_t>(ms) + period;
    int brk = 0;
    for (;;) {
        int seen = 0;
        const BreakPoll poll = DetectBreak(&seen);
        if (poll == BreakPoll::Failed) return 0;
        if (poll == BreakPoll::Stopped) {
            brk = seen;
            break;
        }
        const uint32_t now = clock().tickCount();
        // -1 never times out; it ends only on a stop or a failure.
        if (ms != -1 && static_cast<int32_t>(now - deadline) > 0) break;
        // Polls fall on multiples of the period after the start.
        clock().sleepMs(period - (now - start) % period);
    }
    // gotBreak is left 0 on a timeout and untouched on failure.
    if (gotBreak) *gotBreak = brk;
    return 1;
}

int NoahlinkInterface::LastComInterfaceError(int* code) {
    if (code) *code = lastResult_;
    lastResult_ = 0;
    return 1;
}

// && stops at the first escape that fails.
int NoahlinkInterface::Resync() { return command(kEsc) && command(kEsc) && command(kEsc, 1); }

// Until EndBlock, SendReceive leaves each two-byte reply with the channel, and EndBlock writes
// them into dest as words. count caps how many words the block may request.
int NoahlinkInterface::BeginBlock(int count, word* dest) {
    if (count < 0 || !dest) return fail(kErrBadArgument);
    const HRESULT hr = worker_->BeginBatch();
    if (FAILED(hr)) return requestFailed(hr, kErrNoahlinkFunction);
    blockCount_ = count;
    blockWords_ = 0;
    blockDest_ = dest;
    blockContinued_ = 0;
    return 1;
}

// blockDest_ is cleared before EndBatch, so the block is over even if the batch fails and a second
// EndBlock does nothing.
int NoahlinkInterface::EndBlock() {
    if (!blockDest_) return 1;
    word* d = blockDest_;
    blockDest_ = nullptr;
    const HRESULT hr = worker_->EndBatch();
    if (FAILED(hr)) return requestFailed(hr, kErrNoahlinkFunction);
    if (blockWords_ > 0) {
        // A batch ends at its 15th reply, so no more than that come back.
        byte bytes[2 * kBatchReplies] = {};
        const int words = std::min(blockWords_, kBatchReplies);
        if (!fetchReply(2 * words, NoahlinkReplyMode::Block, bytes)) return 0;
        // Only the words the block announced: a reply past them is refused, never stored.
        const int stored = std::min(words, blockCount_);
        // Replies are high byte first: bytes 0x12 and 0x34 give word 0x1234.
        for (int i = 0; i < stored; ++i) d[i] = static_cast<word>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    return 1;
}

// A negative decode counts as a bad argument; fewer bytes than wanted count as a timeout.
int NoahlinkInterface::fetchReply(int wanted, NoahlinkReplyMode mode, byte* out) {
    ArrayHolder reply;
    const HRESULT hr = worker_->ReadReply(&reply.array);
    if (FAILED(hr)) return requestFailed(hr, kErrRead);
    const int got = DecodeNoahlinkReply(reply.array, wanted, mode, out);
    if (got < 0) return fail(kErrBadArgument);
    if (got < wanted) return fail(kErrTimeout);
    return 1;
}

int NoahlinkInterface::SendReceive(int nSend, const byte* data, int nRecv, byte* reply) {
    if (nSend == 0 && nRecv == 0) return 1;
    ArrayHolder vector;
    // With nSend 0 an empty vector is still created and sent.
    vector.array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(nSend));
    if (!vector.array) return fail(kErrBadArgument);
    if (nSend > 0) std::memcpy(vector.array->pvData, data, static_cast<size_t>(nSend));
    int continued = 0;
    // Within a block, the first send goes out with continued 0 and every later one with 1.
    if (blockDest_) {
        continued = blockContinued_;
        blockContinued_ = 1;
    }
    const HRESULT hr = worker_->Send(nSend, nRecv, continued, &vector.array);
    if (FAILED(hr)) return requestFailed(hr, kErrSend);
    if (nRecv == 0) return 1;
    if (!blockDest_) return fetchReply(nRecv, NoahlinkReplyMode::Normal, reply);

    // Inside a block the replies stay with the channel until their batch ends.
    ++blockWords_;
    // Each send in a block must ask for exactly two bytes and stay within the announced count.
    if (nRecv != 2 || blockWords_ > blockCount_) return fail(kErrBadArgument);
    // At kBatchReplies words the batch is closed and a new block starts for the rest at the next
    // slot of dest, so 40 words run as batches of 15, 15 and 10.
    if (blockWords_ >= kBatchReplies) {
        const int rest = blockCount_ - blockWords_;
        word* next = blockDest_ + blockWords_;
        if (!EndBlock() || !BeginBlock(rest, next)) return 0;
        // This send's reply is the last word the closed batch stored, high byte first.
        reply[0] = static_cast<byte>(next[-1] >> 8);
        reply[1] = static_cast<byte>(next[-1] & 0xFF);
    }
    return 1;
}

int NoahlinkInterface::InternalStateHook(const GUID& id, intptr_t* out) {
    // Only the worker-thread state is known; out[0] receives the worker's thread id.
    if (id != kStateNoahlinkThread) return fail(kErrNotSupported);
    int thread = 0;
    if (!worker_->GetThreadId(&thread)) return fail(kErrBadArgument);
    out[0] = thread;
    return 1;
}

int NoahlinkInterface::GetDeviceIndex(int* index) {
    if (!worker_->GetDeviceIndex(index)) return fail(kErrNoInterface);
    return 1;
}

}  // namespace brlink
