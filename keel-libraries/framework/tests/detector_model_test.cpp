/*
 * Checks the level offset that chip configurations are scaled by, and the detector factors that
 * RecomputeDerived, ModelSineDetectors and ModelBroadbandDetectors store in a ChipConfig. Each
 * modelling test builds a Model, which turns modelling on and sets channel thresholds. It then
 * calls build() to get a configuration without input-stage shaping, runs RecomputeDerived, and
 * compares the factors with values rebuilt here from the same tables. Tones are checked against
 * the sine detector table and multitone spectra against SimulateDetector. Expected amplitudes
 * start from the default level offset, 27.558 dB, converted with 10^(dB/20).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "error_capture.h"
#include "keel/pal/chip_image.h"
#include "keel/pal/compressor_model.h"
#include "keel/pal/compressor_tables.h"
#include "keel/pal/detector_simulation.h"
#include "keel/testing/fake_compressor_context.h"

namespace {

using namespace keel::pal;
using keel::test::TakeDescription;
using keel::testing::FakeCompressorContext;

// The float reference widened to double, so rows built on the reference match LevelOffset to
// 1e-12; rows using the plain 6.558 differ from it in the eighth decimal place.
const double kRefIn = static_cast<double>(6.558f);  // 6.558000087738037
constexpr double kClock = 2048000.0;
constexpr double kPi = std::numbers::pi;

TEST(LevelOffset, Cases) {
    struct Case {
        const char* name;
        float reference;
        bool kind;
        bool override;
        float offset;
        std::optional<double> mic, alt;
        int u, v;
        double expected;
    };
    // The rows follow reference + 21 − 6·u − 18 + 6·v, so u = 0, v = 3 gives 6.558 + 21. A low
    // reference becomes itself minus the microphone value (−60 − 4), or the exact 6.558 when there
    // is no microphone value. KindFlag subtracts 20 unless GainOverride puts GainOffset in the
    // reference's place, and a low GainOffset then has the alternate input subtracted (−140 − 5).
    const Case cases[] = {
        {"default", 6.558f, false, false, -140.0f, {}, {}, 0, 3, 27.558000087738037},
        {"flag C", 6.558f, false, false, -140.0f, {}, {}, 3, 3, kRefIn + 21 - 18 - 18 + 18},
        {"low reference, microphone", -60.0f, false, false, -140.0f, 4.0, {}, 0, 3, -64.0 + 21},
        {"low reference, none", -60.0f, false, false, -140.0f, {}, {}, 0, 3, 6.558 + 21},
        {"kind, no override", 6.558f, true, false, -140.0f, {}, 1.0, 0, 3, kRefIn - 20 + 21},
        {"kind, override", 6.558f, true, true, -10.0f, {}, {}, 0, 3, -10.0 + 21},
        {"kind, low override, microphone", 6.558f, true, true, -140.0f, 2.0, 5.0, 0, 3, -145.0 + 21},
        {"kind, low override, none", 6.558f, true, true, -140.0f, {}, 5.0, 0, 3, 6.558 + 21},
        {"u and v", 6.558f, false, false, -140.0f, {}, {}, 1, 2, kRefIn + 21 - 6 - 18 + 12},
    };
    for (const Case& k : cases) {
        FakeCompressorContext ctx;
        ctx.platform.ReferenceLevel = k.reference;
        ctx.platform.GainOverride = k.override;
        ctx.platform.GainOffset = k.offset;
        ctx.microphoneDb = k.mic;
        ctx.altInputDb = k.alt;
        ChipConfig c;
        c.KindFlag = k.kind;
        c.OutputModeU = k.u;
        c.OutputConstV = k.v;
        EXPECT_NEAR(LevelOffset(ctx, c), k.expected, 1e-12) << k.name;
    }
}

// A built two-channel configuration without input-stage sections, modelled for a sine.
struct Model {
    FakeCompressorContext ctx;
    SystemConfig s;
    ChipConfig c;
    // Defaults to a 1000 Hz crossover; modelling is switched on so RecomputeDerived computes real
    // factors (without it ModelCompression sets them to 1), and every channel gets thresholds of
    // −40 and −10 dB.
    explicit Model(double crossover = 1000.0) {
        ctx.modelling = true;
        s.CrossoverHz = crossover;
        for (ChannelSettings& ch : s.Channels) {
            ch.LowerThreshold = -40.0;
            ch.UpperThreshold = -10.0;
        }
    }
    // BuildChipConfig must succeed first; both input-stage sections it produced are then disabled,
    // so expected levels carry no input-stage response unless a test re-enables one afterwards.
    // Calling build() again after changing s rebuilds c from scratch.
    void build() {
        EXPECT_EQ(BuildChipConfig(s, c, ctx.platform), S_OK);
        c.InputStage[0].Enabled = c.InputStage[1].Enabled = 0;
    }
};

// wc = 128π·hz/kClock equals 2π·hz/32000 because 2048000/64 = 32000, so hz = 1000 gives π/16. a is
// the ratio of sines that maps the π/8 prototype edge onto wc; p is carried through (p − a)/(1 −
// a·p) and negated to give the coefficient for the first-order magnitude helpers.
double firstOrderCrossover(double hz) {
    const double wp = kPi / 8, wc = 128 * kPi * hz / kClock, p = -0.668178637919299;
    const double a = std::sin((wp - wc) / 2) / std::sin((wc + wp) / 2);
    return -((p - a) / (1 - a * p));
}

TEST(ModelSineDetectors, TwoChannelsLookUpTheBandCentres) {
    Model m;
    m.ctx.microphoneDb = 3.0;
    m.s.Channels[1].SlowAttack = 6;
    m.s.Channels[1].SlowRelease = 10;
    m.build();
    ASSERT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);

    // One look-up per channel, at 1000/(2√2) and 1000·2√2 Hz, which lie 1.5 octaves either side of
    // the 1000 Hz crossover.
    ASSERT_EQ(m.ctx.lookups.size(), 2u);
    EXPECT_NEAR(m.ctx.lookups[0], 353.5533905932738, 1e-9);
    EXPECT_NEAR(m.ctx.lookups[1], 2828.42712474619, 1e-9);

    // 27.558 dB is the default level offset and +3 the microphone value; each channel multiplies
    // this by its crossover band's magnitude and by the sine table entry for release − attack (0
    // for channel 0, 10 − 6 = 4 for channel 1).
    const double level = std::pow(10.0, (27.558000087738037 + 3.0) / 20.0);
    const double b = firstOrderCrossover(1000.0);
    const double hl = FirstOrderLowMagnitude(MakeFrequencyEntry(353.5533905932738, kClock), b);
    const double hh = FirstOrderHighMagnitude(MakeFrequencyEntry(2828.42712474619, kClock), b);
    EXPECT_NEAR(m.c.Channels[0].DetectorFactor, level * hl * 0.890313893, 1e-12);
    EXPECT_NEAR(m.c.Channels[1].DetectorFactor, level * hh * 1.277372889, 1e-12);  // d = 4
    // LowerThreshold −40 dB gives 10^(−40/20) = 10^−2 times the detector factor, capped at 1.
    EXPECT_NEAR(m.c.Channels[0].DetLowerThreshold,
                std::min(1.0, std::pow(10.0, -2.0) * m.c.Channels[0].DetectorFactor), 1e-15);
}

TEST(ModelSineDetectors, OneChannelWidebandAndSquelch) {
    Model m;
    // Mode 0 leaves one channel; HeaderFlagD adds a wideband detector with its own shifts, and
    // ChannelFlagA with SquelchLevel adds a squelch detector to channel 0.
    m.s.ChannelMode = 0;
    m.s.HeaderFlagD = 1;
    m.s.WidebandSlowAttack = 4;
    m.s.WidebandSlowRelease = 6;
    m.s.Channels[0].ChannelFlagA = 1;
    m.s.Channels[0].SquelchLevel = -50.0;
    m.build();
    ASSERT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);
    const double s = std::pow(10.0, 27.558000087738037 / 20.0);  // no transducer, no input stage
    // Wideband d = 6 − 4 = 2 reads 1.128866441, the channel's default shifts read the d = 0 entry,
    // and the squelch pair (10, 5) gives d = −5 and 0.288296296.
    EXPECT_NEAR(m.c.WidebandDetectorFactor, s * 1.128866441, 1e-12);
    EXPECT_NEAR(m.c.Channels[0].DetectorFactor, s * 0.890313893, 1e-12);
    EXPECT_NEAR(m.c.Channels[0].SquelchDetectorFactor, s * 0.288296296, 1e-12);  // (10, 5)

    m.s.Channels[0].ChannelFlagB = 1;  // the channel takes the wideband detector
    // Rebuilding overwrites c from s, so only ChannelFlagB differs and the channel factor must
    // equal the wideband factor exactly.
    m.build();
    ASSERT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);
    EXPECT_EQ(m.c.Channels[0].DetectorFactor, m.c.WidebandDetectorFactor);
}

TEST(ModelSineDetectors, InputStageShapesTheLevel) {
    Model m;
    m.s.ChannelMode = 0;
    m.build();
    m.c.InputStage[0].Enabled = 1;  // the 20 Hz high-pass
    ASSERT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);
    // The enabled section's magnitude at 2000 Hz is the only factor beyond the plain level and the
    // d = 0 entry.
    const double hp = BiquadMagnitude(MakeFrequencyEntry(2000.0, kClock), m.c.InputStage[0]);
    EXPECT_NEAR(m.c.Channels[0].DetectorFactor, std::pow(10.0, 27.558000087738037 / 20.0) * hp * 0.890313893, 1e-12);
}

// RecomputeDerived still returns S_OK when the transducer look-up fails; the failure appears only
// in the thread's error information, and the channel factor keeps the 0.5 written before the call.
// ModelSineDetectors called directly returns the failure code.
TEST(ModelSineDetectors, FailingLookUpStillSucceeds) {
    Model m;
    m.s.ConfigKind = 3;  // the alternative input, which has no table here
    m.s.HeaderValueA = 85;
    m.build();
    m.c.Channels[0].DetectorFactor = 0.5;
    // Clears error information left by earlier calls so TakeDescription reads only this call's.
    keel::test::TakeError();
    EXPECT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);
    EXPECT_EQ(TakeDescription(),
              "The frequency specified was out of the range of one of the transducer look-up tables. [PROL]");
    EXPECT_EQ(m.c.Channels[0].DetectorFactor, 0.5);
    EXPECT_EQ(ModelSineDetectors(m.ctx, m.c), static_cast<HRESULT>(0x800405ECu));
    // Discards the error set by the direct call so a later test cannot read it.
    keel::test::TakeError();
}

TEST(ModelBroadbandDetectors, ScaleFollowsTheTables) {
    // Each call builds its own Model at a 2000 Hz crossover with speech-weighted input; broadband
    // modelling makes no transducer look-ups, so lookups must stay empty.
    auto factor = [](bool mic, int kind) {
        Model m(2000.0);
        m.ctx.sourceInputType = kInputSpeechWeighted;
        if (mic) m.ctx.microphoneDb = 0.0;
        m.s.ChannelMode = 0;
        m.s.ConfigKind = kind;
        m.s.HeaderValueA = 85;
        m.s.Channels[0].SlowAttack = 0;
        m.s.Channels[0].SlowRelease = 2;
        m.build();
        EXPECT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);
        EXPECT_TRUE(m.ctx.lookups.empty());
        return m.c.Channels[0].DetectorFactor;
    };
    const double none = factor(false, 0);
    // 3.162277660336759e-7 is 10^(−130/20), so a 0 dB microphone value lowers the factor by 130 dB
    // against no microphone value.
    EXPECT_NEAR(factor(true, 0), none * 3.162277660336759e-7, 1e-15 * none);
    // Kind 3 reads the alternative table with the table scale, 20 dB lower in its level offset;
    // the detector's integer samples make the scaling exact only to about 1e-6.
    const double kind3 = none * 0.1 * 3.162277660336759e-7;
    EXPECT_NEAR(factor(false, 3), kind3, 1e-5 * kind3);
}

TEST(ModelBroadbandDetectors, OneChannelSimulatesTheShapedSpectrum) {
    Model m(2000.0);
    m.ctx.sourceInputType = kInputFlat;
    m.s.ChannelMode = 0;
    m.s.Channels[0].SlowAttack = 0;
    m.s.Channels[0].SlowRelease = 3;
    m.build();
    m.c.InputStage[0].Enabled = 1;
    ASSERT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);

    const double amplitude = std::pow(10.0, 27.558000087738037 / 20.0);
    Spectrum expected{};
    // Tone k sits at 100·(k + 1) Hz with magnitude 0.079056882 and its listed phase; since
    // synthesis doubles every point, the mean square is 80 · 2 · 0.079056882² ≈ 1. Flat input adds
    // no weighting, so only the enabled input stage shapes the spectrum.
    for (int k = 0; k < 80; ++k) {
        const double phi = kMultiTonePhases[k];
        const Complex response(0.079056882 * std::cos(phi), 0.079056882 * std::sin(phi));
        expected[k] = amplitude * response * BiquadResponse(MakeFrequencyEntry(100.0 * (k + 1), kClock), m.c.InputStage[0]);
    }
    // Shifts {0, 3} match the SlowAttack and SlowRelease set above; the tolerance is relative,
    // 1e-6 of the simulated level.
    const double simulated = SimulateDetector(expected, {0, 3});
    EXPECT_NEAR(m.c.Channels[0].DetectorFactor, simulated, 1e-6 * simulated);
    EXPECT_GT(simulated, 0.0);
}

TEST(ModelBroadbandDetectors, TwoChannelsUseTheirBands) {
    Model m(1500.0);
    m.ctx.sourceInputType = kInputFlat;
    m.s.CompressorModeSelect = 2;
    m.build();
    ASSERT_EQ(RecomputeDerived(m.ctx, false, m.c), S_OK);
    const double amplitude = std::pow(10.0, 27.558000087738037 / 20.0);
    Spectrum bands[2]{};
    for (int k = 0; k < 80; ++k) {
        const double phi = kMultiTonePhases[k];
        const Complex x = amplitude * Complex(0.079056882 * std::cos(phi), 0.079056882 * std::sin(phi));
        // Splits each scaled tone with the built crossover coefficients into the two channels'
        // bands, so each channel factor can be checked against the detector simulated on its own
        // band with shifts {11, 11}.
        CrossoverBands(2, m.c.CrossoverCoefficients, MakeFrequencyEntry(100.0 * (k + 1), kClock), x, bands[0][k],
                       bands[1][k]);
    }
    for (int i = 0; i < 2; ++i) {
        const double simulated = SimulateDetector(bands[i], {11, 11});
        EXPECT_NEAR(m.c.Channels[i].DetectorFactor, simulated, 1e-6 * simulated) << i;
    }
}

TEST(ModelCompression, WithoutModellingFactorsAreOne) {
    // A bare context, unlike Model, leaves modelling unset; ModelCompression must then reset each
    // factor to 1 whatever its value, shown for a wideband, a channel and a squelch factor.
    FakeCompressorContext ctx;
    ChipConfig c;
    c.ChannelCount = 2;
    c.WidebandDetectorFactor = c.Channels[0].DetectorFactor = c.Channels[1].SquelchDetectorFactor = 0.3;
    EXPECT_EQ(ModelCompression(ctx, c), S_OK);
    EXPECT_EQ(c.WidebandDetectorFactor, 1.0);
    EXPECT_EQ(c.Channels[0].DetectorFactor, 1.0);
    EXPECT_EQ(c.Channels[1].SquelchDetectorFactor, 1.0);
}

}  // namespace
