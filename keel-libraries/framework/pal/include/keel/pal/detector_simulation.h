// Simulation of the chip's level detector on one period of a multi-tone signal, and the sine
// shortcut through the settled-level table.
//
// Time shifts outside 0..15 are clamped to that range.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "keel/pal/chip_config.h"

namespace keel::pal {

inline constexpr int kPeriodSamples = 320;  // 100 Hz at 32000 Hz
inline constexpr int kSpectrumPoints = 80;  // tones at 100, 200, ..., 8000 Hz

using Spectrum = std::array<std::complex<double>, kSpectrumPoints>;
using Period = std::array<double, kPeriodSamples>;

// x_j = sum over k = 1..80 of 2 (Re_k cos(2 pi j k / 320) - Im_k sin(2 pi j k / 320)),
// spectrum[k - 1] = (Re_k, Im_k).
Period SynthesizePeriod(const Spectrum& spectrum);

// Five time constants of the slower shift M: trunc(5 (ln 0.367879442 / ln(1 - 2^-(M+2)) - 1)).
std::int64_t DetectorSampleCount(int maxShift);
// Whole periods run for that sample count (ceil(T / 320), 0 for T <= 0).
std::int64_t DetectorPeriods(int maxShift);

// Runs the detector recursion over whole periods of the samples |trunc(x_j 2^22)| (saturated to
// the int32 range) with the pair's shifts; returns the settled level times 2^-22.
double RunDetector(const Period& x, ShiftPair shifts);

// SynthesizePeriod, then RunDetector.
double SimulateDetector(const Spectrum& spectrum, ShiftPair shifts);

// |x| times, or divided by, the settled level of a unit-RMS sine for release - attack.
double SineDetectorLevel(double x, ShiftPair shifts);
double SineInputLevel(double x, ShiftPair shifts);

}  // namespace keel::pal
