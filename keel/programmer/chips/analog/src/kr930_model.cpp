/*
 * Drives the KR930 trimmer chip with 12-bit commands inside 40-bit frames. A read of memory 4
 * keeps reply byte 2, the bit-reversed ManID, as identity_; Command puts its two nibbles into
 * every command for memories 0-3, and CheckReply demands that the reply echo that byte, or 0x80
 * for memory 4. Init therefore reads memory 4 first, between two timing measurements. encode and
 * decode map memories 0-3 to trimmer fields and memory 4 to control fields.
 */
#include <cstring>

#include "keel/chips/analog_models.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/errors.h"
#include "vel/clock.h"

namespace keel::chips {

using programmer::Report;

namespace {

constexpr int32_t kCommandBits = 12;
constexpr int32_t kFrameBits = 40;

uint8_t rev(int32_t v, int bits) { return static_cast<uint8_t>(ReverseBits(static_cast<uint32_t>(v), bits)); }

int32_t get(IParameters* p, const char16_t* name) { return GetParamValueByName(p, name); }

// The data of a memory in frame bytes 1..4 (byte 1's high nibble belongs to the command).
void encode(int16_t memory, IParameters* p, uint8_t* b) {
    // b[0]'s high nibble already holds the command's second key nibble, so the OR keeps it; R2, R4
    // and R6 each straddle two bytes.
    if (memory < 4) {
        const uint8_t r2 = rev(get(p, u"R2"), 4), r4 = rev(get(p, u"R4"), 4), r6 = rev(get(p, u"R6"), 4);
        b[0] = static_cast<uint8_t>(b[0] | (get(p, u"S1") & 1) << 3 | (get(p, u"S2") & 1) << 2 | r2 >> 2);
        b[1] = static_cast<uint8_t>((r2 & 3) << 6 | rev(get(p, u"R3"), 4) << 2 | r4 >> 2);
        b[2] = static_cast<uint8_t>((r4 & 3) << 6 | rev(get(p, u"R1"), 4) << 2 | r6 >> 2);
        b[3] = static_cast<uint8_t>((r6 & 3) << 6 | rev(get(p, u"R5"), 5) << 1 | (get(p, u"Valid") & 1));
    } else {
        // Memory 4: b[0]'s high nibble is 0xF0, as in Command's second byte; DeviceID is reversed
        // over 15 bits, eight in b[2] and seven in b[3] above a constant 1.
        const auto device = ReverseBits(static_cast<uint32_t>(get(p, u"DeviceID")), 15);
        b[0] = static_cast<uint8_t>(0xF0 | rev(get(p, u"Baud"), 2) << 2 | (get(p, u"MSS") & 1) << 1);
        b[1] = rev(get(p, u"ManID"), 8);
        b[2] = static_cast<uint8_t>(device >> 7);
        b[3] = static_cast<uint8_t>((device & 0x7F) << 1 | 1);
    }
}

void decode(int16_t memory, const uint8_t* b, IParameters* p) {
    if (!p) return;
    if (memory < 4) {
        SetParamValueByName(p, u"S1", (b[0] >> 3) & 1);
        SetParamValueByName(p, u"S2", (b[0] >> 2) & 1);
        SetParamValueByName(p, u"R2", rev((b[0] & 3) << 2 | b[1] >> 6, 4));
        SetParamValueByName(p, u"R3", rev((b[1] >> 2) & 15, 4));
        SetParamValueByName(p, u"R4", rev((b[1] & 3) << 2 | b[2] >> 6, 4));
        SetParamValueByName(p, u"R1", rev((b[2] >> 2) & 15, 4));
        SetParamValueByName(p, u"R6", rev((b[2] & 3) << 2 | b[3] >> 6, 4));
        SetParamValueByName(p, u"R5", rev((b[3] >> 1) & 31, 5));
        SetParamValueByName(p, u"Valid", b[3] & 1);
    } else {
        // The reply carries zeros where a written frame has the command's 0xF0.
        SetParamValueByName(p, u"Baud", rev((b[0] >> 2) & 3, 2));
        SetParamValueByName(p, u"MSS", (b[0] >> 1) & 1);
        SetParamValueByName(p, u"ManID", rev(b[1], 8));
        // Bit 0 of b[3], always 1 in a written frame, is dropped.
        const uint32_t device = (static_cast<uint32_t>(b[2]) << 7) | (b[3] >> 1);
        SetParamValueByName(p, u"DeviceID", static_cast<int32_t>(ReverseBits(device, 15)));
    }
}

}  // namespace

void KR930Model::Command(int16_t memory, bool burn, uint8_t* frame) const noexcept {
    if (memory == 4) {
        frame[0] = 0x17;
        frame[1] = 0xF0;
    } else {
        // Example: identity 0x34 and memory 1 give rev3(1) = 4 in bits 6-4, so 0x43 then 0x40;
        // identity 0xC8 and memory 0 give 0x0C then 0x80.
        frame[0] = static_cast<uint8_t>(rev(memory & 7, 3) << 4 | identity_ >> 4);
        frame[1] = static_cast<uint8_t>((identity_ & 0x0F) << 4);
    }
    if (burn) frame[0] |= 0x80;
}

HRESULT KR930Model::CheckReply(int16_t memory, const uint8_t* reply) const noexcept {
    // The echo sits where a command carries its keys: the low nibble of byte 0 and the high nibble
    // of byte 1.
    const auto echoed = static_cast<uint8_t>((reply[0] & 0x0F) << 4 | reply[1] >> 4);
    const uint8_t expected = memory == 4 ? 0x80 : identity_;
    return echoed == expected ? S_OK : Report(programmer::kMsgNotSameModel, programmer::kErrED);
}

HRESULT KR930Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    initialized_ = false;
    if (HRESULT hr = Timing(timing); FAILED(hr)) return hr;
    // The read below sets identity_ for all later commands; the second timing follows it after 3
    // ms.
    vel::ProcessClock().sleepMs(100);
    if (HRESULT hr = Read(4, params, requests, requestCount); FAILED(hr)) return hr;
    vel::ProcessClock().sleepMs(3);
    if (HRESULT hr = Timing(timing); FAILED(hr)) return hr;
    initialized_ = true;
    return S_OK;
}

HRESULT KR930Model::Read(int16_t memory, IParameters* params, IRequests*, int32_t) noexcept {
    if (!initialized_ && memory != 4) return Report(programmer::kMsgNotInitialized, programmer::kErrRefused);
    // The range is checked before anything is sent, so memory 5 and above cost no frame.
    if (memory < 0 || memory > 4) return Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    uint8_t command[2] = {};
    Command(memory, false, command);
    uint8_t reply[8] = {};
    if (HRESULT hr = ReadFrame(command, kCommandBits, reply, kFrameBits); FAILED(hr)) return hr;
    if (HRESULT hr = CheckReply(memory, reply); FAILED(hr)) return hr;
    // Only a read of memory 4 updates the keys; reply[2] is the byte decode reads as the reversed
    // ManID.
    if (memory == 4) identity_ = reply[2];
    decode(memory, reply + 1, params);
    return S_OK;
}

HRESULT KR930Model::Write(int16_t memory, IParameters* params, IRequests*, int32_t, uint8_t burn, uint8_t) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized, programmer::kErrRefused);
    if (memory < 0 || memory > 4) return Report(programmer::kMsgMemoryOutOfRange, programmer::kErrRefused);
    uint8_t frame[5] = {};
    Command(memory, burn != 0, frame);
    encode(memory, params, frame + 1);
    uint8_t reply[8] = {};
    if (HRESULT hr = WriteFrame(frame, kCommandBits, reply, kFrameBits, burn != 0); FAILED(hr)) return hr;
    if (HRESULT hr = CheckReply(memory, reply); FAILED(hr)) return hr;
    // After a burn of memory 4 come 3 ms and a new timing; identity_ is not updated here, so
    // memories 0-3 keep the old keys until memory 4 is read again.
    if (burn && memory == 4) {
        vel::ProcessClock().sleepMs(3);
        if (HRESULT hr = Timing(nullptr); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace keel::chips
