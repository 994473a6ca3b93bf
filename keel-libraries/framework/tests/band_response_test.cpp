/*
 * Tests the crossover coefficients that RecomputeDerived derives for each CompressorMode, and the
 * band response helpers that use them. crossoverConfig builds and derives a configuration. The
 * tests check that 2000 Hz reproduces the stored prototypes, that those are Butterworth sections,
 * that each low band is at half power at the crossover, that the bands recombine to the input, and
 * that the magnitude forms agree with the complex ones.
 */
#include "keel/pal/band_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "keel/pal/compressor_model.h"
#include "keel/pal/compressor_tables.h"
#include "keel/pal/filter_tables.h"
#include "keel/testing/fake_compressor_context.h"

namespace {

using namespace keel::pal;
using keel::testing::FakeCompressorContext;

// Every FrequencyEntry uses this clock. Its angle is 128πf / kClock, so 1000 Hz gives π/16 and
// 2000 Hz gives π/8.
constexpr double kClock = 2048000.0;

// Uses a fresh fake context with ChannelMode 1; only the crossover fields of the returned
// configuration are inspected.
ChipConfig crossoverConfig(int mode, double hz) {
    FakeCompressorContext ctx;
    ChipConfig c;
    c.ChannelMode = 1;
    c.CompressorMode = mode;
    c.CrossoverHz = static_cast<float>(hz);
    RecomputeDerived(ctx, false, c);
    return c;
}

// At 2000 Hz the derived coefficients equal the prototypes. Modes 0 and 1 share one first-order
// coefficient, mode 2 fills two and leaves the third 0, mode 3 fills four, and mode 5 leaves the
// first at 0.
TEST(Crossover, PrototypeAngleReproducesThePrototypes) {
    EXPECT_NEAR(crossoverConfig(0, 2000).CrossoverCoefficients[0], 0.668178637919299, 1e-15);
    EXPECT_NEAR(crossoverConfig(1, 2000).CrossoverCoefficients[0], 0.668178637919299, 1e-15);
    const ChipConfig two = crossoverConfig(2, 2000);
    EXPECT_NEAR(two.CrossoverCoefficients[0], -1.45424358625159, 1e-14);
    EXPECT_NEAR(two.CrossoverCoefficients[1], 0.57406191508395, 1e-14);
    EXPECT_EQ(two.CrossoverCoefficients[2], 0.0);
    const ChipConfig three = crossoverConfig(3, 2000);
    EXPECT_NEAR(three.CrossoverCoefficients[0], -1.36511723723931, 1e-14);
    EXPECT_NEAR(three.CrossoverCoefficients[1], 0.47759225007252, 1e-14);
    EXPECT_NEAR(three.CrossoverCoefficients[2], -1.61172709645743, 1e-14);
    EXPECT_NEAR(three.CrossoverCoefficients[3], 0.74452083820543, 1e-14);
    EXPECT_EQ(crossoverConfig(5, 2000).CrossoverCoefficients[0], 0.0);
}

TEST(Crossover, PrototypesAreButterworthSections) {
    // Mode 2 is the second-order prototype of the filter design: same poles, gain (1 + k0 + k1)/4.
    EXPECT_NEAR(kCrossoverMode2.k0, -1.45424358625159, 1e-14);
    EXPECT_NEAR(kCrossoverMode2.k1, 0.574061915083955, 1e-14);
    EXPECT_NEAR((1 + kCrossoverMode2.k0 + kCrossoverMode2.k1) / 4, 0.0299545822080924, 1e-14);
    EXPECT_NEAR(kCrossoverMode2.k0, kSecondOrderPrototype.a[1], 1e-14);
    EXPECT_NEAR(kCrossoverMode2.k1, kSecondOrderPrototype.a[2], 1e-14);
    EXPECT_NEAR((1 + kCrossoverMode2.k0 + kCrossoverMode2.k1) / 4, kSecondOrderPrototype.b[0], 1e-14);
    // Q of a bilinear section 1 / (s^2/W^2 + s/(Q W) + 1), W = tan(pi/16): with A = 1/W^2,
    // k1 = (A - B + 1)/(A + B + 1) gives B = 1/(Q W) = (A + 1)(1 - k1)/(1 + k1).
    auto q = [](const CrossoverPrototype& p) {
        const double w = std::tan(std::numbers::pi / 16);
        const double a = 1 / (w * w);
        const double b = (a + 1) * (1 - p.k1) / (1 + p.k1);
        EXPECT_NEAR(p.k0, (2 - 2 * a) / (a + b + 1), 1e-12);  // the same section
        return 1 / (b * w);
    };
    // 1/√2 is the second-order Butterworth Q, and 0.5412 and 1.3066 are the two section Qs of the
    // fourth-order Butterworth, matching the mode 3 pair.
    EXPECT_NEAR(q(kCrossoverMode2), 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(q(kCrossoverMode3A), 0.5412, 1e-4);
    EXPECT_NEAR(q(kCrossoverMode3B), 1.3066, 1e-4);
}

// At the crossover frequency every low-pass form has squared magnitude 0.5; in mode 3 this is the
// product of both sections.
TEST(Crossover, HalfPowerAtTheCrossover) {
    for (double hz : {1000.0, 3000.0}) {
        const FrequencyEntry e = MakeFrequencyEntry(hz, kClock);
        const ChipConfig zero = crossoverConfig(0, hz);
        const double hl = FirstOrderLowMagnitude(e, zero.CrossoverCoefficients[0]);
        EXPECT_NEAR(hl * hl, 0.5, 1e-12) << hz;
        const ChipConfig two = crossoverConfig(2, hz);
        EXPECT_NEAR(SecondOrderLowSquaredMagnitude(e, two.CrossoverCoefficients[0], two.CrossoverCoefficients[1]), 0.5,
                    1e-12)
            << hz;
        const ChipConfig three = crossoverConfig(3, hz);
        const double* k = three.CrossoverCoefficients;
        EXPECT_NEAR(SecondOrderLowSquaredMagnitude(e, k[0], k[1]) * SecondOrderLowSquaredMagnitude(e, k[2], k[3]), 0.5,
                    1e-12)
            << hz;
    }
}

TEST(Crossover, BandsAddUp) {
    const ChipConfig zero = crossoverConfig(0, 1500);
    const ChipConfig two = crossoverConfig(2, 1500);
    const ChipConfig three = crossoverConfig(3, 1500);
    const Complex x(0.3, -0.7);
    // Frequencies 350, 750, … up to 7950 Hz, from 400i - 50 for i = 1 to 20.
    for (int i = 1; i <= 20; ++i) {
        const FrequencyEntry e = MakeFrequencyEntry(400.0 * i - 50.0, kClock);
        const double b = zero.CrossoverCoefficients[0];
        EXPECT_NEAR(std::abs(FirstOrderLowResponse(e, b) + FirstOrderHighResponse(e, b) - 1.0), 0.0, 1e-12) << e.f;
        for (const ChipConfig* c : {&two, &three}) {
            Complex low, high;
            CrossoverBands(c->CompressorMode, c->CrossoverCoefficients, e, x, low, high);
            // Modes 2 and 3 only keep the magnitude of the recombined input, so magnitudes are
            // compared; mode 0, checked below, returns the input exactly.
            EXPECT_NEAR(std::abs(low + high), std::abs(x), 1e-12) << e.f;
        }
        Complex low, high;
        CrossoverBands(0, zero.CrossoverCoefficients, e, x, low, high);
        EXPECT_NEAR(std::abs(low + high - x), 0.0, 1e-12);
        // In mode 1 each band is the input times the squared first-order response.
        CrossoverBands(1, zero.CrossoverCoefficients, e, x, low, high);
        EXPECT_NEAR(std::abs(low - x * FirstOrderLowSquaredResponse(e, b)), 0.0, 1e-15);
        EXPECT_NEAR(std::abs(high - x * FirstOrderHighSquaredResponse(e, b)), 0.0, 1e-15);
    }
}

// In mode 2 the high magnitude is the input magnitude minus the low one. Mode 1 takes the
// magnitudes of the squared first-order responses.
TEST(Crossover, MagnitudeFormsFollowTheComplexForms) {
    const ChipConfig two = crossoverConfig(2, 1200);
    const ChipConfig one = crossoverConfig(1, 1200);
    const FrequencyEntry e = MakeFrequencyEntry(900.0, kClock);
    double low, high;
    CrossoverBandMagnitudes(2, two.CrossoverCoefficients, e, 3.0, low, high);
    EXPECT_NEAR(low, 3.0 * SecondOrderLowSquaredMagnitude(e, two.CrossoverCoefficients[0], two.CrossoverCoefficients[1]),
                1e-15);
    EXPECT_NEAR(high, 3.0 - low, 1e-15);
    CrossoverBandMagnitudes(1, one.CrossoverCoefficients, e, 3.0, low, high);
    EXPECT_NEAR(low, 3.0 * std::abs(FirstOrderLowSquaredResponse(e, one.CrossoverCoefficients[0])), 1e-14);
    EXPECT_NEAR(high, 3.0 * std::abs(FirstOrderHighSquaredResponse(e, one.CrossoverCoefficients[0])), 1e-14);
}

TEST(BandResponse, FrequencyEntryAndBiquad) {
    const FrequencyEntry e = MakeFrequencyEntry(1000.0, kClock);
    // For 1000 Hz this is 128π·1000 / 2048000 = π/16.
    const double w = 128.0 * std::numbers::pi * 1000.0 / kClock;
    EXPECT_DOUBLE_EQ(e.cosw, std::cos(w));
    EXPECT_DOUBLE_EQ(e.sin2w, std::sin(2 * w));
    Biquad q;
    q.B0 = 0.5;
    q.B1 = 0.5;
    q.A1 = 0.0;
    // (1 + z^-1)/2 has magnitude cos(w/2).
    EXPECT_NEAR(BiquadMagnitude(e, q), std::cos(w / 2), 1e-15);
    // An allpass section keeps unit magnitude for these coefficients.
    EXPECT_NEAR(std::abs(AllpassResponse(e, -1.2, 0.5)), 1.0, 1e-15);
}

TEST(BandResponse, TransformPrototypeIdentityAtTheSameAngle) {
    double out[2];
    // Equal source and target angles (0.5, 0.5) must leave the prototype coefficients unchanged.
    TransformPrototype(-1.2, 0.4, 0.5, 0.5, out);
    EXPECT_NEAR(out[0], -1.2, 1e-15);
    EXPECT_NEAR(out[1], 0.4, 1e-15);
}

}  // namespace
