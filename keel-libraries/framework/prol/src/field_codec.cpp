/*
 * Converts between doubles and fixed-point register fields. Values are scaled by 2^frac (or by
 * 2^frac−1), rounded, and masked to a bit width. The file also gives piecewise-linear log2/exp2
 * approximations and packs biquad sections as five 16-bit Q14 words.
 */
#include "keel/prol/field_codec.h"

#include <bit>
#include <cmath>

namespace keel::prol {
namespace {

// Guards the shift: a width of 32 or more gives all ones, and a width of 0 or less gives 0, so 1u
// is never shifted by 32.
constexpr std::uint32_t mask(int width) {
    return width >= 32 ? 0xFFFFFFFFu : (width <= 0 ? 0u : (1u << width) - 1u);
}

double factor(int frac, bool minusOne) {
    const double p = std::ldexp(1.0, frac);
    return minusOne ? p - 1.0 : p;
}

}  // namespace

// Rounds half away from zero by adding ±0.5 and truncating. For example, x=0.375 with frac 2 gives
// 1.5+0.5=2, and −0.375 gives −2. NaN yields 0, and results are clamped to ±9e18 so the cast stays
// inside int64.
std::int64_t RoundQ(double x, int frac, bool minusOne) {
    double v = x * factor(frac, minusOne);
    v = v > 0.0 ? v + 0.5 : v - 0.5;
    if (!(v == v)) return 0;
    constexpr double kLimit = 9.0e18;
    if (v >= kLimit) return static_cast<std::int64_t>(kLimit);
    if (v <= -kLimit) return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(v);  // truncates toward zero
}

// Negative values wrap to two's complement within width bits: −1 with frac 0 and width 16 gives
// 0xFFFF.
std::uint32_t EncodeQ(double x, int width, int frac, bool minusOne) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(RoundQ(x, frac, minusOne)) & mask(width));
}

double DecodeQ(std::uint32_t raw, int width, int frac, bool minusOne, bool isSigned) {
    raw &= mask(width);
    const double v = isSigned ? static_cast<double>(SignExtend(raw, width)) : static_cast<double>(raw);
    return v / factor(frac, minusOne);
}

// Puts the exponent above m fraction bits, followed by the bits below the leading one aligned to m
// bits. For a=12 and m=3, e=3 and below=4, so the code is 3·8+4=28. An input of 0 gives 0.
std::uint32_t LogCode(std::uint32_t a, int width, int m) {
    if (a == 0) return 0;
    const int e = std::bit_width(a) - 1;
    std::uint64_t below = a - (std::uint64_t{1} << e);
    below = e < m ? below << (m - e) : below >> (e - m);
    const std::uint64_t code = (static_cast<std::uint64_t>(e) << m) + below;
    return static_cast<std::uint32_t>(code & mask(width));
}

// Linear between powers of two: x=6 gives 6/4+2−1=2.5, against a true log2 of about 2.585.
double ChipLog2(double x) {
    int exp = 0;
    std::frexp(x, &exp);
    const int e = exp - 1;
    return std::ldexp(x, -e) + e - 1.0;
}

// Inverse of ChipLog2: y=2.5 gives (0.5−1)/2+1=0.75, times 2^3, which is 6.
double ChipExp2(double y) {
    const double fl = std::floor(y);
    return std::ldexp((y - fl - 1.0) / 2.0 + 1.0, static_cast<int>(fl) + 1);
}

std::uint32_t FloatBits(float f) { return std::bit_cast<std::uint32_t>(f); }
float FloatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Feedback terms A1 and A2 are stored negated; 16-bit Q14 spans [−2, 2).
void EncodeSection(BitArray& bits, int lo, const pal::Biquad& q) {
    const auto word = [](double x) { return static_cast<std::int32_t>(EncodeQ(x, 16, 14)); };
    bits.Field(lo, lo + 15).SetValue(word(q.B0));
    bits.Field(lo + 16, lo + 31).SetValue(word(q.B1));
    bits.Field(lo + 32, lo + 47).SetValue(word(q.B2));
    bits.Field(lo + 48, lo + 63).SetValue(word(-q.A1));
    bits.Field(lo + 64, lo + 79).SetValue(word(-q.A2));
}

// A0 is not stored, so it is restored as 1 and the feedback signs are flipped back.
void DecodeSection(BitArray& bits, int lo, pal::Biquad& q) {
    const auto value = [&](int at) { return DecodeQ(bits.Field(at, at + 15).Value(), 16, 14, false, true); };
    q.B0 = value(lo);
    q.B1 = value(lo + 16);
    q.B2 = value(lo + 32);
    q.A0 = 1.0;
    q.A1 = -value(lo + 48);
    q.A2 = -value(lo + 64);
}

}  // namespace keel::prol
