// Encodings of the register fields: fixed point, inverted and bit-reversed shifts, the chip's
// piecewise-linear logarithm, IEEE singles and 80-bit filter sections.
#pragma once

#include <cstdint>

#include "keel/bits/bit_array.h"
#include "keel/pal/system_config.h"

namespace keel::prol {

// Q(w, f): x times 2^f (2^f - 1 with minusOne), rounded half away from zero, truncated toward
// zero and masked to w bits (w <= 32). Values beyond the 64-bit range saturate before masking.
std::uint32_t EncodeQ(double x, int width, int frac, bool minusOne = false);
// The rounded value before masking (for range checks).
std::int64_t RoundQ(double x, int frac, bool minusOne = false);
// The inverse: the w bits, sign-extended when isSigned, divided by the same factor.
double DecodeQ(std::uint32_t raw, int width, int frac, bool minusOne, bool isSigned);

// inv5: the 5-bit ones' complement (its own inverse).
constexpr std::int32_t Inv5(std::int32_t v) { return ~v & 0x1F; }
// rev4: the low four bits in reverse order (its own inverse).
constexpr std::int32_t Rev4(std::int32_t v) {
    return ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
}

// LOG(w, m) of a positive integer a: floor(log2 a) * 2^m plus the bits of a below its leading one
// aligned to m bits, masked to w bits; 0 for a = 0.
std::uint32_t LogCode(std::uint32_t a, int width, int m);

// The chip's piecewise-linear base-2 logarithm L(x) = x / 2^e + e - 1 (e = floor(log2 x)) and
// its inverse P(y) = 2^(floor(y) + 1) ((y - floor(y) - 1) / 2 + 1).
double ChipLog2(double x);
double ChipExp2(double y);

std::uint32_t FloatBits(float f);
float FloatFromBits(std::uint32_t bits);

// An 80-bit filter section at bits lo..lo+79: B0, B1, B2 as Q(16, 14), then -A1 and -A2.
void EncodeSection(BitArray& bits, int lo, const pal::Biquad& q);
void DecodeSection(BitArray& bits, int lo, pal::Biquad& q);

}  // namespace keel::prol
