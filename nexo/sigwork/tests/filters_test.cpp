// Filter designs and their transfer, the directional microphone and the model gain.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "filter_design.h"
#include "fixed_point.h"
#include "model_fixture.h"
#include "sigwork/testing/test_map.h"

namespace {

using sigwork::FilterSection;
using Bd = std::array<double, 4>;

// The five coefficient words of a section.
Words coefficientWords(const FilterSection& s) {
    // s[0] is skipped; the tests use it as the on/off flag (1.0 for the low-cut at 1000 Hz, 0.0
    // for the high-cut at 8000 Hz). s[1] to s[5] are converted with toQ15.
    Words w;
    for (int k = 1; k <= 5; ++k) w.push_back(sigwork::detail::toQ15(s[k]));
    return w;
}

// 20 log10 |H(e^jw)| of a section, from its coefficients as the DSP sees them.
double responseDb(const FilterSection& s, double frequency) {
    // The section holds halved coefficients in reverse order with the feedback pair negated, so
    // they are doubled back; the sample rate is 16000 Hz. The 0 Hz low-cut {0, 0.5, -1, 0.5, -0.5,
    // 1} gives b = 1, -2, 1 and a1 = -2, a2 = 1.
    const double b0 = 2 * s[3], b1 = 2 * s[2], b2 = 2 * s[1], a1 = -2 * s[5], a2 = -2 * s[4];
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * frequency / 16000.0);
    const std::complex<double> h = (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    return 20 * std::log10(std::abs(h));
}

// All filter state in one vector, so a refused call can be shown to change none of it.
std::vector<double> filterFields(const sigwork::AlgComp& a) {
    std::vector<double> v(a.LowCutCoefs.begin(), a.LowCutCoefs.end());
    v.insert(v.end(), a.HighCutCoefs.begin(), a.HighCutCoefs.end());
    v.insert(v.end(), a.PeakCoefs.begin(), a.PeakCoefs.end());
    for (double x : {double(a.LCFiltFreq), double(a.HCFiltFreq), double(a.PeakFiltFCentral), double(a.PeakGain),
                     a.PeakFiltQ, double(a.LowCutChanged), double(a.HighCutChanged), double(a.PeakChanged)})
        v.push_back(x);
    return v;
}

TEST(FilterDesign, TheSectionsOfTheDesigns) {
    sigwork::AlgComp a(0);
    // Low-cut at 0 Hz: off, with the coefficients of a filter at 0 Hz.
    ASSERT_EQ(a.SetLowCutFilter(1, 0), 1);
    EXPECT_EQ(a.LowCutCoefs, (FilterSection{0.0, 0.5, -1.0, 0.5, -0.5, 1.0}));
    EXPECT_EQ(a.LowCutChanged, 1);
    const auto block = sigwork::detail::filterBlock(a.LowCutCoefs, a.LCFiltFreq);
    // The block is the flag, five Q15 words and the frequency: 0.5 is 0x4000, -1.0 is 0x8000, -0.5
    // is 0xC000, and 1.0 saturates to 0x7FFF.
    EXPECT_EQ(Words(block.begin(), block.end()), (Words{0, 0x4000, 0x8000, 0x4000, 0xC000, 0x7FFF, 0}));

    // Low-cut at 1000 Hz.
    ASSERT_EQ(a.SetLowCutFilter(1, 1000), 1);
    EXPECT_EQ(a.LowCutCoefs[0], 1.0);
    EXPECT_EQ(coefficientWords(a.LowCutCoefs), (Words{0x31AE, 0x9CA3, 0x31AE, 0xD8B4, 0x5F6E}));
    // At the design frequency the gain is about -1.93 dB, and two octaves below, at 250 Hz, about
    // -24.1 dB. At the other frequencies filterGain agrees with responseDb to 1e-9.
    EXPECT_NEAR(sigwork::detail::filterGain(a.LowCutCoefs, 1000), -1.93, 0.005);
    EXPECT_NEAR(sigwork::detail::filterGain(a.LowCutCoefs, 250), -24.1, 0.05);
    for (double f : {100.0, 700.0, 3000.0, 7950.0})
        EXPECT_NEAR(sigwork::detail::filterGain(a.LowCutCoefs, f), responseDb(a.LowCutCoefs, f), 1e-9) << f;

    // High-cut at 8000 Hz is off.
    ASSERT_EQ(a.SetHighCutFilter(1, 8000), 1);
    // With the flag at 0, filterGain reports 0 dB at 5000 Hz.
    EXPECT_EQ(a.HighCutCoefs[0], 0.0);
    EXPECT_EQ(sigwork::detail::filterGain(a.HighCutCoefs, 5000), 0.0);
    ASSERT_EQ(a.SetHighCutFilter(1, 6000), 1);
    EXPECT_EQ(coefficientWords(a.HighCutCoefs), (Words{0x25E2, 0x4BC4, 0x25E2, 0xE73B, 0xC13B}));
    EXPECT_NEAR(sigwork::detail::filterGain(a.HighCutCoefs, 7000), responseDb(a.HighCutCoefs, 7000), 1e-9);

    // Peaking +10 dB at 1000 Hz, Q 1.
    ASSERT_EQ(a.SetPeakingFilter(1, 1000, 1.0, 10), 1);
    EXPECT_NEAR(sigwork::detail::filterGain(a.PeakCoefs, 1000), 10.0, 0.01);
    // With gain 0 it is flat: at the centre, and over the band.
    ASSERT_EQ(a.SetPeakingFilter(1, 1000, 1.0, 0), 1);
    EXPECT_NEAR(sigwork::detail::filterGain(a.PeakCoefs, 1000), 0.0, 0.002);
    for (double f = 0; f <= 7950; f += 50) EXPECT_NEAR(sigwork::detail::filterGain(a.PeakCoefs, f), 0.0, 0.01) << f;
}

TEST(FilterDesign, RangesAreChecked) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case gives a call and its expected result. A refusal must set 0x743 and change no
    // filter field; a success must mark exactly one filter. Setting 99 is still accepted and marks
    // the low-cut.
    const struct {
        const char* name;
        std::function<int(sigwork::AlgComp&)> set;
        int result;
    } cases[] = {
        {"low-cut 2001", [](auto& a) { return a.SetLowCutFilter(1, 2001); }, 0},
        {"low-cut -1", [](auto& a) { return a.SetLowCutFilter(1, -1); }, 0},
        {"low-cut 2000", [](auto& a) { return a.SetLowCutFilter(1, 2000); }, 1},
        {"high-cut 1999", [](auto& a) { return a.SetHighCutFilter(1, 1999); }, 0},
        {"high-cut 8001", [](auto& a) { return a.SetHighCutFilter(1, 8001); }, 0},
        {"high-cut 2000", [](auto& a) { return a.SetHighCutFilter(1, 2000); }, 1},
        {"peaking -1 Hz", [](auto& a) { return a.SetPeakingFilter(1, -1, 1, 0); }, 0},
        {"peaking 8001 Hz", [](auto& a) { return a.SetPeakingFilter(1, 8001, 1, 0); }, 0},
        {"peaking 8000 Hz", [](auto& a) { return a.SetPeakingFilter(1, 8000, 1, 0); }, 1},
        {"Q 0.2", [](auto& a) { return a.SetPeakingFilter(1, 1000, 0.2, 0); }, 0},
        {"Q 0.25", [](auto& a) { return a.SetPeakingFilter(1, 1000, 0.25, 0); }, 1},
        {"Q 25.01", [](auto& a) { return a.SetPeakingFilter(1, 1000, 25.01, 0); }, 0},
        {"Q 25", [](auto& a) { return a.SetPeakingFilter(1, 1000, 25, 0); }, 1},
        {"Q NaN", [nan](auto& a) { return a.SetPeakingFilter(1, 1000, nan, 0); }, 0},
        {"gain 21", [](auto& a) { return a.SetPeakingFilter(1, 1000, 1, 21); }, 0},
        {"gain -41", [](auto& a) { return a.SetPeakingFilter(1, 1000, 1, -41); }, 0},
        {"gain -40", [](auto& a) { return a.SetPeakingFilter(1, 1000, 1, -40); }, 1},
        {"gain 20", [](auto& a) { return a.SetPeakingFilter(1, 1000, 1, 20); }, 1},
        {"setting not used", [](auto& a) { return a.SetLowCutFilter(99, 100); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sigwork::AlgComp a(0);
        const auto before = filterFields(a);
        EXPECT_EQ(c.set(a), c.result);
        if (c.result)
            EXPECT_EQ(a.LowCutChanged + a.HighCutChanged + a.PeakChanged, 1);
        else {
            EXPECT_EQ(a.ErrorNr, 0x743);
            EXPECT_EQ(filterFields(a), before);
        }
    }
}

TEST(FilterDesign, TheSameDesignMarksOnce) {
    sigwork::AlgComp a(0);
    ASSERT_EQ(a.SetLowCutFilter(1, 500) + a.SetHighCutFilter(2, 5000) + a.SetPeakingFilter(3, 2000, 2.7, -6), 3);
    // With the marks cleared, repeating identical designs leaves all three unmarked.
    a.LowCutChanged = a.HighCutChanged = a.PeakChanged = 0;
    ASSERT_EQ(a.SetLowCutFilter(1, 500) + a.SetHighCutFilter(2, 5000) + a.SetPeakingFilter(3, 2000, 2.7, -6), 3);
    EXPECT_EQ(a.LowCutChanged + a.HighCutChanged + a.PeakChanged, 0);
    // Any of the peaking filter's three values is a new design.
    ASSERT_EQ(a.SetPeakingFilter(3, 2000, 2.8, -6), 1);
    EXPECT_EQ(a.PeakChanged, 1);
}

class Filters : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // With BandsChanged at 0, an unmarked transfer writes nothing, as the first test below
        // checks.
        device().BandsChanged = 0;
    }
    // Marks all three filters with the designs whose blocks are kLowCut500, kHighCut6000 and
    // kPeaking2000.
    void design(sigwork::AlgComp& a) {
        ASSERT_EQ(a.SetLowCutFilter(1, 500) + a.SetHighCutFilter(1, 6000) + a.SetPeakingFilter(1, 2000, 2.7, -6), 3);
    }
};

// Each block is the flag, five Q15 coefficient words and the frequency. The peaking block adds the
// gain as a 16-bit word (-6 is 0xFFFA) and Q.
const Words kLowCut500 = {1, 0x387F, 0x8F01, 0x387F, 0xCDE9, 0x6FE5, 500};
const Words kHighCut6000 = {1, 0x25E2, 0x4BC4, 0x25E2, 0xE73B, 0xC13B, 6000};
// Gain -6 dB, Q 2.7 as a float (0x402CCCCD), low half first.
const Words kPeaking2000 = {1, 0x3100, 0xB39E, 0x3B04, 0xD3FA, 0x4C61, 2000, 0xFFFA, 0xCCCD, 0x402C};

TEST_F(Filters, TheBandTransferWritesTheMarkedFiltersAndRestarts) {
    design(device());
    const int restartsBefore = restarts();
    ASSERT_EQ(device().TransmitIGCurveBands(2), 1) << device().ErrorText;
    // Low-cut, high-cut, peaking, each into setting 2.
    EXPECT_EQ(mailbox(), (Words{0x1007, 0x0707, 2} + kLowCut500 + Words{0x1007, 0x0718, 2} + kHighCut6000 +
                          Words{0x100A, 0x070E, 2} + kPeaking2000));
    // In Y the order is low-cut, peaking, high-cut: 0x0707 + 7 = 0x070E and 0x070E + 10 = 0x0718,
    // 24 words in all. Settings 1, 2 and 4 start at 0x0607, 0x0707 and 0x0907, 0x100 words apart.
    EXPECT_EQ(memory('Y', 0x0707, 24), kLowCut500 + kPeaking2000 + kHighCut6000);
    // The whole transfer uses one stop and one restart, and the marks are cleared once sent.
    EXPECT_EQ(br.calls("BrBreakSafeStopDSP").size(), 1u);
    EXPECT_EQ(restarts(), restartsBefore + 1);
    EXPECT_TRUE(running());
    EXPECT_EQ(device().LowCutChanged + device().HighCutChanged + device().PeakChanged, 0);

    // Nothing marked: nothing written, no restart.
    restart();
    ASSERT_EQ(device().TransmitIGCurveBands(2), 1);
    // An unmarked transfer makes only the connection check.
    EXPECT_EQ(callNames(), std::vector<std::string>{"BrIsStopped"});
    EXPECT_EQ(restarts(), restartsBefore + 1);

    // An unchanged design marks nothing; an off filter goes out with its coefficients.
    design(device());
    // Only the low-cut changes, since the other two designs repeat. The off filter still goes out
    // to setting 1 at 0x0607 with flag 0 and its 0 Hz coefficients.
    ASSERT_EQ(device().SetLowCutFilter(1, 0), 1);
    restart();
    ASSERT_EQ(device().TransmitIGCurveBands(1), 1);
    EXPECT_EQ(mailbox(), (Words{0x1007, 0x0607, 2, 0, 0x4000, 0x8000, 0x4000, 0xC000, 0x7FFF, 0}));
}

TEST_F(Filters, FiltersReadBackByAnotherObjectAreTheSame) {
    design(device());
    ASSERT_EQ(device().TransmitIGCurveBands(4), 1) << device().ErrorText;
    EXPECT_EQ(memory('Y', 0x0907, 24), kLowCut500 + kPeaking2000 + kHighCut6000);

    // A second object with all marks forced on reads the setting back; ReadFilterParameter must
    // fill parameters and coefficients and clear the three marks. Q comes back as 2.7f widened to
    // double.
    sigwork::AlgComp other(1);
    other.LowCutChanged = other.HighCutChanged = other.PeakChanged = 1;
    int lowCut = 0, highCut = 0, peak = 0, gain = 0;
    double q = 0;
    ASSERT_EQ(other.ReadFilterParameter(4, lowCut, highCut, peak, q, gain), 1) << other.ErrorText;
    EXPECT_EQ(lowCut, 500);
    EXPECT_EQ(highCut, 6000);
    EXPECT_EQ(peak, 2000);
    EXPECT_EQ(q, static_cast<double>(2.7f));
    EXPECT_EQ(gain, -6);
    EXPECT_EQ(other.LowCutCoefs, device().LowCutCoefs);
    EXPECT_EQ(other.HighCutCoefs, device().HighCutCoefs);
    EXPECT_EQ(other.PeakCoefs, device().PeakCoefs);
    EXPECT_EQ(other.LCFiltFreq, 500);
    EXPECT_EQ(other.PeakFiltQ, q);
    EXPECT_EQ(other.LowCutChanged + other.HighCutChanged + other.PeakChanged, 0);
    // One block read from the low-cut filter of the setting.
    EXPECT_EQ(br.lines({"BrPutRegBuf"}).back(), put(2, 0));
    // The second-to-last BrPutRegBuf carries 0x0907, the setting's low-cut address, so the read is
    // one block starting there.
    EXPECT_EQ(br.calls("BrPutRegBuf").rbegin()[1].args[1], 0x0907);

    // The words read are the words sent: the other object sends the same blocks.
    other.LowCutChanged = other.HighCutChanged = other.PeakChanged = 1;
    // With the marks set again and BandsChanged cleared, the reading object sends the same three
    // blocks that device sent.
    other.BandsChanged = 0;
    restart();
    ASSERT_EQ(other.TransmitIGCurveBands(4), 1);
    EXPECT_EQ(mailbox(), (Words{0x1007, 0x0907, 2} + kLowCut500 + Words{0x1007, 0x0918, 2} + kHighCut6000 +
                          Words{0x100A, 0x090E, 2} + kPeaking2000));
}

// Two maps move or add a symbol around the low-cut mask. Either layout is refused with 0x741
// before any mailbox word or restart, and the low-cut mark stays set.
TEST_F(Filters, AMaskVariableLaidOutWronglyIsRefused) {
    const struct {
        const char* name;
        sigwork::testing::TestMap map;
    } maps[] = {
        {"mask not six words on", sigwork::testing::TestMap::builtIn().replace("LowCutFilt_Mask", "SY LowCutFilt_Mask 0x60c")},
        {"lengths not seven",
         sigwork::testing::TestMap::builtIn().insertAfter("LowCutFilt_Mask", "SY LowCutFilt_Spare 0x60d")},
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        // A fresh AlgComp is made under each scoped map.
        sigwork::testing::ScopedDspMap scoped(m.map);
        sigwork::AlgComp other(1);
        other.BandsChanged = 0;
        ASSERT_EQ(other.SetLowCutFilter(1, 500), 1);
        restart();
        const int restartsBefore = restarts();
        EXPECT_EQ(other.TransmitIGCurveBands(1), 0);
        EXPECT_EQ(other.ErrorNr, 0x741);
        EXPECT_EQ(other.ErrorText, "Error : DSP var ");
        EXPECT_EQ(other.LowCutChanged, 1);
        EXPECT_TRUE(mailbox().empty());
        EXPECT_EQ(restarts(), restartsBefore);
    }
}

// The built-in map with the directional microphone variables of setting 1 from Y:0x0B00: "Zoom1",
// "Delay1", then "Mixer1" at mixer1 and the four others after it.
sigwork::testing::TestMap directionalMap(unsigned mixer1 = 0xB02) {
    // Formats a map line in lower-case hex, such as "SY Mixer1 0xb02".
    auto symbol = [](const char* name, unsigned address) {
        char line[64];
        std::snprintf(line, sizeof line, "SY %s 0x%x", name, address);
        return std::string(line);
    };
    auto map = sigwork::testing::TestMap::builtIn();
    // With the default 0xB02 the seven variables are consecutive from Y:0x0B00; any other mixer1
    // leaves a gap after Delay1.
    map.insertAfter("INDEX_LIST", "SG DIRMIC1 2 0xb00 0xb0f")
        .insertAfter("DIRMIC1", symbol("Zoom1", 0xB00))
        .insertAfter("Zoom1", symbol("Delay1", 0xB01))
        .insertAfter("Delay1", symbol("Mixer1", mixer1))
        .insertAfter("Mixer1", symbol("Mixer2", mixer1 + 1))
        .insertAfter("Mixer2", symbol("AllPass01", mixer1 + 2))
        .insertAfter("AllPass01", symbol("DirMicStep", mixer1 + 3))
        .insertAfter("DirMicStep", symbol("ActivatorLevel", mixer1 + 4));
    return map;
}

TEST_F(Filters, TheDirectionalMicrophoneNeedsItsVariables) {
    // The built-in map has none: after the connection, nothing is written.
    EXPECT_EQ(device().SetDirectiveHearing(1, 1, 1, 0.5, -0.5, 10), 0);
    EXPECT_EQ(device().ErrorNr, 0x742);
    EXPECT_EQ(device().ErrorText, "Error : Can't find DSP var Zoom1");
    // The connection check, one BrIsStopped, runs before the missing variable stops the call, and
    // no block is written.
    EXPECT_EQ(br.calls("BrIsStopped").size(), 1u);
    EXPECT_TRUE(br.calls("BrPutRegBuf").empty());

    // A delay beyond the codes (index -1) is refused before any device access.
    restart();
    EXPECT_EQ(device().SetDirectiveHearing(1, 1, 0, 0, 0, 22), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    EXPECT_EQ(br.sent(), 0u);
    // So is an activator level above 90.
    device().ActivatorLevel = 91;
    EXPECT_EQ(device().SetDirectiveHearing(1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    // br.sent() of 0 shows nothing went to the link for either refusal.
    EXPECT_EQ(br.sent(), 0u);
}

TEST_F(Filters, TheThreeDirectionalModes) {
    sigwork::testing::ScopedDspMap scoped(directionalMap());
    sigwork::AlgComp other(1);
    // Each mode lists its seven expected words. The mixers convert as -1 to 0x8000, 1 to 0x7FFF
    // and 0.25 to 0x1FFF. The last word is 0x3200 in every mode, and AllPass01 and DirMicStep are
    // non-zero only in the directional mode.
    const struct {
        const char* name;
        int directional, zoom;
        double mixer1, mixer2;
        int delay;
        Words words;  // Zoom1, Delay1, Mixer1, Mixer2, AllPass01, DirMicStep, ActivatorLevel
    } modes[] = {
        {"omnidirectional", 0, 1, -1, 1, 30, {0, 0x79, 0x8000, 0x7FFF, 0, 0, 0x3200}},
        {"zoom", 1, 1, 0, 0.25, 10, {1, 0x56, 0, 0x1FFF, 0, 0, 0x3200}},
        {"directional", 1, 0, 1, -1, 10, {0, 0x36, 0x7FFF, 0x8000, 0x03F7, 6, 0x3200}},
    };
    int setting = 1;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        restart();
        const int restartsBefore = restarts();
        ASSERT_EQ(other.SetDirectiveHearing(setting, m.directional, m.zoom, m.mixer1, m.mixer2, m.delay), 1)
            << other.ErrorText;
        // Settings 1 to 3 are used in turn, each 0x100 words further on (setting 2 at 0x0C00).
        const uint16_t base = static_cast<uint16_t>(0x0B00 + (setting - 1) * 0x100);
        EXPECT_EQ(memory('Y', base, 7), m.words);
        // The words go out as three groups: Zoom1 alone, Delay1 with both mixers, and the last
        // three from base+4.
        EXPECT_EQ(mailbox(), (Words{0x1001, base, 2, m.words[0], 0x1003, uint16_t(base + 1), 2, m.words[1], m.words[2],
                                    m.words[3], 0x1003, uint16_t(base + 4), 2, m.words[4], m.words[5], m.words[6]}));
        EXPECT_EQ(br.calls("BrBreakSafeStopDSP").size(), 1u);
        EXPECT_EQ(restarts(), restartsBefore + 1);
        ++setting;
    }
}

TEST_F(Filters, DirectionalVariablesThatAreNotConsecutiveAreRefused) {
    // With Mixer1 at 0xB03 the Delay1 group is not consecutive, so the call stops with 0x741.
    sigwork::testing::ScopedDspMap scoped(directionalMap(0xB03));
    sigwork::AlgComp other(1);
    EXPECT_EQ(other.SetDirectiveHearing(1, 1, 1, 0, 0, 10), 0);
    EXPECT_EQ(other.ErrorNr, 0x741);
    EXPECT_EQ(other.ErrorText, "Error : DSP var ");
    // The zoom word was written before the delay block was refused.
    EXPECT_EQ(mailbox(), (Words{0x1001, 0x0B00, 2, 1}));
    // The refusal comes before any stop, so there is nothing to restart.
    EXPECT_TRUE(br.calls("BrBreakSafeStopDSP").empty());
}

// A new object gives 0 dB at 60 dB input and less above and below it. Inputs from 27 to 107 dB,
// agctr 0 to 8 and frequencies 0 to 8000 Hz are accepted. Anything outside is refused with 0x743
// and leaves the output at its sentinel 99.
TEST(ModelGain, ANewObject) {
    sigwork::AlgComp a(0);
    const struct {
        double level;
        int agctr;
        double gain;
    } cases[] = {{60, 0, 0}, {30, 0, -16}, {100, 0, -5}, {100, 8, -17}, {27, 0, -19}, {107, 0, -12}};
    for (const auto& c : cases) {
        double g = 99;
        ASSERT_EQ(a.GetGain(1000, c.level, c.agctr, g), 1);
        EXPECT_DOUBLE_EQ(g, c.gain) << c.level << " " << c.agctr;
    }
    double g = 99;
    for (auto [freq, level, agctr] : {std::tuple{1000.0, 26.9, 0}, std::tuple{1000.0, 107.1, 0}, std::tuple{1000.0, 60.0, 9},
                                      std::tuple{1000.0, 60.0, -1}, std::tuple{-0.1, 60.0, 0}, std::tuple{8000.1, 60.0, 0}}) {
        EXPECT_EQ(a.GetGain(freq, level, agctr, g), 0);
        EXPECT_EQ(a.ErrorNr, 0x743);
        EXPECT_EQ(g, 99);
    }
}

TEST(ModelGain, ChannelsTakeTheirBandsAndFrequenciesAreInterpolated) {
    sigwork::AlgComp a(0);
    // Bands: channel 0, channel 1, channels 2..12, channel 13.
    ASSERT_EQ(a.SetIGCurveBandsFreq(std::array<int, 3>{1, 2, 13}), 1);
    const Bd g = {0, 10, 20, 30};
    ASSERT_EQ(a.SetGains5080_Bands(g, g), 1);
    // Every third channel is marked after the setters, to show that GetGain leaves ChannelChanged
    // as it is.
    for (int ch = 0; ch < 14; ++ch) a.ChannelChanged[ch] = ch % 3 == 0;
    // The gain is linear between channel points. 251 Hz is 1/250 of the way from 250 Hz (0 dB) to
    // 500 Hz (10 dB), giving 0.04; 600 Hz is 0.4 of the way to 750 Hz (20 dB), giving 14. 6400 Hz
    // is 0.6 of the way from 6250 Hz (20 dB) to 6500 Hz (30 dB), giving 26.
    const struct {
        double freq, gain;
    } cases[] = {
        {0, 0},       {250, 0},      {251, 0.04},   // 250 and 500 Hz: channels 0 and 1
        {600, 14},    {750, 20},                     // 500 Hz channel 1, 750 Hz channel 2
        {6250, 20},   {6400, 26},    {6500, 30},    {8000, 30},  // 6437 Hz is channel 12's top
    };
    for (const auto& c : cases) {
        double gain = 0;
        ASSERT_EQ(a.GetGain(c.freq, 60, 0, gain), 1);
        EXPECT_NEAR(gain, c.gain, 1e-12) << c.freq;
    }
    // The channels hold their bands' values; the marks are as they were.
    const int bandOf[14] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3};
    for (int ch = 0; ch < 14; ++ch) {
        EXPECT_EQ(a.Gains50[ch], g[bandOf[ch]]) << ch;
        EXPECT_EQ(a.Gains80[ch], g[bandOf[ch]]) << ch;
        // The threshold of every channel is 46.
        EXPECT_EQ(a.ExpTresholds[ch], 46.0);
        EXPECT_EQ(a.ChannelChanged[ch], ch % 3 == 0 ? 1 : 0) << ch;
    }
}

TEST(ModelGain, FiltersAndTheOutputLimit) {
    sigwork::AlgComp a(0);
    // 40 dB in every band and for both gain sets.
    const Bd g = {40, 40, 40, 40};
    ASSERT_EQ(a.SetGains5080_Bands(g, g), 1);
    double gain = 0;
    // 40 dB at 60 dB input is 100 dB out; at 100 dB input the limit holds the output.
    ASSERT_EQ(a.GetGain(1000, 60, 0, gain), 1);
    EXPECT_NEAR(gain, 40, 1e-12);
    ASSERT_EQ(a.GetGain(1000, 100, 0, gain), 1);
    // 100 dB input with 40 dB gain would be 140 dB; the result of 7 dB holds the output at 107 dB.
    EXPECT_NEAR(gain, 7, 1e-12);
    ASSERT_EQ(a.GetGain(1000, 70, 8, gain), 1);
    EXPECT_NEAR(gain, 13, 1e-12);

    // The filters add their gain; above 7950 Hz they are taken at 7950 Hz.
    const Bd zero = {0, 0, 0, 0};
    ASSERT_EQ(a.SetGains5080_Bands(zero, zero), 1);
    ASSERT_EQ(a.SetLowCutFilter(1, 1000) + a.SetHighCutFilter(1, 4000) + a.SetPeakingFilter(1, 3000, 2, 6), 3);
    for (double f : {500.0, 1000.0, 3000.0, 7950.0, 8000.0}) {
        // The expected value sums the three sections' responses at min(f, 7950), so 8000 Hz must
        // equal the value at 7950 Hz.
        const double at = std::min(f, 7950.0);
        const double expected = responseDb(a.LowCutCoefs, at) + responseDb(a.HighCutCoefs, at) + responseDb(a.PeakCoefs, at);
        ASSERT_EQ(a.GetGain(f, 60, 0, gain), 1);
        EXPECT_NEAR(gain, expected, 1e-6) << f;
    }
}

}  // namespace
