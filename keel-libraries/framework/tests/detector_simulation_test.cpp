#include "keel/pal/detector_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace keel::pal;

TEST(DetectorSimulation, SampleCountsAndPeriods) {
    struct Case {
        int shift;
        std::int64_t samples, periods;
    };
    for (const Case c : {Case{0, 12, 1}, Case{8, 5112, 16}, Case{11, 40952, 128}, Case{15, 655352, 2048}}) {
        EXPECT_EQ(DetectorSampleCount(c.shift), c.samples) << c.shift;
        EXPECT_EQ(DetectorPeriods(c.shift), c.periods) << c.shift;
    }
}

TEST(DetectorSimulation, SynthesisMatchesALongDoubleSum) {
    Spectrum s{};
    for (int k = 0; k < kSpectrumPoints; ++k) s[k] = {std::sin(1.3 * k + 0.2) * 0.3, std::cos(0.7 * k) * 0.2};
    const Period x = SynthesizePeriod(s);
    const long double pi = std::numbers::pi_v<long double>;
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

constexpr double kUnit = 1.0 / 4194304.0;  // one detector step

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

TEST(DetectorSimulation, HugeSpectrumSaturates) {
    Spectrum s{};
    s[0] = {1000.0, 0.0};
    s[5] = {0.0, -1000.0};
    const double level = SimulateDetector(s, {0, 0});
    EXPECT_LE(level, 512.0);
    EXPECT_GT(level, 256.0);
}

TEST(DetectorSimulation, ShiftsOutsideTheRangeAreClamped) {
    EXPECT_EQ(RunDetector(constant(100 * kUnit), {-3, -7}), 97 * kUnit);
    EXPECT_EQ(DetectorPeriods(40), DetectorPeriods(15));
}

TEST(SineDetector, LevelAndInverse) {
    EXPECT_DOUBLE_EQ(SineDetectorLevel(2.0, {7, 7}), 2.0 * 0.890313893);
    EXPECT_DOUBLE_EQ(SineDetectorLevel(-2.0, {0, 15}), 2.0 * 1.412279915);
    EXPECT_DOUBLE_EQ(SineDetectorLevel(1.0, {15, 0}), 0.00038147);
    EXPECT_DOUBLE_EQ(SineDetectorLevel(1.0, {6, 16}), 1.404593286);
    EXPECT_DOUBLE_EQ(SineInputLevel(0.890313893, {3, 3}), 1.0);
    EXPECT_DOUBLE_EQ(SineInputLevel(2.0, {2, 6}), 2.0 / 1.277372889);
}

}  // namespace
