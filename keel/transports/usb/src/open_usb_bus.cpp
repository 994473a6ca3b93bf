/*
 * Works out which USB bus the transports use, and which vendor ID marks the box, from optional
 * values under kOrvUsbKey in HKLM. A missing key, a missing Bus value, an empty name or "libusb"
 * give the built-in LibusbBus. Any other name must be an absolute library path whose
 * VelUsbBusInstance export returns the bus. Failures write a text to the optional reason.
 */
#include "keel/transports/usb/open_usb_bus.h"

#include <dlfcn.h>

#include <filesystem>

#include "keel/transports/usb/libusb_bus.h"
#include "keel/transports/usb/usb_box_ids.h"
#include "keel/transports/usb/usb_transport.h"
#include "vel/com/activation.h"
#include "vel/registry.h"

namespace keel::usb {

uint16_t BoxVendorId() {
    vel::RegKey key;
    DWORD v = 0;
    // Only a nonzero VendorID that fits in 16 bits overrides kBoxVendorId, so 0 or 0x10000 fall
    // back to the default.
    if (vel::RegKey::open(vel::RegRoot::HKLM, kOrvUsbKey, key) == ERROR_SUCCESS &&
        key.getDword("VendorID", v) == ERROR_SUCCESS && v != 0 && v <= 0xFFFF) {
        return static_cast<uint16_t>(v);
    }
    return kBoxVendorId;
}

std::shared_ptr<UsbBus> OpenUsbBus(std::string* reason) {
    std::string name;
    vel::RegKey key;
    if (vel::RegKey::open(vel::RegRoot::HKLM, kOrvUsbKey, key) == ERROR_SUCCESS) {
        LONG rc = key.getString("Bus", name);
        // A missing Bus value is not an error and falls through to the default bus; any other read
        // failure, such as a value of the wrong type, is an error.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            if (reason) *reason = "Bus is not a string";
            return nullptr;
        }
    }
    if (name.empty() || name == "libusb") return std::make_shared<LibusbBus>();

    const std::filesystem::path path(name);
    if (!path.is_absolute()) {
        if (reason) *reason = "Bus is not an absolute path";
        return nullptr;
    }
    void* handle = nullptr;
    if (FAILED(vel::loadModule(path, &handle, reason)) || !handle) return nullptr;
    auto entry = reinterpret_cast<VelUsbBusInstanceFn>(dlsym(handle, "VelUsbBusInstance"));
    UsbBus* bus = entry ? entry() : nullptr;
    if (!bus) {
        if (reason) *reason = "the library offers no bus";
        return nullptr;
    }
    // The library keeps its bus; it stays loaded for the life of the process.
    return std::shared_ptr<UsbBus>(bus, [](UsbBus*) {});
}

}  // namespace keel::usb
