/*
 * Drives the KP812 trimmer chip over 44-bit frames whose first byte is the command going out and
 * the identity 0x35 coming back. The command holds the burn flag in bit 7, the bit-reversed memory
 * number in bits 6-4 and 0x0A below. encode and decode map memories 0-3 to trimmer fields, memory
 * 4 to control fields and memory 5 to storage fields. Init reads memory 4, the only one Read
 * accepts before initialization.
 */
#include <cstring>

#include "keel/chips/analog_models.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/errors.h"
#include "vel/clock.h"

namespace keel::chips {

using programmer::Report;

namespace {

constexpr uint8_t kIdentity = 0x35;
constexpr int32_t kFrameBits = 44;

// Reverses v within the given width; for example rev(3, 3) = 6 and rev(1, 4) = 8.
uint8_t rev(int32_t v, int bits) { return static_cast<uint8_t>(ReverseBits(static_cast<uint32_t>(v), bits)); }

int32_t get(IParameters* p, const char16_t* name) { return GetParamValueByName(p, name); }

uint8_t command(int16_t memory, bool burn) {
    // Example: burning memory 3 gives 0x80 | 6 << 4 | 0x0A = 0xEA; reading memory 4 gives 0x1A.
    return static_cast<uint8_t>((burn ? 0x80 : 0) | (rev(memory & 7, 3) << 4) | 0x0A);
}

// b[0..4] are the data bytes b1..b5.
void encode(int16_t memory, IParameters* p, uint8_t* b) {
    // Bits no field uses, such as the low four of b[4], go out as zeros.
    std::memset(b, 0, 5);
    if (memory < 4) {
        // R8 is reversed as 5 bits and split: its top three bits end b[3], its low two start b[4].
        // Example: R1 = 1 and Valid = 1 alone give 80 00 00 00 10.
        const uint8_t r8 = rev(get(p, u"R8"), 5);
        b[0] = static_cast<uint8_t>(rev(get(p, u"R1"), 4) << 4 | rev(get(p, u"R2"), 4));
        b[1] = static_cast<uint8_t>(rev(get(p, u"R3"), 4) << 4 | rev(get(p, u"R4"), 4));
        b[2] = static_cast<uint8_t>(rev(get(p, u"R5"), 4) << 4 | rev(get(p, u"R6"), 4));
        b[3] = static_cast<uint8_t>(rev(get(p, u"R7"), 5) << 3 | (r8 >> 2));
        b[4] = static_cast<uint8_t>((r8 & 3) << 6 | (get(p, u"S") & 1) << 5 | (get(p, u"Valid") & 1) << 4);
    } else if (memory == 4) {
        // ManID is seven bits, six in b[0] and one at the top of b[1]; DeviceID is 22 bits spread
        // 3, 8, 8, 3 from b[1] to b[4].
        const int32_t man = get(p, u"ManID");
        const auto device = static_cast<uint32_t>(get(p, u"DeviceID"));
        b[0] = static_cast<uint8_t>((get(p, u"MS") & 1) << 7 | (get(p, u"SO") & 1) << 6 | ((man >> 1) & 0x3F));
        b[1] = static_cast<uint8_t>((man & 1) << 7 | (get(p, u"HybridCode") & 15) << 3 | ((device >> 19) & 7));
        b[2] = static_cast<uint8_t>(device >> 11);
        b[3] = static_cast<uint8_t>(device >> 3);
        b[4] = static_cast<uint8_t>((device & 7) << 5 | (get(p, u"Valid") & 1) << 4);
    } else {
        // Memory 5: XB fills b1 and b2, and SerialID's 20 bits fill the rest down to the top
        // nibble of b[4].
        const int32_t xb = get(p, u"XB");
        const auto serial = static_cast<uint32_t>(get(p, u"SerialID"));
        b[0] = static_cast<uint8_t>(xb >> 8);
        b[1] = static_cast<uint8_t>(xb);
        b[2] = static_cast<uint8_t>(serial >> 12);
        b[3] = static_cast<uint8_t>(serial >> 4);
        b[4] = static_cast<uint8_t>((serial & 15) << 4);
    }
}

void decode(int16_t memory, const uint8_t* b, IParameters* p) {
    if (!p) return;
    if (memory < 4) {
        // R8 is put back together from the low three bits of b[3] and the top two of b[4] before
        // it is reversed.
        const uint8_t r8 = static_cast<uint8_t>((b[3] & 7) << 2 | b[4] >> 6);
        SetParamValueByName(p, u"R1", rev(b[0] >> 4, 4));
        SetParamValueByName(p, u"R2", rev(b[0] & 15, 4));
        SetParamValueByName(p, u"R3", rev(b[1] >> 4, 4));
        SetParamValueByName(p, u"R4", rev(b[1] & 15, 4));
        SetParamValueByName(p, u"R5", rev(b[2] >> 4, 4));
        SetParamValueByName(p, u"R6", rev(b[2] & 15, 4));
        SetParamValueByName(p, u"R7", rev(b[3] >> 3, 5));
        SetParamValueByName(p, u"R8", rev(r8, 5));
        SetParamValueByName(p, u"S", (b[4] >> 5) & 1);
        SetParamValueByName(p, u"Valid", (b[4] >> 4) & 1);
    } else if (memory == 4) {
        SetParamValueByName(p, u"MS", b[0] >> 7);
        SetParamValueByName(p, u"SO", (b[0] >> 6) & 1);
        SetParamValueByName(p, u"ManID", (b[0] & 0x3F) << 1 | b[1] >> 7);
        SetParamValueByName(p, u"HybridCode", (b[1] >> 3) & 15);
        const uint32_t device = (static_cast<uint32_t>(b[1] & 7) << 19) | (static_cast<uint32_t>(b[2]) << 11) |
                                (static_cast<uint32_t>(b[3]) << 3) | (b[4] >> 5);
        SetParamValueByName(p, u"DeviceID", static_cast<int32_t>(device));
        SetParamValueByName(p, u"Valid", (b[4] >> 4) & 1);
    } else {
        SetParamValueByName(p, u"XB", b[0] << 8 | b[1]);
        const uint32_t serial = (static_cast<uint32_t>(b[2]) << 12) | (static_cast<uint32_t>(b[3]) << 4) | (b[4] >> 4);
        SetParamValueByName(p, u"SerialID", static_cast<int32_t>(serial));
    }
}

}  // namespace

HRESULT KP812Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    initialized_ = false;
    if (HRESULT hr = Timing(timing); FAILED(hr)) return hr;
    vel::ProcessClock().sleepMs(20);
    // This read runs while initialized_ is still false; initialized_ is set only when both the
    // timing and this read succeed.
    if (HRESULT hr = Read(4, params, requests, requestCount); FAILED(hr)) return hr;
    initialized_ = true;
    return S_OK;
}

HRESULT KP812Model::Read(int16_t memory, IParameters* params, IRequests*, int32_t) noexcept {
    if (!initialized_ && memory != 4) return Report(programmer::kMsgNotInitialized, programmer::kErrRefused);
    const uint8_t cmd = command(memory, false);
    uint8_t reply[8] = {};
    // The frame goes out and its identity is checked before the range check, so a memory outside
    // 0-5 costs one frame before the refusal; the command carries only memory & 7.
    if (HRESULT hr = ReadFrame(&cmd, 8, reply, kFrameBits); FAILED(hr)) return hr;
    if (reply[0] != kIdentity) return Report(programmer::kMsgNotSameModel, programmer::kErrED);
    if (memory < 0 || memory > 5) return Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    decode(memory, reply + 1, params);
    return S_OK;
}

HRESULT KP812Model::Write(int16_t memory, IParameters* params, IRequests*, int32_t, uint8_t burn, uint8_t) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized, programmer::kErrRefused);
    if (memory < 0 || memory > 5) return Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    uint8_t frame[6] = {command(memory, burn != 0)};
    encode(memory, params, frame + 1);
    uint8_t reply[8] = {};
    // Eight command bits precede the data, and the transport gets the burn flag, since burns need
    // the programming voltage.
    if (HRESULT hr = WriteFrame(frame, 8, reply, kFrameBits, burn != 0); FAILED(hr)) return hr;
    if (reply[0] != kIdentity) return Report(programmer::kMsgNotSameModel, programmer::kErrED);
    return S_OK;
}

}  // namespace keel::chips
