// TVelMarlow: DSL targets through the DSL32V4 entry points.
#include <algorithm>
#include <cmath>

#include "vel/prescriptions/dsl_library.h"
#include "vel/prescriptions/name_value.h"
#include "vel/prescriptions/prescriptions.h"
#include "vel/text/number.h"

namespace vel::prescriptions {

namespace {

// The settings frame writes its acoustic values at 125, 250, 500, 750, 1000, 2000, 3000, 4000 and
// 6000 Hz; the position of each DSL frequency in that list (-1: none).
constexpr std::array<int, kDslPoints> kAcousticPosition = {1, 2, 3, 4, -1, 5, 6, 7, 8, -1};

// NaN maps to the library's no-value marker; other values are clamped to the int16 range and the
// cast drops the fraction, e.g. 40000 becomes 32767.
int16_t clampRow(double tenths) {
    if (std::isnan(tenths)) return static_cast<int16_t>(DSL_NO_VALUE);
    return static_cast<int16_t>(std::clamp(tenths, -32768.0, 32767.0));
}

// An audiogram value as tenths of dB: its whole part times ten, or no value.
int16_t audiogramTenths(double v) { return v > -99 ? clampRow(std::trunc(v) * 10) : static_cast<int16_t>(DSL_NO_VALUE); }

}  // namespace

TVelMarlow::TVelMarlow(IPrescriptionProvider* provider)
    : TFittingAlgorithmus("Marlow DSL", typeBit(HAT_KL), provider) {}

bool TVelMarlow::IsAvailable() { return DslLibraryLoaded(); }

// The parameters are read again on each call, so changed settings or device information take
// effect on the next target.
bool TVelMarlow::Calculate() {
    const std::string& s = Settings();
    p_.age = lineInteger(s, "age", 0);
    p_.ht2spl = lineInteger(s, "ht2spl", 0);
    p_.style = lineInteger(s, "style", 0);
    p_.re2cc = lineInteger(s, "re2cc", 0);
    p_.speechSpectrum = lineInteger(s, "speech_spectrum", 0);
    p_.ct = lineInteger(s, "ct", 0);
    p_.mpo = lineInteger(s, "mpo", 0);
    p_.transducer = lineInteger(DeviceInfo(), "transducer", 0);
    p_.circuit = lineInteger(DeviceInfo(), "circuit", 0);

    std::array<int32_t, 10> acoustic{};
    const auto items = splitList(lineValue(s, "acoustic").value_or(std::string_view()));
    // At most ten items are read; a non-integer item becomes 0 and absent items stay 0.
    for (size_t i = 0; i < items.size() && i < acoustic.size(); ++i)
        if (!TryStrToInt(items[i], acoustic[i])) acoustic[i] = 0;

    const SideCurves& side = AudiogramDataOf().side(Direction());
    Row thresholds{}, ucl{}, measured{};
    // Each DSL point takes the audiogram value at the point audiogramIndex gives, e.g. a threshold
    // of 42.7 dB becomes 420 tenths. Measured values are the acoustic list items times ten, and
    // points without an acoustic position get no value.
    for (size_t i = 0; i < kDslPoints; ++i) {
        const size_t a = audiogramIndex(kDslFrequencies[i]);
        thresholds[i] = audiogramTenths(side[kAirCurve][a]);
        ucl[i] = audiogramTenths(side[kUclCurve][a]);
        measured[i] = kAcousticPosition[i] < 0 ? static_cast<int16_t>(DSL_NO_VALUE)
                                                 : clampRow(10.0 * acoustic[static_cast<size_t>(kAcousticPosition[i])]);
    }
    Row none;
    none.fill(static_cast<int16_t>(DSL_NO_VALUE));
    // The measured row serves as the ht2spl correction only for ht2spl 1 to 3, and as the re2cc
    // correction only for re2cc 1; otherwise the library gets a row of no values.
    const Row& ht2splRow = p_.ht2spl >= 1 && p_.ht2spl <= 3 ? measured : none;
    const Row& re2ccRow = p_.re2cc == 1 ? measured : none;

    const DslEntryPoints& dsl = dslEntryPoints();
    // Each pass writes the coupler row and it is never read; only the ear rows are kept.
    Row coupler{};
    const bool thresholdOk = dsl.CalcThreshold(p_.age, p_.transducer, p_.ht2spl, p_.style, p_.re2cc, thresholds.data(),
                                               ht2splRow.data(), re2ccRow.data(), thresholdEar_.data(), coupler.data()) == 0;
    upperLimitOk_ = dsl.CalcUpperLimit(p_.age, p_.transducer, p_.style, p_.re2cc, thresholds.data(), re2ccRow.data(),
                                       upperLimitEar_.data(), coupler.data()) == 0;
    // The second threshold pass converts the measured UCLs instead of thresholds, with the same
    // corrections.
    uclOk_ = dsl.CalcThreshold(p_.age, p_.transducer, p_.ht2spl, p_.style, p_.re2cc, ucl.data(), ht2splRow.data(),
                               re2ccRow.data(), uclEar_.data(), coupler.data()) == 0;
    // Besides the threshold pass, only the pass feeding the chosen maximum output must succeed:
    // the UCL pass for mpo 1, otherwise the upper-limit pass.
    return thresholdOk && (p_.mpo == 1 ? uclOk_ : upperLimitOk_);
}

double TVelMarlow::GetTargetOutput(double frequency, double level) {
    if (!IsAvailable()) return kNoValue;
    if (!Calculate()) return kNoValue;

    // tens gives the library the value 10 at every point; r6 to r8 receive results that are not
    // used.
    Row tens, threshold{}, input, output{}, r6{}, r7{}, r8{};
    tens.fill(10);
    for (size_t i = 0; i < kDslPoints; ++i) {
        // the threshold read back as dB, and again in tenths
        const double db = thresholdEar_[i] == DSL_NO_VALUE ? kNoValue : thresholdEar_[i] / 10.0;
        threshold[i] = db == kNoValue ? static_cast<int16_t>(DSL_NO_VALUE) : clampRow(std::trunc(db * 10));
    }
    // mpo 1 limits output by the measured UCLs, and any other value by the predicted upper limits.
    const Row& maxOutput = p_.mpo == 1 ? uclEar_ : upperLimitEar_;
    // Every point gets the same input level in tenths of its whole dB, e.g. 65.7 dB gives 650.
    input.fill(clampRow(std::trunc(level) * 10));

    const DslEntryPoints& dsl = dslEntryPoints();
    if (dsl.CalcOutput(p_.age, p_.style, p_.re2cc, p_.circuit, p_.speechSpectrum, 0, p_.ct, tens.data(), threshold.data(),
                       maxOutput.data(), input.data(), output.data(), r6.data(), r7.data(), r8.data()) != 0)
        return kNoValue;
    // The output at the DSL point of the frequency is in tenths; e.g. 953 gives 95.3 dB.
    const int16_t v = output[dslIndex(frequency)];
    return v == DSL_NO_VALUE ? kNoValue : v / 10.0;
}

}  // namespace vel::prescriptions
