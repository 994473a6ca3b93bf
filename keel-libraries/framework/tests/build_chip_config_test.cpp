/*
 * Drives BuildChipConfig with hand-set SystemConfig and PlatformConfig values and checks the
 * ChipConfig it fills: the kind flag, output stage, compressor curves, channel and wideband
 * members, volume, limiter, tones, ceiling and filter sections. Each test starts from
 * default-constructed configs, changes only the inputs under study, and compares against numbers
 * worked out in the test itself. A failing build is checked by its HRESULT and by the text
 * TakeDescription returns afterwards. Designed filter sections are judged by their magnitude
 * response from SectionResponse, while raw biquad slots are judged by their coefficients.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "error_capture.h"
#include "keel/pal/chip_image.h"
#include "keel/pal/filter_design.h"

namespace {

using namespace keel::pal;
using keel::test::TakeDescription;

// Every test goes through this wrapper; the defaulted PlatformConfig gives the 32000 Hz design
// rate that magnitudeAt assumes, as FilterSlots relies on.
HRESULT build(SystemConfig& s, ChipConfig& c, const PlatformConfig& p = {}) { return BuildChipConfig(s, c, p); }

TEST(BuildChipConfig, KindFlagOnlyForKindsThreeAndFive) {
    // Kinds 0 to 7 cover both flagged kinds and their neighbours; only 3 and 5 may set KindFlag.
    for (int kind = 0; kind <= 7; ++kind) {
        SystemConfig s;
        s.ConfigKind = kind;
        s.HeaderValueA = 85;  // no kind-3 low-pass
        ChipConfig c;
        ASSERT_EQ(build(s, c), S_OK) << kind;
        EXPECT_EQ(c.KindFlag, (kind == 3 || kind == 5) ? 1 : 0) << kind;
    }
}

TEST(BuildChipConfig, OutputStageModeAndOffset) {
    SystemConfig s;
    s.WidebandGainDb = 4.0;
    ChipConfig c;
    ASSERT_EQ(build(s, c), S_OK);
    // With neither HeaderFlagC nor the platform override, the modes read 0, 0, 3 and the wideband
    // gain passes through unchanged.
    EXPECT_EQ(c.OutputMode, 0);
    EXPECT_EQ(c.OutputModeU, 0);
    EXPECT_EQ(c.OutputModeAlt, 3);
    EXPECT_EQ(c.OutputConstV, 3);
    EXPECT_EQ(c.WidebandGainDb, 4.0);
    // Output stage values used when the platform supplies none; compared entry by entry so a
    // failure names its index.
    const std::int32_t defaults[11] = {15, 5, 3, 9, 4, 583, 1642, 4125, 207, 583, 1642};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(c.OutputStage[i], defaults[i]) << i;

    // HeaderFlagC together with IoStageOverride swaps the modes to 3, 3, 0, adds an 18 dB offset
    // (4 + 18 = 22) and copies the platform's IoStage table instead of the defaults.
    s.HeaderFlagC = 1;
    PlatformConfig p;
    p.IoStageOverride = 1;
    ChipConfig d;
    ASSERT_EQ(build(s, d, p), S_OK);
    EXPECT_EQ(d.OutputMode, 3);
    EXPECT_EQ(d.OutputModeU, 3);
    EXPECT_EQ(d.OutputModeAlt, 0);
    EXPECT_EQ(d.OutputLevelOffsetDb, 18.0);
    EXPECT_EQ(d.WidebandGainDb, 22.0);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(d.OutputStage[i], p.IoStage[i]) << i;
}

TEST(BuildChipConfig, CurveModesCompleteTheCurve) {
    struct Case {
        int mode;
        double lowerT, upperT, lowGain, upperGain, ratio;
        double expLowerT, expUpperT, expLowGain, expUpperGain, expSlope;
    };
    // Each row gives every channel the same inputs and names the member its mode derives. The
    // slope is 1/ratio - 1, so ratio 2 gives -0.5 and ratio 4 gives -0.75. Mode 1: 40 + (0 - 20) /
    // -0.5 = 80. Mode 2: 5 - 50 × -0.5 = 30. Mode 3: 20 + 50 × -0.75 = -17.5. Mode 4 ignores the
    // ratio: (5 - 20) / 50 = -0.3.
    const Case cases[] = {
        // mode 1: upper threshold from the gains and the slope (-0.5 for ratio 2)
        {1, 40, 90, 20, 0, 2.0, 40, 40 + (0 - 20) / -0.5, 20, 0, -0.5},
        {1, 40, 90, 20, 0, 1.0, 40, 40, 20, 0, 0.0},  // zero slope: the lower threshold
        // mode 2: low gain
        {2, 40, 90, 20, 5, 2.0, 40, 90, 5 - 50 * -0.5, 5, -0.5},
        // mode 3: upper gain
        {3, 40, 90, 20, 5, 4.0, 40, 90, 20, 20 + 50 * -0.75, -0.75},
        // mode 4: slope from the four points, 0 for equal thresholds
        {4, 40, 90, 20, 5, 2.0, 40, 90, 20, 5, (5.0 - 20.0) / 50.0},
        {4, 60, 60, 20, 5, 2.0, 60, 60, 20, 5, 0.0},
    };
    for (const Case& k : cases) {
        SystemConfig s;
        // Filling both channel records shows neither is skipped.
        for (ChannelSettings& ch : s.Channels) {
            ch.CurveMode = k.mode;
            ch.LowerThreshold = k.lowerT;
            ch.UpperThreshold = k.upperT;
            ch.LowGain = k.lowGain;
            ch.UpperGain = k.upperGain;
            ch.Ratio = k.ratio;
        }
        ChipConfig c;
        ASSERT_EQ(build(s, c), S_OK) << k.mode;
        for (const CompressorChannel& ch : c.Channels) {
            EXPECT_DOUBLE_EQ(ch.LowerThreshold, k.expLowerT) << k.mode;
            EXPECT_DOUBLE_EQ(ch.UpperThreshold, k.expUpperT) << k.mode;
            EXPECT_DOUBLE_EQ(ch.LowGain, k.expLowGain) << k.mode;
            EXPECT_DOUBLE_EQ(ch.UpperGain, k.expUpperGain) << k.mode;
            EXPECT_DOUBLE_EQ(ch.Slope, k.expSlope) << k.mode;
        }
    }
}

TEST(BuildChipConfig, OtherCurveModesFail) {
    // 0, 5 and -1 sit just outside the accepted modes 1 to 4; one bad channel, here the second,
    // fails the whole build.
    for (int mode : {0, 5, -1}) {
        SystemConfig s;
        s.Channels[1].CurveMode = mode;
        ChipConfig c;
        EXPECT_EQ(build(s, c), static_cast<HRESULT>(0x800405E9u)) << mode;
        // TakeDescription hands back the text recorded by the failed call, so it is read once in
        // each iteration.
        EXPECT_EQ(TakeDescription(), "Not enough I/O parameters were specified. [PAL]");
    }
}

TEST(BuildChipConfig, RatioFloorIsWrittenBackAndLargeRatiosLimit) {
    SystemConfig s;
    s.Channels[0].Ratio = 0.0;
    s.Channels[0].CurveMode = 4;  // keeps the slope from the ratio out of the way
    s.Channels[1].Ratio = 100.0;
    ChipConfig c;
    ASSERT_EQ(build(s, c), S_OK);
    // A ratio of 0 is raised to 1e-6 and written back into the caller's SystemConfig, which is why
    // build takes it by non-const reference.
    EXPECT_EQ(s.Channels[0].Ratio, 1e-6);
    // Ratio 100 is limited to slope -1 instead of 1/100 - 1 = -0.99.
    EXPECT_EQ(c.Channels[1].Slope, -1.0);

    // Mode 3 uses the ratio's slope, so the floored ratio gives 1/1e-6 - 1, about 999999.
    s.Channels[0].CurveMode = 3;
    s.Channels[0].Ratio = 0.0;
    ASSERT_EQ(build(s, c), S_OK);
    EXPECT_DOUBLE_EQ(c.Channels[0].Slope, 1.0 / 1e-6 - 1.0);
    // 99 is below the limit and keeps the exact formula.
    s.Channels[1].Ratio = 99.0;
    ASSERT_EQ(build(s, c), S_OK);
    EXPECT_DOUBLE_EQ(c.Channels[1].Slope, 1.0 / 99.0 - 1.0);
}

TEST(BuildChipConfig, ChannelMembers) {
    SystemConfig s;
    ChannelSettings& in = s.Channels[0];
    in.FastAttack = 2;
    in.FastRelease = 3;
    in.SlowAttack = 14;
    in.SlowRelease = 12;
    in.ChannelFlagA = 1;
    in.ChannelFlagB = 1;
    in.SquelchLevel = -119.5;
    in.SquelchAttack = 4;
    in.SquelchRelease = 9;
    s.Channels[1].ChannelFlagA = 1;
    s.Channels[1].SquelchLevel = -120.0;
    ChipConfig c;
    ASSERT_EQ(build(s, c), S_OK);
    const CompressorChannel& ch = c.Channels[0];
    EXPECT_EQ(ch.FastAttack, 2);
    EXPECT_EQ(ch.FastRelease, 3);
    EXPECT_EQ(ch.SlowAttack, 14);
    EXPECT_EQ(ch.SlowRelease, 12);
    // The Plus2 members add two and stop at 15: 14 gives 15, 12 gives 14.
    EXPECT_EQ(ch.SlowAttackPlus2, 15);
    EXPECT_EQ(ch.SlowReleasePlus2, 14);
    EXPECT_EQ(ch.ChannelActive, 1);
    EXPECT_EQ(ch.UseWidebandDetector, 1);
    EXPECT_EQ(ch.SquelchEnable, 1);
    EXPECT_EQ(ch.SquelchAttack, 4);
    EXPECT_EQ(ch.SquelchRelease, 9);
    EXPECT_EQ(c.Channels[1].SquelchEnable, 0);  // -120 dB is not above -120 dB
}

TEST(BuildChipConfig, CompressorAndWidebandMembers) {
    SystemConfig s;
    s.ChannelMode = 0;
    s.CompressorModeSelect = 3;
    // CrossoverHz is stored as float, so the expected value is narrowed the same way.
    s.CrossoverHz = 1234.5678;
    s.HeaderFlagD = 5;
    s.WidebandFastAttack = 1;
    s.WidebandFastRelease = 2;
    s.WidebandSlowAttack = 13;
    s.WidebandSlowRelease = 15;
    ChipConfig c;
    ASSERT_EQ(build(s, c), S_OK);
    EXPECT_EQ(c.ChannelCount, 1);
    EXPECT_EQ(c.ChannelMode, 0);
    EXPECT_EQ(c.CompressorMode, 3);
    EXPECT_EQ(c.CrossoverHz, static_cast<float>(1234.5678));
    // A HeaderFlagD of 5 is stored as enable 1, not as 5.
    EXPECT_EQ(c.WidebandDetectorEnable, 1);
    EXPECT_EQ(c.Wideband.FastAttack, 1);
    EXPECT_EQ(c.Wideband.FastRelease, 2);
    // Slow attack 13 + 2 = 15, and slow release 15 stays at the cap of 15.
    EXPECT_EQ(c.Wideband.SlowAttackPlus2, 15);
    EXPECT_EQ(c.Wideband.SlowReleasePlus2, 15);

    s.ChannelMode = 1;
    ASSERT_EQ(build(s, c), S_OK);
    EXPECT_EQ(c.ChannelCount, 2);
}

TEST(BuildChipConfig, VolumeLimiterToneAndCeiling) {
    struct Case {
        int external;
        double volume;
        int limiterEnable;
        double limiterDb;
        int expLimiter;
        double expVolume;
    };
    // External control forces the volume to 0 dB; without it the volume passes through. The
    // limiter stays enabled at 0 and -0.5 dB but is switched off at +0.5 dB, and a disabled
    // limiter stays off whatever its level.
    for (const Case k : {Case{1, -10.0, 1, 0.0, 1, 0.0}, Case{0, -10.0, 1, -0.5, 1, -10.0},
                         Case{0, -3.0, 1, 0.5, 0, -3.0}, Case{1, -3.0, 0, -6.0, 0, 0.0}}) {
        SystemConfig s;
        s.ExternalVolumeControl = k.external;
        s.VolumeControlDb = k.volume;
        s.LimiterEnable = k.limiterEnable;
        s.LimiterLevelDb = k.limiterDb;
        s.LimiterSlowAttack = 13;
        s.LimiterSlowRelease = 16;
        s.ToneFrequencyHz = 1600.0;
        s.MemoryToneLevelDb = -35.0;
        ChipConfig c;
        ASSERT_EQ(build(s, c), S_OK);
        EXPECT_EQ(c.ExternalVolumeControl, k.external);
        EXPECT_EQ(c.VolumeControlDb, k.expVolume);
        EXPECT_EQ(c.LimiterEnable, k.expLimiter) << k.limiterDb;
        EXPECT_EQ(c.LimiterLevelDb, k.limiterDb);
        // The limiter's fast pair reads 6 and 16 whatever the inputs; its slow inputs 13 and 16
        // both end at 15 after the +2 and cap.
        EXPECT_EQ(c.Limiter.FastAttack, 6);
        EXPECT_EQ(c.Limiter.FastRelease, 16);
        EXPECT_EQ(c.Limiter.SlowAttackPlus2, 15);
        EXPECT_EQ(c.Limiter.SlowReleasePlus2, 15);
        EXPECT_EQ(c.OutputCeiling, 0.999999999);
        EXPECT_EQ(c.OutputCeilingNeg, -0.999999999);
        EXPECT_EQ(c.Tones[0].FrequencyHz, 1600.0);
        // The first tone's level is fixed at -20 dB; MemoryToneLevelDb lands in the second tone.
        EXPECT_EQ(c.Tones[0].LevelDb, -20.0);
        EXPECT_EQ(c.Tones[1].LevelDb, -35.0);
        // These constants and Block8 defaults are the same in every case.
        EXPECT_EQ(c.VolumeConstantOne, 1);
        EXPECT_EQ(c.Block8SourceFlag, 1);
        EXPECT_EQ(c.Block8StoredValue, 10000);
        EXPECT_EQ(c.Block8StoredBit, 1);
    }
    SystemConfig s;
    s.OutputCeilingDb = -6.0;
    ChipConfig c;
    ASSERT_EQ(build(s, c), S_OK);
    // -6 dB becomes about 0.501 linear and is scaled by the same 0.999999999 as the default
    // ceiling.
    EXPECT_DOUBLE_EQ(c.OutputCeiling, std::pow(10.0, -6.0 / 20.0) * 0.999999999);
}

// Magnitude of a section at f Hz, turned into radians per sample at a 32000 Hz rate.
double magnitudeAt(const Biquad& q, double f) { return std::abs(SectionResponse(q, 2 * std::numbers::pi * f / 32000.0)); }

TEST(BuildChipConfig, FilterSlots) {
    SystemConfig s;
    // Slots 2 to 5 fill preAGCo1 to preAGCo4 and slots 6 and 7 fill postAGCo1 and postAGCo2, as
    // the checks below read them.
    s.FilterDescriptors[2] = {3, 2, 61, 0, 0};   // high cut at 4000 Hz
    s.FilterDescriptors[3] = {2, 0, 37, 72, 16};  // +6 dB at 1000 Hz
    s.FilterDescriptors[4] = {5, 0, 10, 48, 16};  // -6 dB at 1000 Hz
    s.FilterDescriptors[5] = {4, 0, 49, 60, 3};   // resonant low-pass at 2000 Hz
    // Type 7 takes the section from RawBiquads of the same slot instead of designing one; raw 8192
    // becomes B0 0.5.
    s.FilterDescriptors[6] = {7, 0, 0, 0, 0};
    s.RawBiquads[6] = {0, 8192, 0, 0, 0, 0};
    s.FilterDescriptors[7] = {6, 0, 30, 66, 3};
    ChipConfig c;
    ASSERT_EQ(build(s, c), S_OK);
    EXPECT_EQ(c.preAGCo1.Enabled, 1);
    // A second-order high cut reads 1/√2, -3 dB, at its cut-off.
    EXPECT_NEAR(magnitudeAt(c.preAGCo1, 4000.0), 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(magnitudeAt(c.preAGCo2, 1000.0), std::pow(10.0, 0.3), 1e-12);
    EXPECT_NEAR(magnitudeAt(c.preAGCo3, 1000.0), std::pow(10.0, -0.3), 1e-12);
    EXPECT_NEAR(magnitudeAt(c.preAGCo4, 2000.0), 1.0, 1e-12);
    EXPECT_EQ(c.postAGCo1.B0, 0.5);
    // Slot 7 is judged at DC, where it must read +3 dB.
    EXPECT_NEAR(magnitudeAt(c.postAGCo2, 0.0), std::pow(10.0, 3.0 / 20.0), 1e-12);
    for (const Biquad* q : {&c.preAGCo2, &c.preAGCo3, &c.preAGCo4, &c.postAGCo1, &c.postAGCo2})
        EXPECT_EQ(q->Enabled, 1);
    // Every descriptor is also packed into FilterImage; slot 1, never set, unpacks as the default
    // descriptor.
    for (int i = 2; i < 8; ++i) EXPECT_EQ(UnpackFilterDescriptor(c.FilterImage, i), s.FilterDescriptors[i]) << i;
    EXPECT_EQ(UnpackFilterDescriptor(c.FilterImage, 1), (FilterDescriptor{0, 0, 85, 60, 16}));

    SystemConfig raw;
    raw.FilterDescriptors[2] = {7, 0, 0, 0, 0};
    // The raw scale is 16384 per unit: 4096 gives 0.25 and -8192 gives -0.5.
    raw.RawBiquads[2] = {0, 4096, 4096, 0, -8192, 0};
    ChipConfig d;
    ASSERT_EQ(build(raw, d), S_OK);
    EXPECT_EQ(d.preAGCo1.Enabled, 1);
    EXPECT_EQ(d.preAGCo1.B1, 0.25);
    EXPECT_EQ(d.preAGCo1.A1, -0.5);
    EXPECT_EQ(d.preAGCo2.Enabled, 0);  // absent descriptors leave their slots
}

TEST(BuildChipConfig, SlowClockDesignsAtTwentyFourKilohertz) {
    SystemConfig s;
    s.FilterDescriptors[2] = {3, 1, 61, 0, 0};
    s.FilterDescriptors[3] = {2, 0, 84, 72, 16};  // 15000 Hz, above fs/2: designed as given
    PlatformConfig p;
    // This clock gives a 24000 Hz design rate, so the first-order 4000 Hz cut-off is checked at
    // 2π·4000/24000.
    p.ClockHz = 1536000.0f;
    ChipConfig c;
    ASSERT_EQ(build(s, c, p), S_OK);
    EXPECT_NEAR(std::abs(SectionResponse(c.preAGCo1, 2 * std::numbers::pi * 4000.0 / 24000.0)), 1.0 / std::sqrt(2.0),
                1e-12);
    EXPECT_EQ(c.preAGCo2.Enabled, 1);
    // For the band above the 12000 Hz Nyquist frequency only finite coefficients are required.
    EXPECT_TRUE(std::isfinite(c.preAGCo2.B0) && std::isfinite(c.preAGCo2.A2));
}

TEST(BuildChipConfig, FailingDesignsStopTheBuild) {
    struct Case {
        int slot;
        FilterDescriptor d;
        const char* text;
    };
    // Order 3, type 8, and order 4 in the input stage's slot 0 each stop the build with the same
    // HRESULT; only the text differs.
    const Case cases[] = {
        {2, {3, 3, 61, 0, 0}, "Unsupported filter order. [PAL]"},
        {5, {8, 0, 37, 72, 16}, "Unsupported filter type. [PAL]"},
        {0, {1, 4, 37, 0, 0}, "Unsupported filter order. [PAL]"},
    };
    for (const Case& k : cases) {
        SystemConfig s;
        s.FilterDescriptors[k.slot] = k.d;
        ChipConfig c;
        EXPECT_EQ(build(s, c), static_cast<HRESULT>(0x800405E9u)) << k.slot;
        EXPECT_EQ(TakeDescription(), k.text) << k.slot;
    }
}

}  // namespace
