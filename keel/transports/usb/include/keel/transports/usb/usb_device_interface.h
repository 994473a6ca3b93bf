// keel::usb::UsbDeviceInterface: one device of a device class (the second-generation boxes) on
// the USB bus seam: open by index, the descriptors read as control transfers, the configuration
// walk, the control endpoint and the current endpoints of interface 0, and transfers with a
// time-out (10000 ms by default) that succeed only with a clean status. Closing a device that
// refuses to close and asking the bulk helpers for an endpoint the interface lacks raise
// UsbInterfaceError with the texts below.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "keel/transports/usb/usb_bus.h"
#include "keel/transports/usb/usb_descriptors.h"

namespace keel::usb {

inline constexpr uint32_t kDefaultEndpointTimeoutMs = 10000;
inline constexpr uint32_t kDescriptorTimeoutMs = 5000;

inline constexpr const char* kCloseFailedText = "Failed to close handle to driver.";
inline constexpr const char* kNoEndpointText = "Failed to find endpoint.";

// An error raised by the layer; what() is its text.
class UsbInterfaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UsbEndpoint {
    EndpointDescriptor descriptor;
    uint32_t timeoutMs = kDefaultEndpointTimeoutMs;
    size_t bytesTransferred = 0;
    UsbResult lastResult = UsbResult::Done;
    // Setup fields of the control endpoint: target (0 device, 1 interface, 2 endpoint, 3 other),
    // request type (0 standard, 1 class, 2 vendor), direction (1 = to host).
    uint8_t target = 0;
    uint8_t requestType = 2;
    uint8_t direction = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;

    uint8_t address() const { return descriptor.address; }
};

class UsbDeviceInterface {
public:
    // The class: present devices with this vendor and product id, in bus order. With open set,
    // opens device 0.
    UsbDeviceInterface(std::shared_ptr<UsbBus> bus, uint16_t vendorId, uint16_t productId, bool open = false);
    ~UsbDeviceInterface();
    UsbDeviceInterface(const UsbDeviceInterface&) = delete;
    UsbDeviceInterface& operator=(const UsbDeviceInterface&) = delete;

    // Number of present devices of the class (counted now).
    uint8_t DeviceCount();
    // Closes an open device (which may raise, see Close), opens device index and reads its
    // descriptors; fails when the index is not below the count or the device descriptor cannot be
    // read (the object is then closed with index 0).
    bool Open(uint8_t index);
    // Closes the open device; raises kCloseFailedText when the device refused to close (the object
    // is closed all the same).
    void Close();
    bool IsOpen() const { return device_ != nullptr; }
    // Resets the port of the open device or, after a failed Open, of the device Open tried.
    bool Reset();

    uint8_t DeviceIndex() const { return index_; }
    const std::array<uint8_t, 18>& RawDescriptor() const { return raw_; }
    const DeviceDescriptor& Descriptor() const { return descriptor_; }
    uint16_t Language() const { return language_; }
    const std::u16string& Manufacturer() const { return manufacturer_; }
    const std::u16string& Product() const { return product_; }
    const std::u16string& SerialNumber() const { return serial_; }
    const std::vector<ConfigurationDescriptor>& Configurations() const { return configurations_; }

    UsbEndpoint& ControlEndpoint() { return control_; }
    // Address 0: the control endpoint; else the current interface's endpoint of that address.
    UsbEndpoint* EndPointOf(uint8_t address);
    // First endpoint of a kind and direction in the current interface (null when none).
    UsbEndpoint* Current(EndpointKind kind, bool in);

    // One transfer on the endpoint; length in: bytes to move, out: bytes moved.
    bool XferData(UsbEndpoint& endpoint, uint8_t* buffer, size_t& length);
    // The same, waiting at most waitMs when that is shorter than the endpoint's time-out.
    bool XferData(UsbEndpoint& endpoint, uint8_t* buffer, size_t& length, uint32_t waitMs);

    // XferData on the endpoint of address 0x01 (write) or 0x81 (read; at most waitMs); true when
    // all n bytes moved. An interface without that endpoint raises kNoEndpointText.
    bool BulkWrite(const uint8_t* data, size_t n);
    bool BulkRead(uint8_t* data, size_t n, uint32_t waitMs);

private:
    std::vector<UsbDeviceInfo> members();
    bool readDescriptor(uint16_t value, uint16_t index, std::vector<uint8_t>& out, size_t firstLength);
    std::u16string readString(uint8_t index);

    std::shared_ptr<UsbBus> bus_;
    uint16_t vendorId_;
    uint16_t productId_;
    std::unique_ptr<UsbDevice> device_;
    std::optional<UsbDeviceInfo> tried_;  // the device of the last Open, for Reset
    uint8_t index_ = 0;
    uint8_t count_ = 0;
    std::array<uint8_t, 18> raw_{};
    DeviceDescriptor descriptor_;
    uint16_t language_ = 0;
    std::u16string manufacturer_, product_, serial_;
    std::vector<ConfigurationDescriptor> configurations_;
    UsbEndpoint control_;
    std::vector<UsbEndpoint> endpoints_;  // of interface 0, alternate setting 0
};

}  // namespace keel::usb
