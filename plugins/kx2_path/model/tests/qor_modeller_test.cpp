// The KX2 response model against values derived by hand from its formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "vel/kx2/qor_modeller.h"

namespace {

using namespace vel::kx2;
using qor::ConfigField;
using qor::ParamField;

// The receiver curve the product INI of the tests uses for Receiver_Low.
const Curve kReceiverLow = {73,   74, 75, 76, 77, 78, 79, 80, 81,   82, 84,   85, 86, 88, 90, 91, 92, 93, 94,
                            95,   96, 97.5, 98, 98, 97.5, 97, 96, 95.5, 95, 94.5, 94, 93.5, 93.5, 93, 93, 93.5,
                            93.5, 93, 92, 90, 89.5, 89, 88, 86, 85, 84, 83, 82, 81, 79, 78, 76, 75, 74, 73,
                            72,   70, 70, 71, 70, 68, 66, 65, 64, 60};

// Filling every point with one value makes a curve that drops out of the sums. The flat -52
// microphone and the flat 200 receiver-high ceiling, which no tested output reaches, leave only
// receiver low and the gain shaping the raw curve.
Curve flat(float value) {
    Curve c;
    c.fill(value);
    return c;
}

// Every column at the product's program defaults (column 1: input_mux 1, preamp_gain 1).
TQorParams programDefaults() {
    // One default per parameter field in ParamField order, the same values as kDefaults in
    // setProgramDefaults, written to all four columns before column 1 gets its two overrides.
    const int16_t values[qor::kParamFieldCount] = {3, 2, 0, 3, 0, 0, 0, 0, 6, 1, 0, 0, 6, 1, 0,
                                                   4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 1, 0, 0};
    TQorParams p{};
    for (int k = 0; k < qor::kParamFieldCount; ++k)
        for (int c = 0; c < 4; ++c) qor::set(p, static_cast<ParamField>(k), c, values[k]);
    // These run after the loop so that they overwrite column 1's table values; memory 1 then
    // differs from memory 0 only in input_mux and preamp_gain.
    qor::set(p, ParamField::input_mux, 1, 1);
    qor::set(p, ParamField::preamp_gain, 1, 1);
    return p;
}

// The model is built from params and config, and the tests change those members between Compute
// calls and see the results. The model therefore reads these members, and they must stay declared
// before it so they are initialised first.
class Model : public ::testing::Test {
protected:
    // Failures are collected in a list rather than shown, so tests can compare the reported text.
    void SetUp() override {
        model.SetMicrophone(flat(-52));
        model.SetReceiverLow(kReceiverLow);
        model.SetReceiverHigh(flat(200));
        model.onFailure = [this](std::string_view text) { failures.emplace_back(text); };
    }
    // EXPECT_TRUE marks a failed Compute without stopping the test, and the curve is returned
    // either way.
    Curve compute(int program, double level) {
        Curve c;
        EXPECT_TRUE(model.Compute(program, c, level));
        return c;
    }

    TQorParams params = programDefaults();
    TQorConfig config{};
    TGraphBuffer model{params, config};
    std::vector<std::string> failures;
};

// From point 4 (250 Hz) the grid has 12 points per octave, so 500, 1000, 2000, 4000 and 8000 Hz
// fall at points 16, 28, 40, 52 and 64. The lookup rows show clamping at both ends: 150 and 200 Hz
// give point 0, while 8000, 9000 and even 7999 Hz give point 64. A frequency just past a grid
// point, such as 4001 Hz, goes to the next point.
TEST(ModelGrids, ComputationAndLookupGrids) {
    const auto& f = modelFrequencies();
    EXPECT_EQ((std::array{f[0], f[1], f[2], f[3], f[4], f[16], f[28], f[40], f[52], f[64]}),
              (std::array{198, 210, 222, 235, 250, 500, 1000, 2000, 4000, 8000}));
    const struct {
        double frequency;
        int point;
    } rows[] = {{4000, 52}, {4001, 53}, {150, 0}, {200, 0}, {200.5, 1}, {8000, 64}, {9000, 64}, {7999, 64}};
    for (const auto& row : rows) EXPECT_EQ(TGraphBuffer::FrequencyIndex(row.frequency), row.point) << row.frequency;
}

// At default settings the raw curve is receiver low plus (level - 50), so input 60 adds 10 dB.
// From 81 dB up the output stays at receiver low plus 30.48.
TEST_F(Model, LinearUpToTheOutputLimitThenFlat) {
    for (double level : {40.0, 50.0, 65.0, 80.0}) {
        compute(0, level);
        for (int k = 0; k < kPoints; ++k)
            ASSERT_NEAR(model.lastRawCurve()[k], kReceiverLow[k] + (level - 50), 1e-3) << "level " << level << " point " << k;
    }
    for (double level : {81.0, 100.0, 120.0}) {
        compute(0, level);
        for (int k = 0; k < kPoints; ++k)
            ASSERT_NEAR(model.lastRawCurve()[k], kReceiverLow[k] + 30.48, 1e-2) << "level " << level << " point " << k;
    }
    // Memory 1 has 3 dB less preamplifier gain.
    compute(1, 60);
    for (int k = 0; k < kPoints; ++k) ASSERT_NEAR(model.lastRawCurve()[k], kReceiverLow[k] + 7, 1e-3) << k;
}

// The end points keep their raw values, and each inner point is the mean of its two neighbours
// without itself. Point 1, for example, is (73 + 75) / 2 + 10 = 84.
TEST_F(Model, InnerPointsAreTheMeanOfTheirRawNeighbours) {
    const Curve c = compute(0, 60);
    EXPECT_NEAR(c[0], 73 + 10, 1e-3);
    EXPECT_NEAR(c[64], 60 + 10, 1e-3);
    EXPECT_NEAR(c[1], (73 + 75) / 2.0 + 10, 1e-3);
    EXPECT_NEAR(c[22], (97.5 + 98) / 2 + 10, 1e-3);
    for (int k = 1; k < kPoints - 1; ++k)
        EXPECT_FLOAT_EQ(c[k], (model.lastRawCurve()[k - 1] + model.lastRawCurve()[k + 1]) / 2) << k;
}

// Each raw point is the lower of receiver low plus gain and receiver high.
TEST_F(Model, ReceiverHighCapsTheOutput) {
    model.SetReceiverHigh(flat(100));
    compute(0, 70);
    EXPECT_NEAR(model.lastRawCurve()[0], 93, 1e-3);   // 73 + 20 stays below 100
    EXPECT_NEAR(model.lastRawCurve()[22], 100, 1e-6);  // 98 + 20 is capped
}

// Each volume step is -1.5 dB up to position 33 (33 × -1.5 = -49.5). Position 34 and above, and
// any negative position, give no attenuation. Point 30 has a receiver value of 94, so input 60
// gives 104 plus the attenuation.
TEST_F(Model, VolumeWheelAttenuation) {
    const struct {
        int16_t position;
        double attenuation;
    } rows[] = {{0, 0}, {1, -1.5}, {31, -46.5}, {33, -49.5}, {34, 0}, {40, 0}, {-1, 0}};
    for (const auto& row : rows) {
        qor::set(config, ConfigField::VC_pos, row.position);
        compute(0, 60);
        EXPECT_DOUBLE_EQ(model.settings().volumeAttenuation, row.attenuation) << row.position;
        EXPECT_NEAR(model.lastRawCurve()[30], 94 + 10 + row.attenuation, 1e-3) << row.position;
    }
}

// At input 110 the output limit sets the level above the receiver. Indexes 0 and 1 give 30.48, and
// each later index takes 4 dB off, so index 2 gives 26.48 and index 6 gives 10.48.
TEST_F(Model, OutputLimitRows) {
    const struct {
        int16_t index;
        double aboveReceiver;
    } rows[] = {{0, 30.48}, {1, 30.48}, {2, 26.48}, {6, 10.48}, {7, 10.48} /* outside: the previous row stays */};
    for (const auto& row : rows) {
        qor::set(params, ParamField::MPO_level, 0, row.index);
        compute(0, 110);
        EXPECT_NEAR(model.lastRawCurve()[40], 89.5 + row.aboveReceiver, 1e-2) << row.index;
    }
}

// An equaliser gain applies in full inside its band's points and at half strength on the band's
// edge points. Points just outside the band are unchanged.
TEST_F(Model, EqualiserBandsAndTheirSharedEdges) {
    // EQ1000_gain index 9 (+12.5 dB) is cut to 12 dB, halved at the band's first and last point.
    qor::set(params, ParamField::EQ1000_gain, 0, 9);
    compute(0, 60);
    // raw refers to the model's own buffer, so after the next Compute it shows the new curve
    // without being fetched again.
    const Curve& raw = model.lastRawCurve();
    for (int k = 24; k <= 31; ++k) EXPECT_NEAR(raw[k], kReceiverLow[k] + 10 + 12, 1e-3) << k;
    EXPECT_NEAR(raw[23], kReceiverLow[23] + 10 + 6, 1e-3);
    EXPECT_NEAR(raw[32], kReceiverLow[32] + 10 + 6, 1e-3);
    EXPECT_NEAR(raw[22], kReceiverLow[22] + 10, 1e-3);
    EXPECT_NEAR(raw[33], kReceiverLow[33] + 10, 1e-3);

    // Band tables: notch row 3 (-10 in band 5, points 48-51), high cut row 6 (-4 in band 1, -9 in band 2).
    qor::set(params, ParamField::EQ1000_gain, 0, 4);
    qor::set(params, ParamField::feedback_notch, 0, 3);
    qor::set(params, ParamField::lp_filter_corner, 0, 6);
    compute(0, 60);
    const struct {
        int point;
        double change;
    } rows[] = {{23, 0}, {32, -2}, {35, -4}, {38, -2 - 4.5}, {40, -9}, {49, -10 - 19}, {48, -5 - 8 - 9.5},
                {64, -29.5 / 2}};
    for (const auto& row : rows) EXPECT_NEAR(raw[row.point], kReceiverLow[row.point] + 10 + row.change, 1e-3) << row.point;
}

TEST_F(Model, CompressionBelowTheCrossover) {
    // Crossover 7000 Hz, preamplifier off, low channel 2:1 above 40 dB: far below the crossover the
    // low band is twice the signal, so the level above the knee is L - 6 + 20 log10(2/45) and the
    // output L - 65 - (L - 33.04) / 2 above the receiver.
    qor::set(params, ParamField::channel_crossover, 0, 6);
    qor::set(params, ParamField::preamp_gain, 0, 0);
    qor::set(params, ParamField::LC_ratio, 0, 4);
    qor::set(params, ParamField::LC_threshold, 0, 0);
    for (double level : {40.0, 60.0, 80.0}) {
        compute(0, level);
        // At level 60 this gives 60 - 65 - 26.9563 / 2 = -18.478 dB above the receiver. Below the
        // knee the output is simply level - 65, so level 30 at point 30 gives 94 - 35 = 59.
        const double expected = level - 65 - (level - 33.0437) / 2;
        for (int k : {0, 10, 30, 50}) EXPECT_NEAR(model.lastRawCurve()[k], kReceiverLow[k] + expected, 1e-2) << k;
    }
    compute(0, 30);  // below the knee: no compression
    EXPECT_NEAR(model.lastRawCurve()[30], 94 + 30 - 65, 1e-3);
}

// Compute zeroes MANF_reserve_2 and leaves MANF_reserve_1 as it was.
TEST_F(Model, ComputingClearsTheReserveValue) {
    qor::set(config, ConfigField::MANF_reserve_2, 77);
    qor::set(config, ConfigField::MANF_reserve_1, 4);
    compute(0, 50);
    EXPECT_EQ(qor::get(config, ConfigField::MANF_reserve_2), 0);
    EXPECT_EQ(qor::get(config, ConfigField::MANF_reserve_1), 4);
}

// Index 9 falls outside these three tables, so the settings take each table's first row. After the
// valid row 2, index -1 leaves crossover 2000 Hz and its crossover point 36 from that row.
TEST_F(Model, SettingsStartAtTheFirstTableRowAndKeepTheLastValidRow) {
    for (ParamField f : {ParamField::hp_filter_corner, ParamField::channel_crossover, ParamField::LC_ratio})
        qor::set(params, f, 0, 9);
    compute(0, 50);
    EXPECT_EQ(model.settings().lowCutCorner, 200);
    EXPECT_EQ(model.settings().crossover, 1000);
    EXPECT_EQ(model.settings().lowRatio, 1.0f);
    qor::set(params, ParamField::channel_crossover, 0, 2);
    compute(0, 50);
    qor::set(params, ParamField::channel_crossover, 0, -1);
    compute(0, 50);
    EXPECT_EQ(model.settings().crossover, 2000);
    EXPECT_EQ(model.settings().lowCrossoverPoint, 36);
}

// When a value is not finite, Compute returns false and reports once through onFailure. The points
// before the first bad one are stored unsmoothed, and the rest read as zero. When the very first
// point already fails, the whole curve reads as zero.
TEST_F(Model, ANonFiniteValueReportsAndKeepsTheUnsmoothedPointsReached) {
    // A steep low cut at 200 Hz overflows the filter term from 561 Hz on: the output there is -inf.
    qor::set(params, ParamField::hp_filter_order, 0, 700);
    qor::set(params, ParamField::hp_filter_corner, 0, 0);
    Curve c;
    EXPECT_FALSE(model.Compute(0, c, 60));
    EXPECT_EQ(failures, std::vector<std::string>{"Fehler in GetFrequency Response"});
    int reached = 0;
    while (reached < kPoints && c[reached] != 0.0f) ++reached;
    EXPECT_GT(reached, 5);
    EXPECT_LT(reached, kPoints);
    for (int k = 0; k < reached; ++k) EXPECT_EQ(c[k], model.lastRawCurve()[k]) << "unsmoothed at " << k;
    for (int k = reached; k < kPoints; ++k) EXPECT_EQ(c[k], 0.0f) << k;

    // Overflowing everywhere: nothing is stored.
    qor::set(params, ParamField::hp_filter_order, 0, 30000);
    failures.clear();
    EXPECT_FALSE(model.Compute(0, c, 60));
    EXPECT_EQ(failures.size(), 1u);
    for (float v : c) EXPECT_EQ(v, 0.0f);
}

// The cache is keyed by input level only. Program 1 at level 60 computed after Clear is therefore
// served again for program 0, which gives the 7 dB memory-1 gain instead of 10. Point 28 at level
// 60 is (95.5 + 94.5) / 2 + 10 = 105.
TEST_F(Model, TheCacheComputesEachLevelOnceUntilCleared) {
    EXPECT_NEAR(model.ResponseAt(60, 0, 1000), (95.5 + 94.5) / 2 + 10, 1e-3);  // point 28, neighbours 27 and 29
    model.ResponseAt(60, 0, 4000);
    model.ResponseAt(60, 1, 250);  // the program does not take part in the search
    EXPECT_EQ(model.computations(), 1u);
    model.ResponseAt(80, 0, 250);
    EXPECT_EQ(model.computations(), 2u);
    EXPECT_EQ(model.cachedLevels(), 2u);
    model.Clear();
    model.ResponseAt(60, 1, 1000);
    EXPECT_EQ(model.computations(), 3u);
    EXPECT_NEAR(model.ResponseAt(60, 0, 1000), (95.5 + 94.5) / 2 + 7, 1e-3) << "cached from program 1";
}

}  // namespace
