/*
 * Drives the KP811 trimmer chip, which starts every reply with the identity byte 0x09. Init
 * measures the timing, waits 20 ms and reads memory 0, the only memory Read accepts before
 * initialization. Read sends the one-byte command memory*16+6 and decodes ManID from memory 0 or
 * nine trimmer fields from memory 1. Write always reads memory 0 first, then sends that command
 * with write and burn flags and checks the identity in the reply.
 */
#include <cstring>

#include "keel/chips/analog_models.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/errors.h"
#include "vel/clock.h"

namespace keel::chips {

using programmer::Report;

namespace {

constexpr uint8_t kIdentity = 0x09;

// Received (and written) bits of each memory.
int32_t frameBits(int16_t memory) { return memory == 0 ? 23 : 42; }

// Values are cut to 5 bits here and again to the field width by put, so an oversized value is
// truncated rather than refused.
int32_t get(IParameters* p, const char16_t* name) { return GetParamValueByName(p, name) & 0x1F; }

// Memory 1 as data bytes b1..b5 (34 bits, most significant bit first).
void encodeTrimmers(IParameters* p, uint8_t* b) {
    uint64_t bits = 0;
    auto put = [&](int32_t v, int width) { bits = (bits << width) | (static_cast<uint64_t>(v) & ((1u << width) - 1)); };
    put(get(p, u"S"), 1);
    for (const char16_t* r : {u"R1", u"R2", u"R3", u"R4", u"R5", u"R6"}) put(get(p, r), 4);
    put(get(p, u"R7"), 5);
    put(get(p, u"R8"), 4);
    // The 34 packed bits are left-aligned in 40, so b[0] is bits 39-32. Example: R1 = 9 alone sits
    // in bits 32-29, moves to 38-35 and gives b[0] = 0x48.
    bits <<= 6;  // 34 bits into 40
    for (int i = 0; i < 5; ++i) b[i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
}

void decodeTrimmers(const uint8_t* b, IParameters* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = (bits << 8) | b[i];
    // Drops the six padding bits, so the fields come back from bit 33 down in the order
    // encodeTrimmers packed them.
    bits >>= 6;
    int shift = 34;
    auto take = [&](int width) {
        shift -= width;
        return static_cast<int32_t>((bits >> shift) & ((1u << width) - 1));
    };
    SetParamValueByName(p, u"S", take(1));
    for (const char16_t* r : {u"R1", u"R2", u"R3", u"R4", u"R5", u"R6"}) SetParamValueByName(p, r, take(4));
    SetParamValueByName(p, u"R7", take(5));
    SetParamValueByName(p, u"R8", take(4));
}

}  // namespace

HRESULT KP811Model::ReadMemory(int16_t memory, uint8_t* reply) noexcept {
    // Memory 0 gives 0x06 and memory 1 gives 0x16; the reply is 23 or 42 bits, identity byte
    // first.
    const auto cmd = static_cast<uint8_t>(memory * 16 + 6);
    if (HRESULT hr = ReadFrame(&cmd, 8, reply, frameBits(memory)); FAILED(hr)) return hr;
    if (reply[0] != kIdentity) return Report(programmer::kMsgNotSameModel, programmer::kErrED);
    return S_OK;
}

HRESULT KP811Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    initialized_ = false;
    if (HRESULT hr = Timing(timing); FAILED(hr)) return hr;
    vel::ProcessClock().sleepMs(20);
    if (HRESULT hr = Read(0, params, requests, requestCount); FAILED(hr)) return hr;
    initialized_ = true;
    return S_OK;
}

HRESULT KP811Model::Read(int16_t memory, IParameters* params, IRequests*, int32_t) noexcept {
    // Before Init succeeds only memory 0 may be read, which is the read Init itself makes.
    if (!initialized_ && memory != 0) return Report(programmer::kMsgNotInitialized, programmer::kErrRefused);
    if (memory < 0 || memory > 1) return Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    uint8_t reply[8] = {};
    if (HRESULT hr = ReadMemory(memory, reply); FAILED(hr)) return hr;
    // A null params, as from SwitchToMemory, still gets the transfer and the identity check.
    if (!params) return S_OK;
    if (memory == 0)
        SetParamValueByName(params, u"ManID", reply[1] >> 2);
    else
        decodeTrimmers(reply + 1, params);
    return S_OK;
}

HRESULT KP811Model::Write(int16_t memory, IParameters* params, IRequests*, int32_t, uint8_t burn, uint8_t) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized, programmer::kErrRefused);
    if (memory < 0 || memory > 1) return Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    if (burn) {
        if (HRESULT hr = Timing(nullptr); FAILED(hr)) return hr;
        vel::ProcessClock().sleepMs(20);
    }
    // Every write reads memory 0 first: the identity check, and the bits a ManID write keeps.
    uint8_t old[8] = {};
    if (HRESULT hr = ReadMemory(0, old); FAILED(hr)) return hr;
    // Example: a write of memory 0 is 0x86 and a burn 0xC6; memory 1 gives 0x96 or 0xD6.
    uint8_t frame[8] = {static_cast<uint8_t>(0x80 | (burn ? 0x40 : 0) | (memory * 16 + 6))};
    if (memory == 0) {
        // ManID takes the top six bits of byte 1; its low two bits and byte 2 are copied from the
        // read. Example: ManID 5 over an old byte 1 of 0x55 gives 0x14 | 0x01 = 0x15.
        frame[1] = static_cast<uint8_t>((GetParamValueByName(params, u"ManID") & 0x3F) << 2 | (old[1] & 3));
        frame[2] = old[2];
    } else {
        encodeTrimmers(params, frame + 1);
    }
    uint8_t reply[8] = {};
    if (HRESULT hr = WriteFrame(frame, 8, reply, frameBits(memory), burn != 0); FAILED(hr)) return hr;
    if (reply[0] != kIdentity) return Report(programmer::kMsgNotSameModel, programmer::kErrED);
    return S_OK;
}

}  // namespace keel::chips
