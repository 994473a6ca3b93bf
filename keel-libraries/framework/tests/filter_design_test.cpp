/*
 * Checks filter design: prototype sections mapped to low-pass and high-pass at several frequencies
 * and two sample rates, DesignFilter for each descriptor type, DesignHighCut, and BilinearDesign.
 * Results are judged by the magnitude of SectionResponse at w = 2πf/fs against exact gains: 1/√2
 * at a cut-off, 10^(dB/20) at a peak, and 1 or 0 at DC and Nyquist. Descriptors that must not
 * design anything are checked against a sentinel filter to show the output is untouched. Failures
 * are checked against the thread's error text, read through error_capture.h.
 */
#include "keel/pal/filter_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "error_capture.h"
#include "keel/pal/pal_errors.h"

namespace {

using namespace keel::pal;
using keel::test::TakeDescription;

constexpr double kPi = std::numbers::pi;
const double kHalfPower = 1.0 / std::sqrt(2.0);

// f = fs/2 gives w = π (Nyquist), and f = 0 gives DC.
double magnitude(const Biquad& q, double f, double fs) { return std::abs(SectionResponse(q, 2 * kPi * f / fs)); }

// Absolute tolerance when |expected| ≤ 1 and relative above it, so a +30 dB gain of about 31.6 is
// held to about 31.6·1e-12.
void expectRelative(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected))) << what;
}

struct TransformCase {
    double f;
    double fs;
};

class Transforms : public ::testing::TestWithParam<TransformCase> {};

// Both orders must be at half power at f, unity at the pass end and zero at the stop end; the
// low-pass must have A0 exactly 1.
TEST_P(Transforms, FirstAndSecondOrderHalfPowerAtTheirFrequency) {
    const auto [f, fs] = GetParam();
    for (const Section* proto : {&kFirstOrderPrototype, &kSecondOrderPrototype}) {
        const std::string tag = "order " + std::to_string(proto->Order) + " f " + std::to_string(f);
        const Biquad lp = TransformToLowPass(*proto, f, fs);
        expectRelative(magnitude(lp, f, fs), kHalfPower, 1e-12, "low-pass " + tag);
        expectRelative(magnitude(lp, 0.0, fs), 1.0, 1e-12, "low-pass DC " + tag);
        EXPECT_NEAR(magnitude(lp, fs / 2, fs), 0.0, 1e-12) << "low-pass Nyquist " << tag;
        EXPECT_EQ(lp.A0, 1.0);

        const Biquad hp = TransformToHighPass(*proto, f, fs);
        expectRelative(magnitude(hp, f, fs), kHalfPower, 1e-12, "high-pass " + tag);
        EXPECT_NEAR(magnitude(hp, 0.0, fs), 0.0, 1e-12) << "high-pass DC " << tag;
        expectRelative(magnitude(hp, fs / 2, fs), 1.0, 1e-12, "high-pass Nyquist " + tag);
    }
}

// The third-order high-pass is the product of two sections; the tolerance is 1e-5 because those
// prototype coefficients are given to about six places.
TEST_P(Transforms, ThirdOrderHighPassHalfPowerAtItsFrequency) {
    const auto [f, fs] = GetParam();
    const Biquad a = TransformToHighPass(kThirdOrderPrototypeA, f, fs);
    const Biquad b = TransformToHighPass(kThirdOrderPrototypeB, f, fs);
    const double w = 2 * kPi * f / fs;
    EXPECT_NEAR(std::abs(SectionResponse(a, w) * SectionResponse(b, w)), kHalfPower, 1e-5) << f;
    EXPECT_NEAR(std::abs(SectionResponse(a, kPi) * SectionResponse(b, kPi)), 1.0, 1e-5) << f;
}

INSTANTIATE_TEST_SUITE_P(FrequenciesAndRates, Transforms,
                         ::testing::Values(TransformCase{125, 32000}, TransformCase{500, 32000},
                                           TransformCase{2000, 32000}, TransformCase{8000, 32000},
                                           TransformCase{125, 24000}, TransformCase{500, 24000},
                                           TransformCase{2000, 24000}, TransformCase{8000, 24000}),
                         [](const ::testing::TestParamInfo<TransformCase>& info) {
                             // Yields instance names such as 125Hz_at_32000.
                             return std::to_string(static_cast<int>(info.param.f)) + "Hz_at_" +
                                    std::to_string(static_cast<int>(info.param.fs));
                         });

TEST(DesignFilter, PeakingBoostAndCutHitTheirGainAtF0) {
    struct Case {
        FilterDescriptor d;
        double f0;
        double gainDb;
    };
    // Fields are type, order, frequency index, gain index and Q index. Type 2 reads table A, where
    // index 37 is 1000 Hz and 61 is 4000 Hz; type 5 reads table B, where 10 is 1000 Hz and 70 is
    // 4000 Hz. Gain index 72 is (72 − 60)/2 = 6 dB, and 48 is −6 dB.
    const Case cases[] = {
        {{2, 0, 37, 72, 16}, 1000.0, 6.0},    // +6 dB, table A
        {{2, 0, 37, 48, 10}, 1000.0, -6.0},   // cut form
        {{5, 0, 10, 80, 3}, 1000.0, 10.0},    // table B
        {{5, 0, 70, 20, 25}, 4000.0, -20.0},  // table B, narrow cut
        {{2, 0, 61, 120, 0}, 4000.0, 30.0},
    };
    for (const Case& c : cases) {
        for (double fs : {32000.0, 24000.0}) {
            Biquad q;
            ASSERT_EQ(DesignFilter(c.d, fs, q), S_OK);
            const std::string tag = std::to_string(c.gainDb) + " dB at " + std::to_string(fs);
            // The gain must be met exactly at f0 while DC and Nyquist stay at unity, at both 32
            // kHz and 24 kHz.
            expectRelative(magnitude(q, c.f0, fs), std::pow(10.0, c.gainDb / 20.0), 1e-12, tag);
            expectRelative(magnitude(q, 0.0, fs), 1.0, 1e-12, "DC " + tag);
            expectRelative(magnitude(q, fs / 2, fs), 1.0, 1e-12, "Nyquist " + tag);
        }
    }
    Biquad q;
    DesignFilter({2, 0, 37, 72, 16}, 32000.0, q);
    // 1.9952623149688795 is 10^(6/20), pinning the +6 dB case to an absolute value.
    EXPECT_NEAR(magnitude(q, 1000.0, 32000.0), 1.9952623149688795, 1e-12);
}

TEST(DesignFilter, ResonantLowPass) {
    // Type 4 takes its frequency from table A and type 6 from table B. DC sits at the table gain g
    // (+3 and −3 dB here) and f0 at g·10^((QIndex − 3)/20), with a zero at Nyquist.
    for (const FilterDescriptor d : {FilterDescriptor{4, 0, 37, 66, 20}, FilterDescriptor{6, 0, 30, 54, 0}}) {
        const double f0 = d.Type == 4 ? FrequencyA(d.FrequencyIndex) : FrequencyB(d.FrequencyIndex);
        const double g = std::pow(10.0, GainTableDb(d.GainIndex) / 20.0);
        const double q = std::pow(10.0, (d.QIndex - 3) / 20.0);
        Biquad out;
        ASSERT_EQ(DesignFilter(d, 32000.0, out), S_OK);
        expectRelative(magnitude(out, 0.0, 32000.0), g, 1e-12, "DC");
        expectRelative(magnitude(out, f0, 32000.0), g * q, 1e-12, "f0");
        EXPECT_NEAR(magnitude(out, 16000.0, 32000.0), 0.0, 1e-12);
    }
}

TEST(DesignFilter, LowCutIsTheHighPassTransformation) {
    Biquad out;
    // Type 1, order 2, index 37 must yield exactly the second-order prototype moved to a 1000 Hz
    // high-pass.
    ASSERT_EQ(DesignFilter({1, 2, 37, 0, 0}, 32000.0, out), S_OK);
    const Biquad expected = TransformToHighPass(kSecondOrderPrototype, 1000.0, 32000.0);
    EXPECT_EQ(out.B0, expected.B0);
    EXPECT_EQ(out.A2, expected.A2);
    expectRelative(magnitude(out, 1000.0, 32000.0), kHalfPower, 1e-12, "low cut");
}

// Exact field-by-field comparison, used to show the design functions wrote nothing.
bool same(const Biquad& a, const Biquad& b) {
    return a.Enabled == b.Enabled && a.B0 == b.B0 && a.B1 == b.B1 && a.B2 == b.B2 && a.A0 == b.A0 &&
           a.A1 == b.A1 && a.A2 == b.A2;
}

// Nonzero values unlike any designed filter; A0 keeps its default.
Biquad sentinel() {
    Biquad q;
    q.Enabled = 1;
    q.B0 = 0.25;
    q.B1 = -0.5;
    q.B2 = 0.125;
    q.A1 = 0.3;
    q.A2 = -0.2;
    return q;
}

TEST(DesignFilter, NoChangeCases) {
    const FilterDescriptor cases[] = {
        {0, 0, 37, 72, 16},  // absent
        {1, 2, 0, 0, 0},     // low cut at 10 Hz
        {1, 3, 0, 0, 0},     // 10 Hz: the order is not looked at
        {2, 0, 37, 60, 16},  // 0 dB peaking
        {2, 0, 85, 72, 16},  {4, 0, 85, 72, 16},  // "off" frequency
        {5, 0, 71, 72, 16},  {6, 0, 71, 72, 16},
        {5, 0, 85, 72, 16},  {6, 0, 200, 72, 16},  // beyond table B
        {2, 0, 255, 72, 16},                        // beyond table A
        {2, 0, 37, 127, 16},                        // gain index beyond the table reads 0 dB
    };
    // Each case must still return S_OK and leave the sentinel as it was.
    for (const FilterDescriptor& d : cases) {
        Biquad q = sentinel();
        EXPECT_EQ(DesignFilter(d, 32000.0, q), S_OK) << d.Type << "/" << d.FrequencyIndex;
        EXPECT_TRUE(same(q, sentinel())) << d.Type << "/" << d.FrequencyIndex;
    }
}

TEST(DesignFilter, UnsupportedOrderAndTypeLeaveTheOutput) {
    struct Case {
        FilterDescriptor d;
        const char* text;
    };
    // Type 1 accepts neither order 3 nor order 0, and DesignFilter rejects types 8, 15 and 3. Each
    // case returns the error code, sets the matching error text and leaves the output alone.
    const Case cases[] = {
        {{1, 3, 37, 0, 0}, "Unsupported filter order. [PAL]"},
        {{1, 0, 37, 0, 0}, "Unsupported filter order. [PAL]"},
        {{8, 0, 37, 72, 16}, "Unsupported filter type. [PAL]"},
        {{3, 1, 37, 0, 0}, "Unsupported filter type. [PAL]"},
        {{15, 2, 3, 0, 0}, "Unsupported filter type. [PAL]"},
    };
    for (const Case& c : cases) {
        Biquad q = sentinel();
        EXPECT_EQ(DesignFilter(c.d, 32000.0, q), static_cast<HRESULT>(0x800405E9u));
        EXPECT_EQ(TakeDescription(), c.text) << c.d.Type;
        EXPECT_TRUE(same(q, sentinel()));
    }
}

TEST(DesignFilter, HighCut) {
    Biquad q;
    bool designed = false;
    // Type 3, order 1, index 61 is a 4000 Hz high cut: half power there, zero at Nyquist, and
    // designed is set.
    ASSERT_EQ(DesignHighCut({3, 1, 61, 0, 0}, 32000.0, q, designed), S_OK);
    EXPECT_TRUE(designed);
    expectRelative(magnitude(q, 4000.0, 32000.0), kHalfPower, 1e-12, "high cut");
    EXPECT_NEAR(magnitude(q, 16000.0, 32000.0), 0.0, 1e-12);

    Biquad untouched = sentinel();
    // Index 85 reads the 16000 Hz off value, so nothing is designed and the output is untouched;
    // order 3 is then rejected with the order error.
    ASSERT_EQ(DesignHighCut({3, 2, 85, 0, 0}, 32000.0, untouched, designed), S_OK);
    EXPECT_FALSE(designed);
    EXPECT_TRUE(same(untouched, sentinel()));
    EXPECT_EQ(DesignHighCut({3, 3, 61, 0, 0}, 32000.0, untouched, designed), static_cast<HRESULT>(0x800405E9u));
    EXPECT_EQ(TakeDescription(), "Unsupported filter order. [PAL]");
    EXPECT_TRUE(same(untouched, sentinel()));
}

TEST(BilinearDesign, VanishingDenominatorWritesNothing) {
    Biquad q = sentinel();
    // A value-initialised analog section has a zero denominator; BilinearDesign returns false
    // without writing q.
    EXPECT_FALSE(BilinearDesign(AnalogSection{}, 1000.0, 32000.0, q));
    EXPECT_TRUE(same(q, sentinel()));
}

}  // namespace
