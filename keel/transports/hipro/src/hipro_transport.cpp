/*
 * Drives a HiPro programming box through the driver function table `fn_` to provide
 * `ProgrammerTransport`. `Open` logs in with the caller's token and checks the driver and firmware
 * versions. It then sets up the outputs and supply and teaches the box six numbered command
 * sequences: timing 0 and 7, transfer 1, and burns 2, 5 and 6, built with the voltages held in
 * `kr930_`, `kp811_` and `kp812_`. Later calls only replay those sequences by number.
 * `MeasureTiming` stores a per-ear timing in `timing_` and picks `mode_`, and `Transfer` and
 * `TransferDuplex` pass both to the box before each replay. A driver call wrapped in `HIP_CALL`
 * that returns false ends its method through `driverFailure`.
 */
#include "keel/transports/hipro/hipro_transport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vel/clock.h"
#include "vel/com/errorinfo.h"
#include "vel/text/cp1252.h"
#include "vel/text/number.h"

namespace keel {

// The size of the binding table is fixed at compile time, so adding or removing a driver function
// in `kHiProTransportFunctions` must change this count too.
static_assert(std::size(kHiProTransportFunctions) == 38);

namespace {

// Indexed by `HiProMessage` row through `HiProMessageText`, so the order of these texts must
// follow the order of the enum values.
constexpr std::string_view kHiProTexts[kHiProMessageCount] = {
    "The programming box has not been opened (using Open).",
    "No device was detected.",
    "A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.",
    "An out of date version of the HiPro firmware is installed.  This software requires version 2.20",
    "An out of date version of the HiPro DLL is installed.  This software requires version 2.25",
    "The HiPro User ID has been changed by another application.  The HiPro will have to be closed and re-opened "
    "before proceeding.",
};

// Returned by `GetTopSpeed`, in bits per second.
constexpr int32_t kTopSpeed = 16000;
// Written as the input threshold before every learnt input and before every transfer.
constexpr int32_t kThreshold = 104;
// Used by `SelectSide` on each byte of a measured IO voltage: a reading at or above this accepts
// the side after the first short wait.
constexpr int32_t kStrongReading = 135;
// A side is refused only when both bytes stay below this after the longer wait; readings between
// the two limits are accepted.
constexpr int32_t kWeakReading = 50;

// Rounds up to whole bytes, for example 34 bits gives (34 + 7) / 8 = 5 bytes; zero or negative
// counts give 0.
int32_t bytesFor(int32_t bits) { return bits <= 0 ? 0 : (bits + 7) / 8; }

// A driver text buffer as UTF-8, terminated at its last byte whatever the driver wrote.
std::string driverText(char* buffer, size_t size) {
    // `size` must be at least 1. Decoding allocates and may throw `std::bad_alloc`, which is why
    // both callers wrap it in try.
    buffer[size - 1] = '\0';
    return vel::decodeText(std::string_view(buffer, std::strlen(buffer))).utf8;
}

// The count is narrowed to 16 bits, and the buffer must hold `bytesFor(bits)` bytes.
HipBitStream record(uint8_t* data, int32_t bits) { return HipBitStreamOf(data, static_cast<uint16_t>(bits)); }

// Whether a version text reads as a decimal number of at least `lowest`; other texts are lower.
bool atLeast(const std::string& text, double lowest) {
    double v = 0;
    // For example, the text "2.3" against a lowest of 2.2 gives true, and "2.1" gives false.
    return vel::TryStrToFloat(text, v) && v >= lowest;
}

}  // namespace

// A false result returns `driverFailure()` from the enclosing method and skips every later step.
// This means it can only be used in members that return HRESULT. The do/while(0) makes it a single
// statement, so it works after an unbraced if.
#define HIP_CALL(call)                             \
    do {                                           \
        if (!(call)) return driverFailure();       \
    } while (0)

std::string_view HiProMessageText(int32_t row) noexcept {
    // A row out of range gives an empty text instead of reading past the table.
    return (row >= 0 && row < kHiProMessageCount) ? kHiProTexts[row] : std::string_view();
}

HRESULT ReportHiPro(HiProMessage row, HRESULT hr) noexcept { return programmer::Report(HiProMessageText(row), hr); }

HiProTransport::~HiProTransport() = default;

// Builds a text like "HiPro Error 1234:  Unknown error" from the driver's last error code and its
// text. It reports that text and returns the resulting HRESULT.
HRESULT HiProTransport::driverFailure() noexcept {
    try {
        const int code = fn_.GetLastHiProError();
        char text[HIP_ERROR_TEXT_SIZE] = {};
        fn_.GetErrorString(code, text);
        return programmer::Report("HiPro Error " + std::to_string(code) + ":  " + driverText(text, sizeof text));
    } catch (const std::bad_alloc&) {
        // Drops any half-built error info so the caller sees only the out-of-memory result.
        vel::clearErrorInfo();
        return E_OUTOFMEMORY;
    }
}

int32_t HiProTransport::timing(EarConstants ear) const noexcept {
    // Only the left and right ears have a slot in `timing_`; any other ear reads 0, which
    // `Transfer` then sends as the timing spec.
    return ear == fLeft || ear == fRight ? timing_[ear] : 0;
}

HRESULT HiProTransport::GetTopSpeed(uint32_t* speed) noexcept {
    if (!speed) return E_POINTER;
    *speed = kTopSpeed;
    return S_OK;
}

HRESULT HiProTransport::NeedsBurnPause(uint8_t* flag) noexcept {
    if (!flag) return E_POINTER;
    *flag = 0;
    return S_OK;
}

HRESULT HiProTransport::SetCoreConnection(ICore*) noexcept {
    // Ignores the core. It marks the transport closed without logging out the box and restores the
    // default burn voltages, which only take effect at the next `Open`.
    opened_ = false;
    kr930_ = kKR930Voltage;
    kp811_ = kKP811Voltage;
    kp812_ = kKP812Voltage;
    return S_OK;
}

HRESULT HiProTransport::Open(int32_t hWnd) noexcept {
    if (opened_) {
        // If this `Close` fails, `Open` returns its error and `opened_` stays true.
        if (HRESULT hr = Close(); FAILED(hr)) return hr;
    }
    HRESULT hr = OpenBox(hWnd);
    if (FAILED(hr)) {
        // The unchecked logout releases a login that may have succeeded before a later step
        // failed.
        fn_.Logout();
        return hr;
    }
    opened_ = true;
    return S_OK;
}

HRESULT HiProTransport::Close() noexcept {
    // Leaves `opened_` unchanged when either step fails. It does not check `opened_`, so on a
    // closed transport it still calls the driver.
    HIP_CALL(fn_.SetHIInterfaceToDefault());
    HIP_CALL(fn_.Logout());
    opened_ = false;
    return S_OK;
}

HRESULT HiProTransport::OpenBox(int32_t hWnd) noexcept {
    // The window token is widened and used as the login owner, and `LoggedIn` is checked against
    // the same value.
    const intptr_t owner = hWnd;
    // Refuses when any client already holds the box; a failing `AnyLoggedIn` reads as no login, so
    // `Open` goes on.
    if (fn_.AnyLoggedIn()) return ReportHiPro(kHiProBoxError);
    HIP_CALL(fn_.Login(owner));
    // A login that did not take effect is reported with the box-error text, without asking the
    // driver for an error.
    if (!fn_.LoggedIn(owner)) return ReportHiPro(kHiProBoxError);

    HIP_CALL(fn_.ClearInputBuffer());
    HIP_CALL(fn_.ClearOutputBuffer());
    HIP_CALL(fn_.SetHIInterfaceToDefault());

    char serial[HIP_SYSTEM_ID_TEXT_SIZE] = {}, hardware[HIP_SYSTEM_ID_TEXT_SIZE] = {},
         firmware[HIP_SYSTEM_ID_TEXT_SIZE] = {}, boxType[HIP_SYSTEM_ID_TEXT_SIZE] = {},
         driver[HIP_SYSTEM_ID_TEXT_SIZE] = {};
    HIP_CALL(fn_.GetSystemID(serial, hardware, firmware, boxType, driver));
    try {
        // The driver version must match exactly, while the firmware only needs to be at least the
        // lowest accepted version.
        if (driverText(driver, sizeof driver) != kHiProNeededDriver)
            return ReportHiPro(kHiProDriverVersion, programmer::kErrEE);
        if (!atLeast(driverText(firmware, sizeof firmware), kHiProLowestFirmware))
            return ReportHiPro(kHiProFirmware, programmer::kErrEE);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    // Sets the output and supply state that the learnt sequences start from; each burn sequence
    // later restores the supply to 177.
    HIP_CALL(fn_.SetOutputDataLines(4));
    HIP_CALL(fn_.SetOutput4Specification(3, 3, 0));
    HIP_CALL(fn_.SetVsupplyTimeout(0));
    HIP_CALL(fn_.SetProgrammableVoltageSupply(177));
    HIP_CALL(fn_.SetEnableProgVoltageSupply(1));
    // 0 and 7: timing of an analog and of a digital chip; 1: every transfer without burn; 2, 5
    // and 6: burns of a KR930, a KP811 and a KP812 at their voltages.
    const int32_t kr930 = kr930_.load(), kp811 = kp811_.load(), kp812 = kp812_.load();
    // The voltages were loaded once above, so changing them during or after `Open` only affects
    // the next `Open`. The chain stops at the first failure, and `Open` then logs out.
    HRESULT hr = learnTimingSequence(0, 6);
    if (SUCCEEDED(hr)) hr = learnTimingSequence(7, 4);
    if (SUCCEEDED(hr)) hr = learnTransferSequence();
    if (SUCCEEDED(hr)) hr = learnBurnSequence(2, kr930);
    if (SUCCEEDED(hr)) hr = learnKp811BurnSequence(kp811);
    if (SUCCEEDED(hr)) hr = learnBurnSequence(6, kp812);
    if (FAILED(hr)) return hr;
    HIP_CALL(fn_.SetEnable50mAbat(1));
    HIP_CALL(fn_.SetEnableIO(0));
    // Written last. `SelectSide` compares its first six characters to detect another application
    // changing the identity.
    HIP_CALL(fn_.SetHiProUserID(kHiProIdentity));
    return S_OK;
}

// The calls between `LearnCommandSequence` and `EndCommandSequence` form the stored sequence that
// `ExecuteCommandSequence(sequence)` later replays. The calls before it apply at once, and
// `timingSequence` repeats the same input spec before each run.
HRESULT HiProTransport::learnTimingSequence(int32_t sequence, int32_t spec) noexcept {
    HIP_CALL(fn_.SetInputTimingComSpec(0, 1, 1, 60, 61, 1, 200));
    HIP_CALL(fn_.LearnCommandSequence(sequence));
    HIP_CALL(fn_.SetInputThresholdVoltage(kThreshold));
    HIP_CALL(fn_.SetProgrammingVoltage(120));
    HIP_CALL(fn_.SetOutput4Specification(spec, 3, 0));
    HIP_CALL(fn_.SetOutputDataLines(0));
    HIP_CALL(fn_.SetEnableIO(1));
    HIP_CALL(fn_.StartDataInput(1));
    // Pin 4 is powered only for the two delays. The sequence ends with 4 output lines and IO off,
    // the state `Open` set.
    HIP_CALL(fn_.SetEnableProgVoltagePin4(1));
    HIP_CALL(fn_.SetTimeDelay(3688));
    HIP_CALL(fn_.SetProgrammingVoltage(128));
    HIP_CALL(fn_.SetTimeDelay(922));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(0));
    HIP_CALL(fn_.SetOutputDataLines(4));
    HIP_CALL(fn_.SetEnableIO(0));
    HIP_CALL(fn_.EndCommandSequence());
    return S_OK;
}

HRESULT HiProTransport::learnTransferSequence() noexcept {
    // The counts 8 and 8 are only placeholders for learning; `Transfer` sets the real counts with
    // `SetDSDComSpecRO` before each replay.
    HIP_CALL(fn_.SetDSDComSpecRO(8, 8, 200));
    HIP_CALL(fn_.LearnCommandSequence(1));
    HIP_CALL(fn_.SetInputThresholdVoltage(kThreshold));
    HIP_CALL(fn_.SetOutput4Specification(3, 3, 0));
    HIP_CALL(fn_.SetEnableIO(1));
    HIP_CALL(fn_.StartDataOutputAndInput(0, 1, 1));
    HIP_CALL(fn_.SetEnableIO(0));
    HIP_CALL(fn_.SetOutputDataLines(4));
    HIP_CALL(fn_.EndCommandSequence());
    return S_OK;
}

// Applies voltage `v` on pin 4 twice, for 18433 each time, with a supply excursion in between. It
// ends with the supply back at 177, pin 4 off and IO disabled. `TransferDuplex` overrides the
// learnt bit count with its own `SetDSDComSpecExt` before replaying.
HRESULT HiProTransport::learnBurnSequence(int32_t sequence, int32_t v) noexcept {
    HIP_CALL(fn_.SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 44, 110));
    HIP_CALL(fn_.LearnCommandSequence(sequence));
    HIP_CALL(fn_.SetOutput4Specification(3, 3, 0));
    HIP_CALL(fn_.SetDSDComSpec(40, 110));
    HIP_CALL(fn_.SetEnableIO(1));
    HIP_CALL(fn_.StartDataOutputAndInput(0, 1, 1));
    HIP_CALL(fn_.SetOutput4Specification(3, 3, 0));
    HIP_CALL(fn_.SetTimeDelay(16037));
    HIP_CALL(fn_.SetProgrammingVoltage(v));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(1));
    HIP_CALL(fn_.SetTimeDelay(18433));
    HIP_CALL(fn_.SetProgrammingVoltage(130));
    HIP_CALL(fn_.SetTimeDelay(5000));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(0));
    HIP_CALL(fn_.SetProgrammingVoltage(142));
    HIP_CALL(fn_.SetTimeDelay(5000));
    HIP_CALL(fn_.SetProgrammableVoltageSupply(171));
    HIP_CALL(fn_.SetTimeDelay(5000));
    HIP_CALL(fn_.SetProgrammableVoltageSupply(255));
    HIP_CALL(fn_.SetTimeDelay(5000));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(1));
    HIP_CALL(fn_.SetProgrammableVoltageSupply(177));
    HIP_CALL(fn_.SetProgrammingVoltage(v));
    HIP_CALL(fn_.SetTimeDelay(18433));
    HIP_CALL(fn_.SetProgrammingVoltage(130));
    HIP_CALL(fn_.SetOutputDataLines(4));
    HIP_CALL(fn_.SetTimeDelay(9000));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(0));
    HIP_CALL(fn_.SetEnableIO(0));
    HIP_CALL(fn_.EndCommandSequence());
    return S_OK;
}

// Unlike `learnBurnSequence`, this is a single voltage pulse and sets no `DSDComSpecExt` before
// learning.
HRESULT HiProTransport::learnKp811BurnSequence(int32_t v) noexcept {
    HIP_CALL(fn_.LearnCommandSequence(5));
    HIP_CALL(fn_.SetInputThresholdVoltage(kThreshold));
    HIP_CALL(fn_.SetOutput4Specification(3, 3, 0));
    HIP_CALL(fn_.SetEnableIO(1));
    HIP_CALL(fn_.StartDataOutputAndInput(0, 1, 1));
    HIP_CALL(fn_.SetTimeDelay(1843));
    HIP_CALL(fn_.SetProgrammingVoltage(v));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(1));
    HIP_CALL(fn_.SetTimeDelay(24885));
    HIP_CALL(fn_.SetProgrammingVoltage(130));
    HIP_CALL(fn_.SetEnableProgVoltagePin4(0));
    HIP_CALL(fn_.EndCommandSequence());
    return S_OK;
}

HRESULT HiProTransport::SelectSide(EarConstants ear) noexcept {
    char id[HIP_USER_ID_SIZE] = {};
    HIP_CALL(fn_.GetHiProUserID(id));
    // Terminates the identity at its last byte, so `strlen` stays inside the buffer.
    id[sizeof id - 1] = '\0';
    // Any identity shorter than six characters or differing in them means another application
    // wrote its own; the box must then be reopened.
    if (std::strlen(id) < 6 || std::memcmp(id, kHiProIdentity, 6) != 0) return ReportHiPro(kHiProUserIdChanged);
    HIP_CALL(fn_.SetSelectedHI(ear));
    // Uses the process clock, so a test clock can skip the real waits.
    vel::Clock& clock = vel::ProcessClock();
    clock.sleepMs(3);
    int32_t v = 0;
    HIP_CALL(fn_.GetMeasuredIOVoltageValue(&v));
    // The low two bytes hold two readings. For example, 0x0090 has a low byte of 144, which is
    // accepted after only 3 ms.
    if ((v & 0xFF) >= kStrongReading || ((v >> 8) & 0xFF) >= kStrongReading) return S_OK;
    clock.sleepMs(25);
    HIP_CALL(fn_.GetMeasuredIOVoltageValue(&v));
    // For example, 0x4060 reads 96 and 64, which are neither strong nor weak, so the side is
    // accepted.
    if ((v & 0xFF) < kWeakReading && ((v >> 8) & 0xFF) < kWeakReading)
        return ReportHiPro(kHiProNoDevice, programmer::kErrED);
    return S_OK;
}

HRESULT HiProTransport::MeasureTimingSequence(EarConstants ear, int32_t sequence, int32_t* timing) noexcept {
    return timingSequence(ear, sequence, timing, nullptr);
}

// Replays a timing sequence, converts the measured time and applies it. `silent` is set only when
// no input bit came back, which lets `MeasureTiming` tell a quiet chip from a driver failure.
HRESULT HiProTransport::timingSequence(EarConstants ear, int32_t sequence, int32_t* timing, bool* silent) noexcept {
    if (silent) *silent = false;
    HIP_CALL(fn_.ClearOutputBuffer());
    HIP_CALL(fn_.SetInputTimingComSpec(0, 1, 1, 60, 61, 1, 200));
    HIP_CALL(fn_.ExecuteCommandSequence(sequence));
    int32_t t = 0;
    HIP_CALL(fn_.GetMeasuredTimingInput(&t));
    uint8_t bits[1] = {};
    HipBitStream input = record(bits, 8);
    HIP_CALL(fn_.GetInputData(&input));
    if (input.bits == 0) {
        if (silent) *silent = true;
        return ReportHiPro(kHiProNoDevice, programmer::kErrED);
    }
    // For example, t = 121 gives (121 - 25) / 6 = 16.
    const int32_t v = (t - 25) / 6;
    HIP_CALL(fn_.SetTimingSpec(v));
    if (timing) *timing = v;
    // Cached per ear, so later transfers resend it through `timing(ear)`.
    if (ear == fLeft || ear == fRight) timing_[ear] = v;
    return S_OK;
}

HRESULT HiProTransport::MeasureTiming(EarConstants ear, int32_t* timing) noexcept {
    // Tries the digital sequence 7 with mode 4 and keeps it when the 16-bit identity read back
    // matches. Otherwise it falls back to sequence 0 with mode 6 after 100 ms. A driver failure
    // other than silence is returned without the fallback.
    mode_ = 4;
    bool silent = false;
    HRESULT hr = timingSequence(ear, 7, timing, &silent);
    if (SUCCEEDED(hr)) {
        uint8_t id[4] = {};
        // The identity read runs through `Transfer` with the `mode_` of 4 set above.
        if (hr = ReadBits(ear, id, 16); FAILED(hr)) return hr;
        if (id[0] == 0xD2 && (id[1] == 0x02 || id[1] == 0x22 || id[1] == 0x42 || id[1] == 0x82)) return S_OK;
    } else if (!silent) {
        return hr;  // the driver failed
    }
    // Not a digital chip: the analog chips' sequence.
    vel::clearErrorInfo();
    vel::ProcessClock().sleepMs(100);
    mode_ = 6;
    return timingSequence(ear, 0, timing, nullptr);
}

HRESULT HiProTransport::ReadBits(EarConstants ear, uint8_t* out, int32_t bits) noexcept {
    try {
        // Sends zeros for as many bits as it receives, in a buffer of at least 4 bytes. For
        // example, 16 bits uses a 4-byte zero buffer. `out` must hold `bytesFor(bits)` bytes.
        const std::vector<uint8_t> zeros(static_cast<size_t>(std::max(4, bytesFor(bits))), 0);
        return Transfer(ear, zeros.data(), out, bits, bits);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT HiProTransport::ConfigureForChip(EarConstants, int32_t) noexcept { return S_OK; }

HRESULT HiProTransport::Transfer(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                                 int32_t receiveBits) noexcept {
    // Zero counts are allowed with null buffers.
    if (sendBits < 0 || receiveBits < 0 || (sendBits && !send) || (receiveBits && !reply)) return E_INVALIDARG;
    HIP_CALL(fn_.SetTimingSpec(timing(ear)));
    HIP_CALL(fn_.ClearInputBuffer());
    HIP_CALL(fn_.ClearOutputBuffer());
    HIP_CALL(fn_.SetInputThresholdVoltage(kThreshold));
    HIP_CALL(fn_.SetDSDComSpecExt(mode_, 0, 0, 0, 3, 3, 3, 3, receiveBits, 200));
    HIP_CALL(fn_.SetDSDComSpecRO(sendBits, receiveBits, 200));
    try {
        // The box took both counts, so each fits its record.
        std::vector<uint8_t> out(static_cast<size_t>(std::max(bytesFor(sendBits), bytesFor(receiveBits))), 0);
        std::copy(send, send + bytesFor(sendBits), out.begin());
        std::vector<uint8_t> in(static_cast<size_t>(bytesFor(receiveBits)), 0);
        HipBitStream output = record(out.data(), std::max(sendBits, receiveBits));
        HipBitStream input = record(in.data(), receiveBits);
        HIP_CALL(fn_.SetOutputBitStream(&output));
        HIP_CALL(fn_.ExecuteCommandSequence(1));
        HIP_CALL(fn_.GetInputData(&input));
        // Copies exactly `bytesFor(receiveBits)` bytes, so `reply` must hold that many.
        std::copy(in.begin(), in.end(), reply);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // A fixed 2 ms pause follows every transfer.
    vel::ProcessClock().sleepMs(2);
    return S_OK;
}

HRESULT HiProTransport::TransferDuplex(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t,
                                       int32_t totalBits, uint8_t burn, int32_t type) noexcept {
    if (totalBits < 0 || (totalBits && (!send || !reply))) return E_INVALIDARG;
    int32_t sequence = 1;
    if (burn) {
        switch (type) {
            case 1: sequence = 2; break;
            case 2: sequence = 5; break;
            case 3: sequence = 6; break;
            default: sequence = 1; break;
        }
    }
    HIP_CALL(fn_.SetTimingSpec(timing(ear)));
    HIP_CALL(fn_.ClearOutputBuffer());
    HIP_CALL(fn_.SetInputThresholdVoltage(kThreshold));
    HIP_CALL(fn_.SetDSDComSpecExt(mode_, 0, 0, 0, 3, 3, 3, 3, totalBits, 200));
    try {
        // `send` and `reply` must each hold `bytesFor(totalBits)` bytes.
        std::vector<uint8_t> out(send, send + bytesFor(totalBits));
        std::vector<uint8_t> in(out.size(), 0);
        HipBitStream output = record(out.data(), totalBits);
        HipBitStream input = record(in.data(), totalBits);
        HIP_CALL(fn_.SetOutputBitStream(&output));
        HIP_CALL(fn_.ExecuteCommandSequence(sequence));
        HIP_CALL(fn_.GetInputData(&input));
        std::copy(in.begin(), in.end(), reply);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    vel::ProcessClock().sleepMs(2);
    return S_OK;
}

HRESULT HiProTransport::AfterAccess() noexcept {
    // Rewrites the identity after each operation so that the next `SelectSide` check passes.
    fn_.SetHiProUserID(kHiProIdentity);  // not checked
    return S_OK;
}

HRESULT HiProTransport::SetPin5Voltage(int32_t voltage) noexcept {
    // This is the only method that checks `opened_`; when the box is not open, no driver call is
    // made.
    if (!opened_) return ReportHiPro(kHiProNotOpened, programmer::kErrRefused);
    HIP_CALL(fn_.SetProgrammableVoltageSupply(voltage));
    // Restores the identity, so a change by another application is overwritten.
    fn_.SetHiProUserID(kHiProIdentity);  // not checked
    return S_OK;
}

HRESULT HiProTransport::SetKR930ProgrammingVoltage(uint8_t value) noexcept {
    // Stored only. `OpenBox` reads these when it learns the burn sequences, so a new value takes
    // effect at the next `Open`.
    kr930_ = value;
    return S_OK;
}

HRESULT HiProTransport::SetKP811ProgrammingVoltage(uint8_t value) noexcept {
    kp811_ = value;
    return S_OK;
}

HRESULT HiProTransport::SetKP812ProgrammingVoltage(uint8_t value) noexcept {
    kp812_ = value;
    return S_OK;
}

}  // namespace keel
