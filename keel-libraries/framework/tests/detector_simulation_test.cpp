/*
 * Exercises the detector simulation: how many samples and periods a shift needs, the synthesis of
 * one period from a spectrum, the integer detector run over a period, and the sine-table shortcuts
 * SineDetectorLevel and SineInputLevel. Hand-worked constant inputs pin RunDetector's steps
 * exactly in units of kUnit. A single tone checks that SimulateDetector and the sine table agree,
 * and the listed tables are compared with EXPECT_EQ, so their constants must match these literals
 * bit for bit.
 */
#include "keel/pal/detector_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "keel/pal/compressor_tables.h"

namespace {

using namespace keel::pal;

TEST(DetectorSimulation, SampleCountsAndPeriods) {
    struct Case {
        int shift;
        std::int64_t samples, periods;
    };
    // The cases follow samples = 20·2^shift − 8 (20·256 − 8 = 5112 for shift 8) and periods =
    // 2^shift / 16 but at least 1, so shift 0 needs 12 samples in one period.
    for (const Case c : {Case{0, 12, 1}, Case{8, 5112, 16}, Case{11, 40952, 128}, Case{15, 655352, 2048}}) {
        EXPECT_EQ(DetectorSampleCount(c.shift), c.samples) << c.shift;
        EXPECT_EQ(DetectorPeriods(c.shift), c.periods) << c.shift;
    }
}

TEST(DetectorSimulation, SynthesisMatchesALongDoubleSum) {
    Spectrum s{};
    // Arbitrary values at every point, so both the real and the imaginary part of each harmonic
    // affect the result.
    for (int k = 0; k < kSpectrumPoints; ++k) s[k] = {std::sin(1.3 * k + 0.2) * 0.3, std::cos(0.7 * k) * 0.2};
    const Period x = SynthesizePeriod(s);
    const long double pi = std::numbers::pi_v<long double>;
    // Point k − 1 is harmonic k of a 320-sample period and contributes 2·Re(s·e^{iθ}); there is no
    // DC term, and the long double sum is the reference for the 1e-12 check.
    for (int j = 0; j < kPeriodSamples; ++j) {
        long double sum = 0;
        for (int k = 1; k <= kSpectrumPoints; ++k) {
            const long double angle = 2 * pi * j * k / 320;
            sum += 2 * (s[k - 1].real() * std::cos(angle) - s[k - 1].imag() * std::sin(angle));
        }
        EXPECT_NEAR(x[j], static_cast<double>(sum), 1e-12) << j;
    }
}

Period constant(double level) {
    Period x;
    x.fill(level);
    return x;
}

// 4194304 = 2^22; levels written in these steps let the integer sequences below be compared with
// EXPECT_EQ.
constexpr double kUnit = 1.0 / 4194304.0;  // one detector step

// With attack shift 0 each step adds (x − level) >> 2, so the level stops at 97, where (100 − 97)
// >> 2 = 0. With shift 2 the step is >> 4, and 15 >> 4 = 0 stops it at 85.
TEST(DetectorSimulation, RunDetectorOnHandWorkedSequences) {
    // Constant 100 with shifts 0: 25, 43, 57, 67, 75, 81, 85, 88, 91, 93, 94, 95, 96, 97, 97, ...
    EXPECT_EQ(RunDetector(constant(100 * kUnit), {0, 0}), 97 * kUnit);
    // Attack shift 2 (steps of d >> 4) settles at 85.
    EXPECT_EQ(RunDetector(constant(100 * kUnit), {2, 0}), 85 * kUnit);
    // Negative samples count by magnitude.
    EXPECT_EQ(RunDetector(constant(-100 * kUnit), {0, 0}), 97 * kUnit);

    // A falling tail: 97, then 92 (d = -5 >> 2 = -2: 95), then zeros: -95 >> 2 = -24 (71),
    // -71 >> 2 = -18 (53), -53 >> 2 = -14 (39).
    Period x = constant(100 * kUnit);
    // The result is the level after the period's last sample, so overwriting the final four
    // samples exercises the release path and right shifts that round negative steps downward.
    x[316] = 92 * kUnit;
    x[317] = x[318] = x[319] = 0.0;
    EXPECT_EQ(RunDetector(x, {0, 0}), 39 * kUnit);
}

TEST(DetectorSimulation, UnitRmsToneSettlesNearTheSineTable) {
    Spectrum s{};
    s[9] = {1.0 / std::sqrt(2.0), 0.0};  // 1000 Hz, sqrt(2) cos
    // Slow shifts keep the ripple of the last period small.
    for (const ShiftPair pair : {ShiftPair{8, 8}, ShiftPair{8, 12}, ShiftPair{0, 15}}) {
        const double level = SimulateDetector(s, pair);
        const double table = SineDetectorLevel(1.0, pair);
        EXPECT_NEAR(level, table, 0.02 * table) << pair.Attack << "/" << pair.Release;
    }
}

// Points of 1000 make samples in the thousands; the level must still come out above 256 and no
// higher than 512.
TEST(DetectorSimulation, HugeSpectrumSaturates) {
    Spectrum s{};
    s[0] = {1000.0, 0.0};
    s[5] = {0.0, -1000.0};
    const double level = SimulateDetector(s, {0, 0});
    EXPECT_LE(level, 512.0);
    EXPECT_GT(level, 256.0);
}

TEST(DetectorSimulation, ShiftsOutsideTheRangeAreClamped) {
    // Negative shifts act as 0, and a shift of 40 acts as 15.
    EXPECT_EQ(RunDetector(constant(100 * kUnit), {-3, -7}), 97 * kUnit);
    EXPECT_EQ(DetectorPeriods(40), DetectorPeriods(15));
}

TEST(CompressorTables, SineDetectorSpeechWeightingAndPhasesAsListed) {
    // Entry d + 15 for d = release shift - attack shift, -15 .. 15.
    const double sine[31] = {
    0.00038147, 0.000820161, 0.001697544, 0.003433234, 0.006904615, 0.01375201, 0.027160696, 0.052871805,
    0.100250435, 0.181503642, 0.288296296, 0.37061762, 0.491868004, 0.620537988, 0.759507674, 0.890313893,
    1.020452538, 1.128866441, 1.213610103, 1.277372889, 1.321318286, 1.355555259, 1.374361752, 1.384222763,
    1.396868509, 1.404593286, 1.408541505, 1.410525151, 1.411536048, 1.41203196, 1.412279915,
    };
    // Index d + 15 of the array and SineDetectorTableEntry(d) must agree for every d from −15 to
    // 15.
    for (int d = -15; d <= 15; ++d) {
        EXPECT_EQ(kSineDetectorTable[static_cast<size_t>(d + 15)], sine[d + 15]) << d;
        EXPECT_EQ(SineDetectorTableEntry(d), sine[d + 15]) << d;
    }
    // Tone k at 100 (k + 1) Hz.
    const double weighting[80] = {
    0.9939, 0.9763, 0.9489, 0.9141, 0.8745, 0.8324, 0.7897, 0.7476, 0.7071, 0.6687,
    0.6327, 0.5992, 0.5681, 0.5393, 0.5127, 0.4882, 0.4654, 0.4444, 0.4249, 0.4068,
    0.39, 0.3744, 0.3598, 0.3462, 0.3334, 0.3215, 0.3102, 0.2997, 0.2897, 0.2803,
    0.2714, 0.263, 0.2551, 0.2475, 0.2403, 0.2335, 0.227, 0.2208, 0.2148, 0.2091,
    0.2037, 0.1985, 0.1935, 0.1887, 0.1841, 0.1797, 0.1754, 0.1713, 0.1673, 0.1635,
    0.1598, 0.1562, 0.1528, 0.1494, 0.1462, 0.1431, 0.14, 0.1371, 0.1342, 0.1314,
    0.1287, 0.1261, 0.1235, 0.121, 0.1186, 0.1162, 0.1139, 0.1117, 0.1095, 0.1073,
    0.1052, 0.1032, 0.1012, 0.0992, 0.0973, 0.0954, 0.0936, 0.0917, 0.09, 0.0882,
    };
    const double phases[80] = {
    0.9572, 2.258, 0.7363, 0.6872, 4.5406, 3.0925, 1.5463, 5.8905, 3.5343, 2.4544,
    1.6199, 0.8836, 0.6381, 5.4978, 4.786, 4.3197, 1.669, 6.185, 2.3317, 0.9817,
    1.0308, 5.3996, 4.516, 2.3562, 6.1359, 1.2763, 1.988, 2.0617, 2.1353, 0.7363,
    6.0868, 6.2832, 3.2398, 5.0069, 4.2951, 5.3014, 4.5406, 1.8653, 4.786, 1.9635,
    3.0189, 3.0925, 2.1108, 3.2398, 4.4179, 5.645, 2.3071, 3.5343, 6.0132, 3.6816,
    2.5035, 1.2763, 2.6016, 3.9761, 5.3996, 1.3744, 1.399, 1.4235, 1.4481, 4.4179,
    4.4915, 1.5217, 6.185, 3.1416, 4.786, 1.6199, 4.9333, 3.3379, 5.0805, 6.8722,
    3.4852, 1.7671, 3.5834, 3.6325, 3.6816, 5.596, 3.7797, 5.7432, 5.8169, 5.8905,
    };
    // The broadband model uses tone k's weight and phase at 100·(k + 1) Hz.
    for (size_t k = 0; k < 80; ++k) {
        EXPECT_EQ(kSpeechWeighting[k], weighting[k]) << k;
        EXPECT_EQ(kMultiTonePhases[k], phases[k]) << k;
    }
}

// Level = |input| · entry(release − attack). {6, 16} expects entry 25 (d = 10), 1.404593286, and
// {15, 0} expects entry 0. SineInputLevel divides by the same entry, e.g. 2 / 1.277372889 for d =
// 4.
TEST(SineDetector, LevelAndInverse) {
    EXPECT_DOUBLE_EQ(SineDetectorLevel(2.0, {7, 7}), 2.0 * 0.890313893);
    EXPECT_DOUBLE_EQ(SineDetectorLevel(-2.0, {0, 15}), 2.0 * 1.412279915);
    EXPECT_DOUBLE_EQ(SineDetectorLevel(1.0, {15, 0}), 0.00038147);
    EXPECT_DOUBLE_EQ(SineDetectorLevel(1.0, {6, 16}), 1.404593286);
    EXPECT_DOUBLE_EQ(SineInputLevel(0.890313893, {3, 3}), 1.0);
    EXPECT_DOUBLE_EQ(SineInputLevel(2.0, {2, 6}), 2.0 / 1.277372889);
}

}  // namespace
