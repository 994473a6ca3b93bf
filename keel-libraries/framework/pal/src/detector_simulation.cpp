/*
 * Models the chip's level detector in the time domain. SynthesizePeriod turns a one-sided spectrum
 * into one period of kPeriodSamples samples. RunDetector rectifies that period into fixed-point
 * integers and repeats it through an attack/release tracker until the slower time constant has
 * settled. SimulateDetector chains the two, while SineDetectorLevel and SineInputLevel instead
 * scale a sine amplitude by a table entry chosen by release minus attack.
 */
#include "keel/pal/detector_simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "keel/pal/compressor_tables.h"

namespace keel::pal {
namespace {

// Fixed-point scale between signal amplitude and detector integers; RunDetector divides by it
// again on output.
constexpr double kSampleScale = 4194304.0;  // 2^22

// Holds the cosine and sine of each of the kPeriodSamples angles in one period, built once on
// first use.
struct Twiddles {
    double cos[kPeriodSamples];
    double sin[kPeriodSamples];
    Twiddles() {
        for (int m = 0; m < kPeriodSamples; ++m) {
            const double angle = 2.0 * std::numbers::pi * m / kPeriodSamples;
            cos[m] = std::cos(angle);
            sin[m] = std::sin(angle);
        }
    }
};

const Twiddles& twiddles() {
    static const Twiddles t;
    return t;
}

int clampShift(int s) { return std::clamp(s, 0, 15); }

std::int64_t sampleAmplitude(double x) {
    const double v = std::trunc(x * kSampleScale);
    // NaN fails v == v and becomes 0.
    if (!(v == v)) return 0;
    std::int64_t i;
    if (v >= 2147483647.0)
        i = std::numeric_limits<std::int32_t>::max();
    else if (v <= -2147483648.0)
        i = std::numeric_limits<std::int32_t>::min();
    else
        i = static_cast<std::int64_t>(v);
    // The result is rectified: the detector tracks magnitude, so the sign is dropped.
    return i < 0 ? -i : i;
}

}  // namespace

// Builds a real signal from harmonics 1..kSpectrumPoints with no DC term: sample j is the sum of
// 2·Re(X_k·e^{i2πjk/N}). Taking (j·k) mod N reuses the table, since the angle repeats every
// period.
Period SynthesizePeriod(const Spectrum& spectrum) {
    const Twiddles& t = twiddles();
    Period x{};
    for (int j = 0; j < kPeriodSamples; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= kSpectrumPoints; ++k) {
            const int m = (j * k) % kPeriodSamples;
            sum += 2.0 * (spectrum[k - 1].real() * t.cos[m] - spectrum[k - 1].imag() * t.sin[m]);
        }
        x[j] = sum;
    }
    return x;
}

std::int64_t DetectorSampleCount(int maxShift) {
    const int m = clampShift(maxShift);
    // Shifts are clamped to 0..15. A larger shift gives a smaller step 2^-(m+2), so log(1 - step)
    // nears 0 and the sample count grows.
    const double t = 5.0 * (std::log(0.367879442) / std::log(1.0 - std::ldexp(1.0, -(m + 2))) - 1.0);
    return static_cast<std::int64_t>(std::trunc(t));
}

std::int64_t DetectorPeriods(int maxShift) {
    const std::int64_t t = DetectorSampleCount(maxShift);
    // Ceiling division: a count of kPeriodSamples + 1 needs 2 periods, and a zero or negative
    // count gives none.
    return t <= 0 ? 0 : (t + kPeriodSamples - 1) / kPeriodSamples;
}

// One-pole tracker with separate rates. A rising difference moves sum by d >> (attack+2) and a
// falling one by d >> (release+2); with attack 0, a quarter of an upward gap closes per sample.
// sum starts at 0, and the period repeats as many times as the larger shift requires.
double RunDetector(const Period& x, ShiftPair shifts) {
    std::int64_t a[kPeriodSamples];
    for (int j = 0; j < kPeriodSamples; ++j) a[j] = sampleAmplitude(x[j]);
    const int attack = clampShift(shifts.Attack);
    const int release = clampShift(shifts.Release);
    const std::int64_t periods = DetectorPeriods(std::max(attack, release));
    std::int64_t sum = 0;
    for (std::int64_t p = 0; p < periods; ++p) {
        for (int j = 0; j < kPeriodSamples; ++j) {
            const std::int64_t d = a[j] - sum;
            sum += d > 0 ? d >> (attack + 2) : d >> (release + 2);
        }
    }
    return static_cast<double>(sum) / kSampleScale;
}

double SimulateDetector(const Spectrum& spectrum, ShiftPair shifts) {
    return RunDetector(SynthesizePeriod(spectrum), shifts);
}

double SineDetectorLevel(double x, ShiftPair shifts) {
    // The table index is Release - Attack. SineInputLevel divides by the same entry, so the two
    // functions are inverses for the same shifts.
    return std::abs(x) * SineDetectorTableEntry(shifts.Release - shifts.Attack);
}

double SineInputLevel(double x, ShiftPair shifts) { return x / SineDetectorTableEntry(shifts.Release - shifts.Attack); }

}  // namespace keel::pal
