/*
 * Drives the KC7302 and KaspFPGA controllers over the transport. KC7302 Init measures timing,
 * reads the status byte to pick the command bank and CRC mode, checks a field against the
 * configuration id, rewrites the configuration page with a baud code from the transport's top
 * speed, then reads memory 4 to record the serial. Read and Write turn each request into a
 * bank-ORed command between EnterAccess and LeaveAccess, and use one-shot frames for the control
 * page (memory 4) and the trimmers (memories 0-3 with no requests). Memory 100 sends request bytes
 * as whole frames. KaspFPGA moves registers 0-10 by bit count.
 */
#include "keel/chips/kc7302_model.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "keel/bits/bit_array.h"
#include "keel/chips/requests.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/engine.h"
#include "keel/programmer/errors.h"
#include "vel/clock.h"

namespace keel::chips {

using programmer::Report;

namespace {

constexpr size_t kPage = 32;
// Upper bound on the request bytes LoadRequest accepts: 3 frame-header bytes plus one 32-byte
// page, the size of the trimmer frame Write builds.
constexpr size_t kMaxRequestBytes = 35;
// Memory number for raw access: request data is the frame itself, no access bracket is sent, and
// the initialization check is skipped (Write still does the serial check).
constexpr int16_t kRawMemory = 100;

// Blocks the calling thread; Init and ReadConfigId leave 20 ms gaps between frames with it.
void pause(int64_t ms) { vel::ProcessClock().sleepMs(ms); }

// Some request addresses the special registers: Address bit 1 set, bit 2 clear, low 7 bits of
// SubAddress below 22.
HRESULT scanSpecial(IRequests* requests, int32_t count, bool* special) noexcept {
    *special = false;
    for (int32_t i = 0; i < count; ++i) {
        RequestView r;
        // A request that fails to load ends the scan before EnterAccess, so nothing has been sent
        // yet.
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        // Example: address 2 with subAddress 0x95 counts (0x95 & 0x7F is 21); address 6 does not,
        // since bit 2 is set.
        if ((r.address & 2) && !(r.address & 4) && (r.subAddress & 0x7F) < 22) *special = true;
    }
    return S_OK;
}

// False when the descriptor lookup fails, params is null, or params lacks any of its definitions;
// the trimmer steps are then skipped without error.
bool hasTrimmers(IParameters* params, int16_t memory) {
    MemoryDescriptor d;
    if (FAILED(GetMemoryDescriptor(ChipModel::KC7302, memory, 1, &d))) return false;
    return params && ParamsExist(d.definitions, params, d.count) == S_OK;
}

constexpr const char16_t* kTrimmers[8] = {u"R1", u"R2", u"R3", u"R4", u"R5", u"R6", u"R7", u"R8"};

// Packs R1..R8 two per byte, even index in the high nibble, into bytes 0-3 of a zeroed page;
// values are cut to 4 bits. Example: R1 = 0x1A and R2 = 3 give byte 0 = 0xA3.
void trimmerPage(IParameters* params, uint8_t* page) {
    std::memset(page, 0, kPage);
    for (int i = 0; i < 8; ++i) {
        const auto v = static_cast<uint8_t>(GetParamValueByName(params, kTrimmers[i]) & 0x0F);
        page[i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(v << 4) : v;
    }
}

// Inverse of trimmerPage: only bytes 0-3 are read.
void decodeTrimmers(const uint8_t* page, IParameters* params) {
    for (int i = 0; i < 8; ++i) {
        const uint8_t b = page[i / 2];
        SetParamValueByName(params, kTrimmers[i], (i % 2 == 0) ? (b >> 4) : (b & 0x0F));
    }
}

// Field layout of the control page: HybridID bits 0-7, ManID 8-17, ProductID 26-33, SerialID
// 34-65, and LibraryID split into a low byte at 18-25 and a high byte at 66-73. Example: 0x01 at
// 66-73 and 0x2C at 18-25 give LibraryID 0x012C.
void decodeControl(const uint8_t* page, IParameters* params) {
    BitArray bits;
    bits.FromBytes(page, kPage);
    SetParamValueByName(params, u"HybridID", static_cast<int32_t>(bits.Field(0, 7).Value()));
    SetParamValueByName(params, u"ManID", static_cast<int32_t>(bits.Field(8, 17).Value()));
    const uint32_t library = (bits.Field(66, 73).Value() << 8) | bits.Field(18, 25).Value();
    SetParamValueByName(params, u"LibraryID", static_cast<int32_t>(library));
    SetParamValueByName(params, u"ProductID", static_cast<int32_t>(bits.Field(26, 33).Value()));
    SetParamValueByName(params, u"SerialID", static_cast<int32_t>(bits.Field(34, 65).Value()));
}

// Same layout as decodeControl; LibraryID bits above 16 are dropped, and bits past 73 are left as
// the fresh BitArray has them.
void encodeControl(IParameters* params, uint8_t* page) {
    BitArray bits;
    bits.Field(0, 7).SetValue(GetParamValueByName(params, u"HybridID"));
    bits.Field(8, 17).SetValue(GetParamValueByName(params, u"ManID"));
    const int32_t library = GetParamValueByName(params, u"LibraryID");
    bits.Field(18, 25).SetValue(library & 0xFF);
    bits.Field(26, 33).SetValue(GetParamValueByName(params, u"ProductID"));
    bits.Field(34, 65).SetValue(GetParamValueByName(params, u"SerialID"));
    bits.Field(66, 73).SetValue((library >> 8) & 0xFF);
    bits.ToBytes(page, kPage);
}

// Reads the same SerialID field as decodeControl, so Write can compare it with serial_.
uint32_t serialOf(const uint8_t* page) {
    BitArray bits;
    bits.FromBytes(page, kPage);
    return bits.Field(34, 65).Value();
}

// The two bits of a memory number reversed into bits 7-6.
uint8_t activeCode(int16_t memory) {
    // Example: memory 1 gives 0x80, 2 gives 0x40, 3 gives 0xC0, 0 gives 0x00.
    return static_cast<uint8_t>(((memory & 1) << 7) | ((memory & 2) << 5));
}

}  // namespace

// ---- KC7302 line operations ----

HRESULT KC7302Model::EnterAccess(bool open, bool quietSpecial, bool plainSpecial) noexcept {
    // Bank 0 needs subaddress 66 sent before any request and 67 after; bank 8 has no such bracket.
    // Quiet and plain special both send the same bank|0x12 frame at 32.
    if (open && bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 66, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    if (quietSpecial || plainSpecial) return link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x12), 32, nullptr, nullptr, 0, false);
    return S_OK;
}

// Closes what EnterAccess opened, with 67 and 33 in place of 66 and 32.
HRESULT KC7302Model::LeaveAccess(bool open, bool quietSpecial, bool plainSpecial) noexcept {
    if (open && bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 67, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    if (quietSpecial || plainSpecial) return link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x12), 33, nullptr, nullptr, 0, false);
    return S_OK;
}

HRESULT KC7302Model::ReadConfigId(uint32_t* value) noexcept {
    const uint8_t raw[3] = {0xFC, 0x00, 0x7D};
    // The three bytes go out as a whole frame; after 20 ms the buffer holds the answer, of which
    // only byte 0 is kept.
    if (HRESULT hr = link_.ReadCommand(0, 0, raw, nullptr, 3, true); FAILED(hr)) return hr;
    pause(20);
    uint8_t page[kPage] = {};
    if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) return hr;
    *value = page[0];
    return S_OK;
}

HRESULT KC7302Model::ReadControlPage(uint8_t* page) noexcept {
    // Loads the control page at subaddress 120; the burn of memory 4 writes bank|0x01 at the same
    // subaddress.
    if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(bank_ | 0x31), 120, nullptr, nullptr, 0, false); FAILED(hr))
        return hr;
    return link_.ReadBuffer(page);
}

// ---- KC7302 operations ----

HRESULT KC7302Model::Timing(int32_t* timing) noexcept { return transport_->MeasureTiming(ear_, timing); }

HRESULT KC7302Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    // Cleared first so a failed Init leaves the model refusing non-raw writes and reads of
    // memories other than 4.
    initialized_ = false;
    int32_t t = 0;
    if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    if (timing) *timing = t;

    // The status read goes out without CRC, since whether CRC is on is learnt from it.
    link_.crcMode = false;
    uint8_t status[3] = {};
    if (HRESULT hr = link_.ReadStatus(status, 3); FAILED(hr)) return hr;
    // Status bit 7 set selects bank 0, clear selects bank 8; the bank is ORed into command codes,
    // so 0x31 becomes 0x39 in bank 8.
    bank_ = (status[2] & 0x80) ? 0 : 8;
    link_.crcMode = (status[2] & 0x20) != 0;
    if (link_.crcMode) pause(20);

    if (bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 66, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    pause(20);
    if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(bank_ | 0x31), 124, nullptr, nullptr, 0, false); FAILED(hr))
        return hr;
    pause(20);
    uint8_t page[kPage] = {};
    if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) return hr;
    pause(20);
    BitArray field;
    field.FromBytes(page, kPage);
    // A 9-bit field of the page at 124; value 2 with a configuration id of 155 or less is refused
    // before the configuration page is read.
    const uint32_t f = field.Field(48, 56).Value();

    uint32_t id = 0;
    if (HRESULT hr = ReadConfigId(&id); FAILED(hr)) return hr;
    if (f == 2 && id <= 155) return Report(programmer::kMsgIncompatibleConfiguration);

    // The configuration page is read at 129 and written back at 128 with only the rate code and
    // bit 175 changed.
    if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(bank_ | 0x32), 129, nullptr, nullptr, 0, false); FAILED(hr))
        return hr;
    uint8_t config[kPage] = {};
    if (HRESULT hr = link_.ReadBuffer(config); FAILED(hr)) return hr;

    uint32_t speed = 0;
    if (HRESULT hr = transport_->GetTopSpeed(&speed); FAILED(hr)) return hr;
    // Rate code from top speed: below 32000 stays 2, 300000 gives 6, 1024000 or more gives 8.
    int32_t code = 2;
    if (speed >= 1024000)
        code = 8;
    else if (speed >= 512000)
        code = 7;
    else if (speed >= 256000)
        code = 6;
    else if (speed >= 128000)
        code = 5;
    else if (speed >= 64000)
        code = 4;
    else if (speed >= 32000)
        code = 3;
    BitArray p;
    p.FromBytes(config, kPage);
    p.Field(14, 17).SetValue(code);
    p.Field(175, 175).SetValue(0);
    p.ToBytes(config, kPage);
    if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x02), 128, config, nullptr, kPage, false); FAILED(hr))
        return hr;

    // Frames from here on, the memory 4 read included, go without CRC.
    link_.crcMode = false;
    if (bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 67, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    // Timing is measured again after the rate change, and the caller gets this second value.
    if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    if (timing) *timing = t;
    // Read accepts memory 4 before initialized_ is set; the SerialID read here becomes the value
    // the serial check compares against.
    if (HRESULT hr = Read(4, params, requests, requestCount); FAILED(hr)) return hr;
    serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
    hybrid_ = static_cast<uint32_t>(GetParamValueByName(params, u"HybridID"));
    initialized_ = true;
    return S_OK;
}

HRESULT KC7302Model::Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept {
    const bool raw = memory == kRawMemory;
    // Memory 4 and raw access are allowed before Init finishes, because Init itself reads memory
    // 4.
    if (!initialized_ && memory != 4 && !raw) return Report(programmer::kMsgNotInitialized);
    const bool quiet = engine_ && engine_->QuietModeOption();
    bool special = false;
    if (HRESULT hr = scanSpecial(requests, requestCount, &special); FAILED(hr)) return hr;
    // With no requests no access bracket is sent, so a plain control page or trimmer read is one
    // frame pair.
    const bool open = requestCount > 0;
    if (!raw) {
        if (HRESULT hr = EnterAccess(open, special && quiet, special && !quiet); FAILED(hr)) return hr;
    }
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        // Example: relative request address 3, subaddress 5 on memory 2 in bank 8: sub 5 | 2<<7 =
        // 261, c 0x23 | 8 = 0x2B, sent as 0x3B at 261, then the buffer.
        uint32_t c = static_cast<uint32_t>(r.address);
        uint32_t sub = static_cast<uint32_t>(r.subAddress);
        if (!r.absolute) {
            if (memory < 0 || memory > 3) return Report(programmer::kMsgNeedAbsoluteAddresses);
            if (r.address & 1) sub |= static_cast<uint32_t>(memory) << 7;
        }
        if (r.address & 1) c |= 0x20;
        if (r.address & 2) sub |= 1;
        // Commands with bit 2 exist only in bank 8.
        if ((c & 4) && bank_ == 0) return Report(programmer::kMsgIncompatibleCommand);
        if (raw) {
            // The request's own bytes are the frame; the reply of the same length replaces its
            // data.
            if (r.n < 3) return Report(programmer::kMsgInvalidAddress);
            std::array<uint8_t, kMaxRequestBytes> reply{};
            if (HRESULT hr = link_.ReadCommand(0, 0, r.data.data(), reply.data(), r.n, true); FAILED(hr)) return hr;
            if (HRESULT hr = r.request->SetData(static_cast<LONG>(r.n), reply.data()); FAILED(hr)) return hr;
            continue;
        }
        c |= bank_;
        uint8_t page[kPage] = {};
        // Without bit 4 the command loads a page that the buffer read returns; with bit 4 only
        // status bit 0 comes back, placed in bit 7 of byte 0 of an otherwise zero page, so every
        // request gets 32 bytes.
        if (!(c & 0x10)) {
            if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(c | 0x10), sub, nullptr, nullptr, 0, false); FAILED(hr))
                return hr;
            if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) return hr;
        } else {
            if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(c), sub, nullptr, nullptr, 0, false); FAILED(hr))
                return hr;
            uint8_t status[3] = {};
            if (HRESULT hr = link_.ReadStatus(status, 3); FAILED(hr)) return hr;
            page[0] = static_cast<uint8_t>((status[2] & 1) << 7);
        }
        if (HRESULT hr = r.request->SetData(static_cast<LONG>(kPage), page); FAILED(hr)) return hr;
    }
    if (!raw) {
        if (HRESULT hr = LeaveAccess(open, special && quiet, special && !quiet); FAILED(hr)) return hr;
    }
    // The control page is decoded into params after the requests, whether or not there were any.
    if (memory == 4) {
        uint8_t page[kPage] = {};
        if (HRESULT hr = ReadControlPage(page); FAILED(hr)) return hr;
        decodeControl(page, params);
    } else if (memory >= 0 && memory <= 3 && requestCount == 0) {
        // The page is read even when params lacks the trimmers; only the decode is skipped.
        const uint8_t command[3] = {0xFA, static_cast<uint8_t>(ReverseBits(static_cast<uint32_t>(memory), 8)), 0x7D};
        if (HRESULT hr = link_.ReadCommand(0, 0, command, nullptr, 3, true); FAILED(hr)) return hr;
        uint8_t page[kPage] = {};
        if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) return hr;
        if (hasTrimmers(params, memory)) decodeTrimmers(page, params);
    }
    return S_OK;
}

HRESULT KC7302Model::Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount,
                           uint8_t burn, uint8_t verify) noexcept {
    const bool raw = memory == kRawMemory;
    // Raw writes pass uninitialized, but the serial check below still runs when its option is on.
    if (!initialized_ && !raw) return Report(programmer::kMsgNotInitialized);
    if (engine_ && engine_->CheckSerialIDOption()) {
        uint8_t page[kPage] = {};
        if (HRESULT hr = ReadControlPage(page); FAILED(hr)) return hr;
        // Stops every write when the chip on the line no longer carries the serial seen at Init or
        // the last control burn.
        if (serialOf(page) != serial_) return Report(programmer::kMsgNewDevice);
    }
    const bool quiet = engine_ && engine_->QuietModeOption();
    bool special = false;
    if (HRESULT hr = scanSpecial(requests, requestCount, &special); FAILED(hr)) return hr;
    const bool open = requestCount > 0;
    if (!raw) {
        if (HRESULT hr = EnterAccess(open, special && quiet, special && !quiet); FAILED(hr)) return hr;
    }
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        uint32_t sub = static_cast<uint32_t>(r.subAddress);
        // Addresses with bit 0 set and bit 2 clear, e.g. 1 or 3, are burnt only; requests before
        // this one have already been sent.
        if ((r.address & 1) && !(r.address & 4) && !burn)
            return Report(programmer::kMsgBurnOnlyAddress, programmer::kErrRefused);
        if (!r.absolute) {
            if (memory < 0 || memory > 3) return Report(programmer::kMsgNeedAbsoluteAddresses);
            if (r.address & 1) sub |= static_cast<uint32_t>(memory) << 7;
        }
        if ((r.address & 4) && bank_ == 0) return Report(programmer::kMsgIncompatibleCommand);
        if (raw) {
            if (r.n < 3) return Report(programmer::kMsgInvalidAddress);
            std::array<uint8_t, kMaxRequestBytes> reply{};
            if (HRESULT hr = link_.WriteCommand(0, 0, r.data.data(), reply.data(), r.n, true); FAILED(hr)) return hr;
            if (HRESULT hr = r.request->SetData(static_cast<LONG>(r.n), reply.data()); FAILED(hr)) return hr;
            continue;
        }
        // Unlike Read, bit 0 of the address does not add 0x20 to the command here.
        const uint32_t c = static_cast<uint32_t>(r.address) | bank_;
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(c), sub, r.data.data(), nullptr, r.n, false); FAILED(hr))
            return hr;
        // A write to subaddress 0 with command bit 1 is followed by a timing measurement whose
        // value is dropped.
        if (sub == 0 && (c & 2)) {
            int32_t t = 0;
            if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
        }
        // Read-back command: c|0x30, with bit 1 cleared when bits 0 and 1 are both set. Example: c
        // 0x0B gives 0x3B, then 0x39; commands with bit 4 are not verified.
        if (verify && !(c & 0x10)) {
            uint32_t v = c | 0x30;
            if ((c & 3) == 3) v &= ~2u;
            if (c & 2) sub |= 1;
            if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(v), sub, nullptr, nullptr, 0, false); FAILED(hr))
                return hr;
            uint8_t page[kPage] = {};
            if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) return hr;
            // Requests may carry fewer than 32 bytes: compare what they carry.
            if (std::memcmp(page, r.data.data(), std::min(r.n, kPage)) != 0)
                return Report(programmer::kMsgBurnVerifyFailed);
        }
    }
    // Trimmers go as one 35-byte frame: 0x31 plus the memory through ReverseBits when burning,
    // otherwise 0x3E with byte 1 zero, then 0x7D and the packed page from byte 3.
    if (requestCount == 0 && memory >= 0 && memory <= 3 && hasTrimmers(params, memory)) {
        uint8_t command[kMaxRequestBytes] = {};
        if (burn) {
            command[0] = 0x31;
            command[1] = static_cast<uint8_t>(ReverseBits(static_cast<uint32_t>(memory), 8));
        } else {
            command[0] = 0x3E;
        }
        command[2] = 0x7D;
        trimmerPage(params, command + 3);
        if (HRESULT hr = link_.WriteCommand(0, 0, command, nullptr, sizeof command, true); FAILED(hr)) return hr;
    }
    if (!raw) {
        if (HRESULT hr = LeaveAccess(open, special && quiet, special && !quiet); FAILED(hr)) return hr;
    }
    // serial_ takes the new SerialID so that later serial checks expect the burnt value.
    if (memory == 4 && burn) {
        uint8_t page[kPage] = {};
        encodeControl(params, page);
        serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x01), 120, page, nullptr, kPage, false); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT KC7302Model::SwitchToMemory(int16_t memory, uint8_t) noexcept {
    const uint8_t query[3] = {0xF8, 0x00, 0x7D};
    if (HRESULT hr = link_.ReadCommand(0, 0, query, nullptr, 3, true); FAILED(hr)) return hr;
    uint8_t page[kPage] = {};
    if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) return hr;
    // The low two bits of byte 0 name the active memory; when they already match, success comes
    // back without a range check and nothing is written. force is not read.
    if ((page[0] & 3) == memory) return S_OK;
    if (memory < 0 || memory > 3) return Report(programmer::kMsgMemoryOutOfRange);
    // Example: memory 3 sends 0xF4, 0xC0, 0x7D; no read follows to confirm the switch.
    const uint8_t command[3] = {0xF4, activeCode(memory), 0x7D};
    return link_.WriteCommand(0, 0, command, nullptr, 3, true);
}

// ---- KaspFPGA ----

namespace {
// Buffer size for one register transfer; the largest count, 256 bits, needs 32 of these bytes.
constexpr size_t kRegisterBytes = 64;
}

// No timing is measured here; the caller gets 0, and initialized_ is set only when the memory 4
// read succeeds.
HRESULT KaspFPGAModel::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    if (timing) *timing = 0;
    HRESULT hr = Read(4, params, requests, requestCount);
    if (SUCCEEDED(hr)) initialized_ = true;
    return hr;
}

HRESULT KaspFPGAModel::Timing(int32_t* timing) noexcept { return transport_->MeasureTiming(ear_, timing); }

// memory selects nothing beyond the initialization check, and params is not touched.
HRESULT KaspFPGAModel::Read(int16_t memory, IParameters*, IRequests* requests, int32_t requestCount) noexcept {
    if (!initialized_ && memory != 4) return Report(programmer::kMsgNotInitialized);
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        if (r.subAddress < 0 || r.subAddress > 10) return Report(programmer::kMsgInvalidAddress);
        const int32_t bits = kRegisterBits[r.subAddress];
        // Odd codes read: subaddress 3 sends 0x87 and clocks 98 bits, the command byte included.
        const uint8_t command = static_cast<uint8_t>(0x81 + 2 * r.subAddress);
        // Bytes beyond the received ones read as zero.
        std::array<uint8_t, kRegisterBytes> reply{};
        if (HRESULT hr = transport_->Transfer(ear_, &command, reply.data(), 8, bits); FAILED(hr)) return hr;
        // All 64 bytes are stored whatever the register's bit count.
        if (HRESULT hr = r.request->SetData(static_cast<LONG>(kRegisterBytes), reply.data()); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT KaspFPGAModel::Write(int16_t, IParameters*, IRequests* requests, int32_t requestCount, uint8_t,
                             uint8_t) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized);
    for (int32_t i = 0; i < requestCount; ++i) {
        vel::ComPtr<IRequest> request;
        // Requests are taken directly rather than through LoadRequest, so the 35-byte request
        // limit does not apply here.
        if (HRESULT hr = requests->get_Item(i, request.put()); FAILED(hr)) return hr;
        LONG sub = 0;
        if (HRESULT hr = request->get_SubAddress(&sub); FAILED(hr)) return hr;
        if (sub < 0 || sub > 10) return Report(programmer::kMsgInvalidAddress);
        // The command byte, then 64 data bytes (shorter data zero-padded).
        std::array<uint8_t, kRegisterBytes + 1> sent{};
        // Even codes write: subaddress 10 sends 0x94 with 20 bits.
        sent[0] = static_cast<uint8_t>(0x80 + 2 * sub);
        LONG actual = 0;
        if (HRESULT hr = request->GetData(static_cast<LONG>(kRegisterBytes), sent.data() + 1, &actual); FAILED(hr))
            return hr;
        std::array<uint8_t, kRegisterBytes + 1> reply{};
        if (HRESULT hr = transport_->TransferDuplex(ear_, sent.data(), reply.data(), 8, kRegisterBits[sub], 0, 6);
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Any memory number succeeds with nothing sent.
HRESULT KaspFPGAModel::SwitchToMemory(int16_t, uint8_t) noexcept { return S_OK; }

}  // namespace keel::chips
