/*
 * Translates between the compressor model's per-channel curves and the fixed-point words the DSP
 * holds, plus the smaller words for band layout, system shape, input calibration, time constants
 * and channel levels. Gain records and shape words share one exponent: the largest linear gain
 * picks a power of two, its multiple of exponentStep() is taken off the stored dB values, and the
 * decoders add the same shift back. Decoders invert the encoders' formulas but not their rounding
 * or clamping, so a round trip can move values slightly.
 */
#include "curve_words.h"

#include <algorithm>
#include <climits>

#include "fixed_point.h"

namespace sigwork::detail {

namespace {

constexpr double kKneeLevel = 50.0;       // the gain at 50 dB input is the knee's reference
constexpr double kLowestOffset = -128.0;  // the lowest Q8.8 value
constexpr double kShapeScale = 32767.0;
constexpr int kShapeFloor = -96;          // dB of a zero shape word
constexpr double kCoefficientScale = 32767.0;

// The gain at the compression threshold on the compression line through gain50: gain50 30,
// compSlope -0.5 and compThreshold 60 give 30 + 10 * -0.5 = 25 dB.
double kneeGain(const ChannelCurve& c) { return (c.compThreshold - kKneeLevel) * c.compSlope + c.gain50; }

// The base-2 exponent e of m = f * 2^e, 0.5 <= f < 1.
int binaryExponent(double m) {
    int e = 0;
    // Zero gives 0; 17.8 (25 dB) is 0.556 * 2^5 and gives 5.
    std::frexp(m, &e);
    return e;
}

}  // namespace

bool buildGainRecords(std::span<const ChannelCurve> curves, uint16_t& exponent, std::span<uint16_t> records) {
    double largest = 0.0;
    for (const ChannelCurve& c : curves) {
        const double knee = kneeGain(c);
        // A non-finite knee fails before any record is written, leaving exponent and records
        // untouched.
        if (!std::isfinite(knee)) return false;
        largest = std::max(largest, std::pow(10.0, knee / 20.0));
    }
    if (!std::isfinite(largest)) return false;
    // The exponent never falls below 3: a largest knee of 25 dB gives 5, one of 10 dB (3.16) gives
    // 2 and is raised to 3, and no curves at all also give 3.
    const int n = std::max(binaryExponent(largest), 3);
    const double shift = n * exponentStep();
    // Curves beyond the whole records that records can hold are skipped without failing.
    for (size_t i = 0; i < curves.size() && (i + 1) * kRecordWords <= records.size(); ++i) {
        const ChannelCurve& c = curves[i];
        double expSlope = c.expSlope;
        const double compSlope = c.compSlope;
        const double knee = kneeGain(c);
        double expOffset = knee - expSlope * c.expThreshold - shift;
        const double compOffset = knee - compSlope * c.compThreshold;
        // The output level, input plus compression-line gain, at the inf-compression threshold:
        // infThreshold 95, compSlope -0.5 and compOffset 55 give 47.5 + 55 = 102.5 before the
        // shift.
        const double limit = (1.0 + compSlope) * c.infThreshold + compOffset - shift;
        const double shiftedKnee = knee - shift, shiftedComp = compOffset - shift;
        // E.g. shiftedKnee 2, expThreshold 46 and expSlope 3 give an offset of -136; it becomes
        // -128 and the slope 130 / 46, about 2.83, so the line still reaches 2 at 46.
        if (expOffset < kLowestOffset) {
            // The steeper expansion that still meets the knee at the expansion threshold.
            expOffset = kLowestOffset;
            expSlope = (shiftedKnee - kLowestOffset) / c.expThreshold;
        }
        const double values[kRecordWords] = {expSlope, expOffset, shiftedKnee, compSlope, shiftedComp, limit};
        for (int k = 0; k < kRecordWords; ++k) {
            // A non-finite value fails midway: earlier records stay written and exponent keeps its
            // old value.
            if (!std::isfinite(values[k])) return false;
            records[i * kRecordWords + k] = toQ8(values[k]);
        }
    }
    exponent = static_cast<uint16_t>(n);
    return true;
}

void decodeGainRecords(uint16_t exponent, std::span<const uint16_t> records, std::span<ChannelCurve> curves) {
    const double shift = exponent * exponentStep();
    for (size_t i = 0; i < curves.size() && (i + 1) * kRecordWords <= records.size(); ++i) {
        const uint16_t* w = &records[i * kRecordWords];
        const double expSlope = fromQ8(w[0]);
        const double expOffset = fromQ8(w[1]) + shift;
        const double knee = fromQ8(w[2]) + shift;
        const double compSlope = fromQ8(w[3]);
        const double compOffset = fromQ8(w[4]) + shift;
        const double limit = fromQ8(w[5]) + shift;
        ChannelCurve& c = curves[i];
        // Zero divisors get fixed fallbacks (80 for a compSlope of -1, 50 for a zero slope);
        // gain50 and gain80 are read off the compression line.
        c.infThreshold = compSlope == -1.0 ? 80.0 : (limit - compOffset) / (1.0 + compSlope);
        c.compThreshold = compSlope == 0.0 ? 50.0 : (knee - compOffset) / compSlope;
        c.expThreshold = expSlope == 0.0 ? 50.0 : (knee - expOffset) / expSlope;
        c.compSlope = compSlope;
        c.gain50 = compOffset + 50.0 * compSlope;
        c.gain80 = compOffset + 80.0 * compSlope;
        c.expSlope = expSlope;
    }
}

uint16_t bandMask(std::span<const int, 3> bounds) {
    uint32_t mask = 0;
    for (int b : bounds) {
        // Only bits 0..15 fit the word, other bounds are dropped; {4, 8, 11} gives 0x0910.
        if (b >= 0 && b < 16) mask |= 1u << b;
    }
    return static_cast<uint16_t>(mask);
}

bool bandBoundaries(uint16_t mask, std::span<int, 3> bounds) {
    size_t found = 0;
    // Only bits 1..13 count, lowest first, and set bits past the third are ignored; with fewer
    // than three the result is false and bounds keeps what was found.
    for (int channel = 1; channel <= 13 && found < bounds.size(); ++channel) {
        if (mask & (1u << channel)) bounds[found++] = channel;
    }
    return found == bounds.size();
}

uint16_t bandCommand(int setting, int count, int first) {
    // Setting 2, count 4 and first channel 4 give 0x3000 + 0x100 + 0x30 + 4 = 0x3134; a count
    // above 16 or a first above 15 spills into the next field.
    const uint32_t word = 0x3000u + (static_cast<uint32_t>(setting) - 1u) * 0x100u +
                          (static_cast<uint32_t>(count) - 1u) * 0x10u + static_cast<uint32_t>(first);
    return static_cast<uint16_t>(word & 0xFFFFu);
}

bool encodeSystemShape(std::span<const int, kShapePoints> shape, std::span<uint16_t, kShapePoints + 1> words) {
    int n = 0;
    // With no point above 0 dB the exponent stays 0 and points are stored unshifted; a largest
    // point of 6 dB (about 2.0 linear) gives 1.
    if (std::any_of(shape.begin(), shape.end(), [](int x) { return x > 0; })) {
        double largest = 0.0;
        for (int x : shape) largest = std::max(largest, std::pow(10.0, x / 20.0));
        // A point whose linear value overflows fails with words untouched.
        if (!std::isfinite(largest)) return false;
        n = binaryExponent(largest);
    }
    const double shift = n * exponentStep();
    words[0] = static_cast<uint16_t>(n);
    for (size_t i = 0; i < shape.size(); ++i) {
        // At most 32767: no point lies above the largest one.
        const double w = std::trunc(kShapeScale * std::pow(10.0, (shape[i] - shift) / 20.0));
        words[i + 1] = static_cast<uint16_t>(std::min(w, kShapeScale));
    }
    return true;
}

void decodeSystemShape(std::span<const uint16_t, kShapePoints + 1> words, std::span<int, kShapePoints> shape) {
    const double shift = words[0] * exponentStep();
    for (size_t i = 0; i < shape.size(); ++i) {
        const uint16_t w = words[i + 1];
        // A zero word reads as the -96 dB floor; others round to the nearest dB, e.g. 32767 with
        // exponent 0 gives 0 and 16384 gives -6.
        shape[i] = w == 0 ? kShapeFloor : static_cast<int>(std::floor(20.0 * std::log10(w / kShapeScale) + shift + 0.5));
    }
}

// Whole dB in the high byte, low byte zero: -3 gives 0xFD00, and only the low 8 bits of dB
// survive.
uint16_t calibrationWord(int dB) { return static_cast<uint16_t>((static_cast<uint32_t>(dB) << 8) & 0xFFFFu); }

// Truncates toward zero, dropping any fraction in the low byte.
int calibrationValue(uint16_t word) { return static_cast<int>(std::trunc(fromQ8(word))); }

uint16_t timeCoefficient(int time, double base) {
    // A time below 1 counts as 1; a time equal to base gives 1 - 0.5 = 0.5, stored as 16383.
    const double coefficient = 1.0 - std::pow(0.5, base / std::max(time, 1));
    return static_cast<uint16_t>(std::trunc(kCoefficientScale * coefficient));
}

int coefficientTime(uint16_t word, double base) {
    if (word == 0) return INT_MAX;
    // Inverts timeCoefficient's formula, but truncation on both sides means the original time need
    // not come back exactly; NaN and values past the int range are clamped.
    const double time = std::trunc(-base * std::log10(2.0) / std::log10(1.0 - fromQ15(word)));
    if (std::isnan(time) || time >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (time <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(time);
}

// The level is the word's high byte, fraction dropped: 0x3A80 gives 58.
float channelPower(uint16_t word) { return static_cast<float>(word >> 8); }

}  // namespace sigwork::detail
