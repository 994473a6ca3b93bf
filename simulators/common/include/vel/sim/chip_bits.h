// Bit fields, bit order and line CRCs as the simulated controller chips see them. Bytes are
// packed most significant bit first: bit n is bit 7 - n % 8 of byte n / 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vel::sim {

bool GetBit(const uint8_t* bytes, size_t bit);
void SetBit(uint8_t* bytes, size_t bit, bool value);
// Bits lo..hi as a number, lo most significant.
uint32_t GetField(const uint8_t* bytes, size_t lo, size_t hi);
void SetField(uint8_t* bytes, size_t lo, size_t hi, uint32_t value);
// The low `bits` bits of v in reverse order.
uint32_t ReverseBits(uint32_t v, int bits);

// CRC-8/SMBUS (polynomial 0x07, initial 0) over the bit pairs of the first k bytes of a frame:
// for each slot the chip's bit, then the host's.
uint8_t PairCrc8(const uint8_t* chip, const uint8_t* host, size_t k);
// CRC-16/UMTS (polynomial 0x8005, initial 0, no reflection) of n bytes.
uint16_t Crc16(const uint8_t* data, size_t n);

}  // namespace vel::sim
