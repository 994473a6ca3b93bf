/*
 * Builds the packed per-frequency target records sent to a device, addressing their fields by the
 * position a frequency has in kTargetFrequencies. targetList fills one record from a
 * prescription's outputs at a given input level. uclList fills one from the US keys of an
 * audiogram text.
 */
#include "vel/fitting/target_lists.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "vel/prescriptions/frequencies.h"
#include "vel/prescriptions/name_value.h"

namespace vel::fitting {

// The record is packed: its fields are reached by name, never through pointers.
void setTargetLevel(TTargetList& l, size_t i, double value) {
    // Any index past 9 lands on the 8000 Hz field.
    switch (i) {
    case 0: l.Level125 = value; break;
    case 1: l.Level250 = value; break;
    case 2: l.Level500 = value; break;
    // The 750 Hz field is an integer: the value is truncated toward zero and clamped to the int32
    // range before conversion.
    case 3: l.Level750 = static_cast<int32_t>(std::clamp(std::trunc(value), double{INT32_MIN}, double{INT32_MAX})); break;
    case 4: l.Level1000 = value; break;
    case 5: l.Level1500 = value; break;
    case 6: l.Level2000 = value; break;
    case 7: l.Level3000 = value; break;
    case 8: l.Level4000 = value; break;
    case 9: l.Level6000 = value; break;
    default: l.Level8000 = value; break;
    }
}

double targetLevel(const TTargetList& l, size_t i) {
    switch (i) {
    case 0: return l.Level125;
    case 1: return l.Level250;
    case 2: return l.Level500;
    case 3: return l.Level750;
    case 4: return l.Level1000;
    case 5: return l.Level1500;
    case 6: return l.Level2000;
    case 7: return l.Level3000;
    case 8: return l.Level4000;
    case 9: return l.Level6000;
    default: return l.Level8000;
    }
}

TTargetList targetList(prescriptions::TFittingAlgorithmus& algorithm, double level) {
    TTargetList list{};
    for (size_t i = 0; i < std::size(kTargetFrequencies); ++i) {
        // Outputs are truncated, not rounded, so 89.9 becomes 89. Anything below -99, and NaN (for
        // which the comparison fails), becomes -99.
        double v = std::trunc(algorithm.GetTargetOutput(kTargetFrequencies[i], level));
        if (!(v >= -99)) v = -99;
        setTargetLevel(list, i, v);
    }
    return list;
}

TTargetList uclList(std::string_view audiogram) {
    TTargetList list{};
    // Slots the audiogram does not cover stay -1.
    for (size_t i = 0; i < std::size(kTargetFrequencies); ++i) setTargetLevel(list, i, -1);
    for (size_t i = 0; i < prescriptions::kAudiogramPoints; ++i) {
        const std::string key = "US" + std::to_string(prescriptions::kAudiogramFrequencies[i]);
        // Audiogram point i goes to slot i, so US1600 fills the 1500 Hz slot; an absent key gives
        // -10.
        setTargetLevel(list, i, prescriptions::lineInteger(audiogram, key, -10));
    }
    return list;
}

}  // namespace vel::fitting
