/*
 * Drives the paged controller through PagedLink, which carries commands, page-buffer reads, status
 * reads and raw frames; each page is 32 bytes handled as 256 bits through BitArray fields. Init
 * reads the status for the version, bank and CRC mode, then the identity page for the hybrid. It
 * sets the bit rate by a configuration page or a rate command and reads memory 4, with one retry.
 * Read, Write and SwitchToMemory rely on bank_, hybrid_ and the validity bits cached there. Write
 * brackets its requests with EnterAccess and LeaveAccess, which open the chip on bank 0 and wake
 * instruments on some hybrids, while memory 100 passes raw frames straight to the link.
 */
#include "keel/chips/kc7304_model.h"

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

// One page is 32 bytes, so bit fields run from 0 to 255; the validity bit of memory m is bit 255 -
// m.
constexpr size_t kPage = 32;
// The largest request LoadRequest accepts here; a raw frame sends and stores r.n bytes up to this.
constexpr size_t kMaxRequestBytes = 35;
// The memory number that turns Read and Write into raw frame exchanges, allowed before Init.
constexpr int16_t kRawMemory = 100;
constexpr uint32_t kValidityPage = 1000;
constexpr uint32_t kIdentityPage = 2024;
constexpr uint32_t kIdentityMark = 0xAD;
// Raw frames for hybrids 31-33. A host raw write of kWake sets sleep_ and one of kSleep clears it;
// while sleep_ is set, EnterAccess and LeaveAccess send neither frame.
constexpr uint8_t kWake[3] = {0x7B, 0x00, 0x1B};
constexpr uint8_t kSleep[3] = {0x7B, 0x00, 0x0B};

void pause(int64_t ms) { vel::ProcessClock().sleepMs(ms); }

// Hybrids 2-8 are woken and put back by commands at 338 and 346, and hybrids 31-33 by raw frames.
bool wakesByCommand(uint32_t hybrid) { return hybrid >= 2 && hybrid <= 8; }
bool wakesByRaw(uint32_t hybrid) { return hybrid >= 31 && hybrid <= 33; }

// Each call rebuilds a BitArray from the 32 bytes; setField writes the whole page back afterwards.
uint32_t field(const uint8_t* page, int lo, int hi) {
    BitArray bits;
    bits.FromBytes(page, kPage);
    return bits.Field(lo, hi).Value();
}

void setField(uint8_t* page, int lo, int hi, uint32_t value) {
    BitArray bits;
    bits.FromBytes(page, kPage);
    bits.Field(lo, hi).SetValue(static_cast<int32_t>(value));
    bits.ToBytes(page, kPage);
}

struct IdentityField {
    const char16_t* name;
    int lo, hi;
};
// Bit ranges of the identity page; fillIdentity recognizes SerialID by its low bit 154.
constexpr IdentityField kIdentityFields[] = {{u"SerialID", 154, 185},
                                             {u"HybridID", 186, 193},
                                             {u"LibraryID", 194, 208},
                                             {u"ProductID", 209, 216},
                                             {u"ManID", 217, 224}};

// True only when params is non-null and ParamsExist finds the name among the Memory's parameters.
bool hasParam(IParameters* params, const char16_t* name) {
    const ValueParamDef row{name, 0, 0, 0, fData, 0, nullptr, u""};
    return params && ParamsExist(&row, params, 1) == S_OK;
}

// The identity fields from the parameters (only those the Memory has, when onlyPresent), the
// identity extra and the mark. Returns whether SerialID was taken.
bool fillIdentity(uint8_t* page, IParameters* params, uint32_t extra, bool onlyPresent) {
    // With onlyPresent, a field the Memory lacks keeps the bits already on the page. The extra and
    // the mark are always written.
    bool serial = false;
    for (const IdentityField& f : kIdentityFields) {
        if (onlyPresent && !hasParam(params, f.name)) continue;
        setField(page, f.lo, f.hi, static_cast<uint32_t>(GetParamValueByName(params, f.name)));
        if (f.lo == 154) serial = true;
    }
    setField(page, 233, 240, extra);
    setField(page, 241, 248, kIdentityMark);
    return serial;
}

// Address bit 2 selects page access; every other request is a register.
bool isPage(const RequestView& r) { return (r.address & 4) != 0; }

}  // namespace

// ---- access ----

HRESULT KC7304Model::LoadPage(uint32_t c, uint32_t address, uint8_t* page) noexcept {
    // The command requests the page and ReadBuffer then fetches its 32 bytes, so the two always
    // run in this order.
    if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(c), address, nullptr, nullptr, 0, false); FAILED(hr))
        return hr;
    return link_.ReadBuffer(page);
}

HRESULT KC7304Model::EnterAccess(bool open, bool wake) noexcept {
    // On bank 0 the chip is opened with command 0x12 at 66, and LeaveAccess closes it with 67.
    // Bank 8 needs neither, and with no requests (open false) nothing is sent.
    if (open && bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 66, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    if (!wake) return S_OK;
    // Hybrids 2-8 wake by a command at 338 followed by 192 ms. Hybrids 31-33 wake by kWake and 150
    // ms, unless a raw write has already woken them.
    if (wakesByCommand(hybrid_)) {
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x14), 338, nullptr, nullptr, 0, false);
            FAILED(hr))
            return hr;
        pause(192);
    } else if (wakesByRaw(hybrid_) && !sleep_) {
        if (HRESULT hr = link_.WriteCommand(0, 0, kWake, nullptr, 3, true); FAILED(hr)) return hr;
        pause(150);
    }
    return S_OK;
}

HRESULT KC7304Model::LeaveAccess(bool open, bool wake) noexcept {
    if (open && bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 67, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    if (!wake) return S_OK;
    // Mirrors EnterAccess with 346 and kSleep, so the two calls must be paired with the same open
    // and wake.
    if (wakesByCommand(hybrid_)) {
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x14), 346, nullptr, nullptr, 0, false);
            FAILED(hr))
            return hr;
        pause(192);
    } else if (wakesByRaw(hybrid_) && !sleep_) {
        if (HRESULT hr = link_.WriteCommand(0, 0, kSleep, nullptr, 3, true); FAILED(hr)) return hr;
        pause(150);
    }
    return S_OK;
}

// ---- operations ----

HRESULT KC7304Model::Timing(int32_t* timing) noexcept { return transport_->MeasureTiming(ear_, timing); }

HRESULT KC7304Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    initialized_ = false;
    sleep_ = false;
    int32_t t = 0;
    if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    if (timing) *timing = t;

    // The status is read without CRC. Its third byte gives the version (low nibble, bit-reversed),
    // the bank (bit 7 set gives 0, clear gives 8) and the CRC mode (bit 5). With CRC on, the link
    // expects CRC from here on and the chip gets 20 ms.
    link_.crcMode = false;
    uint8_t status[3] = {};
    if (HRESULT hr = link_.ReadStatus(status, 3); FAILED(hr)) return hr;
    controllerVersion_ = ReverseBits(status[2] & 0x0F, 4);
    bank_ = (status[2] & 0x80) ? 0 : 8;
    link_.crcMode = (status[2] & 0x20) != 0;
    if (link_.crcMode) pause(20);
    // Bank 0 must be opened before the identity page is loaded; it is closed again after the rate
    // is set.
    if (bank_ == 0) {
        if (HRESULT hr = link_.WriteCommand(0x12, 66, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
    }
    uint8_t identity[kPage] = {};
    if (HRESULT hr = LoadPage(bank_ | 0x31, 20, identity); FAILED(hr)) return hr;
    // The hybrid comes from bits 186-193 only when the mark 0xAD sits in bits 241-248; an unmarked
    // page gives hybrid 0.
    hybrid_ = field(identity, 241, 248) == kIdentityMark ? field(identity, 186, 193) : 0;

    // Hybrid 9 is set up like 0, 1, 15 and 16: its configuration page is read and written.
    const uint32_t h = hybrid_;
    // Hybrids 0, 1, 9, 15 and 16 get the rate through their configuration page. Hybrids 2-8, 10-14
    // and 31-33 get it through command 29, and all others not at all. A rate-command hybrid on
    // bank 0 is refused.
    const bool configPage = h == 0 || h == 1 || h == 9 || h == 15 || h == 16;
    const bool rateCommand = (h >= 2 && h <= 8) || (h >= 10 && h <= 14) || (h >= 31 && h <= 33);
    uint8_t config[kPage] = {};
    if (configPage) {
        if (HRESULT hr = LoadPage(bank_ | 0x32, 17, config); FAILED(hr)) return hr;
    } else if (rateCommand && bank_ == 0) {
        return Report(programmer::kMsgInvalidMode);
    }

    HRESULT readResult = S_OK;
    // Up to two attempts. After a failed timing or memory-4 read the line rests, timing is
    // measured again, and the rate is set anew from the current top speed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t speed = 0;
        if (HRESULT hr = transport_->GetTopSpeed(&speed); FAILED(hr)) return hr;
        // The rate code runs from 2 below 32000 up to 8 at 1024000 and above, so 300000 gives 6.
        uint32_t code = 2;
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
        if (configPage) {
            // The code goes to bits 15-18 and bit 33 is cleared, which turns CRC mode off, so the
            // link follows with crcMode false. The second attempt rewrites this same buffer.
            setField(config, 15, 18, code);
            setField(config, 33, 33, 0);
            if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x02), 16, config, nullptr, kPage, false);
                FAILED(hr))
                return hr;
            link_.crcMode = false;
        } else if (rateCommand) {
            // Command 29 carries the code in its address as code * 8 + 1, so code 6 gives 49.
            if (HRESULT hr = link_.WriteCommand(29, (code & 0xF) * 8 + 1, nullptr, nullptr, 0, false); FAILED(hr))
                return hr;
        }
        if (bank_ == 0) {
            if (HRESULT hr = link_.WriteCommand(0x12, 67, nullptr, nullptr, 0, false); FAILED(hr)) return hr;
        }
        readResult = Timing(&t);
        if (timing) *timing = t;
        if (SUCCEEDED(readResult)) readResult = Read(4, params, requests, requestCount);
        if (SUCCEEDED(readResult)) break;
        // The rest depends on the rate: 5000 ms for code 2, 3000 ms for codes 3-4 and 500 ms
        // above.
        pause(code < 3 ? 5000 : code < 5 ? 3000 : 500);
        if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
        if (timing) *timing = t;
    }
    // Only the second attempt's result counts.
    if (FAILED(readResult)) return readResult;
    // The HybridID from the identity read replaces the hybrid taken from the page at the start.
    serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
    hybrid_ = static_cast<uint32_t>(GetParamValueByName(params, u"HybridID"));
    initialized_ = true;
    return S_OK;
}

HRESULT KC7304Model::Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept {
    const bool raw = memory == kRawMemory;
    if (!initialized_ && memory != 4 && !raw) return Report(programmer::kMsgNotInitialized);
    std::array<uint8_t, kPage> validity{}, identity{};
    bool haveValidity = false, haveIdentity = false;
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        uint32_t c = static_cast<uint32_t>(r.address);
        uint32_t sub = static_cast<uint32_t>(r.subAddress);
        // A relative page request with SubAddress bit 3 set gets the memory in bits 9 and up, so
        // memory 1 and 0x28 give 0x228. Every relative request also sets command bit 5. Page
        // requests need bank 8.
        if (!r.absolute) {
            if (memory < 0 || memory > 3) return Report(programmer::kMsgNeedAbsoluteAddresses);
            if (isPage(r) && (sub & 8)) sub |= static_cast<uint32_t>(memory) << 9;
            c |= 0x20;
        }
        if (isPage(r) && bank_ == 0) return Report(programmer::kMsgIncompatibleCommand);
        // A raw request's data is the frame itself, at least 3 bytes, and the reply of the same
        // length is stored.
        if (raw) {
            if (r.n < 3) return Report(programmer::kMsgInvalidAddress);
            std::array<uint8_t, kMaxRequestBytes> reply{};
            if (HRESULT hr = link_.ReadCommand(0, 0, r.data.data(), reply.data(), r.n, true); FAILED(hr)) return hr;
            if (HRESULT hr = r.request->SetData(static_cast<LONG>(r.n), reply.data()); FAILED(hr)) return hr;
            continue;
        }
        c |= bank_;
        std::array<uint8_t, kPage> page{};
        // With command bit 4 clear, the page is loaded with that bit set. With it set, only one
        // status bit comes back, moved to bit 7 of the first byte, and the rest of the page stays
        // zero.
        if (!(c & 0x10)) {
            if (HRESULT hr = LoadPage(c | 0x10, sub, page.data()); FAILED(hr)) return hr;
        } else {
            if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(c), sub, nullptr, nullptr, 0, false); FAILED(hr))
                return hr;
            uint8_t status[3] = {};
            if (HRESULT hr = link_.ReadStatus(status, 3); FAILED(hr)) return hr;
            page[0] = static_cast<uint8_t>((status[2] & 1) << 7);
        }
        if (HRESULT hr = r.request->SetData(static_cast<LONG>(kPage), page.data()); FAILED(hr)) return hr;
        // Pages whose SubAddress, before the memory is mapped in, falls in the validity (1000) or
        // identity (2024) block are kept, so memory 4 below need not load them again.
        if ((r.subAddress & 0x7E0) == 0x3E0) {
            validity = page;
            haveValidity = true;
        }
        if ((r.subAddress & 0x7E0) == 0x7E0) {
            identity = page;
            haveIdentity = true;
        }
    }
    // Memories 0-3 report the validity bit cached at Init, at a burn or at a switch check, without
    // touching the chip.
    if (memory >= 0 && memory <= 3) {
        SetParamValueByName(params, u"Valid", valid_[memory]);
    } else if (memory == 4) {
        if (!haveValidity) {
            if (HRESULT hr = LoadPage(bank_ | 0x36, kValidityPage, validity.data()); FAILED(hr)) return hr;
        }
        // The validity bits of all four memories come from bits 255 down to 252.
        for (int j = 0; j < 4; ++j) valid_[j] = static_cast<int32_t>(field(validity.data(), 255 - j, 255 - j));
        if (!haveIdentity) {
            if (HRESULT hr = LoadPage(bank_ | 0x36, kIdentityPage, identity.data()); FAILED(hr)) return hr;
        }
        for (const IdentityField& f : kIdentityFields)
            SetParamValueByName(params, f.name, static_cast<int32_t>(field(identity.data(), f.lo, f.hi)));
        // The extra bits are cached so that identity writes put them back unchanged.
        identityExtra_ = field(identity.data(), 233, 240);
        SetParamValueByName(params, u"ControllerVersion", static_cast<int32_t>(controllerVersion_));
    }
    return S_OK;
}

HRESULT KC7304Model::BurnValidity(int16_t memory, int32_t valid, bool verify) noexcept {
    const int32_t wanted = valid > 0 ? 1 : 0;
    uint8_t page[kPage] = {};
    if (HRESULT hr = LoadPage(bank_ | 0x36, kValidityPage, page); FAILED(hr)) return hr;
    const int bit = 255 - memory;
    // A bit already at the wanted value is not rewritten; the cache is updated either way.
    if (static_cast<int32_t>(field(page, bit, bit)) != wanted) {
        setField(page, bit, bit, static_cast<uint32_t>(wanted));
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x06), kValidityPage, page, nullptr, kPage, false);
            FAILED(hr))
            return hr;
        // Read from the cache, the engine's verification could not see a page the chip did not take.
        if (verify) {
            uint8_t back[kPage] = {};
            if (HRESULT hr = LoadPage(bank_ | 0x36, kValidityPage, back); FAILED(hr)) return hr;
            if (std::memcmp(back, page, kPage) != 0) return Report(programmer::kMsgBurnVerifyFailed);
        }
    }
    valid_[memory] = wanted;
    return S_OK;
}

HRESULT KC7304Model::Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount,
                           uint8_t burn, uint8_t verify) noexcept {
    const bool raw = memory == kRawMemory;
    if (!initialized_ && !raw) return Report(programmer::kMsgNotInitialized);
    const bool checkSerial = engine_ && engine_->CheckSerialIDOption();
    uint8_t known[kPage] = {};
    bool haveKnown = false;
    // The identity page is loaded and its serial compared on hybrids 2-5 when the SerialID option
    // is on, and always on hybrids 6-8 and 31-33. The loaded page is kept as a base for the
    // identity burn.
    if ((checkSerial && hybrid_ >= 2 && hybrid_ <= 5) || (hybrid_ >= 6 && hybrid_ <= 8) || wakesByRaw(hybrid_)) {
        if (HRESULT hr = LoadPage(bank_ | 0x36, kIdentityPage, known); FAILED(hr)) return hr;
        haveKnown = true;
        if (field(known, 154, 185) != serial_) return Report(programmer::kMsgNewDevice);
    }
    bool special = false;
    bool pageBurn = false;
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        // special is set by a register request with SubAddress bit 1 or a page request with bit 4,
        // and it stays set for later requests. pageBurn needs a relative page burn seen while
        // special is set.
        if ((!isPage(r) && (r.subAddress & 2)) || (isPage(r) && (r.subAddress & 0x10))) special = true;
        if (burn && !r.absolute && isPage(r) && special) pageBurn = true;
        if (raw && r.n >= 3) {
            if (std::memcmp(r.data.data(), kWake, 3) == 0) sleep_ = true;
            if (std::memcmp(r.data.data(), kSleep, 3) == 0) sleep_ = false;
        }
    }
    const bool quiet = engine_ && engine_->QuietModeOption();
    if (burn && memory >= 0 && memory <= 3) {
        const int32_t valid = GetParamValueByName(params, u"Valid");
        // Valid is compared with the cache as given; BurnValidity normalizes it and writes only if
        // the bit differs.
        if (valid != valid_[memory]) {
            if (HRESULT hr = BurnValidity(memory, valid, verify != 0); FAILED(hr)) return hr;
        }
        // Burning Valid with no requests, or with special requests outside a page burn, switches
        // to the memory unless the host put it to sleep by a raw frame. Special requests with
        // Valid 0 are refused.
        if ((requestCount == 0 && valid != 0) || (requestCount > 0 && special && !pageBurn && valid != 0)) {
            if (!sleep_) {
                HRESULT hr = SwitchToMemory(memory, 1);
                if (hr == programmer::kErrE8) return Report(programmer::kMsgStaticModeBurn);
                if (FAILED(hr)) return hr;
            }
        } else if (requestCount > 0 && special && !pageBurn && valid == 0) {
            return Report(programmer::kMsgBurnRegistersInvalid);
        }
    }
    // Instruments are woken for special requests or in quiet mode, never for a page burn. Raw
    // writes skip the access bracket altogether.
    const bool wake = (special || quiet) && !pageBurn;
    const bool open = requestCount > 0;
    if (!raw) {
        if (HRESULT hr = EnterAccess(open, wake); FAILED(hr)) return hr;
    }
    uint8_t lastIdentity[kPage] = {};
    bool haveLastIdentity = false;
    if (HRESULT hr = WriteRequests(memory, params, requests, requestCount, burn != 0, verify != 0, raw, special,
                                   lastIdentity, &haveLastIdentity);
        FAILED(hr))
        return hr;
    if (!raw) {
        if (HRESULT hr = LeaveAccess(open, wake); FAILED(hr)) return hr;
    }
    // A page burn switches to the memory only after access has been left.
    if (pageBurn) {
        HRESULT hr = SwitchToMemory(memory, 1);
        if (hr == programmer::kErrE8) return Report(programmer::kMsgStaticModeBurn);
        if (FAILED(hr)) return hr;
    }
    if (memory == 4 && burn) {
        uint8_t base[kPage] = {};
        // The identity burn starts from one of three pages, in this order: the last identity page
        // the requests wrote, the page loaded for the serial check, or a fresh load. The first two
        // are used only with the SerialID option on. Every field is then taken from the
        // parameters.
        if (checkSerial && haveLastIdentity) {
            std::memcpy(base, lastIdentity, kPage);
        } else if (checkSerial && haveKnown) {
            std::memcpy(base, known, kPage);
        } else if (HRESULT hr = LoadPage(bank_ | 0x36, kIdentityPage, base); FAILED(hr)) {
            // Never write bits that were not read.
            return hr;
        }
        fillIdentity(base, params, identityExtra_, false);
        serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(bank_ | 0x06), kIdentityPage, base, nullptr, kPage, false);
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT KC7304Model::WriteRequests(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount,
                                   bool burn, bool verify, bool raw, bool special, uint8_t* lastIdentity,
                                   bool* hasLastIdentity) noexcept {
    // Identity writes on hybrids 2-4 and 31-33 are verified at other addresses: the identity page
    // (Address 6, 2024) and register 16 through Address 1.
    const bool verifiesIdentity = (hybrid_ >= 2 && hybrid_ <= 4) || wakesByRaw(hybrid_);
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestBytes, r); FAILED(hr)) return hr;
        const bool page = isPage(r);
        uint32_t sub = static_cast<uint32_t>(r.subAddress);
        const bool v = verifiesIdentity && ((page && r.address == 6 && sub == kIdentityPage) ||
                                            (!page && r.address == 1 && sub == 16));
        if (!burn) {
            // Without burn, some requests are refused before anything is sent: registers with
            // Address bit 0 set and bit 1 clear, and pages with Address bit 0 clear whose
            // SubAddress has bits 2-0 clear, bit 3 set and bit 4 clear.
            const bool burnOnlyRegister = !page && (r.address & 1) && !(r.address & 2);
            const bool burnOnlyPage = page && !(r.address & 1) && (sub & 7) == 0 && (sub & 8) && !(sub & 0x10);
            if (burnOnlyRegister || burnOnlyPage) return Report(programmer::kMsgBurnOnlyAddress, programmer::kErrRefused);
        }
        if (!r.absolute) {
            if (memory < 0 || memory > 3) return Report(programmer::kMsgNeedAbsoluteAddresses);
            if (page && (sub & 8)) sub |= static_cast<uint32_t>(memory) << 9;
            // A special page burn clears SubAddress bit 4 of relative requests.
            if (page && special && burn) sub &= ~0x10u;
        }
        if (page && bank_ == 0) return Report(programmer::kMsgIncompatibleCommand);
        if (raw) {
            if (r.n < 3) return Report(programmer::kMsgInvalidAddress);
            std::array<uint8_t, kMaxRequestBytes> reply{};
            if (HRESULT hr = link_.WriteCommand(0, 0, r.data.data(), reply.data(), r.n, true); FAILED(hr)) return hr;
            if (HRESULT hr = r.request->SetData(static_cast<LONG>(r.n), reply.data()); FAILED(hr)) return hr;
            continue;
        }
        // Unlike Read, writes do not set command bit 5 for relative requests.
        const uint32_t c = static_cast<uint32_t>(r.address) | bank_;
        std::array<uint8_t, kMaxRequestData> data = r.data;
        // The validity bits are overwritten from the cache, so a page write cannot change them;
        // only BurnValidity changes Valid.
        if (page && (sub & ~0x1Fu) == 0x3E0) {
            for (int j = 0; j < 4; ++j) setField(data.data(), 255 - j, 255 - j, valid_[j] > 0 ? 1 : 0);
        }
        // An identity page outside memory 4 takes the fields the Memory has, and a new SerialID
        // also becomes the serial cache. The page is kept for Write's identity burn.
        if (page && (sub & ~0x1Fu) == 0x7E0) {
            if (memory != 4 && fillIdentity(data.data(), params, identityExtra_, true))
                serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
            std::memcpy(lastIdentity, data.data(), kPage);
            *hasLastIdentity = true;
        }
        if (HRESULT hr = link_.WriteCommand(static_cast<uint8_t>(c), sub, data.data(), nullptr, r.n, false); FAILED(hr))
            return hr;
        // Commands with bit 4 set are not read back.
        if (!verify || (c & 0x10)) continue;
        // Read-back address: a page with bits 3 and 4 set reads at 0x568 when it verifies
        // identity, else at its address without bit 4. Other identity writes read at 0x568 (page)
        // or 0x7F6 (register), and every other write at its own address.
        uint32_t back = sub;
        if (page && (sub & 0x18) == 0x18)
            back = v ? 0x568 : sub & ~0x10u;
        else if (page && v)
            back = 0x568;
        else if (!page && v)
            back = 0x7F6;
        uint8_t read[kPage] = {};
        if (HRESULT hr = LoadPage(c | 0x30, back, read); FAILED(hr)) return hr;
        // A short request is compared over the bytes it carries.
        const size_t compared = std::min(r.n, back == 0x7F6 ? size_t{30} : kPage);
        if (std::memcmp(read, data.data(), compared) != 0) return Report(programmer::kMsgBurnVerifyFailed);
    }
    return S_OK;
}

HRESULT KC7304Model::SwitchToMemory(int16_t memory, uint8_t force) noexcept {
    // Only an unforced switch of memories 0-3 checks the validity page and caches its bit. A
    // failed buffer read or a clear bit still waits 600 ms before returning.
    if (!force && memory >= 0 && memory <= 3) {
        uint8_t page[kPage] = {};
        if (HRESULT hr = link_.ReadCommand(static_cast<uint8_t>(bank_ | 0x36), kValidityPage, nullptr, nullptr, 0, false);
            FAILED(hr))
            return hr;
        if (HRESULT hr = link_.ReadBuffer(page); FAILED(hr)) {
            pause(600);
            return hr;
        }
        valid_[memory] = static_cast<int32_t>(field(page, 255 - memory, 255 - memory));
        if (!valid_[memory]) {
            pause(600);
            return Report(programmer::kMsgMemoryNotValid, programmer::kErrE9);
        }
    }
    // Command 30 carries the memory as memory * 512 + 4, so memory 3 gives 1540, and 600 ms follow
    // whatever the result.
    HRESULT hr = link_.WriteCommand(30, static_cast<uint32_t>(memory) * 512 + 4, nullptr, nullptr, 0, false);
    pause(600);
    return hr;
}

}  // namespace keel::chips
