// Fixed-point words of the DSP: 16-bit two's complement with I integer bits (sign included) and F
// fraction bits, I + F = 16; the largest code 0x7FFF stands for exactly +2^(I-1). Q8.8 carries
// levels, gains and slopes, Q1.15 filter and attack/release coefficients.
#pragma once

#include <cmath>
#include <cstdint>

namespace sigwork::detail {

// floor(value * 2^F) modulo 2^16, rounding always downwards and wrapping around modulo 2^I
// (Q8.8: 128.5 gives -127.5); value 2^(I-1) gives 0x7FFF. A value that is not finite gives 0:
// callers refuse those before they make words.
inline uint16_t dec2iq(double value, int I, int F) {
    const double half = std::ldexp(1.0, I - 1);
    if (value == half) return static_cast<uint16_t>((1u << (I + F - 1)) - 1);
    if (!std::isfinite(value)) return 0;
    // The remainder is exact and lies in (-2^I, 2^I), so the scaled floor fits 32 bits.
    const double scaled = std::floor(std::ldexp(std::fmod(value, 2.0 * half), F));
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFFFu);
}

inline double iq2dec(uint16_t word, int I, int F) {
    const uint32_t top = (1u << (I + F - 1)) - 1;
    if (word == top) return std::ldexp(1.0, I - 1);
    const int32_t q = 1 << F;
    int32_t ip = word / q;
    const int32_t fp = word % q;
    if (ip >= (1 << (I - 1))) ip -= 1 << I;
    return ip + static_cast<double>(fp) / q;
}

// Q8.8 and Q1.15.
inline uint16_t toQ8(double value) { return dec2iq(value, 8, 8); }
inline double fromQ8(uint16_t word) { return iq2dec(word, 8, 8); }
inline uint16_t toQ15(double value) { return dec2iq(value, 1, 15); }
inline double fromQ15(uint16_t word) { return iq2dec(word, 1, 15); }

}  // namespace sigwork::detail
