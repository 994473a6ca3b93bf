// USB identifiers of the programming box.
#pragma once

#include <cstdint>

namespace keel::usb {

// Vendor identifier of the box maker (overridden for real boxes by the DWORD VendorID under
// HKLM\Software\Orvex\OrvUSB).
inline constexpr uint16_t kBoxVendorId = 0xFFF1;
inline constexpr uint16_t kBoxProductGen1 = 0x1001;
inline constexpr uint16_t kBoxProductGen2 = 0x1002;

// Vendor request that holds (1) or releases (0) the box's controller, and its register address.
inline constexpr uint8_t kVendorRequestType = 0x40;
inline constexpr uint8_t kResetRequest = 0xA0;
inline constexpr uint16_t kResetValueGen1 = 0x7F92;
inline constexpr uint16_t kResetValueGen2 = 0xE600;

// Endpoints of the second generation; the first generation's pipes 0, 1, 2 are the endpoints of
// interface 0 in descriptor order (0x01, 0x81, 0x02 on the boxes).
inline constexpr uint8_t kBulkOutEndpoint = 0x01;
inline constexpr uint8_t kBulkInEndpoint = 0x81;

}  // namespace keel::usb
