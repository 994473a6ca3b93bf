// Choosing the USB bus back-end. The string `Bus` under HKLM\Software\Orvex\OrvUSB selects it:
// absent or "libusb" gives LibusbBus; otherwise it must be the absolute path of a bus library
// that passes the module checks (owner, no group or other write access); its exported
// VelUsbBusInstance gives the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "keel/transports/usb/usb_bus.h"

namespace keel::usb {

// The bus, or null when the configured one cannot be used (*reason says why).
std::shared_ptr<UsbBus> OpenUsbBus(std::string* reason = nullptr);

// The box maker's vendor identifier: DWORD VendorID under the key when set, else kBoxVendorId.
uint16_t BoxVendorId();

}  // namespace keel::usb
