// The frequency tables of the prescriptions and the mapping of a frequency onto a table: the
// entry at the nearest distance, the lower index on equal distance.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "vel/controls/audiogram_text.h"

namespace vel::prescriptions {

// The audiogram points (1600 Hz, not 1500 Hz, is the sixth).
inline constexpr std::size_t kAudiogramPoints = controls::kAudiogramPoints;
inline constexpr const std::array<int, kAudiogramPoints>& kAudiogramFrequencies = controls::kAudiogramFrequencies;

// The one-third-octave grid of the NAL-NL1 coefficient table.
inline constexpr std::size_t kNalGridPoints = 19;
inline constexpr std::array<int, kNalGridPoints> kNalGrid = {125,  160,  200,  250,  315,  400,  500,
                                                            630,  800,  1000, 1250, 1600, 2000, 2500,
                                                            3150, 4000, 5000, 6300, 8000};

// The positions of a DSL row.
inline constexpr std::size_t kDslPoints = 10;
inline constexpr std::array<int, kDslPoints> kDslFrequencies = {250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000};

template <std::size_t N>
std::size_t nearestIndex(const std::array<int, N>& table, double frequency) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < N; ++i) {
        if (std::fabs(frequency - table[i]) < std::fabs(frequency - table[best])) best = i;
    }
    return best;
}

inline std::size_t audiogramIndex(double frequency) { return nearestIndex(kAudiogramFrequencies, frequency); }
inline std::size_t nalGridIndex(double frequency) { return nearestIndex(kNalGrid, frequency); }
inline std::size_t dslIndex(double frequency) { return nearestIndex(kDslFrequencies, frequency); }

}  // namespace vel::prescriptions
