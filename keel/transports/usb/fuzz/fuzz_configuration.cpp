// Fuzz target: the configuration-descriptor walk must neither hang nor overrun, whatever the
// device sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "keel/transports/usb/usb_descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const keel::usb::ConfigurationDescriptor c = keel::usb::ParseConfiguration(data, size);
    if (c.interfaces.size() > keel::usb::kMaxInterfaces) std::abort();
    for (const auto& i : c.interfaces) {
        if (i.endpoints.size() > keel::usb::kMaxEndpoints) std::abort();
    }
    keel::usb::ParseDeviceDescriptor(data, size);
    return 0;
}
