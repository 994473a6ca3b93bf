// keel::UsbTransport: the ProgrammerTransport of the USB programming box (both generations),
// over the USB bus seam. Every pause and time-out uses vel::ProcessClock().
//
//   keel::UsbTransport transport(bus);     // null bus: OpenUsbBus() at the first enumeration
//   transport.SetCoreConnection(core);     // lists the connected boxes
//   transport.Open(token);                 // takes the box (ownership in the registry)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "keel/data.h"
#include "keel/programmer/errors.h"
#include "keel/transports/programmer_transport.h"
#include "keel/transports/usb/usb_bus.h"
#include "vel/com/unknown.h"

namespace keel {
namespace usb {
class UsbDeviceInterface;
}

// Rows of the USB transport's message table.
enum UsbMessage : int32_t {
    kUsbInUse = 0,
    kUsbReadError = 1,
    kUsbNotConnected = 2,
    kUsbNoDevice = 3,
    kUsbBaudRate = 4,
    kUsbResetFailed = 5,
    kUsbBoxNotFound = 6,
    kUsbInstrumentLost = 7,
    kUsbOpenFailed = 8,
    kUsbTimingRange = 9,
    kUsbAnalogBurn = 10,
    kUsbByteCount = 11,
    kUsbNotSynchronized = 12,
    kUsbWriteError = 13,
    kUsbLocateError = 14,
};
inline constexpr int32_t kUsbMessageCount = 15;

std::string_view UsbMessageText(int32_t row) noexcept;
HRESULT ReportUsb(UsbMessage row, HRESULT hr = programmer::kErrDefault) noexcept;

// The command and reply unit of the box: sent as a 64-byte block and a 10-byte block.
struct BoxPacket {
    std::array<uint8_t, 74> bytes{};
    uint8_t& operator[](size_t i) { return bytes[i]; }
    uint8_t operator[](size_t i) const { return bytes[i]; }
};

// One box found by EnumerateBoxes.
struct FoundBox {
    usb::UsbDeviceInfo device;
    int32_t generation = 0;    // 1 or 2
    int32_t deviceNumber = 0;  // first generation: number among its devices; second: index in its class
    int32_t identity = -1;     // -1: the box reports none
    uint8_t number = 255;      // box number, 255 = none
};

inline constexpr size_t kMaxBoxes = 64;
inline constexpr uint32_t kDefaultTopSpeed = 256000;
inline constexpr uint32_t kReadTimeoutMs = 5000;

// The registry key of the component (under HKLM).
inline constexpr const char* kOrvUsbKey = "Software\\Orvex\\OrvUSB";

class UsbTransport : public ProgrammerTransport {
public:
    explicit UsbTransport(std::shared_ptr<usb::UsbBus> bus = nullptr);
    ~UsbTransport() override;
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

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

    virtual HRESULT get_ConnectedProgrammers(IValueList** result) noexcept;
    virtual HRESULT get_SelectedProgrammer(int32_t* result) noexcept;
    virtual HRESULT put_SelectedProgrammer(int32_t value) noexcept;
    // Two writes to pipe 0 (64 + 10 bytes), 1 ms, two reads from pipe 1; the reply replaces packet.
    virtual HRESULT Exchange(BoxPacket& packet) noexcept;
    // Finds the boxes of both generations (at most 64) and numbers the unnumbered ones.
    virtual HRESULT EnumerateBoxes(std::vector<FoundBox>& boxes, uint16_t productId1,
                                   uint16_t productId2) noexcept;
    // n must be 1..64 (row 11).
    virtual HRESULT BulkWrite(const uint8_t* data, int32_t n, int32_t pipe) noexcept;
    virtual HRESULT BulkRead(uint8_t* buffer, int32_t n, int32_t pipe) noexcept;

    bool opened() const noexcept { return opened_; }
    // The box chosen by the last successful Open.
    const FoundBox& openedBox() const noexcept { return chosen_; }

private:
    HRESULT bus(usb::UsbBus** out) noexcept;
    // Makes a found box the current device: the first generation through the bus, the second as
    // the device object of index in its class (one port reset and retry when it does not open).
    HRESULT select(const usb::UsbDeviceInfo& device, int32_t generation, int32_t index) noexcept;
    // Closes the current device; fails when the device object refused to close.
    HRESULT deselect() noexcept;
    // BulkRead of each generation (may raise usb::UsbInterfaceError).
    HRESULT readPipe(uint8_t* buffer, int32_t n, int32_t pipe);
    HRESULT readObject(uint8_t* buffer, int32_t n);
    HRESULT transferPacket(EarConstants ear, BoxPacket& p, uint8_t* reply, size_t replyBytes) noexcept;
    // Gives back this transport's hold on the box (the box is freed when it was the last holder
    // of the process) and clears opened.
    void dropHold() noexcept;

    std::shared_ptr<usb::UsbBus> bus_;
    vel::ComPtr<IValueList> connected_;
    int32_t selected_ = -1;
    bool opened_ = false;
    bool holdsBox_ = false;
    FoundBox chosen_;
    int32_t generation_ = 0;
    std::unique_ptr<usb::UsbDevice> device_;  // first generation
    std::vector<uint8_t> pipes_;              // first generation: endpoints of interface 0 in order
    std::unique_ptr<usb::UsbDeviceInterface> deviceObject_;  // second generation
};

namespace usb {

// Box ownership in the registry key, under an exclusive lock on OwnershipLockFile(). Takes the
// box for this process and token when the record is new, free (-1), names a process that no
// longer runs, or names this process with this token. The transports of one process that hold
// the box are counted: each TakeBox that gives Taken is matched by one ReleaseBox, and only the
// last ReleaseBox of the process frees the record (PID := -1).
enum class TakeResult { Taken, InUse, Failed };
TakeResult TakeBox(int32_t token) noexcept;
void ReleaseBox() noexcept;
// The file in the registry folder whose exclusive lock serialises ownership changes between
// processes.
std::filesystem::path OwnershipLockFile();
// Whether a process runs (kill(pid, 0) succeeds or is refused with EPERM).
bool ProcessAlive(int32_t pid) noexcept;

}  // namespace usb
}  // namespace keel
