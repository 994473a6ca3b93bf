/*
 * Checks the compressor model's derived values: RecomputeDerived turns a built ChipConfig's dB
 * settings into linear, log2 and detector-scale members, RecoverDerived works back from those
 * members to dB, and StaticGainAtInput and StaticGainAtDetector evaluate the static gain curve.
 * FakeCompressorContext supplies the platform, the modelling switch, the source input type and
 * optional microphone and receiver levels, and each test sets only what it needs. Most tests go
 * through Fixture so BuildChipConfig has filled the ChipConfig before RecomputeDerived reads it;
 * the StaticGain tests fill a CompressorChannel by hand so the input and detector scales can be
 * told apart.
 */
#include "keel/pal/compressor_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/pal/chip_image.h"
#include "keel/testing/fake_compressor_context.h"

namespace {

using namespace keel::pal;
using keel::testing::FakeCompressorContext;

// 2^-19, the floor and scale base of the squelch members.
constexpr double kTwoPowMinus19 = 1.0 / 524288.0;
// The reference levels as float constants widened to double; 6.558 - kRefIn is the float rounding
// error, not zero, and modelled gains carry it.
const double kRefIn = static_cast<double>(6.558f);   // 6.558000087738037
const double kRefOut = static_cast<double>(2.607f);

// dB to linear amplitude.
double lin(double db) { return std::pow(10.0, db / 20.0); }

// A built configuration with curves below the detector cap.
struct Fixture {
    FakeCompressorContext ctx;
    SystemConfig s;
    ChipConfig c;
    Fixture() {
        // Thresholds -40 and -10 dB with ratio 2, slope -0.5, keep the curves below the detector
        // cap; channel 1 moves its lower threshold so the two channels differ.
        for (ChannelSettings& ch : s.Channels) {
            ch.LowerThreshold = -40.0;
            ch.UpperThreshold = -10.0;
            ch.LowGain = 15.0;
            ch.Ratio = 2.0;
        }
        s.Channels[1].LowerThreshold = -30.0;
    }
    ChipConfig& built() {
        // Builds with the context's platform, so changes to ctx.platform before this call reach
        // the ChipConfig.
        EXPECT_EQ(BuildChipConfig(s, c, ctx.platform), S_OK);
        return c;
    }
};

TEST(RecomputeDerived, WithoutModellingDetectorValuesAreTheLinearOnes) {
    Fixture f;
    f.s.Channels[0].LowerThreshold = 40.0;  // above the cap
    ChipConfig& c = f.built();
    ASSERT_EQ(RecomputeDerived(f.ctx, false, c), S_OK);
    EXPECT_FALSE(c.DerivedStale);
    const CompressorChannel& a = c.Channels[0];
    // A lower threshold above the cap pins the detector threshold and factor at 1.0.
    EXPECT_EQ(a.DetectorFactor, 1.0);
    EXPECT_EQ(a.DetLowerThreshold, 1.0);
    EXPECT_DOUBLE_EQ(a.DetUpperThreshold, lin(-10.0));
    const CompressorChannel& b = c.Channels[1];
    EXPECT_DOUBLE_EQ(b.LowGainLin, lin(15.0));
    EXPECT_DOUBLE_EQ(b.DetLowerThreshold, lin(-30.0));
    EXPECT_DOUBLE_EQ(b.DetLowerThresholdLog2, std::log2(lin(-30.0)));
    EXPECT_DOUBLE_EQ(b.LowerThresholdLog2, std::log2(lin(-30.0)));
    EXPECT_DOUBLE_EQ(b.DetUpperThreshold, lin(-10.0));
    EXPECT_DOUBLE_EQ(b.UpperGainLin, lin(b.UpperGain));
    // Knee gain is the low gain carried along the slope from the lower to the upper threshold:
    // lin(-10)/lin(-30) = 10, and 10^-0.5 takes 10 dB off 15 dB, leaving lin(5).
    EXPECT_NEAR(b.KneeGainLin, lin(15.0) * std::pow(lin(-10.0) / lin(-30.0), -0.5), 1e-12);
    // With squelch off the detector threshold reads 1.0 and the scale 2^-19.
    EXPECT_EQ(a.DetSquelchThreshold, 1.0);
    EXPECT_EQ(a.DetSquelchScale, kTwoPowMinus19);
}

TEST(RecomputeDerived, OneChannelConfigNeutralisesTheSecondRecord) {
    Fixture f;
    f.s.ChannelMode = 0;
    ChipConfig& c = f.built();
    ASSERT_EQ(RecomputeDerived(f.ctx, false, c), S_OK);
    EXPECT_EQ(c.ChannelCount, 1);
    const CompressorChannel& b = c.Channels[1];
    // A one-channel config resets the second record to neutral values, 1.0 linear and 0 in log2,
    // and clears the crossover coefficients.
    EXPECT_EQ(b.DetLowerThreshold, 1.0);
    EXPECT_EQ(b.DetLowerThresholdLog2, 0.0);
    EXPECT_EQ(b.KneeGainLin, 1.0);
    EXPECT_EQ(b.LowGainLin, 1.0);
    EXPECT_EQ(b.DetUpperThreshold, 1.0);
    EXPECT_EQ(c.CrossoverCoefficients[0], 0.0);
}

TEST(RecomputeDerived, SquelchScales) {
    Fixture f;
    f.s.Channels[0].ChannelFlagA = 1;
    f.s.Channels[0].SquelchLevel = -40.0;
    f.s.Channels[1].ChannelFlagA = 1;
    f.s.Channels[1].SquelchLevel = -119.0;  // below 2^-19 on the detector scale
    ChipConfig& c = f.built();
    ASSERT_EQ(RecomputeDerived(f.ctx, false, c), S_OK);
    const CompressorChannel& a = c.Channels[0];
    EXPECT_DOUBLE_EQ(a.SquelchLevelLin, 0.01);
    // The scale is 2^-19 divided by the squelch level: about 1.91e-6 / 0.01.
    EXPECT_DOUBLE_EQ(a.SquelchScale, kTwoPowMinus19 / 0.01);
    EXPECT_DOUBLE_EQ(a.DetSquelchThreshold, 0.01);
    EXPECT_DOUBLE_EQ(a.DetSquelchScale, kTwoPowMinus19 / 0.01);
    const CompressorChannel& b = c.Channels[1];
    EXPECT_DOUBLE_EQ(b.SquelchLevelLin, lin(-119.0));
    // lin(-119) is about 1.12e-6, below 2^-19 of about 1.91e-6, so the threshold floors at 2^-19
    // and the scale becomes 1.
    EXPECT_EQ(b.DetSquelchThreshold, kTwoPowMinus19);
    EXPECT_EQ(b.DetSquelchScale, 1.0);
}

TEST(RecomputeDerived, VolumeAndWidebandGain) {
    struct Case {
        bool modelling;
        int external;
        int steps;
        double gainDb;
        double expectedGainLin;
        double expectedRegister;
    };
    // Modelling adds the float rounding of both reference levels to the gain; the difference from
    // 10 dB is tiny but checked.
    const double modelled = 10.0 + (6.558 - kRefIn) + (2.607 - kRefOut);
    // The register gain is scaled by 255/steps only with modelling, external volume and nonzero
    // steps; 0 steps leaves it alone. Both values cap at 32: 40 dB is 100 and reads 32, while 29
    // dB, about 28.2, stays below the cap but 28.2 × 255/64 ≈ 112 does not.
    const Case cases[] = {
        {false, 1, 128, 10.0, lin(10.0), lin(10.0)},
        {false, 0, 128, 10.0, lin(10.0), lin(10.0)},
        {true, 0, 128, 10.0, lin(modelled), lin(modelled)},
        {true, 1, 128, 10.0, lin(modelled), lin(modelled) * 255.0 / 128.0},
        {true, 1, 0, 10.0, lin(modelled), lin(modelled)},
        {false, 1, 128, 40.0, 32.0, 32.0},
        {true, 1, 64, 29.0, lin(29.0 + (6.558 - kRefIn) + (2.607 - kRefOut)), 32.0},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.ctx.modelling = k.modelling;
        f.ctx.platform.VolumeSteps = k.steps;
        f.s.ExternalVolumeControl = k.external;
        f.s.VolumeControlDb = -6.0;
        f.s.WidebandGainDb = k.gainDb;
        ChipConfig& c = f.built();
        ASSERT_EQ(RecomputeDerived(f.ctx, false, c), S_OK);
        // External volume control leaves the volume stage at unity.
        EXPECT_DOUBLE_EQ(c.VolumeGainLin, k.external ? 1.0 : lin(-6.0));
        EXPECT_NEAR(c.WidebandGainLin, k.expectedGainLin, 1e-12 * k.expectedGainLin) << k.modelling << k.external;
        EXPECT_NEAR(c.RegisterWidebandGain, k.expectedRegister, 1e-12 * k.expectedRegister)
            << k.modelling << k.external << k.steps;
    }
}

TEST(RecomputeDerived, ReferenceLevelsBeyondFiftyUseTheTransducerReferences) {
    FakeCompressorContext ctx;
    ctx.modelling = true;
    ctx.platform.ReferenceLevel = -60.0f;
    ctx.platform.OutputLevel = 60.0f;
    ChipConfig c;
    c.WidebandGainDb = 3.0;
    // Without microphone and receiver levels both gains stay at lin(3), even with modelling.
    RecomputeDerived(ctx, false, c);  // no tables: unchanged
    EXPECT_DOUBLE_EQ(c.WidebandGainLin, lin(3.0));
    EXPECT_DOUBLE_EQ(c.ReferenceWidebandGainLin, lin(3.0));

    ctx.microphoneDb = -40.0;
    ctx.receiverDb = 100.0;
    RecomputeDerived(ctx, false, c);
    // With both levels set, the reference is 3 + (-40 + 6.558 + 60) = 29.558 dB, and the wideband
    // gain adds 100 + 2.607 - 60 for 72.165 dB, which caps at 32.
    const double reference = 3.0 + (-40.0 + 6.558 + 60.0);
    EXPECT_NEAR(c.ReferenceWidebandGainLin, lin(reference), 1e-12 * lin(reference));
    const double w = reference + (100.0 + 2.607 - 60.0);
    EXPECT_NEAR(c.WidebandGainLin, std::min(lin(w), 32.0), 1e-12);
}

TEST(RecomputeDerived, Limiter) {
    struct Case {
        bool modelling;
        int enable;
        double levelDb;
        double expected;
    };
    const double l = lin(-10.0);
    // The unmodelled limiter level is plain linear, floored at 1e-6 in the -200 dB row and 1.0
    // when disabled; the modelled row multiplies by the two factors it lists.
    const Case cases[] = {
        {true, 1, -10.0, l * 0.707106781373095 * 1.404593286},  // slow pair (6, 16): d = 10
        {false, 1, -10.0, l},
        {false, 1, -200.0, 1e-6},
        {false, 0, -10.0, 1.0},
    };
    for (const Case& k : cases) {
        FakeCompressorContext ctx;
        ctx.modelling = k.modelling;
        ChipConfig c;
        c.LimiterEnable = k.enable;
        c.LimiterLevelDb = k.levelDb;
        c.Limiter = {6, 16, 8, 15, 6, 16};
        RecomputeDerived(ctx, false, c);
        EXPECT_DOUBLE_EQ(c.LimiterLevelLin, lin(k.levelDb));
        EXPECT_NEAR(c.DetLimiterLevel, k.expected, 1e-15) << k.levelDb;
        EXPECT_NEAR(c.DetLimiterLevelLog2, std::log2(k.expected), 1e-12);
    }
    // Above 1.0 on the detector scale the level is capped.
    FakeCompressorContext ctx;
    ChipConfig c;
    c.LimiterEnable = 1;
    c.LimiterLevelDb = 10.0;
    RecomputeDerived(ctx, false, c);
    EXPECT_EQ(c.DetLimiterLevel, 1.0);
}

TEST(RecomputeDerived, TonesCeilingsAndBlockEightPair) {
    FakeCompressorContext ctx;
    ChipConfig c;
    const double frequencies[3] = {1000.0, 1600.0, 62.5};
    // Each period is 32000/f minus one: 1000 Hz gives 31, 1600 Hz gives 19 and 62.5 Hz gives 511.
    const int periods[3] = {31, 19, 511};
    for (int i = 0; i < 3; ++i) {
        c.Tones[i].FrequencyHz = frequencies[i];
        c.Tones[i].LevelDb = -20.0 * i;
    }
    // Ceilings beyond ±1 are clamped in the derived copies.
    c.OutputCeiling = 2.0;
    c.OutputCeilingNeg = -2.0;
    RecomputeDerived(ctx, false, c);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.Tones[i].Period, periods[i]) << i;
        EXPECT_DOUBLE_EQ(c.Tones[i].LevelLin, lin(-20.0 * i));
    }
    EXPECT_EQ(c.OutputCeilingClamped, 1.0);
    EXPECT_EQ(c.OutputCeilingNegClamped, -1.0);
    // Block8 defaults to bit 1 and value 10000.
    EXPECT_EQ(c.Block8Bit, 1);
    EXPECT_EQ(c.Block8Value, 10000);

    // A zero frequency gives period 0.
    c.Tones[0].FrequencyHz = 0.0;
    // The platform value replaces the default when its flag is set.
    ctx.platform.Block8ValueFlag = 1;
    ctx.platform.Block8Value = -1234;
    RecomputeDerived(ctx, false, c);
    EXPECT_EQ(c.Tones[0].Period, 0);
    EXPECT_EQ(c.Block8Value, -1234);

    // Block8SourceFlag takes the stored pair from the ChipConfig and wins over the platform flag,
    // which is still set here.
    c.Block8SourceFlag = 1;
    c.Block8StoredBit = 0;
    c.Block8StoredValue = 77;
    RecomputeDerived(ctx, false, c);
    EXPECT_EQ(c.Block8Bit, 0);
    EXPECT_EQ(c.Block8Value, 77);
}

TEST(RecomputeDerived, GraphPreparationWithBroadbandSourceSkipsTheDetectors) {
    Fixture f;
    f.ctx.sourceInputType = kInputFlat;
    ChipConfig& c = f.built();
    // Graph preparation (true) with a flat source leaves detector members alone: the 0.123 marker
    // survives, and a normal call then overwrites it.
    c.Channels[0].DetLowerThreshold = 0.123;
    ASSERT_EQ(RecomputeDerived(f.ctx, true, c), S_OK);
    EXPECT_EQ(c.Channels[0].DetLowerThreshold, 0.123);
    ASSERT_EQ(RecomputeDerived(f.ctx, false, c), S_OK);
    EXPECT_DOUBLE_EQ(c.Channels[0].DetLowerThreshold, lin(-40.0));
}

TEST(RecoverDerived, WithoutModellingReturnsTheDbInputs) {
    Fixture f;
    f.s.ExternalVolumeControl = 0;
    f.s.VolumeControlDb = -12.0;
    f.s.WidebandGainDb = 6.0;
    f.s.LimiterEnable = 1;
    f.s.LimiterLevelDb = -6.0;
    f.s.Channels[0].ChannelFlagA = 1;
    f.s.Channels[0].SquelchLevel = -60.0;
    f.s.ToneLevelDb = -33.0;
    ChipConfig& c = f.built();
    ASSERT_EQ(RecomputeDerived(f.ctx, false, c), S_OK);

    ChipConfig r = c;
    // Every dB input is overwritten with 99, so only the derived members can restore them.
    for (CompressorChannel& ch : r.Channels) ch.LowGain = ch.LowerThreshold = ch.UpperThreshold = ch.UpperGain = 99.0;
    r.VolumeControlDb = r.WidebandGainDb = r.LimiterLevelDb = r.Tones[0].LevelDb = r.Tones[1].LevelDb = 99.0;
    r.DerivedStale = true;
    ASSERT_EQ(RecoverDerived(f.ctx, r), S_OK);
    EXPECT_FALSE(r.DerivedStale);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(r.Channels[i].LowGain, c.Channels[i].LowGain, 1e-9) << i;
        EXPECT_NEAR(r.Channels[i].LowerThreshold, c.Channels[i].LowerThreshold, 1e-9) << i;
        EXPECT_NEAR(r.Channels[i].UpperThreshold, c.Channels[i].UpperThreshold, 1e-9) << i;
        EXPECT_NEAR(r.Channels[i].UpperGain, c.Channels[i].UpperGain, 1e-9) << i;
    }
    EXPECT_NEAR(r.Channels[0].SquelchLevel, -60.0, 1e-9);
    EXPECT_EQ(r.Channels[1].SquelchLevel, -120.0);  // squelch off
    EXPECT_NEAR(r.VolumeControlDb, -12.0, 1e-9);
    EXPECT_NEAR(r.WidebandGainDb, 6.0, 1e-9);
    EXPECT_NEAR(r.LimiterLevelDb, -6.0, 1e-9);
    EXPECT_NEAR(r.Tones[0].LevelDb, -33.0, 1e-9);
    EXPECT_EQ(r.Tones[1].LevelDb, 99.0);  // the memory tone's block was not received
}

TEST(RecoverDerived, TransducerCorrectionAndDisabledParts) {
    FakeCompressorContext ctx;
    ChipConfig c;
    c.ChannelMode = 1;
    c.Channels[0].DetLowerThreshold = 0.1;   // -20 dB
    c.Channels[0].DetUpperThreshold = 10.0;  // +20 dB
    ctx.microphoneDb = 0.0;
    RecoverDerived(ctx, c);
    // With a microphone level of 0 dB the recovered lower threshold reads 110 and the upper 20;
    // after reset the same members read -20 and -110.
    EXPECT_NEAR(c.Channels[0].LowerThreshold, 110.0, 1e-9);
    EXPECT_NEAR(c.Channels[0].UpperThreshold, 20.0, 1e-9);

    ctx.microphoneDb.reset();
    c.Channels[0].DetLowerThreshold = 0.1;
    c.Channels[0].DetUpperThreshold = 10.0;
    c.LimiterEnable = 0;
    RecoverDerived(ctx, c);
    EXPECT_NEAR(c.Channels[0].LowerThreshold, -20.0, 1e-9);
    EXPECT_NEAR(c.Channels[0].UpperThreshold, -110.0, 1e-9);
    // A disabled limiter recovers as 10 dB, and ChannelMode 1 restores ChannelCount 2.
    EXPECT_EQ(c.LimiterLevelDb, 10.0);
    EXPECT_EQ(c.ChannelCount, 2);
}

TEST(RecoverDerived, ModelledLimiterAndCopies) {
    FakeCompressorContext ctx;
    ctx.modelling = true;
    ChipConfig c;
    c.WidebandGainDb = 4.5;
    c.WidebandGainLin = 100.0;
    c.LimiterEnable = 1;
    c.Limiter = {6, 16, 8, 15, 6, 16};
    c.DetLimiterLevel = 0.25;
    c.Block8Bit = 1;
    c.Block8Value = 321;
    c.OutputCeilingClamped = 0.5;
    c.OutputCeilingNegClamped = -0.5;
    // Block 11 marks the memory tone's block as received, so Tones[1] is recovered: 0.01 gives -40
    // dB.
    c.BlockReceived[11] = true;
    c.Tones[1].LevelLin = 0.01;
    RecoverDerived(ctx, c);
    EXPECT_EQ(c.WidebandGainDb, 4.5);  // kept with modelling
    // The expected level divides by one factor of the modelled Limiter row and multiplies by the
    // reciprocal of the other.
    const double level = 0.25 / 1.404593286 * 1.414213562;
    EXPECT_NEAR(c.LimiterLevelDb, 20.0 * std::log10(level), 1e-12);
    // The derived Block8 pair and clamped ceilings are copied back to their stored fields.
    EXPECT_EQ(c.Block8StoredBit, 1);
    EXPECT_EQ(c.Block8StoredValue, 321);
    EXPECT_EQ(c.OutputCeiling, 0.5);
    EXPECT_EQ(c.OutputCeilingNeg, -0.5);
    EXPECT_NEAR(c.Tones[1].LevelDb, -40.0, 1e-12);
}

TEST(StaticGain, BothScales) {
    CompressorChannel ch;
    ch.SquelchEnable = 1;
    ch.LowGainLin = 4.0;
    ch.KneeGainLin = 4.0 * std::pow(10.0, -0.5);
    ch.Slope = -0.5;
    ch.SquelchLevelLin = 0.001;
    ch.SquelchScale = kTwoPowMinus19 / 0.001;
    ch.LowerThresholdLin = 0.01;
    ch.LowerThresholdLog2 = std::log2(0.01);
    ch.UpperThresholdLin = 0.1;
    ch.DetSquelchThreshold = 0.001;
    ch.DetSquelchScale = kTwoPowMinus19 / 0.001;
    ch.DetLowerThreshold = 0.01;
    ch.DetLowerThresholdLog2 = std::log2(0.01);
    ch.DetUpperThreshold = 0.1;
    struct Case {
        double level;
        double gain;
    };
    // Squelch knee 0.001, lower 0.01, upper 0.1. Below the squelch knee the gain is level × 4 /
    // 0.001 (0.0005 gives 2); between squelch and lower it is 4; above lower it is 4 × (level /
    // 0.01)^-0.5 (0.02 gives 4/√2); from the upper knee on it is KneeGainLin.
    const Case cases[] = {
        {0.0005, 2.0},                     // below the squelch knee the gain follows the level
        {0.001, 4.0},                      // at the knee
        {0.005, 4.0},                      // below the lower threshold
        {0.02, 4.0 / std::sqrt(2.0)},      // twice the lower threshold, slope -0.5
        {0.1, ch.KneeGainLin},
        {0.5, ch.KneeGainLin},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(StaticGainAtInput(k.level, ch), k.gain, 1e-12) << k.level;
        // Detector knees equal the input knees here and the squelch argument equals the main
        // level, so both functions must agree.
        EXPECT_NEAR(StaticGainAtDetector(k.level, k.level, ch), k.gain, 1e-12) << k.level;
    }
    // Without squelch the low gain holds all the way down, and the detector's squelch argument no
    // longer matters.
    ch.SquelchEnable = 0;
    EXPECT_EQ(StaticGainAtInput(0.0005, ch), 4.0);
    EXPECT_EQ(StaticGainAtDetector(0.5, 0.0005, ch), ch.KneeGainLin);
}

TEST(StaticGain, DetectorScaleReadsItsOwnMembersAndTheSquelchLevel) {
    // Detector knees eight times the input knees: a level between them tells the scales apart.
    CompressorChannel ch;
    ch.SquelchEnable = 1;
    ch.LowGainLin = 4.0;
    ch.KneeGainLin = 0.5;
    ch.Slope = -0.5;
    ch.SquelchLevelLin = 0.001;
    ch.SquelchScale = kTwoPowMinus19 / 0.001;
    ch.LowerThresholdLin = 0.01;
    ch.LowerThresholdLog2 = std::log2(0.01);
    ch.UpperThresholdLin = 0.1;
    ch.DetSquelchThreshold = 0.008;
    ch.DetSquelchScale = kTwoPowMinus19 / 0.008;
    ch.DetLowerThreshold = 0.08;
    ch.DetLowerThresholdLog2 = std::log2(0.08);
    ch.DetUpperThreshold = 0.8;
    struct Case {
        double det, sq;
        double gain;
    };
    // In the first row the main level is high, but the squelch argument 0.004 is below the 0.008
    // threshold: 0.004 × 4 / 0.008 = 2.
    const Case cases[] = {
        {0.5, 0.004, 0.004 * 4.0 / 0.008},     // the squelch detector decides: 2.0
        {0.0005, 0.5, 4.0},                     // a low main detector is not the squelch
        {0.05, 0.5, 4.0},                       // below the detector's lower knee
        {0.16, 0.5, 4.0 / std::sqrt(2.0)},      // twice the detector's lower knee
        {0.8, 0.5, 0.5},                        // the detector's upper knee
    };
    for (const Case& k : cases) EXPECT_NEAR(StaticGainAtDetector(k.det, k.sq, ch), k.gain, 1e-12) << k.det;
    // 0.05 lies between the input knees 0.01 and 0.1, giving 4 × 5^-0.5, while on the detector
    // scale it was below the lower knee.
    EXPECT_NEAR(StaticGainAtInput(0.05, ch), 4.0 * std::pow(5.0, -0.5), 1e-12);  // input scale: between its knees
}

}  // namespace
