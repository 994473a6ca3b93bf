/*
 * Checks the tables that filter descriptors index: two frequency tables, the gain table in dB, the
 * Q table, and the Butterworth prototype sections. Indices outside a table return a fixed value
 * instead of failing. cascade() turns prototype sections into Biquads so their responses are
 * measured the same way as designed filters.
 */
#include "keel/pal/filter_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "keel/pal/filter_design.h"

namespace {

using namespace keel::pal;

// Table A has 86 strictly rising entries from 10 to 16000 Hz; table B starts at 500 Hz, and its
// index 71 is already 16000.
TEST(FilterTables, FrequencyTables) {
    EXPECT_EQ(kFrequencyTableA.size(), 86u);
    EXPECT_EQ(FrequencyA(0), 10.0);
    EXPECT_EQ(FrequencyA(37), 1000.0);
    EXPECT_EQ(FrequencyA(49), 2000.0);
    EXPECT_EQ(FrequencyA(85), 16000.0);
    for (int i = 1; i < 86; ++i) EXPECT_LT(FrequencyA(i - 1), FrequencyA(i)) << i;
    EXPECT_EQ(FrequencyB(0), 500.0);
    EXPECT_EQ(FrequencyB(10), 1000.0);
    EXPECT_EQ(FrequencyB(70), 4000.0);
    EXPECT_EQ(FrequencyB(71), 16000.0);
}

TEST(FilterTables, FrequencyTableAAsListed) {
    const double listed[86] = {
    10, 125, 133, 140, 150, 160, 170, 180, 190, 200,
    212, 224, 237, 250, 265, 280, 300, 315, 335, 355,
    375, 400, 425, 450, 475, 500, 530, 560, 600, 630,
    670, 710, 750, 800, 850, 900, 950, 1000, 1060, 1120,
    1180, 1250, 1330, 1400, 1500, 1600, 1700, 1800, 1900, 2000,
    2120, 2240, 2370, 2500, 2650, 2800, 3000, 3150, 3350, 3550,
    3750, 4000, 4250, 4500, 4750, 5000, 5300, 5600, 6000, 6300,
    6700, 7100, 7500, 8000, 8500, 9000, 9500, 10000, 10600, 11200,
    11800, 12500, 13300, 14000, 15000, 16000,
    };
    ASSERT_EQ(kFrequencyTableA.size(), 86u);
    for (int i = 0; i < 86; ++i) {
        EXPECT_EQ(kFrequencyTableA[static_cast<size_t>(i)], listed[i]) << i;
        EXPECT_EQ(FrequencyA(i), listed[i]) << i;
    }
}

// The gain entries fit (i − 60)/2 dB, e.g. 72 → 6 and 0 → −30; QTable(i) is 10^((i − 3)/20) for
// all 32 entries, so it is 1 at index 3.
TEST(FilterTables, GainAndQTables) {
    EXPECT_EQ(GainTableDb(0), -30.0);
    EXPECT_EQ(GainTableDb(60), 0.0);
    EXPECT_EQ(GainTableDb(72), 6.0);
    EXPECT_EQ(GainTableDb(120), 30.0);
    EXPECT_EQ(QTable(3), 1.0);
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(QTable(i), std::pow(10.0, (i - 3) / 20.0), 1e-12 * QTable(i)) << i;
}

TEST(FilterTables, IndicesOutsideATableReadOffOrNeutral) {
    // Out-of-range frequency indices read 16000 Hz, gains 0 dB and Q 1; DesignFilter treats the
    // first two as cases that leave a filter unchanged.
    for (int i : {-1, 86, 127, 255}) EXPECT_EQ(FrequencyA(i), 16000.0) << i;
    for (int i : {-1, 72, 85, 255}) EXPECT_EQ(FrequencyB(i), 16000.0) << i;
    for (int i : {-1, 121, 127}) EXPECT_EQ(GainTableDb(i), 0.0) << i;
    for (int i : {-1, 32}) EXPECT_EQ(QTable(i), 1.0) << i;
}

// a[0] is not copied, so each Biquad keeps its default A0; the section responses are multiplied.
std::complex<double> cascade(const Section* sections, int n, double w) {
    std::complex<double> h = 1.0;
    for (int i = 0; i < n; ++i) {
        Biquad q;
        q.B0 = sections[i].b[0];
        q.B1 = sections[i].b[1];
        q.B2 = sections[i].b[2];
        q.A1 = sections[i].a[1];
        q.A2 = sections[i].a[2];
        h *= SectionResponse(q, w);
    }
    return h;
}

// π/8 is the prototypes' half-power point, the edge that the transforms move to a chosen
// frequency.
TEST(FilterTables, PrototypesAreButterworthAtPiOverEight) {
    const double halfPower = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(std::abs(cascade(&kFirstOrderPrototype, 1, std::numbers::pi / 8)), halfPower, 1e-12);
    EXPECT_NEAR(std::abs(cascade(&kFirstOrderPrototype, 1, 0.0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(cascade(&kSecondOrderPrototype, 1, std::numbers::pi / 8)), halfPower, 1e-12);
    EXPECT_NEAR(std::abs(cascade(&kSecondOrderPrototype, 1, 0.0)), 1.0, 1e-12);
    // The third-order coefficients are given to about six places.
    const Section third[2] = {kThirdOrderPrototypeA, kThirdOrderPrototypeB};
    EXPECT_NEAR(std::abs(cascade(third, 2, std::numbers::pi / 8)), halfPower, 1e-5);
    EXPECT_NEAR(std::abs(cascade(third, 2, 0.0)), 1.0, 1e-5);
    // Butterworth of order 3: |H|^2 = 1 / (1 + (tan(w/2)/tan(pi/16))^6).
    const double w = 0.6;
    const double ratio = std::tan(w / 2) / std::tan(std::numbers::pi / 16);
    EXPECT_NEAR(std::abs(cascade(third, 2, w)), 1.0 / std::sqrt(1.0 + std::pow(ratio, 6)), 1e-5);
}

}  // namespace
