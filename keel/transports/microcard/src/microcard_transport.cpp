/*
 * Implements the Microcard transport on the driver table that McardLibrary binds. Bit data goes
 * through ExpandBits into one entry per slot, and slots not set stay at the chip value. frame
 * hands the entries to ReadWriteRaw, and PackBits turns the returned entries back into bytes.
 * Every driver call goes through MCARD_CALL, which turns a non-zero code into its report. Open
 * loads the library when none is loaded and starts the card. ReadBits and ConfigureForChip read
 * parameter block 2, edit it and write it back.
 */
#include "keel/transports/microcard/microcard_transport.h"

#include <algorithm>
#include <vector>

#include "vel/clock.h"
#include "vel/com/errorinfo.h"

namespace keel {

namespace {

constexpr std::string_view kMicrocardTexts[kMicrocardMessageCount] = {
    "No device was detected.",
    "An invalid bit pattern was read from the Microcard.",
    "A Microcard error occurred.  Please check the Microcard.",
    "mcard32.dll was not found in the proper location.",
    "An mcard32.dll function could not be loaded",
    "An incorrect mcard32.dll version was loaded. Check that the proper dll version is avalable.",
};

// Driver codes start here: code 1007 is index 7, "Timeout error."; the static_assert pins the
// table to codes 1000..1027.
constexpr int32_t kFirstCode = 1000;
constexpr std::string_view kCodeTexts[] = {
    "Microcard DLL not initialized.",
    "Error opening COM port.",
    "COM port does not exist.",
    "Cannot open COM port - it may be in use.",
    "Error initializing Microcard - card may not be plugged in.",
    "Microcard status could not be obtained - Microcard was not initialized properly.",
    "Could not get the parameters from the Microcard.",
    "Timeout error.",
    "No response / bad response from the Microcard.",
    "No response from the hearing aid - aid may not be connected.",
    "No data was available from the hearing aid - a wrong ID may have been used.",
    "No response / bad response from Microcard.",
    "No response from the hearing aid - aid may not be connected.",
    "No data was available from the hearing aid - a wrong ID may have been used.",
    "No response from the Microcard to the set side command.",
    "Cannot determine which COM port to use.",
    "Invalid parameters in the function call - may be illegal number of bits.",
    "Reload error.",
    "Preamble format does not conform to specifications.",
    "Invalid Microcard (parameter) version.",
    "Wrong Microcard Format.",
    "Wrong Microcard Parity.",
    "Wrong Microcard Flush.",
    "Wrong Microcard AutoBaud.",
    "Microcard indicates a Receiver Buffer Underrun.",
    "Microcard indicates a Receiver Buffer Overrun.",
    "Microcard Bad Install.",
    "Microcard Bad Parameter.",
};
static_assert(std::size(kCodeTexts) == 28);

constexpr uint32_t kTopSpeed = 16000;
constexpr int16_t kSideFlags = 3;
// MeasureTiming's frame: four slots driven 0, then four left to the chip.
constexpr int32_t kTimingSlots = 8;
constexpr int32_t kReadCommandSlots = 4;

// Block 2 as the component sets it for the analog chips: 16-bit fields, little-endian.
constexpr size_t kFieldA = 10, kFieldB = 18, kFieldC = 20, kFieldD = 22, kFieldMode = 28;

struct LineSetting {
    uint16_t a, b, c, d;
    uint8_t mode;
};
// Example: 14029 is 0x36CD, which put16 writes as bytes 0xCD and 0x36 at offsets 10 and 11.
constexpr LineSetting kKr930Setting{14029, 1000, 10000, 1000, 2};  // types 1 (KR930) and 3 (KP812)
constexpr LineSetting kKp811Setting{16000, 1500, 5000, 1000, 1};   // type 2

void put16(uint8_t* block, size_t at, uint16_t v) {
    block[at] = static_cast<uint8_t>(v & 0xFF);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
}

bool digitalType(int32_t type) { return type >= 4 && type <= 7; }

}  // namespace

// Evaluates call once and, on a non-zero code, returns from the enclosing method with that code's
// report; the do/while makes it a single statement.
#define MCARD_CALL(call)                                          \
    do {                                                          \
        if (const int32_t code_ = (call)) return ReportMcardCode(code_); \
    } while (0)

std::string_view MicrocardMessageText(int32_t row) noexcept {
    return (row >= 0 && row < kMicrocardMessageCount) ? kMicrocardTexts[row] : std::string_view();
}

HRESULT ReportMicrocard(MicrocardMessage row, HRESULT hr) noexcept {
    return programmer::Report(MicrocardMessageText(row), hr);
}

std::string_view McardCodeText(int32_t code) noexcept {
    // Subtracting in 64 bits keeps a code near INT32_MIN from overflowing; 999 gives -1 and so
    // "Unknown error".
    const int64_t i = int64_t{code} - kFirstCode;
    return (i >= 0 && i < static_cast<int64_t>(std::size(kCodeTexts))) ? kCodeTexts[i] : "Unknown error";
}

// Building the text can throw bad_alloc; since the method is noexcept, that case clears the error
// info and returns E_OUTOFMEMORY.
HRESULT ReportMcardCode(int32_t code) noexcept {
    try {
        return programmer::Report("Microcard Error " + std::to_string(code) + ":  " + std::string(McardCodeText(code)));
    } catch (const std::bad_alloc&) {
        vel::clearErrorInfo();
        return E_OUTOFMEMORY;
    }
}

MicrocardTransport::MicrocardTransport(McardLibrary* library)
    : library_(library ? *library : ProcessMcardLibrary()) {}

MicrocardTransport::~MicrocardTransport() = default;

void MicrocardTransport::ExpandBits(uint8_t* entries, const uint8_t* data, int32_t n) noexcept {
    // Most significant bit first: 0xB5 (10110101) gives the entries 1,0,1,1,0,1,0,1. The loop
    // reads ceil(n / 8) bytes of data, and an n of 0 or less writes nothing.
    for (int32_t i = 0; i < n; ++i) entries[i] = (data[i / 8] >> (7 - i % 8)) & 1;
}

HRESULT MicrocardTransport::PackBits(uint8_t* out, const uint8_t* entries, int32_t n) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        if (i % 8 == 0) out[i / 8] = 0;
        if (entries[i] > 1) return ReportMicrocard(kMcardInvalidBits);
        out[i / 8] = static_cast<uint8_t>(out[i / 8] << 1 | entries[i]);
    }
    // A partial last byte is shifted to its top bits: 12 entries ending 1,1,1,1 leave 0x0F in byte
    // 1, which the shift by 4 turns into 0xF0.
    if (n % 8) out[n / 8] = static_cast<uint8_t>(out[n / 8] << (8 - n % 8));
    return S_OK;
}

HRESULT MicrocardTransport::GetTopSpeed(uint32_t* speed) noexcept {
    if (!speed) return E_POINTER;
    *speed = kTopSpeed;
    return S_OK;
}

HRESULT MicrocardTransport::NeedsBurnPause(uint8_t* flag) noexcept {
    if (!flag) return E_POINTER;
    *flag = 1;
    return S_OK;
}

HRESULT MicrocardTransport::SetCoreConnection(ICore*) noexcept {
    // Resets both flags to their starting values; the core itself is not kept.
    opened_ = false;
    useExisting_ = true;
    return S_OK;
}

HRESULT MicrocardTransport::get_UseExistingMcard32(VARIANT_BOOL* result) noexcept {
    if (!result) return E_POINTER;
    *result = useExisting_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT MicrocardTransport::put_UseExistingMcard32(VARIANT_BOOL value) noexcept {
    // Only VARIANT_TRUE (-1) gives true; 1 or any other value gives false.
    useExisting_ = value == VARIANT_TRUE;
    return S_OK;
}

HRESULT MicrocardTransport::Open(int32_t) noexcept {
    // The library is shared, so the file chosen follows the setting of whichever transport loads
    // it first; a library that is already loaded is not loaded again.
    if (!library_.loaded()) {
        if (HRESULT hr = library_.Load(useExisting_); FAILED(hr)) return hr;
    }
    const Mcard32Table& f = fn();
    if (!opened_) {
        // When Init fails, every COM port is searched, the port found is set and Init is retried;
        // a failure at any of these steps is reported.
        if (f.Init() != MCARD_OK) {
            int16_t port = 0;
            MCARD_CALL(f.SearchComPort(&port, MCARD_SEARCH_ALL));
            MCARD_CALL(f.SetComPort(port, 1));
            MCARD_CALL(f.Init());
        }
        // The start pause runs only when this transport was not yet open. It goes through
        // vel::ProcessClock(), which a test may replace.
        vel::ProcessClock().sleepMs(kMcardStartMs);
    }
    // The identity is set on every Open, even when the transport is already open; opened_ is set
    // only after this succeeds.
    MCARD_CALL(f.DSDSetID(kMcardIdentity));
    opened_ = true;
    return S_OK;
}

HRESULT MicrocardTransport::Close() noexcept {
    MCARD_CALL(fn().Close());
    opened_ = false;
    return S_OK;
}

HRESULT MicrocardTransport::SelectSide(EarConstants ear) noexcept {
    MCARD_CALL(fn().SetSide(static_cast<int16_t>(ear), kSideFlags));
    return S_OK;
}

HRESULT MicrocardTransport::MeasureTiming(EarConstants, int32_t* timing) noexcept {
    // The reply is not read: the result comes from GetTiming, divided by 4 through the shift (64
    // gives 16). A null timing is allowed.
    const uint8_t entries[kTimingSlots] = {0, 0, 0, 0, 2, 2, 2, 2};
    uint8_t reply[kTimingSlots] = {};
    MCARD_CALL(fn().ReadWriteRaw(kTimingSlots, entries, reply, 0));
    uint16_t t = 0;
    MCARD_CALL(fn().GetTiming(&t));
    if (timing) *timing = t >> 2;
    return S_OK;
}

HRESULT MicrocardTransport::frame(int32_t n, const uint8_t* entries, uint8_t* reply, int32_t burn) noexcept {
    try {
        // At least one entry, so that data() is valid for n = 0; PackBits then writes ceil(n / 8)
        // bytes of reply.
        std::vector<uint8_t> answer(static_cast<size_t>(std::max(n, 1)), 0);
        MCARD_CALL(fn().ReadWriteRaw(n, entries, answer.data(), burn));
        return PackBits(reply, answer.data(), n);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MicrocardTransport::ReadBits(EarConstants, uint8_t* out, int32_t bits) noexcept {
    if (bits < 0 || (bits && !out)) return E_INVALIDARG;
    const Mcard32Table& f = fn();
    try {
        // The alternate-read byte is cleared and written back before the read, with the other
        // bytes of block 2 kept, so each ReadBits starts from the normal read.
        uint8_t block[MCARD_PARAMS_SIZE] = {};
        MCARD_CALL(f.GetParamsEx(MCARD_LINE_BLOCK, block));
        block[MCARD_ALTERNATE_READ] = 0;
        MCARD_CALL(f.SetParamsEx(MCARD_LINE_BLOCK, block));
        // At least four entries, so the command slots fit even when bits is under four; the frame
        // itself is bits long.
        std::vector<uint8_t> entries(static_cast<size_t>(std::max(bits, kReadCommandSlots)), MCARD_ENTRY_CHIP);
        std::fill_n(entries.begin(), kReadCommandSlots, MCARD_ENTRY_0);
        std::vector<uint8_t> answer(entries.size(), 0);
        if (f.ReadWriteRaw(bits, entries.data(), answer.data(), 0) != MCARD_OK) {
            // The alternate read; it stays selected when it works.
            block[MCARD_ALTERNATE_READ] = 1;
            MCARD_CALL(f.SetParamsEx(MCARD_LINE_BLOCK, block));
            // When the alternate read also fails, the byte goes back to 0 and the second code is
            // reported; the first code is dropped.
            if (const int32_t code = f.ReadWriteRaw(bits, entries.data(), answer.data(), 0)) {
                block[MCARD_ALTERNATE_READ] = 0;
                MCARD_CALL(f.SetParamsEx(MCARD_LINE_BLOCK, block));
                return ReportMcardCode(code);
            }
        }
        uint16_t unused = 0;
        // The timing value is discarded, but a failing GetTiming still ends the read with its
        // code.
        MCARD_CALL(f.GetTiming(&unused));
        return PackBits(out, answer.data(), bits);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MicrocardTransport::ConfigureForChip(EarConstants, int32_t type) noexcept {
    uint8_t block[MCARD_PARAMS_SIZE] = {};
    MCARD_CALL(fn().GetParamsEx(MCARD_LINE_BLOCK, block));
    // Types 1 and 3 share one setting and type 2 has its own; every other type only clears the
    // alternate-read byte.
    const LineSetting* setting = type == 1 || type == 3 ? &kKr930Setting : type == 2 ? &kKp811Setting : nullptr;
    if (setting) {
        put16(block, kFieldA, setting->a);
        put16(block, kFieldB, setting->b);
        put16(block, kFieldC, setting->c);
        put16(block, kFieldD, setting->d);
        block[kFieldMode] = setting->mode;
    }
    block[MCARD_ALTERNATE_READ] = 0;
    MCARD_CALL(fn().SetParamsEx(MCARD_LINE_BLOCK, block));
    return S_OK;
}

HRESULT MicrocardTransport::Transfer(EarConstants, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                                     int32_t receiveBits) noexcept {
    if (sendBits < 0 || receiveBits < 0 || (sendBits && !send) || (receiveBits && !reply)) return E_INVALIDARG;
    try {
        // Room for either count, so that no count can overrun it; the frame is receiveBits long.
        std::vector<uint8_t> entries(static_cast<size_t>(std::max({sendBits, receiveBits, 1})), MCARD_ENTRY_CHIP);
        // Slots past sendBits stay at the chip value. With sendBits 16 and receiveBits 12, only
        // the first 12 sent bits go out.
        ExpandBits(entries.data(), send, sendBits);
        return frame(receiveBits, entries.data(), reply, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MicrocardTransport::TransferDuplex(EarConstants, const uint8_t* send, uint8_t* reply, int32_t,
                                           int32_t totalBits, uint8_t burn, int32_t type) noexcept {
    if (totalBits < 0 || (totalBits && (!send || !reply))) return E_INVALIDARG;
    try {
        std::vector<uint8_t> entries(static_cast<size_t>(std::max(totalBits, 1)), MCARD_ENTRY_CHIP);
        // The header length is not used: every one of the totalBits slots is driven from send, so
        // each entry is 0 or 1.
        ExpandBits(entries.data(), send, totalBits);
        // Digital chips are never burnt with the programming voltage.
        const int32_t flag = burn && !digitalType(type) ? burn : 0;
        return frame(totalBits, entries.data(), reply, flag);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MicrocardTransport::AfterAccess() noexcept { return S_OK; }

}  // namespace keel
