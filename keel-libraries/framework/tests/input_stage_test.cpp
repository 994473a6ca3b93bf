/*
 * Exercises DesignInputStage, which turns an InputStageRequest into two Biquad sections. The
 * request carries a kind, two table indexes, a gain, the sample rate and pointers to descriptor
 * and raw-biquad arrays. The tests cover the default 20 Hz high-pass, a compensation descriptor
 * taking the first section and a second descriptor the other, a third-order design split over both
 * sections, the kind-3 low-pass (multiplied into a first-order section or placed second), the
 * type-15 table and raw conversions. Expected coefficients come from the same TransformToHighPass
 * and TransformToLowPass helpers, and responses are read through SectionResponse. On error the
 * call returns an HRESULT, leaves out untouched and leaves a description for TakeDescription.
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

constexpr double kPi = std::numbers::pi;
// Sample rate every request carries unless a test overwrites r.fs, as the type-15 test does.
constexpr double kFs = 32000.0;

// Response of one section at f Hz, mapped to the normalized angle 2 pi f / fs; at 32000 Hz, 8000
// Hz becomes pi/2.
std::complex<double> at(const Biquad& q, double f) { return SectionResponse(q, 2 * kPi * f / kFs); }

// Owns the arrays a request points into, so a Stage must outlive every request made from it.
struct Stage {
    FilterDescriptor descriptors[3];
    RawBiquad raw[2];
    // The defaults 61, 10 and 6 dB match the kind-3 tests, which also pass them explicitly.
    InputStageRequest request(int kind, int indexA = 61, int indexB = 10, double gainDb = 6.0) const {
        InputStageRequest r;
        r.kind = kind;
        r.indexA = indexA;
        r.indexB = indexB;
        r.gainDb = gainDb;
        r.fs = kFs;
        r.descriptors = descriptors;
        r.raw = raw;
        return r;
    }
};

// The kind-3 low-pass as the formulas give it: first order at table A[indexA], scaled to
// 10^(G/20) at table B[indexB] with B0 x scale at most 1.99.
Biquad expectedLowPass(int indexA, int indexB, double gainDb) {
    Biquad lp = TransformToLowPass(kFirstOrderPrototype, FrequencyA(indexA), kFs);
    // Scale so the magnitude at FrequencyB(indexB) equals the requested gain; 6 dB asks for about
    // 1.995 times the unscaled response there.
    double scale = std::pow(10.0, gainDb / 20.0) / std::abs(at(lp, FrequencyB(indexB)));
    // Only the numerator is scaled, so the poles and the shape stay; with 40 dB the cap 1.99 / B0
    // wins, which the large-gain case of the kind-3 test relies on.
    scale = std::min(scale, 1.99 / lp.B0);
    lp.B0 *= scale;
    lp.B1 *= scale;
    return lp;
}

void expectCoefficients(const Biquad& a, const Biquad& b, const char* what) {
    // Absolute tolerance on each of the five coefficients; Enabled and A0 are not compared.
    const double t = 1e-12;
    EXPECT_NEAR(a.B0, b.B0, t) << what;
    EXPECT_NEAR(a.B1, b.B1, t) << what;
    EXPECT_NEAR(a.B2, b.B2, t) << what;
    EXPECT_NEAR(a.A1, b.A1, t) << what;
    EXPECT_NEAR(a.A2, b.A2, t) << what;
}

// Kind 0 with no compensation gives a first-order high-pass (B2 and A2 zero) that is 3 dB down,
// 1/sqrt(2), at 20 Hz, plus a disabled identity second section.
TEST(InputStage, DefaultIsTwentyHertzHighPass) {
    Stage s;
    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
    EXPECT_EQ(out[0].Enabled, 1);
    EXPECT_NEAR(std::abs(at(out[0], 20.0)), 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(out[0].B2, 0.0);
    EXPECT_EQ(out[0].A2, 0.0);
    EXPECT_EQ(out[1].Enabled, 0);
    EXPECT_EQ(out[1].B0, 1.0);
    EXPECT_EQ(out[1].A1, 0.0);
}

// A second-order low cut fills section 0 entirely, so the peaking descriptor lands in section 1
// and must reach exactly +6 dB at its centre.
TEST(InputStage, CompensationTakesTheFirstSectionAndSecondDescriptorTheOther) {
    Stage s;
    s.descriptors[0] = {1, 2, 25, 0, 0};   // 500 Hz low cut
    s.descriptors[1] = {2, 0, 37, 72, 16};  // +6 dB at 1000 Hz
    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
    expectCoefficients(out[0], TransformToHighPass(kSecondOrderPrototype, 500.0, kFs), "low cut");
    EXPECT_EQ(out[0].Enabled, 1);
    EXPECT_EQ(out[1].Enabled, 1);
    EXPECT_NEAR(std::abs(at(out[1], 1000.0)), std::pow(10.0, 6.0 / 20.0), 1e-12);
}

// At 125 Hz the second prototype's B1 exceeds 1.999, so the stage must cap |B1| at 1.999. The
// probes then check that the product of both output sections still equals the uncapped cascade to
// 1e-12 relative, so the cap changes coefficients but not the overall response.
TEST(InputStage, ThirdOrderLimitsSecondSectionB1) {
    Stage s;
    const int index = 1;  // 125 Hz
    s.descriptors[0] = {1, 3, index, 0, 0};
    const double f = FrequencyA(index);
    const Biquad rawA = TransformToHighPass(kThirdOrderPrototypeA, f, kFs);
    const Biquad rawB = TransformToHighPass(kThirdOrderPrototypeB, f, kFs);
    ASSERT_GT(std::abs(rawB.B1), 1.999);  // the case under test

    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
    EXPECT_NEAR(std::abs(out[1].B1), 1.999, 1e-12);
    EXPECT_EQ(out[0].Enabled, 1);
    EXPECT_EQ(out[1].Enabled, 1);
    for (double probe : {50.0, 125.0, 1000.0, 15000.0}) {
        const auto expected = at(rawA, probe) * at(rawB, probe);
        const auto actual = at(out[0], probe) * at(out[1], probe);
        EXPECT_NEAR(std::abs(actual - expected), 0.0, 1e-12 * std::abs(expected)) << probe;
    }
}

// Kind 3 drops the default high-pass: section 0 is disabled and the scaled low-pass goes to
// section 1.
TEST(InputStage, KindThreeWithoutCompensationPutsTheLowPassSecond) {
    Stage s;
    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(3, 61, 10, 6.0), out), S_OK);
    EXPECT_EQ(out[0].Enabled, 0);  // no 20 Hz high-pass with kind 3
    EXPECT_EQ(out[1].Enabled, 1);
    EXPECT_NEAR(std::abs(at(out[1], 1000.0)), std::pow(10.0, 6.0 / 20.0), 1e-12);
    expectCoefficients(out[1], expectedLowPass(61, 10, 6.0), "low-pass");

    // A large gain hits the B0 limit.
    ASSERT_EQ(DesignInputStage(s.request(3, 61, 10, 40.0), out), S_OK);
    EXPECT_NEAR(out[1].B0, 1.99, 1e-12);
    // 40 dB would need a gain of 100, but with B0 held at 1.99 the response stays below it.
    EXPECT_LT(std::abs(at(out[1], 1000.0)), 100.0);
}

TEST(InputStage, KindThreeMultipliesAFirstOrderCompensation) {
    Stage s;
    s.descriptors[0] = {1, 1, 25, 0, 0};  // 500 Hz, first order
    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(3, 61, 10, 6.0), out), S_OK);
    const Biquad hp = TransformToHighPass(kFirstOrderPrototype, 500.0, kFs);
    const Biquad lp = expectedLowPass(61, 10, 6.0);
    Biquad product;
    product.B0 = hp.B0 * lp.B0;
    product.B1 = hp.B0 * lp.B1 + hp.B1 * lp.B0;
    product.B2 = hp.B1 * lp.B1;
    product.A1 = hp.A1 + lp.A1;
    product.A2 = hp.A1 * lp.A1;
    expectCoefficients(out[0], product, "product");
    EXPECT_EQ(out[0].Enabled, 1);
    EXPECT_EQ(out[1].Enabled, 0);
}

// A second-order low cut leaves no room for a product, so the low-pass takes section 1 and the
// peaking second descriptor has no effect on the output.
TEST(InputStage, KindThreeWithSecondOrderLowCutPlacesTheLowPassSecond) {
    Stage s;
    s.descriptors[0] = {1, 2, 25, 0, 0};
    s.descriptors[1] = {2, 0, 37, 72, 16};  // finds the second section taken
    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(3, 61, 10, 6.0), out), S_OK);
    expectCoefficients(out[0], TransformToHighPass(kSecondOrderPrototype, 500.0, kFs), "low cut");
    expectCoefficients(out[1], expectedLowPass(61, 10, 6.0), "low-pass");
}

TEST(InputStage, KindThreeWithThirdOrderIsUnsupported) {
    Stage s;
    s.descriptors[0] = {1, 3, 25, 0, 0};
    Biquad out[2];
    // Sentinel: B0 must still be 0.5 after the failing call, showing nothing was written.
    out[0].B0 = 0.5;
    EXPECT_EQ(DesignInputStage(s.request(3), out), static_cast<HRESULT>(0x800405E9u));
    EXPECT_EQ(TakeDescription(), "Unsupported filter order. [PAL]");
    EXPECT_EQ(out[0].B0, 0.5);
}

// Type 15 takes the compensation table: row i a second-order Butterworth high-pass at table A's
// entry i, rows 0 and 85 passing everything, each designed at f0 = w fs / 2 pi with
// w = sin((1 - 20000/fs) / (20000/fs + 1)), where the bilinear design meets the analog response.
TEST(InputStage, TypeFifteenDesignsFromTheCompensationTable) {
    for (const double fs : {32000.0, 24000.0}) {
        const double ratio = 20000.0 / fs;
        // With fs 32000 the ratio is 0.625 and the sine argument 0.375 / 1.625, about 0.2308,
        // which puts f0 near 1165 Hz.
        const double f0 = std::sin((1.0 - ratio) / (ratio + 1.0)) * fs / (2 * kPi);
        struct Row {
            int index;
            double cutoff;  // 0: passes everything
        };
        for (const Row row : {Row{3, 140.0}, Row{37, 1000.0}, Row{61, 4000.0}, Row{0, 0.0}, Row{85, 0.0}}) {
            SCOPED_TRACE(testing::Message() << "fs " << fs << " row " << row.index);
            Stage s;
            s.descriptors[0] = {15, 2, row.index, 0, 0};
            InputStageRequest r = s.request(0);
            r.fs = fs;
            Biquad out[2];
            ASSERT_EQ(DesignInputStage(r, out), S_OK);
            EXPECT_EQ(out[0].Enabled, 1);
            EXPECT_EQ(out[1].Enabled, 0);
            const double magnitude = std::abs(SectionResponse(out[0], 2 * kPi * f0 / fs));
            if (row.cutoff > 0) {
                // Analog second-order Butterworth high-pass magnitude x / sqrt(1 + x^2) with x =
                // (f0/fc)^2; at f0 = fc this is 1/sqrt(2).
                const double x = std::pow(f0 / row.cutoff, 2);
                EXPECT_NEAR(magnitude, x / std::sqrt(1 + x * x), 1e-9);
                // The numerator sum is the response numerator at z = 1, so zero means full
                // rejection at DC.
                EXPECT_NEAR(out[0].B0 + out[0].B1 + out[0].B2, 0.0, 1e-12);  // nothing at 0 Hz
            } else {
                for (const double f : {50.0, f0, 6000.0})
                    EXPECT_NEAR(std::abs(SectionResponse(out[0], 2 * kPi * f / fs)), 1.0, 1e-9) << f;
            }
        }
    }

    Stage s;
    // Index 86 is one past the last row, so the call fails with Filter not found and leaves the
    // sentinel alone.
    s.descriptors[0] = {15, 2, 86, 0, 0};  // past the table
    Biquad out[2];
    out[0].B0 = 0.5;
    EXPECT_EQ(DesignInputStage(s.request(0), out), static_cast<HRESULT>(0x800405E9u));
    EXPECT_EQ(TakeDescription(), "Filter not found. [PAL]");
    EXPECT_EQ(out[0].B0, 0.5);
}

TEST(InputStage, RawCompensationAndOtherTypesCountAsNone) {
    Stage s;
    s.descriptors[0] = {7, 0, 0, 0, 0};
    // Each coefficient checked below is its raw integer over 16384: 8192 gives B0 0.5, -4096 gives
    // B1 -0.25, -8192 gives A1 -0.5.
    s.raw[0] = {0, 8192, -4096, 0, -8192, 0};
    Biquad out[2];
    ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
    EXPECT_EQ(out[0].B0, 0.5);
    EXPECT_EQ(out[0].B1, -0.25);
    EXPECT_EQ(out[0].A1, -0.5);
    EXPECT_EQ(out[0].Enabled, 1);

    s.descriptors[0] = {2, 0, 37, 72, 16};  // not a compensation type
    ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
    // Without a compensation type first, the default 20 Hz high-pass comes back.
    EXPECT_NEAR(std::abs(at(out[0], 20.0)), 1.0 / std::sqrt(2.0), 1e-12);
}

TEST(InputStage, EachRawDescriptorConvertsItsOwnRawBiquad) {
    Stage s;
    s.raw[0] = {0, 8192, -4096, 0, -8192, 0};
    // Converts as B0 16384/16384 = 1, B1 0.125, B2 0.0625, A1 0.25, A2 -0.125, with A0 set to 1.
    s.raw[1] = {0, 16384, 2048, 1024, 4096, -2048};
    Biquad out[2];

    // A raw first descriptor converts its own biquad only; the second section stays open.
    s.descriptors[0] = {7, 0, 0, 0, 0};
    ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
    EXPECT_EQ(out[0].B0, 0.5);
    EXPECT_EQ(out[0].A1, -0.5);
    EXPECT_EQ(out[1].Enabled, 0);
    EXPECT_EQ(out[1].B0, 1.0);
    EXPECT_EQ(out[1].B1, 0.0);

    // A raw second descriptor converts the second raw biquad, behind any first section.
    for (const FilterDescriptor first : {FilterDescriptor{7, 0, 0, 0, 0}, FilterDescriptor{1, 1, 37, 60, 16}}) {
        SCOPED_TRACE(first.Type);
        // Whether the first descriptor is raw or a first-order low cut at 1000 Hz, section 1 must
        // take the second raw biquad.
        s.descriptors[0] = first;
        s.descriptors[1] = {7, 0, 0, 0, 0};
        ASSERT_EQ(DesignInputStage(s.request(0), out), S_OK);
        EXPECT_EQ(out[0].Enabled, 1);
        EXPECT_EQ(out[1].Enabled, 1);
        EXPECT_EQ(out[1].B0, 1.0);
        EXPECT_EQ(out[1].B1, 0.125);
        EXPECT_EQ(out[1].B2, 0.0625);
        EXPECT_EQ(out[1].A0, 1.0);
        EXPECT_EQ(out[1].A1, 0.25);
        EXPECT_EQ(out[1].A2, -0.125);
    }
    // Reads the state left by the loop's last pass, where the first descriptor is the type 1 low
    // cut.
    EXPECT_NEAR(std::abs(at(out[0], 1000.0)), 1.0 / std::sqrt(2.0), 1e-12) << "the low cut at 1000 Hz stays first";
}

}  // namespace
