// keel::HiProTransport: the ProgrammerTransport of the HI-PRO box, through the functions of its
// driver HIP32225 (a bound table). Open programs six command sequences into the box; every later
// exchange sets the timing and the bit counts and runs one of them. The box burns analog chips with
// a programming voltage per model, stored by the IOrvHiPro2 setters and used from the next Open.
// The component writes its identity "SHG513" into the box after Open, after every engine
// operation and after SetPin5Voltage, and checks it before it relies on the box's set-up. Every
// pause uses vel::ProcessClock().
//
//   keel::HiProTransport transport(table);   // table: the driver's functions
//   transport.Open(token);
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "hip32225/hip32225.h"
#include "keel/programmer/errors.h"
#include "keel/transports/programmer_transport.h"

namespace keel {

// Rows of the HI-PRO transport's message table.
enum HiProMessage : int32_t {
    kHiProNotOpened = 0,
    kHiProNoDevice = 1,
    kHiProBoxError = 2,
    kHiProFirmware = 3,
    kHiProDriverVersion = 4,
    kHiProUserIdChanged = 5,
};
inline constexpr int32_t kHiProMessageCount = 6;

std::string_view HiProMessageText(int32_t row) noexcept;
HRESULT ReportHiPro(HiProMessage row, HRESULT hr = programmer::kErrDefault) noexcept;

// The identity this component writes into the box.
inline constexpr const char* kHiProIdentity = "SHG513";
// The driver version the component needs, and the lowest firmware version it accepts.
inline constexpr std::string_view kHiProNeededDriver = "2.25";
inline constexpr double kHiProLowestFirmware = 2.2;

// The driver functions HiProTransport calls, for binding.
inline constexpr const char* kHiProTransportFunctions[] = {
    "AnyLoggedIn", "ClearInputBuffer", "ClearOutputBuffer", "EndCommandSequence", "ExecuteCommandSequence",
    "GetErrorString", "GetHiProUserID", "GetInputData", "GetLastHiProError", "GetMeasuredIOVoltageValue",
    "GetMeasuredTimingInput", "GetSystemID", "LearnCommandSequence", "LoggedIn", "Login", "Logout",
    "SetDSDComSpec", "SetDSDComSpecExt", "SetDSDComSpecRO", "SetEnable50mAbat", "SetEnableIO",
    "SetEnableProgVoltagePin4", "SetEnableProgVoltageSupply", "SetHIInterfaceToDefault", "SetHiProUserID",
    "SetInputThresholdVoltage", "SetInputTimingComSpec", "SetOutput4Specification", "SetOutputBitStream",
    "SetOutputDataLines", "SetProgrammableVoltageSupply", "SetProgrammingVoltage", "SetSelectedHI",
    "SetTimeDelay", "SetTimingSpec", "SetVsupplyTimeout", "StartDataInput", "StartDataOutputAndInput",
};

// Default programming voltages.
inline constexpr uint8_t kKR930Voltage = 225;
inline constexpr uint8_t kKP811Voltage = 233;
inline constexpr uint8_t kKP812Voltage = 225;

class HiProTransport : public ProgrammerTransport {
public:
    // driver: the bound functions, kept by the caller for the transport's life.
    explicit HiProTransport(const Hip32225Table& driver) : fn_(driver) {}
    ~HiProTransport() override;
    HiProTransport(const HiProTransport&) = delete;
    HiProTransport& operator=(const HiProTransport&) = delete;

    HRESULT GetTopSpeed(uint32_t* speed) noexcept override;
    HRESULT NeedsBurnPause(uint8_t* flag) noexcept override;
    HRESULT SetCoreConnection(ICore* core) noexcept override;
    HRESULT Open(int32_t hWnd) noexcept override;
    HRESULT Close() noexcept override;
    HRESULT SelectSide(EarConstants ear) noexcept override;
    HRESULT MeasureTiming(EarConstants ear, int32_t* timing) noexcept override;
    HRESULT ReadBits(EarConstants ear, uint8_t* out, int32_t bits) noexcept override;
    HRESULT ConfigureForChip(EarConstants ear, int32_t type) noexcept override;
    HRESULT Transfer(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                     int32_t receiveBits) noexcept override;
    HRESULT TransferDuplex(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t headerBits,
                           int32_t totalBits, uint8_t burn, int32_t type) noexcept override;
    HRESULT AfterAccess() noexcept override;

    // Refused before Open (row 0, 0x800405F0); sets the programmable voltage supply.
    virtual HRESULT SetPin5Voltage(int32_t voltage) noexcept;
    // Stored; used from the next Open.
    virtual HRESULT SetKR930ProgrammingVoltage(uint8_t value) noexcept;
    virtual HRESULT SetKP811ProgrammingVoltage(uint8_t value) noexcept;
    virtual HRESULT SetKP812ProgrammingVoltage(uint8_t value) noexcept;
    // Logs in, checks the versions and learns the command sequences.
    virtual HRESULT OpenBox(int32_t hWnd) noexcept;
    // Runs a timing sequence (7: digital chips, 0: analog ones) and sets the side's timing.
    virtual HRESULT MeasureTimingSequence(EarConstants ear, int32_t sequence, int32_t* timing) noexcept;

    bool opened() const noexcept { return opened_.load(); }
    // 4 after a digital chip answered the timing sequence, 6 otherwise.
    uint8_t mode() const noexcept { return mode_; }
    int32_t timing(EarConstants ear) const noexcept;

private:
    HRESULT driverFailure() noexcept;
    // silent (may be null): set when the sequence ran and no bit came back (row 1).
    HRESULT timingSequence(EarConstants ear, int32_t sequence, int32_t* timing, bool* silent) noexcept;
    HRESULT learnTimingSequence(int32_t sequence, int32_t spec) noexcept;
    HRESULT learnTransferSequence() noexcept;
    HRESULT learnBurnSequence(int32_t sequence, int32_t voltage) noexcept;
    HRESULT learnKp811BurnSequence(int32_t voltage) noexcept;

    const Hip32225Table& fn_;
    std::atomic<bool> opened_{false};
    int32_t timing_[2] = {0, 0};
    uint8_t mode_ = 4;
    std::atomic<uint8_t> kr930_{kKR930Voltage};
    std::atomic<uint8_t> kp811_{kKP811Voltage};
    std::atomic<uint8_t> kp812_{kKP812Voltage};
};

}  // namespace keel
