// Derived register values of the compressor, limiter, volume and tone members, and the static
// I/O curves.
#include "keel/pal/compressor_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "keel/pal/compressor_tables.h"
#include "keel/pal/detector_simulation.h"

namespace keel::pal {
namespace {

// 1e-6 is -120 dB, the floor that keeps the logs finite.
constexpr double kFloor = 1e-6;
constexpr double kDetectorFloor = 1e-9;
// The squelch scale registers hold 2^-19 divided by a threshold, and 2^19 undoes that factor.
constexpr double kTwoPow19 = 524288.0;
constexpr double kTwoPowMinus19 = 1.0 / 524288.0;
// Wideband gain is capped at 32 linear, about 30.1 dB.
constexpr double kMaxWidebandGain = 32.0;
constexpr double kReferenceInputDb = 6.558;
constexpr double kReferenceOutputDb = 2.607;

double dbToLin(double db) { return std::pow(10.0, db / 20.0); }
double linToDb(double lin) { return 20.0 * std::log10(std::max(lin, kFloor)); }

// Zeroes all coefficients first, so unused entries and unknown modes stay 0. wc uses the same
// 128*pi/clock mapping as MakeFrequencyEntry, and wp = pi/8 is the prototype band edge. Modes 0
// and 1 use one first-order coefficient, mode 2 fills c[0..1] and mode 3 fills c[0..3].
void crossoverCoefficients(const CompressorContext& ctx, ChipConfig& c) {
    std::fill(std::begin(c.CrossoverCoefficients), std::end(c.CrossoverCoefficients), 0.0);
    if (!c.ChannelMode) {
        c.ChannelCount = 1;
        return;
    }
    c.ChannelCount = 2;
    const double wp = std::numbers::pi / 8.0;
    const double wc = 128.0 * std::numbers::pi * c.CrossoverHz / static_cast<double>(ctx.Platform().ClockHz);
    switch (c.CompressorMode) {
        case 0:
        case 1: {
            const double a = std::sin((wp - wc) / 2.0) / std::sin((wc + wp) / 2.0);
            const double p = kFirstOrderPrototypePole;
            // Applies the pole transform (p - a)/(1 - a*p) and stores the result negated.
            c.CrossoverCoefficients[0] = -((p - a) / (1.0 - a * p));
            break;
        }
        case 2:
            TransformPrototype(kCrossoverMode2.k0, kCrossoverMode2.k1, wp, wc, &c.CrossoverCoefficients[0]);
            break;
        case 3:
            TransformPrototype(kCrossoverMode3A.k0, kCrossoverMode3A.k1, wp, wc, &c.CrossoverCoefficients[0]);
            TransformPrototype(kCrossoverMode3B.k0, kCrossoverMode3B.k1, wp, wc, &c.CrossoverCoefficients[2]);
            break;
        default:
            break;
    }
}

// Lower threshold and squelch level are floored at 1e-6. KneeGainLin starts at the upper gain
// until detectorChannelValues replaces it. With squelch off, SquelchScale keeps its old value.
void linearChannelValues(CompressorChannel& ch) {
    ch.LowGainLin = dbToLin(ch.LowGain);
    ch.LowerThresholdLin = std::max(dbToLin(ch.LowerThreshold), kFloor);
    ch.LowerThresholdLog2 = std::log2(ch.LowerThresholdLin);
    ch.UpperThresholdLin = dbToLin(ch.UpperThreshold);
    ch.UpperGainLin = dbToLin(ch.UpperGain);
    ch.KneeGainLin = ch.UpperGainLin;
    ch.SquelchLevelLin = std::max(dbToLin(ch.SquelchLevel), kFloor);
    if (ch.SquelchEnable)
        ch.SquelchScale = kTwoPowMinus19 / ch.SquelchLevelLin;
    else
        ch.DetSquelchThreshold = 1.0;
}

// DetectorFactor maps thresholds into the detector domain, capped at 1.0. The knee gain is the
// curve's gain at the upper threshold: lower 0.01, upper 0.1, slope -0.5 and low gain 1 give
// 10^-0.5, about 0.316. The squelch threshold is clamped to [2^-19, 1], so its scale stays in
// [2^-19, 1].
void detectorChannelValues(CompressorChannel& ch) {
    ch.DetLowerThreshold = std::min(ch.LowerThresholdLin * ch.DetectorFactor, 1.0);
    ch.DetLowerThresholdLog2 = ch.DetLowerThreshold > 0.0 ? std::log2(ch.DetLowerThreshold) : -20.0;
    ch.DetUpperThreshold = std::min(ch.UpperThresholdLin * ch.DetectorFactor, 1.0);
    if (ch.DetUpperThreshold > 0.0 && ch.DetLowerThreshold > 0.0)
        ch.KneeGainLin = ch.LowGainLin * std::pow(ch.DetUpperThreshold / ch.DetLowerThreshold, ch.Slope);
    else
        ch.KneeGainLin = ch.LowGainLin;
    if (ch.SquelchEnable) {
        ch.DetSquelchThreshold = std::clamp(ch.SquelchDetectorFactor * ch.SquelchLevelLin, kTwoPowMinus19, 1.0);
        ch.DetSquelchScale = kTwoPowMinus19 / ch.DetSquelchThreshold;
    } else {
        ch.DetSquelchThreshold = 1.0;
        ch.DetSquelchScale = kTwoPowMinus19;
    }
}

// Channels beyond ChannelCount get unity gains and thresholds of 1.0.
void unusedChannelValues(CompressorChannel& ch) {
    ch.DetLowerThreshold = 1.0;
    ch.DetLowerThresholdLog2 = 0.0;
    ch.KneeGainLin = 1.0;
    ch.LowGainLin = 1.0;
    ch.DetUpperThreshold = 1.0;
}

// Without compression modelling, both gains are just WidebandGainDb. With it, an input adjustment
// applies when ReferenceLevel is at least -50, or else a microphone-table adjustment if that table
// exists; the reference gain captures only this step. An output adjustment follows the same
// pattern with the OutputLevel limit of 50 and the receiver table. The register gain is rescaled
// by 255/VolumeSteps under external volume control, and both gains are capped at 32.
void widebandGain(const CompressorContext& ctx, ChipConfig& c) {
    const PlatformConfig& p = ctx.Platform();
    double w = c.WidebandGainDb;
    double reference = w;
    if (ctx.CompressionModelling()) {
        const double r = p.ReferenceLevel;
        if (r >= -50.0)
            w += kReferenceInputDb - r;
        else if (ctx.HasMicrophoneTable())
            w += ctx.MicrophoneReferenceDb() + kReferenceInputDb - r;
        reference = w;
        const double o = p.OutputLevel;
        if (o <= 50.0)
            w += kReferenceOutputDb - o;
        else if (ctx.HasReceiverTable())
            w += ctx.ReceiverReferenceDb() + kReferenceOutputDb - o;
    }
    c.ReferenceWidebandGainLin = dbToLin(reference);
    c.WidebandGainLin = std::min(dbToLin(w), kMaxWidebandGain);
    double registerGain = c.WidebandGainLin;
    if (c.ExternalVolumeControl && ctx.CompressionModelling() && p.VolumeSteps > 0)
        registerGain = c.WidebandGainLin * 255.0 / p.VolumeSteps;
    c.RegisterWidebandGain = std::min(registerGain, kMaxWidebandGain);
}

// Limits the detector level to [1e-6, 1] and stores its log2.
void clampLimiterLevel(ChipConfig& c) {
    double d = c.DetLimiterLevel;
    if (d < 0.0) d = 0.0;
    if (d > 1.0) d = 1.0;
    if (d < kFloor) d = kFloor;
    c.DetLimiterLevel = d;
    c.DetLimiterLevelLog2 = std::log2(d);
}

// A disabled limiter gets a detector level of 1.0. With modelling, the level is scaled by
// 1/sqrt(2) before the sine detector model, and RecoverDerived undoes this with sqrt(2).
void limiter(const CompressorContext& ctx, ChipConfig& c) {
    c.LimiterLevelLin = dbToLin(c.LimiterLevelDb);
    if (!c.LimiterEnable) {
        c.DetLimiterLevel = 1.0;
        c.DetLimiterLevelLog2 = 0.0;
        return;
    }
    c.DetLimiterLevel = ctx.CompressionModelling()
                            ? SineDetectorLevel(c.LimiterLevelLin * 0.707106781373095, SlowPair(c.Limiter))
                            : c.LimiterLevelLin;
    clampLimiterLevel(c);
}

// Period = round(32000/f) - 1 samples, so 1000 Hz gives 31. A frequency of 0 gives 0.
std::int32_t tonePeriod(double frequency) {
    if (frequency == 0.0) return 0;
    const double period = std::trunc(32000.0 / frequency + 0.5) - 1.0;
    return static_cast<std::int32_t>(std::clamp(period, -2147483648.0, 2147483647.0));
}

// Adds 130 dB to a negative value when a microphone table exists, and subtracts 130 dB from a
// positive value when none exists.
double recoveredDb(const CompressorContext& ctx, double v) {
    if (v < 0.0 && ctx.HasMicrophoneTable()) return v + 130.0;
    if (v > 0.0 && !ctx.HasMicrophoneTable()) return v - 130.0;
    return v;
}

// Reverses linearChannelValues and detectorChannelValues. DetectorFactor is floored at 1e-9 to
// avoid dividing by zero, and UpperGain is recomputed from the slope so the curve stays
// consistent. With squelch off, the level is set to -120 dB, which buildChannel treats as off.
void recoverChannel(const CompressorContext& ctx, CompressorChannel& ch) {
    ch.LowGain = linToDb(ch.LowGainLin);
    ch.DetectorFactor = std::max(ch.DetectorFactor, kDetectorFloor);
    ch.LowerThresholdLin = std::max(ch.DetLowerThreshold / ch.DetectorFactor, kFloor);
    ch.LowerThreshold = recoveredDb(ctx, 20.0 * std::log10(ch.LowerThresholdLin));
    ch.UpperThresholdLin = std::max(ch.DetUpperThreshold / ch.DetectorFactor, kFloor);
    ch.UpperThreshold = recoveredDb(ctx, 20.0 * std::log10(ch.UpperThresholdLin));
    ch.UpperGain = ch.LowGain + (ch.UpperThreshold - ch.LowerThreshold) * ch.Slope;
    if (ch.SquelchEnable) {
        // The register scale is at least 2^-19 (a detector threshold of at most 1.0).
        ch.DetSquelchThreshold = 1.0 / (std::max(ch.DetSquelchScale, kTwoPowMinus19) * kTwoPow19);
        ch.SquelchDetectorFactor = std::max(ch.SquelchDetectorFactor, kDetectorFloor);
        ch.SquelchLevelLin = std::max(ch.DetSquelchThreshold / ch.SquelchDetectorFactor, kFloor);
        ch.SquelchLevel = recoveredDb(ctx, 20.0 * std::log10(ch.SquelchLevelLin));
    } else {
        ch.SquelchLevel = -120.0;
    }
}

}  // namespace

// Detector modelling is skipped when flag is set and the source input is not a sine, which leaves
// the previous detector values in place. The remaining steps always run, and DerivedStale is
// cleared.
HRESULT RecomputeDerived(const CompressorContext& ctx, bool flag, ChipConfig& c) {
    crossoverCoefficients(ctx, c);
    for (CompressorChannel& ch : c.Channels) linearChannelValues(ch);

    if (!(flag && ctx.SourceInputType() != kInputSine)) {
        ModelCompression(ctx, c);
        for (int i = 0; i < 2; ++i) {
            if (i < c.ChannelCount)
                detectorChannelValues(c.Channels[i]);
            else
                unusedChannelValues(c.Channels[i]);
        }
    }

    c.VolumeGainLin = dbToLin(c.VolumeControlDb);
    widebandGain(ctx, c);
    limiter(ctx, c);

    // Clamps the ceiling pair into [-1, 1].
    c.OutputCeilingNegClamped = std::max(c.OutputCeilingNeg, -1.0);
    c.OutputCeilingClamped = std::min(c.OutputCeiling, 1.0);

    // Block8SourceFlag selects the stored values. Otherwise the platform value is used if it is
    // flagged, else 10000.
    if (c.Block8SourceFlag) {
        c.Block8Bit = c.Block8StoredBit;
        c.Block8Value = c.Block8StoredValue;
    } else {
        const PlatformConfig& p = ctx.Platform();
        c.Block8Value = p.Block8ValueFlag ? p.Block8Value : 10000;
        c.Block8Bit = 1;
    }

    for (ToneGenerator& tone : c.Tones) {
        tone.LevelLin = dbToLin(tone.LevelDb);
        tone.Period = tonePeriod(tone.FrequencyHz);
    }
    c.DerivedStale = false;
    return S_OK;
}

// ChannelCount is 2 only for ChannelMode exactly 1. With modelling, WidebandGainDb keeps its
// current value.
HRESULT RecoverDerived(const CompressorContext& ctx, ChipConfig& c) {
    c.ChannelCount = c.ChannelMode == 1 ? 2 : 1;
    ModelCompression(ctx, c);
    for (CompressorChannel& ch : c.Channels) recoverChannel(ctx, ch);

    c.VolumeControlDb = linToDb(c.VolumeGainLin);
    if (!ctx.CompressionModelling()) c.WidebandGainDb = linToDb(c.WidebandGainLin);

    if (c.LimiterEnable) {
        c.LimiterLevelLin = ctx.CompressionModelling()
                                ? SineInputLevel(c.DetLimiterLevel, SlowPair(c.Limiter)) * 1.414213562
                                : c.DetLimiterLevel;
        c.LimiterLevelDb = linToDb(c.LimiterLevelLin);
        clampLimiterLevel(c);
    } else {
        // A disabled limiter is reported as 10 dB, which buildOutput's at-or-below-0 dB check
        // keeps disabled.
        c.LimiterLevelDb = 10.0;
    }

    c.Block8StoredBit = c.Block8Bit;
    c.Block8StoredValue = c.Block8Value;
    c.OutputCeiling = c.OutputCeilingClamped;
    c.OutputCeilingNeg = c.OutputCeilingNegClamped;
    c.Tones[0].LevelDb = linToDb(c.Tones[0].LevelLin);
    // The second tone's level is recovered only when block 11 was received.
    if (c.BlockReceived[11]) c.Tones[1].LevelDb = linToDb(c.Tones[1].LevelLin);
    c.DerivedStale = false;
    return S_OK;
}

// Below the squelch level, gain is LowGainLin * g / SquelchLevelLin, which reaches LowGainLin at
// that level. The curve is flat below the lower threshold, takes the knee gain above the upper
// threshold, and follows a power law with exponent Slope in between. For example, slope -0.5, low
// gain 1, lower 0.01 and g = 0.04 give 2^-1 = 0.5.
double StaticGainAtInput(double g, const CompressorChannel& ch) {
    if (ch.SquelchEnable && g <= ch.SquelchLevelLin) return g * ch.LowGainLin * ch.SquelchScale * kTwoPow19;
    if (g <= ch.LowerThresholdLin) return ch.LowGainLin;
    if (g >= ch.UpperThresholdLin) return ch.KneeGainLin;
    return std::exp2((std::log2(g) - ch.LowerThresholdLog2) * ch.Slope) * ch.LowGainLin;
}

// Same curve in the detector domain; squelch is tested on its own detector value.
double StaticGainAtDetector(double det, double squelchDet, const CompressorChannel& ch) {
    if (ch.SquelchEnable && squelchDet <= ch.DetSquelchThreshold)
        return squelchDet * ch.LowGainLin * ch.DetSquelchScale * kTwoPow19;
    if (det <= ch.DetLowerThreshold) return ch.LowGainLin;
    if (det >= ch.DetUpperThreshold) return ch.KneeGainLin;
    return std::exp2((std::log2(det) - ch.DetLowerThresholdLog2) * ch.Slope) * ch.LowGainLin;
}

}  // namespace keel::pal
