// USB descriptor decoding shared by the device-interface layer and the first-generation pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keel::usb {

enum class EndpointKind : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct EndpointDescriptor {
    uint8_t length = 7;
    uint8_t type = 5;
    uint8_t address = 0;
    uint8_t attributes = 0;
    // Including the high-bandwidth multiplier: (bits 11-12 + 1) x bits 0-10.
    uint32_t maxPacketSize = 0;
    uint8_t interval = 0;

    EndpointKind kind() const { return static_cast<EndpointKind>(attributes & 0x3); }
    bool in() const { return (address & 0x80) != 0; }
};

struct InterfaceDescriptor {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interfaceClass = 0, subclass = 0, protocol = 0;
    std::vector<EndpointDescriptor> endpoints;  // at most kMaxEndpoints
};

struct ConfigurationDescriptor {
    uint16_t totalLength = 0;
    uint8_t value = 0;
    uint8_t attributes = 0;
    uint8_t maxPower = 0;
    std::vector<InterfaceDescriptor> interfaces;  // at most kMaxInterfaces
};

inline constexpr size_t kMaxConfigurations = 8;
inline constexpr size_t kMaxInterfaces = 8;
inline constexpr size_t kMaxEndpoints = 16;

// Walks a configuration descriptor (bytes as read, n of them) descriptor by descriptor by their
// length bytes: interface descriptors open interfaces, endpoint descriptors join the last one.
// Stops at a zero length or a descriptor running past the end (the declared total length or n,
// whichever is smaller); extra interfaces and endpoints beyond the limits are dropped.
ConfigurationDescriptor ParseConfiguration(const uint8_t* bytes, size_t n);

struct DeviceDescriptor {
    uint16_t usbVersion = 0;
    uint8_t deviceClass = 0, subclass = 0, protocol = 0;
    uint8_t maxPacketSize0 = 0;
    uint16_t vendorId = 0, productId = 0, deviceVersion = 0;
    uint8_t manufacturerIndex = 0, productIndex = 0, serialIndex = 0;
    uint8_t configurationCount = 0;
};

DeviceDescriptor ParseDeviceDescriptor(const uint8_t* bytes, size_t n);

// Standard request numbers.
inline constexpr uint8_t kGetDescriptor = 6;
inline constexpr uint8_t kDescriptorDevice = 1;
inline constexpr uint8_t kDescriptorConfiguration = 2;
inline constexpr uint8_t kDescriptorString = 3;

}  // namespace keel::usb
