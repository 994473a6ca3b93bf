/*
 * Turns targets into gains, reads thresholds and UCLs from the stored audiogram of the current
 * side, and parses per-frequency corrections and integer settings from the device-information and
 * settings texts; the concrete prescriptions build on these. The provider's filter picks the
 * threshold curve, so the same call can give different results after the filter changes.
 */
#include "vel/prescriptions/algorithm.h"

#include "vel/prescriptions/name_value.h"
#include "vel/text/number.h"

namespace vel::prescriptions {

TFittingAlgorithmus::TFittingAlgorithmus(std::string name, HearingAidTypes supported, IPrescriptionProvider* provider)
    : name_(std::move(name)), provider_(provider), supported_(supported) {}

double TFittingAlgorithmus::GetTargetGain(double frequency, double level) {
    const double output = GetTargetOutput(frequency, level);
    // kNoValue passes through unchanged, so a missing output never becomes a gain; e.g. output 90
    // at level 60 gives 30.
    return output == kNoValue ? kNoValue : output - level;
}

const Curve& TFittingAlgorithmus::thresholdCurve() const {
    // Without a provider, or with any filter other than HAT_LL, the bone curve is used.
    const bool air = provider_ && provider_->AlgFilter() == HAT_LL;
    return data_.side(direction_)[air ? kAirCurve : kBoneCurve];
}

double TFittingAlgorithmus::GetThreshold(double frequency) const { return thresholdCurve()[audiogramIndex(frequency)]; }

double TFittingAlgorithmus::GetUCL(double frequency) const {
    // -1 here reads as "no UCL" to callers such as bone conduction, which only honour UCLs above
    // -1.
    if (!provider_) return -1;
    return data_.side(direction_)[kUclCurve][audiogramIndex(frequency)];
}

double TFittingAlgorithmus::correction(std::string_view key, double frequency) const {
    Curve values{};
    // Each comma item is "hz:value"; e.g. "Transforms=500:3,1000:-2" puts 3 at the point of 500 Hz
    // and -2 at 1000 Hz, and other points stay 0. Items with a bad or negative frequency are
    // skipped, a missing or bad value counts as 0, and a later item for the same point overwrites
    // an earlier one.
    for (std::string_view pair : splitList(lineValue(deviceInfo_, key).value_or(std::string_view()))) {
        const size_t colon = pair.find(':');
        int32_t hz = 0;
        if (!TryStrToInt(pair.substr(0, colon), hz) || hz < 0) continue;
        int32_t v = 0;
        if (colon == std::string_view::npos || !TryStrToInt(pair.substr(colon + 1), v)) v = 0;
        values[audiogramIndex(hz)] = v;
    }
    return values[audiogramIndex(frequency)];
}

double TFittingAlgorithmus::GetTransform(double frequency) const { return correction("Transforms", frequency); }

double TFittingAlgorithmus::GetMaxOutput(double frequency) const { return correction("MAXOutput", frequency); }

// -9999 marks a setting that is missing or not an integer.
int32_t TFittingAlgorithmus::GetSetting(std::string_view name) const { return lineInteger(settings_, name, -9999); }

}  // namespace vel::prescriptions
