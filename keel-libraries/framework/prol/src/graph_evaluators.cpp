/*
 * Computes frequency-response points in dB from a chip configuration. Prepare recomputes derived
 * values on a copy, validates it, and lets the subclass fill level offsets before storing it in
 * config_. CalcPoint and CalcPointByFreqIndex resolve a frequency entry and hand it to the
 * subclass CalcAt, which reads config_ and those offsets, so Prepare must succeed first.
 * SystemGraphEvaluator models the whole chain from input transducer to output;
 * CrossoverGraphEvaluator reports only the crossover bands.
 */
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "keel/pal/band_response.h"
#include "keel/pal/compressor_model.h"
#include "keel/pal/detector_simulation.h"
#include "keel/pal/pal_errors.h"
#include "keel/prol/graph_evaluator.h"
#include "keel/prol/prol.h"
#include "prol_texts.h"

namespace keel::prol {
namespace {

using pal::Biquad;
using pal::Complex;

// Fallback input and output references, used when a level field lies outside its direct range and
// no matching transducer table exists.
constexpr double kReferenceInputDb = 6.558;
constexpr double kReferenceOutputDb = 2.607;
constexpr double kClipDb = -3.0;
constexpr double kHalfRoot2 = 0.707106781373095;

// 20 dB gives 10 and −6 dB gives about 0.5.
double dbToLin(double db) { return std::pow(10.0, db / 20.0); }

// Multiplies t by the magnitude, at e, of each enabled section and skips disabled ones; being a
// product, the order of sections does not matter.
double throughEnabled(double t, const pal::FrequencyEntry& e, std::initializer_list<const Biquad*> sections) {
    for (const Biquad* b : sections)
        if (b->Enabled) t *= pal::BiquadMagnitude(e, *b);
    return t;
}

}  // namespace

// Works on a copy, so config_ and the offsets change only when both recompute and validation
// succeed.
HRESULT GraphEvaluator::Prepare(const pal::ChipConfig& candidate) {
    pal::ChipConfig c = candidate;
    if (HRESULT hr = prol_.RecomputeDerived(true, c); FAILED(hr)) return hr;
    if (HRESULT hr = prol_.ValidateChipConfig(c); FAILED(hr)) return hr;
    PrepareLevels(c);
    config_ = c;
    return S_OK;
}

HRESULT GraphEvaluator::CalcPoint(double inputLevel, std::int32_t chan, double freq, double& out) {
    // Caches the last entry keyed on exact frequency, so a level sweep at one frequency builds it
    // once.
    if (freq != cached_.f) cached_ = pal::MakeFrequencyEntry(freq, prol_.Platform().ClockHz);
    return CalcAt(inputLevel, chan, cached_, out);
}

HRESULT GraphEvaluator::CalcPointByFreqIndex(double inputLevel, std::int32_t chan, std::int32_t index, double& out) {
    const auto& table = prol_.GraphFrequencies();
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return pal::ReportProlError(text::kBadFrequencyIndex);
    return CalcAt(inputLevel, chan, table[static_cast<size_t>(index)], out);
}

// The input reference a is ReferenceLevel unless it is below −50. In that case it is taken
// relative to the microphone table, or from the fallback. With KindFlag the alternate input uses
// GainOffset when GainOverride is set, otherwise a−20. For example, ReferenceLevel −10, no
// KindFlag and OutputModeU 1 give inputOffset_ = −10+21−6 = 5.
void SystemGraphEvaluator::PrepareLevels(const pal::ChipConfig& c) {
    const pal::PlatformConfig& p = prol_.Platform();
    const double r = p.ReferenceLevel;
    double a = r;
    if (r < -50.0) a = prol_.HasMicrophoneTable() ? r - prol_.MicrophoneReferenceDb() : kReferenceInputDb;
    double x = a;
    if (c.KindFlag) {
        if (p.GainOverride) {
            const double g = p.GainOffset;
            x = g;
            if (g < -50.0) x = prol_.HasMicrophoneTable() ? g - prol_.AltInputReferenceDb() : kReferenceInputDb;
        } else {
            x = a - 20.0;
        }
    }
    inputOffset_ = x + 21.0 - 6.0 * c.OutputModeU;
    converterOffset_ = 18.0 - 6.0 * c.OutputConstV;
    const double o = p.OutputLevel;
    // Levels up to 50 are used directly; above that the level is taken relative to the receiver
    // table, or from the fallback.
    outputOffset_ = o <= 50.0 ? o : (prol_.HasReceiverTable() ? o - prol_.ReceiverReferenceDb() : kReferenceOutputDb);
}

HRESULT SystemGraphEvaluator::CalcAt(double level, std::int32_t chan, const pal::FrequencyEntry& e, double& out) {
    const pal::ChipConfig& c = config_;
    double m = 0.0;
    if (c.KindFlag) {
        if (HRESULT hr = prol_.LookupAltInput(e.f, m); FAILED(hr)) return hr;
    } else if (prol_.HasMicrophoneTable()) {
        if (HRESULT hr = prol_.LookupMicrophone(e.f, m); FAILED(hr)) return hr;
    }

    // The converter clips at J = -3 dB.
    double j = m + inputOffset_ + level;
    // When clipping, level is lowered so that m+inputOffset_+level equals −3. With m=0, offset 5
    // and level 0, j becomes −3 and level becomes −8, which then feeds the non-sine static gain.
    if (j > kClipDb) {
        j = kClipDb;
        level = kClipDb - inputOffset_ - m;
    }
    const double g = dbToLin(level);
    const double s = throughEnabled(dbToLin(j - converterOffset_), e, {&c.InputStage[0], &c.InputStage[1]});

    // Sine input runs the detector simulations on band magnitudes; any other input type uses the
    // static gain at the input level g.
    const bool sine = prol_.SourceInputType() == pal::kInputSine;
    double wd = 0.0;
    if (c.WidebandDetectorEnable && sine) wd = pal::SineDetectorLevel(s, pal::SlowPair(c.Wideband));

    // Without ChannelMode the whole signal is band 0 and band 1 stays zero.
    Complex bands[2] = {Complex(s, 0.0), Complex(0.0, 0.0)};
    if (c.ChannelMode) {
        pal::CrossoverBands(c.CompressorMode, c.CrossoverCoefficients, e, Complex(s, 0.0), bands[0], bands[1]);
        if (c.CompressorMode == 1) bands[1] = -bands[1];
    }
    // With a ChannelCount below 2, only channel 0's gain is applied and band 1 keeps its unscaled
    // value.
    const int channels = c.ChannelCount < 2 ? 1 : 2;
    for (int i = 0; i < channels; ++i) {
        const pal::CompressorChannel& ch = c.Channels[i];
        double gain;
        if (!sine) {
            gain = pal::StaticGainAtInput(g, ch);
        } else {
            const double magnitude = std::abs(bands[i]);
            const double det = ch.UseWidebandDetector ? wd : pal::SineDetectorLevel(magnitude, pal::SlowPair(ch));
            const double sq = ch.SquelchEnable ? pal::SineDetectorLevel(magnitude, pal::SquelchPair(ch)) : 0.0;
            gain = pal::StaticGainAtDetector(det, sq, ch);
        }
        bands[i] *= gain;
    }

    // The bands are summed as complex values, so their relative phase shapes the result.
    double t = std::abs(bands[0] + bands[1]);
    t = throughEnabled(t, e, {&c.preAGCo1, &c.preAGCo2, &c.preAGCo3, &c.preAGCo4});
    // Channel 1 uses the reference wideband gain; every other channel uses WidebandGainLin.
    t *= c.VolumeGainLin * (chan == 1 ? c.ReferenceWidebandGainLin : c.WidebandGainLin);
    const double limiterLevel = pal::SineDetectorLevel(t, pal::SlowPair(c.Limiter));
    // Above the threshold, t is scaled by the ratio 2^(DetLimiterLevelLog2 − log2 of the detector
    // level).
    if (c.LimiterEnable && limiterLevel > c.DetLimiterLevel)
        t *= std::exp2(c.DetLimiterLevelLog2 - std::log2(limiterLevel));
    t = throughEnabled(t, e, {&c.postAGCo1, &c.postAGCo2});
    t = std::min(t, c.OutputCeilingClamped * kHalfRoot2);

    // A t of 0 gives −infinity here.
    double result = 20.0 * std::log10(t);
    if (TransducerTable receiver = prol_.ReceiverTable()) {
        double r = 0.0;
        if (HRESULT hr = LookupTransducer(e.f, receiver, r); FAILED(hr)) return hr;
        // Channel 1 adds the fixed output reference; other channels add outputOffset_, and the
        // optional limit table then caps the sum.
        result += chan == 1 ? r + kReferenceOutputDb : outputOffset_ + r;
        if (TransducerTable limit = prol_.OutputLimitTable()) {
            double ceiling = 0.0;
            if (HRESULT hr = LookupTransducer(e.f, limit, ceiling); FAILED(hr)) return hr;
            result = std::min(result, ceiling);
        }
    } else {
        result += chan == 1 ? kReferenceOutputDb : outputOffset_;
    }
    out = result;
    return S_OK;
}

HRESULT CrossoverGraphEvaluator::CalcAt(double level, std::int32_t chan, const pal::FrequencyEntry& e, double& out) {
    if (chan != 0 && chan != 1) return pal::ReportProlError(text::kChannelNumber);
    const pal::ChipConfig& c = config_;
    const double g = dbToLin(level);
    double low = g;
    double high = 0.0;
    // Without ChannelMode, low stays at g and high stays at 0, so channel 1 yields log10(0), which
    // is −infinity.
    if (c.ChannelMode) pal::CrossoverBandMagnitudes(c.CompressorMode, c.CrossoverCoefficients, e, g, low, high);
    out = 20.0 * std::log10(chan == 0 ? low : high);
    return S_OK;
}

}  // namespace keel::prol
