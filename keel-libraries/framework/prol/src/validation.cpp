/*
 * Checks a ChipConfig against the register ranges and stops at the first failure, reporting it
 * with a text code and, where it applies, a channel or section name. Each active channel is
 * checked for threshold order, slope, gain limits, curve shape and squelch. Then come the wideband
 * gain, volume, HRX thresholds, every enabled biquad, the crossover in compressor modes above 1,
 * and the first tone's period.
 */
#include "keel/prol/validation.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "keel/pal/pal_errors.h"
#include "keel/prol/field_codec.h"
#include "prol_texts.h"

namespace keel::prol {
namespace {

using pal::Biquad;

// 127 in the gain registers' 19-fraction-bit form.
constexpr std::int64_t kMaxGainRegister = 127 * 0x7FFFF;  // 127 in Q(27, 19, -1)

// Thresholds are compared as rounded register values, so two thresholds closer than the register
// resolution count as equal.
std::int64_t detectorRegister(double v) { return RoundQ(v, 19, true); }

// The open interval (-2, 2) rejects exactly ±2.0, and NaN fails both comparisons.
bool outsideRange(double v) { return !(v > -2.0 && v < 2.0); }

bool unstablePole(double a2) {
    // Codes 0x4000..0x7FFF are, with 14 fractional bits, the values of a2 from 1.0 up to just
    // under 2.0.
    const std::uint32_t q = EncodeQ(a2, 16, 14);
    return q >= 0x4000 && q <= 0x7FFF;
}

HRESULT checkSection(const Biquad& b, std::string_view name) {
    if (!b.Enabled) return S_OK;
    for (double v : {b.B0, b.B1, b.B2, b.A0, b.A1, b.A2})
        if (outsideRange(v)) return pal::ReportProlErrorFor(text::kCoefficientRange, name);
    if (unstablePole(b.A2)) return pal::ReportProlErrorFor(text::kUnstable, name);
    return S_OK;
}

HRESULT checkChannel(const pal::CompressorChannel& ch, std::string_view name) {
    const std::int64_t lower = detectorRegister(ch.DetLowerThreshold);
    const std::int64_t upper = detectorRegister(ch.DetUpperThreshold);
    if (upper < lower) return pal::ReportProlErrorFor(text::kThresholds, name);
    if (!(ch.Slope >= -1.0 && ch.Slope <= 0.0)) return pal::ReportProlErrorFor(text::kSlope, name);
    const std::int64_t low = RoundQ(ch.LowGainLin, 19, true);
    const std::int64_t knee = RoundQ(ch.KneeGainLin, 19, true);
    if (low > kMaxGainRegister) return pal::ReportProlErrorFor(text::kLowGain, name);
    if (knee > kMaxGainRegister) return pal::ReportProlErrorFor(text::kHighGain, name);
    // Equal knees leave no slope segment, so the gains below and above must match.
    if (upper == lower && low != knee) return pal::ReportProlErrorFor(text::kCurve, name);
    // When squelch is enabled, its threshold may not lie above the lower knee.
    if (ch.SquelchEnable && lower < detectorRegister(ch.DetSquelchThreshold))
        return pal::ReportProlErrorFor(text::kSquelch, name);
    return S_OK;
}

}  // namespace

HRESULT ValidateChipConfig(const pal::ChipConfig& c) {
    // Only channels up to ChannelCount, clamped to 0..2, are checked.
    const int channels = std::clamp(c.ChannelCount, 0, 2);
    for (int i = 0; i < channels; ++i)
        if (HRESULT hr = checkChannel(c.Channels[i], pal::ChannelName(i)); FAILED(hr)) return hr;

    // The negated comparisons also reject NaN.
    if (!(c.WidebandGainLin <= 32.0)) return pal::ReportProlError(text::kWidebandGain);
    if (!(c.VolumeGainLin <= 1.0)) return pal::ReportProlError(text::kVolume);
    for (std::int32_t t : c.HrxThresholds)
        if (t < 0 || t > 0x7FFF) return pal::ReportProlError(text::kHrxThreshold);

    const struct {
        const Biquad& section;
        std::string_view name;
    } sections[] = {
        {c.InputStage[0], "prefb0"}, {c.InputStage[1], "prefb1"}, {c.preAGCo1, "preAGCo1"},
        {c.preAGCo2, "preAGCo2"},    {c.preAGCo3, "preAGCo3"},    {c.preAGCo4, "preAGCo4"},
        {c.postAGCo1, "postAGCo1"},  {c.postAGCo2, "postAGCo2"},
    };
    for (const auto& s : sections)
        if (HRESULT hr = checkSection(s.section, s.name); FAILED(hr)) return hr;
    if (c.CompressorMode > 1) {
        if (outsideRange(c.CrossoverCoefficients[0])) return pal::ReportProlErrorFor(text::kCoefficientRange, "lpl");
        if (unstablePole(c.CrossoverCoefficients[1])) return pal::ReportProlErrorFor(text::kUnstable, "lpl");
    }

    // 512 or more does not fit the 9-bit period field at bits 16..24 of the tone layout. Only
    // Tones[0] is checked.
    if (c.Tones[0].Period >= 512) return pal::ReportProlError(text::kToneFrequency);
    return S_OK;
}

}  // namespace keel::prol
