// The NOAHlink requests as the worker thread runs them: opening and configuring the channels,
// closing, line speed and the two line sequences.
#include "brlink/errors.h"
#include "brlink/noahlink_worker.h"
#include "vel/com/activation.h"

namespace brlink {

namespace {

// (line, m, k) of the configuration's line settings, in order.
constexpr int32_t kLineSettings[6][3] = {{0, 1, 7}, {1, 0, 7}, {2, 2, 3}, {3, 2, 7}, {4, 2, 7}, {5, 2, 6}};

// The left channel first, then the right, as far as sides names them.
constexpr int kSideBits[2] = {1, 2};

}  // namespace

// The batch's result array is destroyed at once; callers get only the HRESULT. configure passes
// execute 0 to abandon a failed configuration and 1 to run it.
HRESULT NoahlinkThreadWorker::endBatchOn(INoahlinkChannel& c, int execute) {
    SAFEARRAY* result = nullptr;
    const HRESULT hr = c.EndBatch(index_, execute, &result);
    SafeArrayDestroy(result);
    return hr;
}

HRESULT NoahlinkThreadWorker::openRequest(int* device) {
    if (!device_) {
        const HRESULT hr = CoCreateInstance(CLSID_NoahlinkDevice, nullptr, CLSCTX_ALL, INoahlinkDevice::iid,
                                            device_.putVoid());
        if (FAILED(hr)) {
            error_ = kErrNoahlinkMissing;
            return hr;
        }
    }
    HRESULT hr = openChannel(left_, 0);
    if (FAILED(hr)) {
        device_ = nullptr;
        return hr;
    }
    hr = openChannel(right_, 1);
    if (FAILED(hr)) {
        left_->SetActive(index_, 0);
        left_->Close(index_);
        left_ = nullptr;
        device_ = nullptr;
        return hr;
    }
    if (device) *device = index_;
    side_ = 0;
    return S_OK;
}

// An existing channel object is reused. One that fails to open or to configure is released, so the
// next open creates it anew. Either in-use code maps to kErrNoahlinkInUse; any other Open failure
// maps to kErrNoahlinkAbsent.
HRESULT NoahlinkThreadWorker::openChannel(vel::ComPtr<INoahlinkChannel>& c, int line) {
    if (!c) {
        const HRESULT hr = CoCreateInstance(CLSID_NoahlinkChannel, nullptr, CLSCTX_ALL, INoahlinkChannel::iid,
                                            c.putVoid());
        if (FAILED(hr)) {
            error_ = kErrNoahlinkMissing;
            return hr;
        }
    }
    HRESULT hr = c->Open(2, 0, 0, line, line, &handle1_, &handle2_, &index_);
    if (FAILED(hr)) {
        error_ = hr == NOAHLINK_E_IN_USE || hr == NOAHLINK_E_IN_USE_ELSEWHERE ? kErrNoahlinkInUse : kErrNoahlinkAbsent;
        c = nullptr;
        return hr;
    }
    hr = configure(*c);
    if (FAILED(hr)) {
        error_ = kErrNoahlinkFunction;
        c = nullptr;
        return hr;
    }
    return S_OK;
}

// All settings go into one batch, and the first failing call skips the rest. The line starts on
// kSpeedRows[0], the row speedRequest uses for code 0.
HRESULT NoahlinkThreadWorker::configure(INoahlinkChannel& c) {
    HRESULT hr = c.BeginBatch(0);
    if (FAILED(hr)) return hr;
    const int32_t ix = index_;
    const int32_t* speed = kSpeedRows[0];
    hr = c.SetMode(ix, 0);
    if (SUCCEEDED(hr)) hr = c.SetActive(ix, 1);
    if (SUCCEEDED(hr)) hr = c.SetLevel(ix, 77);
    for (const auto& l : kLineSettings)
        if (SUCCEEDED(hr)) hr = c.SetLine(ix, l[0], l[1], l[2]);
    if (SUCCEEDED(hr)) hr = c.SetReplyWait(ix, 11);
    if (SUCCEEDED(hr)) hr = c.SetSpeed(ix, speed[0], speed[1], 0, speed[2], kLineClock, kLineClock);
    if (SUCCEEDED(hr)) hr = c.SetFormat(ix, 1, 0, 0, 1, 8, 8);
    if (SUCCEEDED(hr)) hr = c.SetLineState(ix, 1, 1);
    if (SUCCEEDED(hr)) hr = c.SetLineState(ix, 0, 1);
    if (SUCCEEDED(hr)) hr = c.SetListen(ix, 1);
    if (FAILED(hr)) {
        endBatchOn(c, 0);
        return hr;
    }
    return endBatchOn(c, 1);
}

// A Close failure does not stop the other channel or the reset of the handles and index. If both
// fail, the right channel's HRESULT is returned.
HRESULT NoahlinkThreadWorker::closeRequest() {
    HRESULT result = S_OK;
    for (vel::ComPtr<INoahlinkChannel>* c : {&left_, &right_}) {
        if (!*c) continue;
        (*c)->SetActive(index_, 0);
        const HRESULT hr = (*c)->Close(index_);
        if (FAILED(hr)) result = hr;
        *c = nullptr;
    }
    device_ = nullptr;
    handle1_ = 0;
    handle2_ = 0;
    index_ = 0;
    return result;
}

// Both channels must exist. With channel(1) missing, channel(0) has already been switched when
// E_FAIL comes back.
HRESULT NoahlinkThreadWorker::speedRequest(int code) {
    if (code < 0 || code > 2) return E_INVALIDARG;
    const int32_t* row = kSpeedRows[code];
    for (int side : {0, 1}) {
        INoahlinkChannel* c = channel(side);
        if (!c) return E_FAIL;
        const HRESULT hr = c->SetSpeed(index_, row[0], row[1], 0, row[2], kLineClock, kLineClock);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT NoahlinkThreadWorker::lineAdjustment(int sides, int a, int b, int c) {
    // a = 0 with b = 1 gives d = 1, a = 0 with another b gives 0; a non-zero with b = 1 gives 4,
    // otherwise 3.
    const int d = a == 0 ? (b == 1 ? 1 : 0) : (b == 1 ? 4 : 3);
    for (int side : {0, 1}) {
        // sides is a mask: 1 selects channel(0), 2 selects channel(1), 3 both. A selected channel
        // that is missing fails with E_FAIL, and any failure stops before the next channel.
        if (!(sides & kSideBits[side])) continue;
        INoahlinkChannel* ch = channel(side);
        if (!ch) return E_FAIL;
        HRESULT hr = ch->SetLine(index_, d, c, 3);
        if (SUCCEEDED(hr)) hr = ch->SetLineState(index_, a, b);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// One vector serves every selected side and is destroyed after the loop, failure included. sides 0
// sends nothing and returns S_OK.
HRESULT NoahlinkThreadWorker::byteToSides(uint8_t value, int sides) {
    SAFEARRAY* vector = SafeArrayCreateVector(VT_UI1, 0, 1);
    if (!vector) return E_FAIL;
    static_cast<uint8_t*>(vector->pvData)[0] = value;
    HRESULT hr = S_OK;
    for (int side : {0, 1}) {
        if (!(sides & kSideBits[side])) continue;
        INoahlinkChannel* ch = channel(side);
        hr = ch ? ch->Send(index_, 1, 0, 0, 0, &vector) : E_FAIL;
        if (FAILED(hr)) break;
    }
    SafeArrayDestroy(vector);
    return hr;
}

HRESULT NoahlinkThreadWorker::lineSequenceA(const NoahlinkLineArgs& args) {
    // mode 1 does nothing and any mode besides 0 and 1 fails. Mode 0 runs four steps, each only if
    // the one before it succeeded.
    if (args.mode == 1) return S_OK;
    if (args.mode != 0) return E_FAIL;
    HRESULT hr = byteToSides(0x5A, args.sides);
    if (SUCCEEDED(hr)) hr = lineAdjustment(args.sides, 1, 1, 1);
    if (SUCCEEDED(hr)) hr = byteToSides(0x41, args.sides);
    if (SUCCEEDED(hr)) hr = lineAdjustment(args.sides, 0, 1, 3);
    // Any success code becomes S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT NoahlinkThreadWorker::lineSequenceB(const NoahlinkLineArgs& args) {
    // Same mode rules as lineSequenceA. Mode 0 runs three line adjustments, then sends the byte
    // the interfaces use as kEsc.
    if (args.mode == 1) return S_OK;
    if (args.mode != 0) return E_FAIL;
    HRESULT hr = lineAdjustment(args.sides, 0, 1, 0);
    if (SUCCEEDED(hr)) hr = lineAdjustment(args.sides, 1, 1, 0);
    if (SUCCEEDED(hr)) hr = lineAdjustment(args.sides, 1, 1, 2);
    if (SUCCEEDED(hr)) hr = byteToSides(0x1B, args.sides);
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace brlink
