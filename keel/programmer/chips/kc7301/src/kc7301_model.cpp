/*
 * Implements the KC7301 model, also used as Kasp1, on top of the transport. ReadBlock and
 * WriteBlock frame every command with the 24-bit header and check the D2 22 22 acknowledge, and
 * every other method is built from them. Init measures timing, may raise the chip's baud code to
 * the line's top speed, reads the controller version and then the control block through Read(4),
 * and caches serial, hybrid and static mode. Read and Write handle each request as one block
 * command, wrapping register requests in an opening and closing command pair, where quiet mode
 * saves and restores block 7. They then read or burn the Valid marker of memories 0-3, or the
 * control block of memory 4, and valid_ caches each marker so that a burn rewrites it only when
 * the Valid parameter differs.
 */
#include "keel/chips/kc7301_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "keel/chips/requests.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/errors.h"
#include "vel/clock.h"
#include "vel/com/errorinfo.h"

namespace keel::chips {

using programmer::Report;

namespace {

// Size of the control block (memory 4), read and burned whole as block 4.
constexpr size_t kControlBytes = 32;
constexpr size_t kMarkerBytes = 16;
constexpr uint8_t kAck[3] = {0xD2, 0x22, 0x22};

// Data size of each block (0: an invalid block).
constexpr size_t kBlockSize[16] = {8, 0, 8, 4, 32, 0, 32, 1, 16, 0, 16, 4, 64, 0, 64, 1};

// Marker burned to mark a memory Valid, this one for controller version 1; an all-zero marker
// marks it invalid, and readers test only bit 0 of the first byte.
constexpr uint8_t kMarkerValidV1[kMarkerBytes] = {0xD1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80,
                                                  0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kMarkerValid[kMarkerBytes] = {0xB1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80,
                                                0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};

void pause(int64_t ms) { vel::ProcessClock().sleepMs(ms); }

// Converts between wire and register form; an 8-bit reversal is its own inverse, e.g. 0x01 <->
// 0x80 and 0x0C <-> 0x30.
uint8_t reg(uint8_t raw) { return static_cast<uint8_t>(ReverseBits(raw, 8)); }

// Raw address of a memory's marker in block 0, used as it stands and not scaled like a relative
// request: memory 2 gives 2 x 2048 + 32 = 4128.
uint32_t markerAddress(int16_t memory) { return static_cast<uint32_t>(memory) * 2048 + 32; }

// Group 1 (ADCurrentTrim .. ControllerVersion) and group 2 (IsKC7306) of the control memory.
bool hasGroup(IParameters* params, int group) {
    MemoryDescriptor d;
    // Both groups are looked up in the version-2 descriptor of memory 4; a failed lookup or no
    // params counts as absent, so the encoder and decoder skip those bytes.
    if (FAILED(GetMemoryDescriptor(ChipModel::KC7301, 4, 2, &d)) || !params) return false;
    // Definitions 12..18 are group 1 and 19 is group 2; ParamsExist must return exactly S_OK.
    const int32_t first = group == 1 ? 12 : 19;
    const int32_t count = group == 1 ? 7 : 1;
    return ParamsExist(d.definitions + first, params, count) == S_OK;
}

int32_t param(IParameters* params, const char16_t* name) { return GetParamValueByName(params, name); }

// Register form of the control block from the parameters.
void encodeControl(IParameters* params, uint8_t* r) {
    // Bytes not set below stay zero; WriteControl then replaces byte 2 and bytes 17..31 with the
    // chip's own.
    std::memset(r, 0, kControlBytes);
    // Each field is masked into place, e.g. MSS 1, BaudRate 2, CurrentTrim 5 give 1 | 2<<1 | 5<<4
    // = 0x55; an oversized value is cut to its field width.
    r[0] = static_cast<uint8_t>((param(params, u"MSS") & 1) | ((param(params, u"BaudRate") & 7) << 1) |
                                ((param(params, u"CurrentTrim") & 15) << 4));
    r[1] = static_cast<uint8_t>((param(params, u"OscTrim") & 31) | ((param(params, u"BatteryTrim") & 3) << 5) |
                                ((param(params, u"Invalid") & 1) << 7));
    // SerialID goes most significant byte first into bytes 3..6, and each word below likewise
    // fills a byte pair within 9..14.
    const auto serial = static_cast<uint32_t>(param(params, u"SerialID"));
    r[3] = static_cast<uint8_t>(serial >> 24);
    r[4] = static_cast<uint8_t>(serial >> 16);
    r[5] = static_cast<uint8_t>(serial >> 8);
    r[6] = static_cast<uint8_t>(serial);
    r[7] = static_cast<uint8_t>(param(params, u"HybridID"));
    r[8] = static_cast<uint8_t>(param(params, u"ManID"));
    const auto word = [&](size_t at, const char16_t* name) {
        const int32_t v = param(params, name);
        r[at] = static_cast<uint8_t>(v >> 8);
        r[at + 1] = static_cast<uint8_t>(v);
    };
    word(9, u"LibraryID");
    word(11, u"LibraryVer");
    word(13, u"ProductID");
    // ControllerVersion is part of group 1 but is never encoded; decodeControl fills it from the
    // version read at Init.
    if (hasGroup(params, 1)) {
        r[15] = static_cast<uint8_t>((param(params, u"ADCurrentTrim") & 7) | ((param(params, u"MemChangeTone") & 1) << 3) |
                                     ((param(params, u"MemChangeMultiBeep") & 1) << 4) |
                                     ((param(params, u"PORTone") & 1) << 5) | ((param(params, u"P3Switch") & 1) << 6) |
                                     ((param(params, u"MemDOnly") & 1) << 7));
    }
    if (hasGroup(params, 2)) r[16] = static_cast<uint8_t>((param(params, u"IsKC7306") & 1) << 7);
}

// Inverse of encodeControl on the register form; the caller reverses the wire bytes first.
void decodeControl(const uint8_t* r, IParameters* params, uint32_t controllerVersion) {
    SetParamValueByName(params, u"MSS", r[0] & 1);
    SetParamValueByName(params, u"BaudRate", (r[0] >> 1) & 7);
    SetParamValueByName(params, u"CurrentTrim", r[0] >> 4);
    SetParamValueByName(params, u"OscTrim", r[1] & 31);
    SetParamValueByName(params, u"BatteryTrim", (r[1] >> 5) & 3);
    SetParamValueByName(params, u"Invalid", r[1] >> 7);
    const uint32_t serial = (static_cast<uint32_t>(r[3]) << 24) | (static_cast<uint32_t>(r[4]) << 16) |
                            (static_cast<uint32_t>(r[5]) << 8) | r[6];
    SetParamValueByName(params, u"SerialID", static_cast<int32_t>(serial));
    SetParamValueByName(params, u"HybridID", r[7]);
    SetParamValueByName(params, u"ManID", r[8]);
    SetParamValueByName(params, u"LibraryID", (r[9] << 8) | r[10]);
    SetParamValueByName(params, u"LibraryVer", (r[11] << 8) | r[12]);
    SetParamValueByName(params, u"ProductID", (r[13] << 8) | r[14]);
    if (hasGroup(params, 1)) {
        SetParamValueByName(params, u"ADCurrentTrim", r[15] & 7);
        SetParamValueByName(params, u"MemChangeTone", (r[15] >> 3) & 1);
        SetParamValueByName(params, u"MemChangeMultiBeep", (r[15] >> 4) & 1);
        SetParamValueByName(params, u"PORTone", (r[15] >> 5) & 1);
        SetParamValueByName(params, u"P3Switch", (r[15] >> 6) & 1);
        SetParamValueByName(params, u"MemDOnly", r[15] >> 7);
        SetParamValueByName(params, u"ControllerVersion", static_cast<int32_t>(controllerVersion));
    }
    if (hasGroup(params, 2)) SetParamValueByName(params, u"IsKC7306", r[16] >> 7);
}

// Requests to the Borel and Tindra registers: a register block (Address & 3 = 2) at a SubAddress
// from 1 to 11.
HRESULT scanSpecial(IRequests* requests, int32_t count, bool* special, bool* high) noexcept {
    *special = false;
    if (high) *high = false;
    for (int32_t i = 0; i < count; ++i) {
        RequestView r;
        // Stops at the first request that fails to load and returns its error, with the flags set
        // only as far as the scan got.
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestData, r); FAILED(hr)) return hr;
        if ((r.address & 3) == 2 && r.subAddress > 0 && r.subAddress < 12) *special = true;
        // A SubAddress above 31 marks high, which Write uses to choose the command for block 14.
        if (high && r.subAddress > 31) *high = true;
    }
    return S_OK;
}

}  // namespace

// ---- line ----

HRESULT KC7301Model::ReadBlock(uint8_t c, uint32_t address, uint8_t* out, size_t n) noexcept {
    // The read command carries only the block number, so the write and burn bits of c are dropped;
    // the reply is 24 acknowledge bits plus 8 per byte, e.g. n = 4 gives 56.
    const std::array<uint8_t, 3> header = PackCommandHeader(ChipFamily::KC7301, static_cast<uint8_t>(c & 0x0F), address);
    std::vector<uint8_t> reply(n + 3, 0);
    if (HRESULT hr = transport_->Transfer(ear_, header.data(), reply.data(), 24, static_cast<int32_t>(n * 8 + 24));
        FAILED(hr))
        return hr;
    if (std::memcmp(reply.data(), kAck, 3) != 0) return Report(programmer::kMsgNotSameModel);
    // Data are copied in wire form; callers apply reg() where they need register values.
    if (out && n) std::memcpy(out, reply.data() + 3, n);
    return S_OK;
}

HRESULT KC7301Model::WriteBlock(uint8_t c, uint32_t address, const uint8_t* data, size_t n) noexcept {
    std::vector<uint8_t> sent(n + 3, 0);
    const std::array<uint8_t, 3> header = PackCommandHeader(ChipFamily::KC7301, c, address);
    std::memcpy(sent.data(), header.data(), 3);
    if (n) std::memcpy(sent.data() + 3, data, n);
    std::vector<uint8_t> reply(sent.size(), 0);
    // Header and data go out while the reply comes back over the same n x 8 + 24 bits; only its
    // first three bytes are checked.
    if (HRESULT hr = transport_->TransferDuplex(ear_, sent.data(), reply.data(), 24, static_cast<int32_t>(n * 8 + 24), 0, 0);
        FAILED(hr))
        return hr;
    if (std::memcmp(reply.data(), kAck, 3) != 0) return Report(programmer::kMsgNotSameModel);
    uint8_t needsPause = 0;
    // After a command with the burn bit the transport may ask for a pause: 15 ms for up to 32
    // bytes, 25 ms beyond; a failed query skips the pause.
    if ((c & 0x10) && SUCCEEDED(transport_->NeedsBurnPause(&needsPause)) && needsPause) pause(n <= 32 ? 15 : 25);
    return S_OK;
}

// Saves block 7's byte in wire form for LeaveQuiet, rewrites it with bit 1 cleared and the top
// four bits set, twice when bit 1 was set, then sends the bare 0x25 command at 13 that also opens
// a non-quiet access.
HRESULT KC7301Model::EnterQuiet(uint8_t* saved) noexcept {
    if (HRESULT hr = ReadBlock(7, 0, saved, 1); FAILED(hr)) return hr;
    const auto quiet = static_cast<uint8_t>((*saved & ~0x02) | 0xF0);
    if (HRESULT hr = WriteBlock(0x27, 0, &quiet, 1); FAILED(hr)) return hr;
    if (*saved & 0x02) {
        if (HRESULT hr = WriteBlock(0x27, 0, &quiet, 1); FAILED(hr)) return hr;
    }
    return WriteBlock(0x25, 13, nullptr, 0);
}

// Mirror of EnterQuiet: the closing 0x05 command at 13 first, then the saved byte back into block
// 7, burned when burn is set.
HRESULT KC7301Model::LeaveQuiet(uint8_t saved, bool burn) noexcept {
    if (HRESULT hr = WriteBlock(0x05, 13, nullptr, 0); FAILED(hr)) return hr;
    return WriteBlock(burn ? 0x17 : 0x27, 0, &saved, 1);
}

// Low three bits of byte 2 of block 3, in register form.
HRESULT KC7301Model::ActiveMemory(int* memory) noexcept {
    uint8_t block[4] = {};
    if (HRESULT hr = ReadBlock(3, 0, block, 4); FAILED(hr)) return hr;
    *memory = reg(block[2]) & 7;
    return S_OK;
}

// ---- operations ----

HRESULT KC7301Model::Timing(int32_t* timing) noexcept { return transport_->MeasureTiming(ear_, timing); }

// Clears initialized_, so Init must run again afterwards; byte 7 of block 8 in register form is
// compared with hybrid 6.
HRESULT KC7301Model::IsKasp1(bool* flag) noexcept {
    if (!flag) return E_POINTER;
    *flag = false;
    initialized_ = false;
    int32_t t = 0;
    uint8_t block[16] = {};
    if (FAILED(Timing(&t)) || FAILED(ReadBlock(8, 0, block, sizeof block))) {
        // The error info of the failed step is discarded so the call can still return S_OK with
        // the flag false.
        vel::clearErrorInfo();
        return S_OK;
    }
    *flag = reg(block[7]) == 6;
    return S_OK;
}

HRESULT KC7301Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    initialized_ = false;
    int32_t t = 0;
    if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    if (timing) *timing = t;
    uint8_t block[4] = {};
    if (HRESULT hr = ReadBlock(3, 0, block, 4); FAILED(hr)) return hr;
    uint32_t speed = 0;
    if (HRESULT hr = transport_->GetTopSpeed(&speed); FAILED(hr)) return hr;
    int code = 0;
    // Top speed picks the baud code, e.g. 300000 gives 6 and 40000 gives 3; below 32000 nothing is
    // written and the chip keeps its rate.
    if (speed >= 512000)
        code = 7;
    else if (speed >= 256000)
        code = 6;
    else if (speed >= 128000)
        code = 5;
    else if (speed >= 64000)
        code = 4;
    else if (speed >= 32000)
        code = 3;
    if (code) {
        // Bits 1-3 of register byte 0, the BaudRate field WriteControl also writes, take the code;
        // byte 1 goes back unchanged, and timing is measured again afterwards.
        const auto r0 = static_cast<uint8_t>((reg(block[0]) & ~0x0E) | (code << 1));
        const uint8_t bytes[2] = {reg(r0), block[1]};
        if (HRESULT hr = WriteBlock(0x23, 0, bytes, 2); FAILED(hr)) return hr;
        if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
        if (timing) *timing = t;
    }
    // Taken from the block read before the baud write; version 1 selects other markers, the
    // block-12 layout, the 0x29 bracket and the switch command.
    controllerVersion_ = reg(block[3]) >> 3;
    // Allowed while initialized_ is still false because Read exempts memory 4; it fills the
    // parameters the caches below are taken from.
    if (HRESULT hr = Read(4, params, requests, requestCount); FAILED(hr)) return hr;
    serial_ = static_cast<uint32_t>(param(params, u"SerialID"));
    hybrid_ = static_cast<uint32_t>(param(params, u"HybridID"));
    staticMode_ = static_cast<uint32_t>(param(params, u"MSS"));
    initialized_ = true;
    // -1 means unknown, so the first burn of each memory always writes its marker.
    std::fill(std::begin(valid_), std::end(valid_), -1);
    return S_OK;
}

HRESULT KC7301Model::Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept {
    if (!initialized_ && memory != 4) return Report(programmer::kMsgNotInitialized);
    // Without an engine both options count as off.
    const bool quiet = engine_ && engine_->QuietModeOption();
    const bool bypass = engine_ && engine_->BypassDuringReadOption();
    bool special = false;
    if (HRESULT hr = scanSpecial(requests, requestCount, &special, nullptr); FAILED(hr)) return hr;
    uint8_t saved = 0;
    // Register requests are bracketed by 0x25 and 0x05 at 13, or by the quiet pair; otherwise the
    // bypass option brackets the read the same way, never both.
    if (special) {
        if (HRESULT hr = quiet ? EnterQuiet(&saved) : WriteBlock(0x25, 13, nullptr, 0); FAILED(hr)) return hr;
    } else if (bypass) {
        if (HRESULT hr = WriteBlock(0x25, 13, nullptr, 0); FAILED(hr)) return hr;
    }
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestData, r); FAILED(hr)) return hr;
        // Memory numbers outside 0..3 cannot relocate a request.
        if (!r.absolute && (memory < 0 || memory > 3)) return Report(programmer::kMsgNeedAbsoluteAddresses);
        // Addresses 16..63 pass and select block address & 0x0F, e.g. 23 selects block 7; blocks
        // with size 0 (1, 5, 9, 13) are refused.
        if (r.address < 0 || r.address > 63 || kBlockSize[r.address & 0x0F] == 0)
            return Report(programmer::kMsgInvalidAddress);
        const auto block = static_cast<uint8_t>(r.address & 0x0F);
        const size_t size = kBlockSize[block];
        auto address = static_cast<uint32_t>(r.subAddress);
        // Non-register blocks are addressed within the memory; a SubAddress below 32 counts
        // 64-byte rows: memory 2, SubAddress 3 gives 3 x 64 + 4096 = 4288, while SubAddress 40
        // gives 4136.
        if (!r.absolute && (block & 2) == 0) {
            if (address < 32) address *= 64;
            address += static_cast<uint32_t>(memory) * 2048;
        }
        // Beyond the bytes read the data are zeros.
        std::array<uint8_t, kMaxRequestData> data{};
        // In quiet mode block 7 now holds the quiet value, so the byte saved on entry is returned
        // instead.
        if (block == 7 && special && quiet) {
            data[0] = saved;
        } else if (HRESULT hr = ReadBlock(block, address, data.data(), size); FAILED(hr)) {
            return hr;
        }
        // All 64 bytes go to the request, in wire form, whatever the block's size.
        if (HRESULT hr = r.request->SetData(static_cast<LONG>(data.size()), data.data()); FAILED(hr)) return hr;
    }
    // Memories 0-3 also refresh the cached Valid flag and the parameter, memory 4 decodes the
    // control block, and other numbers serve only their requests.
    if (memory >= 0 && memory <= 3) {
        uint8_t marker[8] = {};
        if (HRESULT hr = ReadBlock(0, markerAddress(memory), marker, sizeof marker); FAILED(hr)) return hr;
        valid_[memory] = marker[0] & 1;
        SetParamValueByName(params, u"Valid", valid_[memory]);
    } else if (memory == 4) {
        uint8_t raw[kControlBytes] = {};
        if (HRESULT hr = ReadBlock(4, 0, raw, kControlBytes); FAILED(hr)) return hr;
        uint8_t r[kControlBytes];
        for (size_t i = 0; i < kControlBytes; ++i) r[i] = reg(raw[i]);
        decodeControl(r, params, controllerVersion_);
    }
    if (special) return quiet ? LeaveQuiet(saved, false) : WriteBlock(0x05, 13, nullptr, 0);
    if (bypass) return WriteBlock(0x05, 13, nullptr, 0);
    return S_OK;
}

HRESULT KC7301Model::Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount,
                           uint8_t burn, uint8_t verify) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized);
    // The serial in block 0 (bytes 3..6, register form) must match the one cached by Init or
    // WriteControl.
    if (engine_ && engine_->CheckSerialIDOption()) {
        uint8_t block[8] = {};
        if (HRESULT hr = ReadBlock(0, 0, block, sizeof block); FAILED(hr)) return hr;
        const uint32_t serial = (static_cast<uint32_t>(reg(block[3])) << 24) |
                                (static_cast<uint32_t>(reg(block[4])) << 16) |
                                (static_cast<uint32_t>(reg(block[5])) << 8) | reg(block[6]);
        if (serial != serial_) return Report(programmer::kMsgNewDevice);
    }
    // Configurations the hybrid cannot take.
    const bool evenHybrid = hybrid_ == 2 || hybrid_ == 4 || hybrid_ == 6 || hybrid_ == 8;
    const bool thirdHybrid = hybrid_ == 3 || hybrid_ == 4 || hybrid_ == 5 || hybrid_ == 6 || hybrid_ == 8;
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestData, r); FAILED(hr)) return hr;
        if (r.absolute) continue;
        const uint8_t* d = r.data.data();
        // Data are tested in wire form, and bytes a request does not carry are zero; e.g. hybrid 4
        // with address 7 and byte 0 = 0x0C is refused with kErrE8.
        if ((r.address == 7 && (d[0] & 0x0C) == 0x0C && evenHybrid) ||
            (r.address != 7 && r.subAddress == 0 && (d[2] & 0x0C) == 0x0C && evenHybrid) ||
            (r.subAddress == 3 && (d[16] & 0xE0) >= 0x60 && thirdHybrid))
            return Report(programmer::kMsgIncompatibleConfiguration, programmer::kErrE8);
    }
    // Burning the control block takes a narrower BaudRate range (0..2) than writing it (0..6).
    if (memory == 4) {
        const int32_t baud = param(params, u"BaudRate");
        if (!burn && (baud < 0 || baud > 6)) return Report(programmer::kMsgWriteBaudRate);
        if (burn && (baud < 0 || baud > 2)) return Report(programmer::kMsgBurnBaudRate);
    }
    bool special = false;
    bool high = false;
    if (HRESULT hr = scanSpecial(requests, requestCount, &special, &high); FAILED(hr)) return hr;
    // Beyond version 1 every write counts as high, so block 14 keeps its write or burn command.
    if (controllerVersion_ != 1) high = true;
    const bool quiet = engine_ && engine_->QuietModeOption();
    // Version-1 burns are bracketed by the bare 0x29 command, sent before and again after the
    // requests.
    const bool versionOneBurn = burn && controllerVersion_ == 1;

    uint8_t saved = 0;
    if (special) {
        if (HRESULT hr = quiet ? EnterQuiet(&saved) : WriteBlock(0x25, 13, nullptr, 0); FAILED(hr)) return hr;
    }
    if (versionOneBurn) {
        if (HRESULT hr = WriteBlock(0x29, 0, nullptr, 0); FAILED(hr)) return hr;
    }
    if (burn && memory >= 0 && memory <= 3) {
        const int32_t valid = param(params, u"Valid") != 0 ? 1 : 0;
        // valid_ holds -1, 0 or 1, and -1 always differs, so the marker is burned with 0x18
        // whenever the cached state is unknown or disagrees.
        if (valid != valid_[memory]) {
            uint8_t marker[kMarkerBytes] = {};
            if (valid) std::memcpy(marker, controllerVersion_ == 1 ? kMarkerValidV1 : kMarkerValid, kMarkerBytes);
            if (HRESULT hr = WriteBlock(0x18, markerAddress(memory), marker, kMarkerBytes); FAILED(hr)) return hr;
            valid_[memory] = valid;
        }
        bool touchesRegisters = special;
        for (int32_t i = 0; i < requestCount && !touchesRegisters; ++i) {
            RequestView r;
            // A limit of 0 loads only the address fields.
            if (HRESULT hr = LoadRequest(requests, i, 0, r); FAILED(hr)) return hr;
            touchesRegisters = r.address == 7;
        }
        bool switchTo = false;
        // Without requests a version-1 chip switches to a memory now marked valid; requests that
        // touch registers need it valid and switch to it first, forced, skipping the marker read.
        if (requestCount == 0) {
            switchTo = valid && controllerVersion_ == 1;
        } else if (touchesRegisters) {
            if (!valid) return Report(programmer::kMsgBurnRegistersInvalid);
            switchTo = true;
        }
        if (switchTo) {
            HRESULT hr = SwitchToMemory(memory, 1);
            // kErrE8 from SwitchToMemory means static mode and is reported as a static-mode burn.
            if (hr == programmer::kErrE8) return Report(programmer::kMsgStaticModeBurn);
            if (FAILED(hr)) return hr;
        }
    }
    const HRESULT requestsResult =
        WriteRequests(memory, requests, requestCount, burn != 0, verify != 0, special, quiet, high, &saved);
    // The control block is written only after every request succeeded.
    if (SUCCEEDED(requestsResult) && memory == 4) {
        if (HRESULT hr = WriteControl(params, burn != 0); FAILED(hr)) return hr;
    }
    // The closing commands follow a failed request too.
    HRESULT closing = S_OK;
    // LeaveQuiet may write a block-7 value that a request left in saved, burned when burning.
    if (special) closing = quiet ? LeaveQuiet(saved, burn != 0) : WriteBlock(0x05, 13, nullptr, 0);
    if (SUCCEEDED(closing) && versionOneBurn) closing = WriteBlock(0x29, 0, nullptr, 0);
    // A request error wins over a closing error.
    return FAILED(requestsResult) ? requestsResult : closing;
}

HRESULT KC7301Model::WriteRequests(int16_t memory, IRequests* requests, int32_t requestCount, bool burn, bool verify,
                                   bool special, bool quiet, bool high, uint8_t* saved) noexcept {
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestData, r); FAILED(hr)) return hr;
        // Without burn the four non-volatile addresses are refused, compared as given.
        if (!burn && (r.address == 0 || r.address == 4 || r.address == 8 || r.address == 12))
            return Report(programmer::kMsgBurnOnlyAddress, programmer::kErrRefused);
        // Under quiet special access a block-7 or 15 request is not sent now: its byte replaces
        // saved and LeaveQuiet writes it at the end.
        if ((r.address == 7 || r.address == 15) && special && quiet) {
            *saved = r.data[0];
            continue;
        }
        if (!r.absolute && (memory < 0 || memory > 3)) return Report(programmer::kMsgNeedAbsoluteAddresses);
        if (r.address < 0 || r.address > 63 || kBlockSize[r.address & 0x0F] == 0)
            return Report(programmer::kMsgInvalidAddress);
        const size_t n = kBlockSize[r.address & 0x0F];
        // A request must carry the whole block.
        if (r.n < n) return Report(programmer::kMsgWrongStructure);
        std::array<uint8_t, kMaxRequestData> data = r.data;
        // For version 1, byte 32 of block 12 moves to 63 and bytes 33..63 shift down one, so A, B,
        // C at 32, 33, 34 become B, C at 32, 33 with A last.
        if ((r.address & 0x0F) == 12 && controllerVersion_ == 1) {
            const uint8_t moved = data[32];
            std::memmove(data.data() + 32, data.data() + 33, 31);
            data[63] = moved;
        }
        // An absolute request's address is the whole 6-bit command with its own write or burn
        // bits; others get 0x10 when burning and 0x20 otherwise, except block 14 without high,
        // always 0x2E.
        auto c = static_cast<uint8_t>(r.address);
        auto address = static_cast<uint32_t>(r.subAddress);
        if (!r.absolute) {
            if (r.address == 14 && !high)
                c = 0x2E;
            else
                c = static_cast<uint8_t>(r.address | (burn ? 0x10 : 0x20));
            if ((r.address & 2) == 0) {
                if (address < 32) address *= 64;
                address += static_cast<uint32_t>(memory) * 2048;
            }
        }
        const bool relative = (c & 2) == 0;
        // A burn at relative address 0 changes only byte 2: the rest is read from the chip and
        // burned back unchanged.
        if (burn && relative && (c & 0x10) && address == 0) {
            std::array<uint8_t, kMaxRequestData> current{};
            if (HRESULT hr = ReadBlock(static_cast<uint8_t>(c & 0x0F), 0, current.data(), n); FAILED(hr)) return hr;
            current[2] = data[2];
            data = current;
        }
        if (HRESULT hr = WriteBlock(c, address, data.data(), n); FAILED(hr)) return hr;
        if (!verify) continue;
        std::array<uint8_t, kMaxRequestData> back{};
        if (HRESULT hr = ReadBlock(static_cast<uint8_t>(c & 0x0F), address, back.data(), n); FAILED(hr)) return hr;
        bool same = true;
        // Block 7 compares the low four bits of byte 0, address 0 only byte 2, and a register
        // block at SubAddress 1 or 11 skips 1 or 2 bytes, e.g. block 3 at 11 compares bytes 2-3.
        if ((r.address & 0x0F) == 7) {
            same = (back[0] & 0x0F) == (data[0] & 0x0F);
        } else if (relative && address == 0) {
            same = back[2] == data[2];
        } else {
            size_t from = 0;
            if (!r.absolute && (r.address & 2)) from = r.subAddress == 1 ? 1 : r.subAddress == 11 ? 2 : 0;
            same = std::memcmp(back.data() + from, data.data() + from, n - from) == 0;
        }
        // A mismatch is reported as a burn verify failure, for plain writes too.
        if (!same) return Report(programmer::kMsgBurnVerifyFailed);
    }
    return S_OK;
}

HRESULT KC7301Model::WriteControl(IParameters* params, bool burn) noexcept {
    uint8_t current[kControlBytes] = {};
    // The chip's current control block, in wire form, supplies the bytes the parameters do not own
    // and is the reference for what changed.
    if (HRESULT hr = ReadBlock(4, 0, current, kControlBytes); FAILED(hr)) return hr;
    // Static mode and serial caches follow the parameters even when a later step fails.
    staticMode_ = static_cast<uint32_t>(param(params, u"MSS"));
    uint8_t block[kControlBytes];
    encodeControl(params, block);
    serial_ = static_cast<uint32_t>(param(params, u"SerialID"));
    for (uint8_t& b : block) b = reg(b);
    // Byte 2, bytes 17..31 and, on hybrid 6, the HybridID byte are kept from the chip.
    block[2] = current[2];
    std::memcpy(block + 17, current + 17, kControlBytes - 17);
    if (hybrid_ == 6) block[7] = current[7];
    // Bytes 0-1 go to block 3's registers and timing is measured again; a burn does this only when
    // they changed.
    if (!burn || std::memcmp(block, current, 2) != 0) {
        if (HRESULT hr = WriteBlock(0x23, 0, block, 2); FAILED(hr)) return hr;
        int32_t t = 0;
        if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    }
    // Byte 15 has its own register write, skipped on version 1.
    if ((!burn || block[15] != current[15]) && controllerVersion_ != 1) {
        if (HRESULT hr = WriteBlock(0x21, 0, block + 15, 1); FAILED(hr)) return hr;
    }
    // Only a burn writes the whole block, and only when any byte differs.
    if (burn && std::memcmp(block, current, kControlBytes) != 0) {
        if (HRESULT hr = WriteBlock(0x14, 0, block, kControlBytes); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT KC7301Model::SwitchToMemory(int16_t memory, uint8_t force) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized);
    // (m + 4) x 2048 must fit the 14 address bits: memories 0..3 only.
    if (memory < 0 || memory > 3) return Report(programmer::kMsgMemoryOutOfRange);
    // Without force the marker's bit 0 must be set; kErrE9 marks a memory that is not valid.
    if (!force) {
        uint8_t marker[8] = {};
        if (HRESULT hr = ReadBlock(0, markerAddress(memory), marker, sizeof marker); FAILED(hr)) return hr;
        if (!(marker[0] & 1)) return Report(programmer::kMsgMemoryNotValid, programmer::kErrE9);
    }
    int active = 0;
    if (HRESULT hr = ActiveMemory(&active); FAILED(hr)) return hr;
    const auto target = static_cast<uint32_t>(memory);
    // Version 1 addresses memory x 2048; each round reads the active memory again and returns once
    // it matches, sending at most four commands.
    if (controllerVersion_ == 1) {
        for (int round = 0; round < 4; ++round) {
            if (round > 0) {
                if (HRESULT hr = ActiveMemory(&active); FAILED(hr)) return hr;
            }
            if (active == memory) return S_OK;
            // Static mode forbids switching; kErrE8 lets Write report it as a burn error.
            if (staticMode_ == 1) return Report(programmer::kMsgStaticModeSwitch, programmer::kErrE8);
            if (HRESULT hr = WriteBlock(0x3F, target * 2048, nullptr, 0); FAILED(hr)) return hr;
        }
    } else if (active != memory) {
        if (staticMode_ == 1) return Report(programmer::kMsgStaticModeSwitch, programmer::kErrE8);
        // Other versions address memory + 4, e.g. memory 2 gives 12288; a failed read after the
        // command is retried once after a second.
        if (HRESULT hr = WriteBlock(0x3F, (target + 4) * 2048, nullptr, 0); FAILED(hr)) return hr;
        if (FAILED(ActiveMemory(&active))) {
            pause(1000);
            if (HRESULT hr = ActiveMemory(&active); FAILED(hr)) return hr;
        }
    }
    // After four version-1 commands, active holds the value read before the last one, so this
    // reports a failed switch.
    if (active != memory) return Report(programmer::kMsgSwitchFailed);
    return S_OK;
}

}  // namespace keel::chips
