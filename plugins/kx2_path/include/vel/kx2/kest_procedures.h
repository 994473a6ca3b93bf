// Pure helpers of the KX2 device's procedures: target lists and the parameter listing text.
#pragma once

#include <array>
#include <string>

#include "DSPDriverFramework_TLB.h"
#include "qor/qor_api.h"

namespace vel::kx2 {

// The eleven levels of a target list in field order (125 .. 8000 Hz; the 750 Hz integer converted).
std::array<double, 11> targetValues(const TTargetList& targets);
// The target at a frequency: the list's value at one of its frequencies, else interpolated
// linearly in Hz towards the next one; at or above 8000 Hz the 8000 Hz value, below 125 Hz the
// 125 Hz value.
double targetAt(const std::array<double, 11>& values, double frequency);
// The text of "checkparameter.txt": both programs' fields (all but EQ2500_gain) and the 35
// configuration fields, lines ended by CR LF.
std::string parameterListing(const TQorParams& params, const TQorConfig& config);

}  // namespace vel::kx2
