// Table-driven CRC-8 and CRC-16, most significant bit first, initial value 0, no final XOR:
// polynomial 0x07 gives CRC-8/SMBUS, 0x8005 CRC-16/UMTS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace keel::chips {

class Crc8Table {
public:
    explicit Crc8Table(uint8_t polynomial = 0x07) noexcept;
    uint8_t Entry(uint8_t i) const noexcept { return table_[i]; }
    uint8_t Update(uint8_t crc, uint8_t byte) const noexcept { return table_[crc ^ byte]; }
    uint8_t Compute(const uint8_t* data, size_t n, uint8_t crc = 0) const noexcept;
    // The CRC over data followed by its received CRC byte is 0.
    bool Check(const uint8_t* dataWithCrc, size_t n) const noexcept { return Compute(dataWithCrc, n) == 0; }

private:
    std::array<uint8_t, 256> table_;
};

class Crc16Table {
public:
    explicit Crc16Table(uint16_t polynomial = 0x8005) noexcept;
    uint16_t Entry(uint8_t i) const noexcept { return table_[i]; }
    uint16_t Update(uint16_t crc, uint8_t byte) const noexcept {
        return static_cast<uint16_t>(table_[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
    }
    uint16_t Compute(const uint8_t* data, size_t n, uint16_t crc = 0) const noexcept;
    // The CRC over data followed by its received CRC (high byte first) is 0.
    bool Check(const uint8_t* dataWithCrc, size_t n) const noexcept { return Compute(dataWithCrc, n) == 0; }

private:
    std::array<uint16_t, 256> table_;
};

}  // namespace keel::chips
