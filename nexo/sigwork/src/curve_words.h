// The words of the DSP program's gain curves and tables, as pure functions: gain function records
// built from the compression model and decoded back, the band boundary mask and band curve
// command, the system shape, the input calibration, the attack and release coefficients and the
// channel levels. The transfers in AlgComp do the I/O and call these.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace sigwork::detail {

inline constexpr int kRecordWords = 6;
inline constexpr int kShapePoints = 32;

// The dB step of one gain exponent: 20 * log10(2).
inline double exponentStep() { return 20.0 * std::log10(2.0); }

// The input/gain curve of one channel or band.
struct ChannelCurve {
    double expThreshold = 46.0;
    double compThreshold = 50.0;
    double infThreshold = 95.0;
    double gain50 = 0.0;
    double gain80 = 0.0;
    double compSlope = 0.0;  // dB per dB above the compression threshold
    double expSlope = 1.0;   // dB per dB below the expansion threshold
};

// Six Q8.8 words per curve (expansion slope, expansion offset, knee gain, compression slope,
// compression offset, limit output level), each level lowered by exponent * exponentStep(), where
// exponent is the base-2 exponent of the largest linear knee gain, at least 3. An expansion offset
// below -128 becomes -128 with the slope that still meets the knee. records holds 6 words per
// curve. False, with nothing meaningful in the words, when a value is not finite.
bool buildGainRecords(std::span<const ChannelCurve> curves, uint16_t& exponent, std::span<uint16_t> records);

// The curves of records (6 words each) lowered by exponent: thresholds from the offsets (80 for
// the limit with a slope of exactly -1, 50 for the others with a slope of exactly 0), gains at 50
// and 80 dB input from the compression line.
void decodeGainRecords(uint16_t exponent, std::span<const uint16_t> records, std::span<ChannelCurve> curves);

// Bit b set for each boundary b (the first channel of bands 1..3).
uint16_t bandMask(std::span<const int, 3> bounds);
// The first three channels 1..13, ascending, whose bit is set; false when there are fewer.
bool bandBoundaries(uint16_t mask, std::span<int, 3> bounds);
// Header of the band curve command: curve of setting for count channels from first.
uint16_t bandCommand(int setting, int count, int first);

// Exponent word, then one word per shape point (dB) in units of 1/32767, lowered by the exponent
// when a point lies above 0 dB. False when the largest point has no finite linear value.
bool encodeSystemShape(std::span<const int, kShapePoints> shape, std::span<uint16_t, kShapePoints + 1> words);
// Whole dB, rounded; -96 for a zero word.
void decodeSystemShape(std::span<const uint16_t, kShapePoints + 1> words, std::span<int, kShapePoints> shape);

// Whole dB in Q8.8 (low 16 bits), and back truncated towards zero.
uint16_t calibrationWord(int dB);
int calibrationValue(uint16_t word);

// Coefficient 1 - 0.5^(base/time) in units of 1/32767 for a time of at least 1, base 8 for attack
// and 20 for release times; and the time of a coefficient word, truncated, the largest int for a
// zero word (no finite time), saturated to the int range.
inline constexpr double kAttackBase = 8.0;
inline constexpr double kReleaseBase = 20.0;
uint16_t timeCoefficient(int time, double base);
int coefficientTime(uint16_t word, double base);

// The whole-dB part of a Q8.8 channel level, 0..255.
float channelPower(uint16_t word);

}  // namespace sigwork::detail
