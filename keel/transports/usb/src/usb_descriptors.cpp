/*
 * Decodes raw USB standard descriptors into plain structures. ParseDeviceDescriptor reads the
 * fixed 18-byte device descriptor. ParseConfiguration walks a configuration descriptor set and
 * attaches each endpoint to the interface descriptor before it. Null or short input gives
 * default-constructed results.
 */
#include "keel/transports/usb/usb_descriptors.h"

#include <algorithm>

namespace keel::usb {

ConfigurationDescriptor ParseConfiguration(const uint8_t* bytes, size_t n) {
    ConfigurationDescriptor config;
    if (!bytes || n < 9) return config;
    config.totalLength = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    config.value = bytes[5];
    config.attributes = bytes[7];
    config.maxPower = bytes[8];
    // Bytes are read only up to the smaller of the buffer size and wTotalLength. The walk starts
    // at offset 0, so the configuration header is stepped over as an unrecognised type.
    const size_t end = std::min<size_t>(n, config.totalLength);
    size_t pos = 0;
    InterfaceDescriptor* current = nullptr;
    while (pos + 2 <= end) {
        const size_t length = bytes[pos];
        // A zero length would never advance and an overrun would read past the end, so either one
        // stops the walk.
        if (length == 0 || pos + length > end) break;
        const uint8_t type = bytes[pos + 1];
        const uint8_t* d = bytes + pos;
        if (type == 4 && length >= 9) {
            if (config.interfaces.size() < kMaxInterfaces) {
                InterfaceDescriptor i;
                i.number = d[2];
                i.alternate = d[3];
                i.interfaceClass = d[5];
                i.subclass = d[6];
                i.protocol = d[7];
                config.interfaces.push_back(std::move(i));
                current = &config.interfaces.back();
            } else {
                // Endpoints after an interface beyond kMaxInterfaces are dropped rather than
                // attached to the previous interface.
                current = nullptr;
            }
        } else if (type == 5 && length >= 7 && current && current->endpoints.size() < kMaxEndpoints) {
            EndpointDescriptor e;
            e.length = d[0];
            e.type = d[1];
            e.address = d[2];
            e.attributes = d[3];
            const uint16_t size = static_cast<uint16_t>(d[4] | d[5] << 8);
            // Bits 11-12 of wMaxPacketSize count extra transactions per microframe: 0x1400 gives
            // (2+1) * 0x400 = 3072.
            e.maxPacketSize = static_cast<uint32_t>(((size >> 11) & 0x3) + 1) * (size & 0x7FF);
            e.interval = d[6];
            current->endpoints.push_back(e);
        }
        pos += length;
    }
    return config;
}

DeviceDescriptor ParseDeviceDescriptor(const uint8_t* b, size_t n) {
    DeviceDescriptor d;
    if (!b || n < 18) return d;
    d.usbVersion = static_cast<uint16_t>(b[2] | b[3] << 8);
    d.deviceClass = b[4];
    d.subclass = b[5];
    d.protocol = b[6];
    d.maxPacketSize0 = b[7];
    d.vendorId = static_cast<uint16_t>(b[8] | b[9] << 8);
    d.productId = static_cast<uint16_t>(b[10] | b[11] << 8);
    d.deviceVersion = static_cast<uint16_t>(b[12] | b[13] << 8);
    d.manufacturerIndex = b[14];
    d.productIndex = b[15];
    d.serialIndex = b[16];
    d.configurationCount = b[17];
    return d;
}

}  // namespace keel::usb
