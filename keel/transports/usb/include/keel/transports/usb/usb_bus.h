// The seam below the USB box transport: a bus that lists the present devices and opens one, and
// an open device with bulk and control transfers. LibusbBus reaches real boxes; the simulated
// bus of the tests implements the same classes. Packets, generations, enumeration, numbering,
// ownership and recovery live above the seam.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace keel::usb {

enum class UsbResult {
    Done,     // transferred (possibly fewer bytes than asked for a read)
    Timeout,  // nothing within the time-out
    Gone,     // the device has disappeared
    Error,    // any other failure (stall, refused request)
};

// One present device: where it sits and its 18-byte device descriptor.
struct UsbDeviceInfo {
    uint8_t bus = 0;
    std::vector<uint8_t> portPath;
    std::array<uint8_t, 18> descriptor{};

    uint16_t vendorId() const { return static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8); }
    uint16_t productId() const { return static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8); }
    bool sameDevice(const UsbDeviceInfo& o) const { return bus == o.bus && portPath == o.portPath; }
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // *done receives the bytes moved (may be null).
    virtual UsbResult BulkOut(uint8_t endpoint, const uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) = 0;
    virtual UsbResult BulkIn(uint8_t endpoint, uint8_t* data, size_t n, size_t* done, uint32_t timeoutMs) = 0;
    // Control transfers on endpoint 0; requestType as on the wire (bit 7 set for ControlIn).
    virtual UsbResult ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                 const uint8_t* data, size_t n, uint32_t timeoutMs) = 0;
    virtual UsbResult ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                size_t n, size_t* done, uint32_t timeoutMs) = 0;
    // Resets the port the device hangs on; true on success.
    virtual bool ResetPort() = 0;
    // Releases the device; further transfers fail with Gone. False when the device refused to let
    // go of its claimed interface (it is released all the same); a device that has disappeared
    // closes without complaint.
    virtual bool Close() = 0;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // Present devices in a stable order: bus, then port path.
    virtual std::vector<UsbDeviceInfo> List() = 0;
    // Opens (and claims) a device; null when it cannot be opened, e.g. another process holds it.
    virtual std::unique_ptr<UsbDevice> Open(const UsbDeviceInfo& device) = 0;
    // Resets the port of a device that could not be opened; true on success.
    virtual bool ResetPort(const UsbDeviceInfo& device) = 0;
};

}  // namespace keel::usb

// The entry point a bus library exports (the bus stays owned by the library).
extern "C" {
using VelUsbBusInstanceFn = keel::usb::UsbBus* (*)();
}
