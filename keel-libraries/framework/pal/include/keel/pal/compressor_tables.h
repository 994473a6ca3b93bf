// Constant tables of the compressor model: sine detector levels, crossover prototypes and the
// speech-weighted multi-tone (weights and phases of the tones at 100, 200, ..., 8000 Hz).
#pragma once

#include <array>

namespace keel::pal {

// Entry d + 15 (d = release shift - attack shift, -15..15): settled detector level of a
// unit-RMS sine.
extern const std::array<double, 31> kSineDetectorTable;
// Entry for d, with d clamped to -15..15.
double SineDetectorTableEntry(int d);

// Second-order low-pass sections {1, k0, k1} at the prototype angle pi/8.
struct CrossoverPrototype {
    double k0;
    double k1;
};
inline constexpr CrossoverPrototype kCrossoverMode2{-1.45424358625159, 0.57406191508395};
inline constexpr CrossoverPrototype kCrossoverMode3A{-1.36511723723931, 0.47759225007252};
inline constexpr CrossoverPrototype kCrossoverMode3B{-1.61172709645743, 0.74452083820543};
inline constexpr double kFirstOrderPrototypePole = -0.668178637919299;

inline constexpr int kMultiTonePoints = 80;
extern const std::array<double, kMultiTonePoints> kSpeechWeighting;
extern const std::array<double, kMultiTonePoints> kMultiTonePhases;

}  // namespace keel::pal
