/*
 * Builds lookup tables for MSB-first CRC-8 and CRC-16 with any polynomial; each constructor fills
 * its 256 entries once. Compute folds Update over a buffer, starting from a crc the caller
 * supplies. Passing the returned crc back in lets a message be processed in pieces.
 */
#include "keel/chips/crc.h"

namespace keel::chips {

Crc8Table::Crc8Table(uint8_t polynomial) noexcept {
    for (int i = 0; i < 256; ++i) {
        uint8_t r = static_cast<uint8_t>(i);
        for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>((r & 0x80) ? (r << 1) ^ polynomial : (r << 1));
        table_[i] = r;
    }
}

uint8_t Crc8Table::Compute(const uint8_t* data, size_t n, uint8_t crc) const noexcept {
    for (size_t i = 0; i < n; ++i) crc = Update(crc, data[i]);
    return crc;
}

Crc16Table::Crc16Table(uint16_t polynomial) noexcept {
    for (int i = 0; i < 256; ++i) {
        // Each index starts in the top byte because the 16-bit register shifts out from bit 15.
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ polynomial : (r << 1));
        table_[i] = r;
    }
}

uint16_t Crc16Table::Compute(const uint8_t* data, size_t n, uint16_t crc) const noexcept {
    for (size_t i = 0; i < n; ++i) crc = Update(crc, data[i]);
    return crc;
}

}  // namespace keel::chips
