/*
 * Checks the image and conversion helpers around ChipConfig: the 32-byte header image
 * BuildChipConfig writes, the 32-byte filter image of eight 4-byte descriptor entries, the move
 * between Biquad and its fixed-point RawBiquad, and ChipConfigToSystem, which reads a ChipConfig
 * back into SystemConfig. Header bits are read through BitArray fields whose ranges are inclusive,
 * and writeHeader builds images field by field so decoding can be tried on values a build would
 * not produce. DecodeHeader is checked to redesign the input stage from the two images alone, and
 * the platform helpers to map ClockSelect to a clock and filter rate and back.
 */
#include "keel/pal/chip_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "keel/bits/bit_array.h"
#include "keel/pal/filter_design.h"

namespace {

using namespace keel::pal;
using keel::BitArray;

// Builds s under p and returns only the header bytes; a failed build is reported, but the header
// is still returned.
std::array<std::uint8_t, 32> headerOf(SystemConfig s, PlatformConfig p = {}) {
    ChipConfig c;
    EXPECT_EQ(BuildChipConfig(s, c, p), S_OK);
    std::array<std::uint8_t, 32> out;
    std::memcpy(out.data(), c.HeaderImage, 32);
    return out;
}

// Reads header bits 26 to 33 as a signed 8-bit value, so raw 0xEC gives -20.
std::int32_t storedGain(const std::array<std::uint8_t, 32>& header) {
    BitArray bits;
    bits.FromBytes(header.data(), 32);
    return keel::SignExtend(bits.Field(26, 33).Value(), 8);
}

TEST(HeaderImage, DefaultSystemConfig) {
    // The seven listed bytes are followed by zeros, and std::array compares all 32.
    const std::array<std::uint8_t, 32> expected = {0x01, 0x00, 0x80, 0x05, 0x06, 0x49, 0x40};
    EXPECT_EQ(headerOf(SystemConfig{}), expected);
}

TEST(HeaderImage, GainIsClampedAndTruncated) {
    struct Case {
        double gainDb;
        std::uint32_t raw;
    };
    // Gains clamp to the signed 8-bit range and truncate toward zero: 200 gives 127, -200 gives
    // -128, 20.5 gives 20, and -20.5 gives -20, stored as 0xEC.
    for (const Case c : {Case{200.0, 0x7F}, Case{-200.0, 0x80}, Case{20.5, 20}, Case{-20.5, 0xEC}, Case{127.9, 0x7F}}) {
        SystemConfig s;
        s.ExplicitGainFlag = 1;
        s.GainDb = c.gainDb;
        BitArray bits;
        bits.FromBytes(headerOf(s).data(), 32);
        EXPECT_EQ(bits.Field(26, 33).Value(), c.raw) << c.gainDb;
        // Bit 51 records ExplicitGainFlag.
        EXPECT_EQ(bits.Field(51, 51).Value(), 1u);
    }
}

TEST(HeaderImage, GainOverrideUsesThePlatformLevels) {
    SystemConfig s;
    s.GainDb = -5.0;  // ignored without ExplicitGainFlag
    PlatformConfig p;
    // Without ExplicitGainFlag or GainOverride the stored gain is 20, whatever GainDb holds.
    EXPECT_EQ(storedGain(headerOf(s, p)), 20);
    p.GainOverride = 1;
    EXPECT_EQ(storedGain(headerOf(s, p)), 127);  // 6.558 - (-140) clamps
    p.GainOffset = -10.0f;
    EXPECT_EQ(storedGain(headerOf(s, p)), 16);  // trunc(6.558 + 10)
}

TEST(HeaderImage, FieldsLandOnTheirBits) {
    SystemConfig s;
    // A distinct pattern in each field shows that neighbouring fields do not overlap.
    s.ConfigKind = 0xA5;
    s.HeaderValueA = 0x81;
    s.HeaderValueB = 0x7E;
    s.HeaderFlagC = 1;
    s.HeaderFlagD = 1;
    s.HeaderValueE = 5;
    s.HeaderValueF = 6;
    BitArray bits;
    bits.FromBytes(headerOf(s).data(), 32);
    // Bits 0 to 7 read 1 and bits 8 to 17 read 2 whatever the inputs; every bit from 59 up stays
    // clear.
    EXPECT_EQ(bits.Field(0, 7).Value(), 1u);
    EXPECT_EQ(bits.Field(8, 17).Value(), 2u);
    EXPECT_EQ(bits.Field(18, 25).Value(), 0xA5u);
    EXPECT_EQ(bits.Field(34, 41).Value(), 0x81u);
    EXPECT_EQ(bits.Field(42, 49).Value(), 0x7Eu);
    EXPECT_EQ(bits.Field(50, 50).Value(), 1u);
    EXPECT_EQ(bits.Field(51, 51).Value(), 0u);
    EXPECT_EQ(bits.Field(52, 52).Value(), 1u);
    EXPECT_EQ(bits.Field(53, 55).Value(), 5u);
    EXPECT_EQ(bits.Field(56, 58).Value(), 6u);
    EXPECT_EQ(bits.Field(59, 255).Value(), 0u);
}

TEST(FilterImage, PackAndUnpack) {
    std::uint8_t image[32];
    // The 0xCC fill makes untouched bytes visible.
    std::memset(image, 0xCC, sizeof image);
    const FilterDescriptor a{1, 2, 37, 60, 16};
    const FilterDescriptor b{15, 15, 255, 127, 31};
    PackFilterDescriptor(image, 0, &a);
    PackFilterDescriptor(image, 3, &b);
    // A null descriptor zeroes its entry; index 8 is past the eight 4-byte entries of the 32-byte
    // image and changes nothing.
    PackFilterDescriptor(image, 7, nullptr);
    PackFilterDescriptor(image, 8, &a);  // ignored
    const std::uint8_t entry0[4] = {0x12, 0x25, 0x79, 0x00};
    const std::uint8_t entry3[4] = {0xFF, 0xFF, 0xFF, 0xF0};
    EXPECT_EQ(std::memcmp(image, entry0, 4), 0);
    // Entry i starts at byte 4i, so entry 3 begins at byte 12.
    EXPECT_EQ(std::memcmp(image + 12, entry3, 4), 0);
    for (int i = 28; i < 32; ++i) EXPECT_EQ(image[i], 0) << i;
    EXPECT_EQ(image[4], 0xCC);  // other entries untouched

    EXPECT_EQ(UnpackFilterDescriptor(image, 0), a);
    EXPECT_EQ(UnpackFilterDescriptor(image, 3), b);
    // A zeroed entry unpacks as the default descriptor, not as all zeros.
    EXPECT_EQ(UnpackFilterDescriptor(image, 7), (FilterDescriptor{0, 0, 85, 60, 16}));
}

TEST(Biquads, RawConversionTruncatesTowardZeroAndSaturates) {
    Biquad q;
    q.Enabled = 1;
    q.B0 = 0.5;
    q.B1 = -0.99999;
    q.B2 = 1.99999;
    q.A1 = 1e12;
    q.A2 = -1e12;
    const RawBiquad r = BiquadToRaw(q);
    // 0.5 × 16384 = 8192; -0.99999 gives -16383.8, truncated to -16383; 1.99999 gives 32767.8,
    // truncated to 32767; A1 and A2 saturate at the 32-bit limits.
    EXPECT_EQ(r, (RawBiquad{1, 8192, -16383, 32767, 2147483647, -2147483647 - 1}));

    // Reading back divides by 16384 and sets A0 to 1, so 32767 gives just under 2.
    const Biquad back = RawToBiquad({1, 8192, -16384, 32767, -8192, 4096});
    EXPECT_EQ(back.Enabled, 1);
    EXPECT_EQ(back.B0, 0.5);
    EXPECT_EQ(back.B1, -1.0);
    EXPECT_EQ(back.B2, 32767.0 / 16384.0);
    EXPECT_EQ(back.A0, 1.0);
    EXPECT_EQ(back.A1, -0.5);
    EXPECT_EQ(back.A2, 0.25);
}

// A header image written field by field, as a device may hold it.
void writeHeader(ChipConfig& c, int revision, int gainRaw, int valueA, int valueB, int flagC) {
    // Sets the header fields from plain integers, up to bit 50, so tests can choose the revision
    // and raw values directly.
    BitArray bits;
    bits.Field(0, 7).SetValue(1);
    bits.Field(8, 17).SetValue(revision);
    bits.Field(26, 33).SetValue(gainRaw);
    bits.Field(34, 41).SetValue(valueA);
    bits.Field(42, 49).SetValue(valueB);
    bits.Field(50, 50).SetValue(flagC);
    bits.ToBytes(c.HeaderImage, 32);
}

TEST(ChipConfigToSystem, HeaderInverses) {
    struct Case {
        int revision, outputMode, flagC, gainRaw, valueA, valueB;
        int expectFlagC;
        double expectGain;
        int expectA, expectB;
    };
    // Revision 1 takes HeaderFlagC from the output mode (3 gives 1, 1 gives 0) and ignores the
    // stored bit; revision 2 reads bit 50. Raw gain 0x80 reads -128, and values A and B of zero
    // read back as 25 and 37.
    const Case cases[] = {
        {1, 3, 0, 20, 30, 40, 1, 20, 30, 40},     // old revision: flag from the output mode
        {1, 1, 1, 20, 30, 40, 0, 20, 30, 40},
        {2, 3, 0, 0x80, 0, 0, 0, -128, 25, 37},   // 0 reads back as the defaults
        {2, 0, 1, 0x7F, 1, 71, 1, 127, 1, 71},
        {2, 0, 0, 0xEC, 85, 5, 0, -20, 85, 5},
    };
    for (const Case& k : cases) {
        ChipConfig c;
        c.OutputMode = k.outputMode;
        writeHeader(c, k.revision, k.gainRaw, k.valueA, k.valueB, k.flagC);
        SystemConfig s;
        ChipConfigToSystem(c, s);
        EXPECT_EQ(s.HeaderFlagC, k.expectFlagC) << k.revision << "/" << k.outputMode;
        EXPECT_EQ(s.GainDb, k.expectGain);
        EXPECT_EQ(s.HeaderValueA, k.expectA);
        EXPECT_EQ(s.HeaderValueB, k.expectB);
        EXPECT_EQ(s.Undecoded, 0);
    }
}

TEST(ChipConfigToSystem, SlopeToRatio) {
    for (const double slope : {0.0, -0.5, -0.75, 0.25, -1.0}) {
        ChipConfig c;
        c.Channels[1].Slope = slope;
        SystemConfig s;
        ChipConfigToSystem(c, s);
        // Ratio is 1/(slope + 1): -0.5 gives 2, -0.75 gives 4, 0.25 gives 0.8, and -1, where the
        // formula divides by zero, reads as 100.
        const double expected = slope == -1.0 ? 100.0 : 1.0 / (slope + 1.0);
        EXPECT_DOUBLE_EQ(s.Channels[1].Ratio, expected) << slope;
    }
}

TEST(ChipConfigToSystem, RoundTripOfABuiltConfig) {
    SystemConfig in;
    in.HeaderFlagC = 1;
    in.WidebandGainDb = 7.5;
    in.OutputCeilingDb = -3.0;
    in.ExternalVolumeControl = 0;
    in.VolumeControlDb = -12.0;
    in.LimiterEnable = 1;
    in.LimiterLevelDb = -6.0;
    in.CompressorModeSelect = 2;
    in.CrossoverHz = 1500.0;
    in.Channels[0].Ratio = 2.0;
    in.Channels[0].LowerThreshold = 45.0;
    // Ratio 150 builds the limited slope of -1 and so comes back as 100.
    in.Channels[1].Ratio = 150.0;
    in.Channels[1].ChannelFlagA = 1;
    in.Channels[1].ChannelFlagB = 1;
    in.FilterDescriptors[0] = {1, 2, 25, 60, 3};
    in.FilterDescriptors[4] = {2, 0, 37, 72, 16};
    in.ToneFrequencyHz = 500.0;
    in.MemoryToneLevelDb = -30.0;
    ChipConfig c;
    ASSERT_EQ(BuildChipConfig(in, c, PlatformConfig{}), S_OK);

    SystemConfig out;
    ChipConfigToSystem(c, out);
    EXPECT_EQ(out.HeaderFlagC, 1);
    EXPECT_DOUBLE_EQ(out.WidebandGainDb, 7.5);  // offset removed
    // The ceiling goes to linear form and back, so only near equality is required.
    EXPECT_NEAR(out.OutputCeilingDb, -3.0, 1e-7);
    EXPECT_EQ(out.VolumeControlDb, -12.0);
    EXPECT_EQ(out.LimiterEnable, 1);
    EXPECT_EQ(out.LimiterLevelDb, -6.0);
    EXPECT_EQ(out.CompressorModeSelect, 2);
    EXPECT_EQ(out.CrossoverHz, 1500.0);
    EXPECT_DOUBLE_EQ(out.Channels[0].Ratio, 2.0);
    EXPECT_EQ(out.Channels[0].LowerThreshold, 45.0);
    EXPECT_EQ(out.Channels[1].Ratio, 100.0);
    EXPECT_EQ(out.Channels[1].ChannelFlagA, 1);
    EXPECT_EQ(out.Channels[1].ChannelFlagB, 1);
    EXPECT_EQ(out.FilterDescriptors[0], in.FilterDescriptors[0]);
    EXPECT_EQ(out.FilterDescriptors[4], in.FilterDescriptors[4]);
    // Slot 1 was never set and reads the default descriptor.
    EXPECT_EQ(out.FilterDescriptors[1], (FilterDescriptor{0, 0, 85, 60, 16}));
    // Raw biquads are taken from the designed sections: slot 4 from preAGCo3 and slot 0 from
    // InputStage[0].
    EXPECT_EQ(out.RawBiquads[4], BiquadToRaw(c.preAGCo3));
    EXPECT_EQ(out.RawBiquads[0], BiquadToRaw(c.InputStage[0]));
    EXPECT_EQ(out.ToneFrequencyHz, 500.0);
    EXPECT_EQ(out.MemoryToneLevelDb, -30.0);
    EXPECT_EQ(out.Undecoded, 0);
}

TEST(ChipConfigToSystem, AbsentFirstDescriptorClearsItsQ) {
    ChipConfig c;
    SystemConfig s;
    ChipConfigToSystem(c, s);
    // Absent slot 0 reads Q 0, while the other absent slots read 16.
    EXPECT_EQ(s.FilterDescriptors[0], (FilterDescriptor{0, 0, 85, 60, 0}));
    EXPECT_EQ(s.FilterDescriptors[2], (FilterDescriptor{0, 0, 85, 60, 16}));
}

TEST(DecodeHeader, RedesignsTheInputStageFromTheImages) {
    SystemConfig s;
    s.FilterDescriptors[0] = {1, 1, 25, 0, 0};
    s.FilterDescriptors[1] = {2, 0, 37, 72, 16};
    ChipConfig built;
    ASSERT_EQ(BuildChipConfig(s, built, PlatformConfig{}), S_OK);

    ChipConfig decoded;
    // Only the two images are copied, so the input stage can come only from DecodeHeader's
    // redesign.
    std::memcpy(decoded.HeaderImage, built.HeaderImage, 32);
    std::memcpy(decoded.FilterImage, built.FilterImage, 32);
    ASSERT_EQ(DecodeHeader(decoded, PlatformConfig{}), S_OK);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(decoded.InputStage[i].Enabled, built.InputStage[i].Enabled) << i;
        EXPECT_EQ(decoded.InputStage[i].B0, built.InputStage[i].B0) << i;
        EXPECT_EQ(decoded.InputStage[i].A1, built.InputStage[i].A1) << i;
    }
}

TEST(DecodeHeader, OutOfRangeIndicesReadOff) {
    // Device images can carry any 8-bit frequency and 7-bit gain index.
    // The second band each time: a frequency index past table B with a real gain (+6 dB) reads
    // 16000 Hz; a gain index past the gain table at 1000 Hz reads 0 dB; both past their tables.
    const FilterDescriptor seconds[] = {{5, 0, 200, 72, 16}, {5, 0, 10, 127, 16}, {5, 0, 200, 127, 31}};
    for (const FilterDescriptor& second : seconds) {
        // Labels each case as frequency index × 1000 + gain index, e.g. 200072.
        SCOPED_TRACE(second.FrequencyIndex * 1000 + second.GainIndex);
        ChipConfig c;
        // Revision 2 header with raw gain 10 and both header values at 255.
        writeHeader(c, 2, 10, 255, 255, 0);
        const FilterDescriptor wild[3] = {{2, 0, 255, 127, 31}, second, {3, 1, 255, 0, 0}};
        for (int i = 0; i < 3; ++i) PackFilterDescriptor(c.FilterImage, i, &wild[i]);
        ASSERT_EQ(DecodeHeader(c, PlatformConfig{}), S_OK);
        // No compensation: the default 20 Hz high-pass; the second band changes nothing.
        EXPECT_EQ(c.InputStage[0].Enabled, 1);
        EXPECT_NEAR(std::abs(SectionResponse(c.InputStage[0], 2 * 3.141592653589793 * 20.0 / 32000.0)),
                    1.0 / std::sqrt(2.0), 1e-12);
        // A pass-through section: B0 is 1 and every other coefficient 0.
        EXPECT_EQ(c.InputStage[1].B0, 1.0);
        EXPECT_EQ(c.InputStage[1].B1, 0.0);
        EXPECT_EQ(c.InputStage[1].B2, 0.0);
        EXPECT_EQ(c.InputStage[1].A1, 0.0);
        EXPECT_EQ(c.InputStage[1].A2, 0.0);
    }
    // The same band inside both tables does change the section.
    ChipConfig c;
    writeHeader(c, 2, 10, 255, 255, 0);
    const FilterDescriptor inside[2] = {{2, 0, 255, 127, 31}, {5, 0, 10, 72, 16}};
    for (int i = 0; i < 2; ++i) PackFilterDescriptor(c.FilterImage, i, &inside[i]);
    ASSERT_EQ(DecodeHeader(c, PlatformConfig{}), S_OK);
    EXPECT_NEAR(std::abs(SectionResponse(c.InputStage[1], 2 * 3.141592653589793 * 1000.0 / 32000.0)),
                std::pow(10.0, 6.0 / 20.0), 1e-9);  // +6 dB at its centre
}

TEST(PlatformOverrides, ClockAndValues) {
    SystemConfig s;
    s.ClockSelect = 1;
    s.PlatformValueA = 7;
    s.PlatformValueB = 9;
    PlatformConfig p;
    ApplyPlatformOverrides(s, p);
    // ClockSelect 1 gives 1536000 Hz and a 24000 Hz filter rate; ClockSelect 0 gives 2048000 Hz
    // and 32000 Hz. Both rates are the clock divided by 64.
    EXPECT_EQ(p.ClockHz, 1536000.0f);
    EXPECT_EQ(FilterSampleRate(p), 24000.0);
    EXPECT_EQ(p.PlatformValueA, 7);
    EXPECT_EQ(p.PlatformValueB, 9);

    SystemConfig back;
    // PlatformToSystem goes the other way and restores ClockSelect from the clock.
    PlatformToSystem(p, back);
    EXPECT_EQ(back.ClockSelect, 1);
    EXPECT_EQ(back.PlatformValueA, 7);
    EXPECT_EQ(back.PlatformValueB, 9);

    // Reusing the same PlatformConfig shows that ClockSelect 0 replaces a clock set earlier.
    s.ClockSelect = 0;
    ApplyPlatformOverrides(s, p);
    EXPECT_EQ(p.ClockHz, 2048000.0f);
    EXPECT_EQ(FilterSampleRate(p), 32000.0);
}

}  // namespace
