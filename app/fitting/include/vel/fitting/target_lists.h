// The target records a first fit hands the instrument.
#pragma once

#include <cstddef>
#include <string_view>

#include "DSPDriverFramework_TLB.h"
#include "vel/prescriptions/algorithm.h"

namespace vel::fitting {

// The frequencies of a TTargetList's eleven levels.
inline constexpr int kTargetFrequencies[11] = {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000};

// Level i of a target record (Level750 is whole dB).
void setTargetLevel(TTargetList& list, size_t i, double value);
double targetLevel(const TTargetList& list, size_t i);

// The prescription's target outputs at the input level, truncated to whole dB; a target below
// -99 dB (none) is -99.
TTargetList targetList(prescriptions::TFittingAlgorithmus& algorithm, double level);

// The uncomfortable levels of an audiogram text: for each audiogram point the value of "US" and
// its frequency (-10 when missing or not a number), the 1600 Hz value at 1500 Hz.
TTargetList uclList(std::string_view audiogram);

}  // namespace vel::fitting
