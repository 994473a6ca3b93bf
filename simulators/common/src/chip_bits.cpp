/*
 * Implements MSB-first bit addressing and the two CRCs the simulated chips use. GetField and
 * SetField go bit by bit through GetBit and SetBit, so a field may cross byte boundaries.
 */
#include "vel/sim/chip_bits.h"

namespace vel::sim {

bool GetBit(const uint8_t* bytes, size_t bit) { return (bytes[bit / 8] >> (7 - bit % 8)) & 1; }

void SetBit(uint8_t* bytes, size_t bit, bool value) {
    const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if (value)
        bytes[bit / 8] |= mask;
    else
        bytes[bit / 8] &= static_cast<uint8_t>(~mask);
}

uint32_t GetField(const uint8_t* bytes, size_t lo, size_t hi) {
    uint32_t v = 0;
    // Bits 4..9 of {0x0F, 0xC0} are 1111 then 11, giving 0x3F.
    for (size_t i = lo; i <= hi; ++i) v = (v << 1) | (GetBit(bytes, i) ? 1u : 0u);
    return v;
}

void SetField(uint8_t* bytes, size_t lo, size_t hi, uint32_t value) {
    // Walks from hi down to lo so value's lowest bit lands at hi. Value bits above the field width
    // are dropped.
    for (size_t i = hi + 1; i-- > lo;) {
        SetBit(bytes, i, value & 1);
        value >>= 1;
    }
}

uint32_t ReverseBits(uint32_t v, int bits) {
    uint32_t out = 0;
    // For example, ReverseBits(0b001, 3) is 0b100.
    for (int i = 0; i < bits; ++i) out |= ((v >> i) & 1u) << (bits - 1 - i);
    return out;
}

uint8_t PairCrc8(const uint8_t* chip, const uint8_t* host, size_t k) {
    uint8_t crc = 0;
    auto update = [&](uint8_t byte) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    };
    for (size_t i = 0; i < k; ++i) {
        uint16_t word = 0;
        for (int b = 7; b >= 0; --b)
            word = static_cast<uint16_t>((word << 2) | (((chip[i] >> b) & 1) << 1) | ((host[i] >> b) & 1));
        update(static_cast<uint8_t>(word >> 8));
        update(static_cast<uint8_t>(word & 0xFF));
    }
    return crc;
}

uint16_t Crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        // Each byte enters the top of the register, and there is no final XOR.
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

}  // namespace vel::sim
