// Gain curves, system shape, calibration, attack and release and channel levels, end to end
// through libbrlink.so on the pseudo-terminal and the simulated DSP program.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "sigwork/testing/test_map.h"

namespace {

using Ch = std::array<double, 14>;
using Bd = std::array<double, 4>;

// The record of a new object's curve (ratio 2, thresholds 46/50/95, gains 0) with exponent 3.
const Words kDefaultRecord = {0x0100, 0xBFF0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0};

class Curves : public ModelFixture {
protected:
    std::vector<int> marks() { return {std::begin(device().ChannelChanged), std::end(device().ChannelChanged)}; }
};

TEST_F(Curves, ANewObjectSendsItsBandCurvesThenTheirMask) {
    ASSERT_EQ(device().TransmitIGCurveBands(1), 1) << device().ErrorText;
    // The exponent into "Gain_Exponent1", four band commands, the mask into "BandsFreq".
    const Words commands = Words{0x3030} + kDefaultRecord + Words{0x3034} + kDefaultRecord + Words{0x3028} +
                           kDefaultRecord + Words{0x302B} + kDefaultRecord;
    EXPECT_EQ(mailbox(), (Words{0x1001, 0x063C, 2, 3} + commands + Words{0x1001, 0x061F, 2, 0x0910}));
    // Of the 28 command words only the last flushes.
    const Lines puts = br.lines({"BrPutRegBuf"});
    ASSERT_EQ(puts.size(), 4u + 28 + 4);
    for (size_t i = 0; i < 28; ++i) EXPECT_EQ(puts[4 + i], put(commands[i], i == 27 ? 1 : 0)) << i;
    // Each band's record lands in every channel of the band.
    for (uint16_t ch = 0; ch < 14; ++ch) EXPECT_EQ(memory('Y', 0x063D + 6 * ch, 6), kDefaultRecord) << ch;
    EXPECT_EQ(memory('Y', 0x063C, 1), Words{3});
    EXPECT_EQ(memory('Y', 0x061F, 1), Words{0x0910});
    EXPECT_EQ(device().BandsChanged, 0);

    // Unchanged bands: nothing after the connection probe.
    restart();
    ASSERT_EQ(device().TransmitIGCurveBands(1), 1);
    EXPECT_EQ(callNames(), std::vector<std::string>{"BrIsStopped"});
    EXPECT_TRUE(mailbox().empty());
}

TEST_F(Curves, BandCommandsFailingOnTheLineKeepTheBandsMarked) {
    // A clean run: the probe, the exponent, the commands and the mask, one port write each.
    int writes = faults().writes();
    ASSERT_EQ(device().TransmitIGCurveBands(2), 1);
    ASSERT_EQ(faults().writes() - writes, 4);

    // The commands' write fails: nothing further is sent and the bands stay marked.
    const Bd g50 = {20, 20, 20, 20}, g80 = {5, 5, 5, 5};
    ASSERT_EQ(device().SetGains5080_Bands(g50, g80), 1);
    restart();
    writes = faults().writes();
    faults().failWrite(writes + 3, EIO);
    EXPECT_EQ(device().TransmitIGCurveBands(2), 0);
    EXPECT_EQ(device().ErrorNr, 0x101);
    EXPECT_EQ(device().ErrorText, "Error from O/S's serial comm. API");
    EXPECT_EQ(device().BandsChanged, 1);
    // Gain 20 dB at the knee: exponent 4.
    EXPECT_EQ(mailbox(), (Words{0x1001, 0x073C, 2, 4}));
    EXPECT_EQ(br.calls("BrPutRegBuf").back().args[2], 1);  // the flush was the last word sent

    // The next call sends them.
    restart();
    ASSERT_EQ(device().TransmitIGCurveBands(2), 1) << device().ErrorText;
    EXPECT_EQ(device().BandsChanged, 0);
    const Words mb = mailbox();
    ASSERT_EQ(mb.size(), 4u + 28 + 4);
    EXPECT_EQ(mb[4], 0x3130);
    // The knee gain 20 - 4 * 6.02 dB, slope -0.5.
    EXPECT_EQ(memory('Y', 0x073D + 2, 2), (Words{0xFBEA, 0xFF80}));

    // The exponent's write fails: the link's error, nothing else sent.
    ASSERT_EQ(device().SetGains5080_Bands(g80, g80), 1);
    restart();
    writes = faults().writes();
    faults().failWrite(writes + 2, EIO);
    EXPECT_EQ(device().TransmitIGCurveBands(2), 0);
    EXPECT_EQ(device().ErrorNr, 0x101);
    EXPECT_EQ(device().ErrorText, "Error from O/S's serial comm. API");
    EXPECT_EQ(device().BandsChanged, 1);
    EXPECT_TRUE(mailbox().empty());
}

class NoahlinkCurves : public Curves {
protected:
    void SetUp() override {
        br.presentAs(8);
        device().SelectHardware(8);
        Curves::SetUp();
    }
};

TEST_F(NoahlinkCurves, EveryUnflushedCommandWordIsFollowedByTwoIdles) {
    ASSERT_EQ(device().TransmitIGCurveBands(1), 1) << device().ErrorText;
    const std::string idle = "BrSendIdleBuf(0) = 1";
    auto paced = [&](const Words& words) {
        Lines lines;
        for (size_t i = 0; i < words.size(); ++i) {
            const bool last = i + 1 == words.size();
            lines.push_back(put(words[i], last ? 1 : 0));
            if (!last) lines.insert(lines.end(), {idle, idle});
        }
        return lines;
    };
    const Words commands = Words{0x3030} + kDefaultRecord + Words{0x3034} + kDefaultRecord + Words{0x3028} +
                           kDefaultRecord + Words{0x302B} + kDefaultRecord;
    Lines expected = paced({0x1001, 0x063C, 2, 3});
    for (const auto& l : paced(commands)) expected.push_back(l);
    for (const auto& l : paced({0x1001, 0x061F, 2, 0x0910})) expected.push_back(l);
    EXPECT_EQ(br.lines({"BrPutRegBuf", "BrSendIdleBuf"}), expected);
}

TEST_F(Curves, ChannelRunsGoOutAloneUnderTheExponentOfTheLastCompleteWrite) {
    // Complete: the exponent and all 14 records of setting 2.
    ASSERT_EQ(device().TransmitIGCurve(2, 0), 1) << device().ErrorText;
    Words all = {0x1055, 0x073C, 2, 3};
    for (int ch = 0; ch < 14; ++ch) all = all + kDefaultRecord;
    EXPECT_EQ(mailbox(), all);
    EXPECT_EQ(device().LastGainExponent, 3);

    // Channels 3 and 4 changed: their 12 words at the setting's records + 18.
    const Ch knees = {46, 46, 46, 40, 40, 46, 46, 46, 46, 46, 46, 46, 46, 46};
    ASSERT_EQ(device().SetExpTresholds(knees), 1);
    restart();
    ASSERT_EQ(device().TransmitIGCurve(2, 1), 1) << device().ErrorText;
    const Words record40 = {0x0100, 0xC5F0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0};
    EXPECT_EQ(mailbox(), (Words{0x100C, 0x074F, 2} + record40 + record40));
    EXPECT_EQ(marks(), std::vector<int>(14, 0));
    EXPECT_EQ(memory('Y', 0x074F, 12), record40 + record40);

    // Nothing marked: only the probe.
    restart();
    ASSERT_EQ(device().TransmitIGCurve(2, 1), 1);
    EXPECT_EQ(callNames(), std::vector<std::string>{"BrIsStopped"});

    // A gain that changes the exponent: all 85 words again.
    const Ch g = {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(device().SetGains5080(g, g), 1);
    restart();
    ASSERT_EQ(device().TransmitIGCurve(2, 1), 1);
    const Words mb = mailbox();
    ASSERT_EQ(mb.size(), 3u + 85);
    EXPECT_EQ(Words(mb.begin(), mb.begin() + 4), (Words{0x1055, 0x073C, 2, 7}));
    EXPECT_EQ(device().LastGainExponent, 7);
    EXPECT_EQ(marks(), std::vector<int>(14, 0));
}

TEST_F(Curves, AFailedRunStaysMarkedAndGoesOutAgain) {
    ASSERT_EQ(device().TransmitIGCurve(1, 0), 1);
    const Ch knees = {46, 46, 46, 40, 40, 46, 46, 46, 46, 46, 46, 46, 41, 41};
    const Words record40 = {0x0100, 0xC5F0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0};
    const Words record41 = {0x0100, 0xC4F0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0};
    ASSERT_EQ(device().SetExpTresholds(knees), 1);

    // Runs 3-4 and 12-13; the first write fails and goes out again at the next channel.
    restart();
    int writes = faults().writes();
    faults().failWrite(writes + 2, EIO);
    EXPECT_EQ(device().TransmitIGCurve(1, 1), 1) << device().ErrorText;
    EXPECT_EQ(mailbox(), (Words{0x100C, 0x064F, 2} + record40 + record40 + Words{0x100C, 0x0685, 2} + record41 + record41));
    EXPECT_EQ(marks(), std::vector<int>(14, 0));

    // The last run fails at the last channel: the call fails and the run stays marked.
    const Ch back = {46, 46, 46, 46, 46, 46, 46, 46, 46, 46, 46, 46, 40, 40};
    ASSERT_EQ(device().SetExpTresholds(back), 1);
    ASSERT_EQ(device().SetExpTresholds(knees), 1);
    restart();
    writes = faults().writes();
    faults().failWrite(writes + 3, EIO);
    EXPECT_EQ(device().TransmitIGCurve(1, 1), 0);
    EXPECT_EQ(device().ErrorNr, 0x101);
    std::vector<int> expected(14, 0);
    expected[12] = expected[13] = 1;
    EXPECT_EQ(marks(), expected);
    restart();
    ASSERT_EQ(device().TransmitIGCurve(1, 1), 1);
    EXPECT_EQ(mailbox(), (Words{0x100C, 0x0685, 2} + record41 + record41));
    EXPECT_EQ(marks(), std::vector<int>(14, 0));
}

TEST_F(Curves, AnExpansionOffsetBelowTheWordRangeTakesASteeperSlope) {
    // Ratio 4 below 46 dB would need an offset of -156 dB: -128 with the slope that meets the knee.
    const Ch ratio = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    ASSERT_EQ(device().SetExpRatio(ratio), 1);
    ASSERT_EQ(device().TransmitIGCurve(1, 0), 1);
    EXPECT_EQ(memory('Y', 0x063D, 12), (Words{0x0263, 0x8000, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0} + kDefaultRecord));
}

TEST_F(Curves, AbsurdGainsAreRefusedBeforeAnythingIsSent) {
    // 7000 dB of gain has no finite linear value.
    const Bd g = {7000, 0, 0, 0};
    ASSERT_EQ(device().SetGains5080_Bands(g, g), 1);
    restart();
    EXPECT_EQ(device().TransmitIGCurveBands(1), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    EXPECT_TRUE(br.calls("BrPutRegBuf").empty());
    const Ch c = {7000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(device().SetGains5080(c, c), 1);
    EXPECT_EQ(device().TransmitIGCurve(1, 0), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    EXPECT_TRUE(br.calls("BrPutRegBuf").empty());
}

TEST_F(Curves, BandsSentAndReadBackByAnotherObjectAgreeWithinTheWordSteps) {
    const std::array<int, 3> bounds = {2, 7, 12};
    // Slopes that Q8.8 holds exactly, so that only the offsets are rounded (by less than 1/256 dB).
    const Bd exp = {35, 40, 45, 50}, comp = {55, 60, 65, 70}, inf = {90, 95, 98, 100};
    const Bd g50 = {20, 25, 30, 15}, g80 = {5, 17.5, 26.25, 0}, ratio = {1.5, 2, 3, 1.25};
    auto& a = device();
    ASSERT_EQ(a.SetIGCurveBandsFreq(bounds) + a.SetThresholds_Bands(exp, comp, inf) + a.SetGains5080_Bands(g50, g80) +
                  a.SetExpRatio_Bands(ratio),
              4);
    ASSERT_EQ(a.TransmitIGCurveBands(3), 1) << a.ErrorText;

    sigwork::AlgComp other(1);
    ASSERT_EQ(other.ReadIGCurveBands(3), 1) << other.ErrorText;
    std::array<int, 3> got{};
    other.ReadIGCurveBandsFreq(got);
    EXPECT_EQ(got, bounds);
    EXPECT_EQ(other.BandsChanged, 0);
    const double step = 1.0 / 256;
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const double s = (g80[b] - g50[b]) / 30, e = ratio[b] - 1;
        EXPECT_EQ(other.BandCompSlopes[b], s);
        EXPECT_EQ(other.BandExpSlopes[b], e);
        // A threshold is a difference of two rounded offsets over a slope.
        EXPECT_NEAR(other.BandCompTresholds[b], comp[b], 2 * step / std::fabs(s));
        EXPECT_NEAR(other.BandInfCTresholds[b], inf[b], 2 * step / (1 + s));
        EXPECT_NEAR(other.BandExpTresholds[b], exp[b], 2 * step / e);
        EXPECT_NEAR(other.BandGains50[b], g50[b], step);
        EXPECT_NEAR(other.BandGains80[b], g80[b], step);
    }
    // Every channel holds its band.
    const int bandOf[14] = {0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3};
    for (int ch = 0; ch < 14; ++ch) {
        EXPECT_EQ(other.Gains50[ch], other.BandGains50[bandOf[ch]]) << ch;
        EXPECT_EQ(other.CompTresholds[ch], other.BandCompTresholds[bandOf[ch]]) << ch;
        EXPECT_EQ(other.ChannelChanged[ch], 0);
    }
}

TEST_F(Curves, ReadingRecordsRebuildsTheChannels) {
    // Exponent 3; channel 0 with slope -1, channel 1 without expansion, channel 2 without
    // compression, the rest as a new object sends them.
    Words words = {3};
    words = words + Words{0x0100, 0xBFF0, 0xEDF0, 0xFF00, 0xEDF0, 0x4CF0};
    words = words + Words{0x0000, 0xBFF0, 0xEDF0, 0x0000, 0xEDF0, 0x4CF0};
    words = words + Words{0x0200, 0xBFF0, 0xF0F0, 0x0000, 0xEDF0, 0x4CF0};
    for (int ch = 3; ch < 14; ++ch) words = words + kDefaultRecord;
    poke('Y', 0x093C, words);
    std::fill(std::begin(device().ChannelChanged), std::end(device().ChannelChanged), 1);
    device().BandsChanged = 1;
    device().BandGains50[0] = 7;
    ASSERT_EQ(device().ReadIGCurve(4), 1) << device().ErrorText;
    const auto& a = device();
    EXPECT_EQ(a.InfCTresholds[0], 80.0);
    EXPECT_EQ(a.CompSlopes[0], -1.0);
    EXPECT_EQ(a.ExpTresholds[1], 50.0);
    EXPECT_EQ(a.ExpSlopes[1], 0.0);
    EXPECT_EQ(a.CompTresholds[2], 50.0);
    EXPECT_EQ(a.ExpSlopes[2], 2.0);
    // The default record: 46/50/95 within the word steps, gains 0 to within a step.
    EXPECT_NEAR(a.ExpTresholds[5], 46, 2.0 / 256);
    EXPECT_EQ(a.CompTresholds[5], 50.0);
    EXPECT_NEAR(a.InfCTresholds[5], 95, 2.0 / 256);
    EXPECT_NEAR(a.Gains50[5], 0, 1.0 / 256);
    EXPECT_NEAR(a.Gains80[5], 0, 1.0 / 256);
    EXPECT_EQ(std::vector<int>(std::begin(a.ChannelChanged), std::end(a.ChannelChanged)), std::vector<int>(14, 0));
    // The bands and the exponent of the complete writes stay as they were.
    EXPECT_EQ(a.BandsChanged, 1);
    EXPECT_EQ(a.BandGains50[0], 7.0);
    EXPECT_EQ(a.LastGainExponent, -1);
}

TEST_F(Curves, TheBoundaryMaskGivesTheFirstThreeBoundaries) {
    const struct {
        uint16_t mask;
        bool ok;
        std::array<int, 3> bounds;
    } cases[] = {{0x0910, true, {4, 8, 11}},
                 {0x2222, true, {1, 5, 9}},
                 {0x0002, false, {}},
                 {0xC007, false, {}},  // channels 1 and 2 only: bits 0, 14 and 15 are no boundaries
                 {0x0000, false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        poke('Y', 0x061F, {c.mask});
        poke('Y', 0x063C, Words{3} + kDefaultRecord);
        const int ok = device().ReadIGCurveBands(1);
        if (!c.ok) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(device().ErrorNr, 0x743);
            continue;
        }
        ASSERT_EQ(ok, 1) << device().ErrorText;
        std::array<int, 3> got{};
        device().ReadIGCurveBandsFreq(got);
        EXPECT_EQ(got, c.bounds);
    }
}

TEST_F(Curves, SystemShape) {
    std::array<int, 32> flat{};
    ASSERT_EQ(device().SetSystemShape(flat, 1), 1) << device().ErrorText;
    EXPECT_EQ(memory('Y', 0x069F, 33), Words{0} + Words(32, 0x7FFF));

    std::array<int, 32> shape{};
    shape[5] = 6;
    ASSERT_EQ(device().SetSystemShape(shape, 2), 1);
    Words expected = Words{1} + Words(32, 0x3FFF);
    expected[1 + 5] = 0x7FB1;
    EXPECT_EQ(memory('Y', 0x079F, 33), expected);
    std::array<int, 32> back{};
    ASSERT_EQ(device().GetSystemShape(back, 2), 1);
    EXPECT_EQ(back, shape);

    // A zero word reads -96 dB.
    poke('Y', 0x07A0 + 9, {0});
    ASSERT_EQ(device().GetSystemShape(back, 2), 1);
    EXPECT_EQ(back[9], -96);

    // A point beyond any linear value is refused before anything is sent.
    shape[0] = INT_MAX;
    restart();
    EXPECT_EQ(device().SetSystemShape(shape, 1), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    EXPECT_TRUE(br.calls("BrPutRegBuf").empty());
}

TEST_F(Curves, CalibrationCurvesBeyondTheFourthAreNotInTheMap) {
    std::array<int, 32> shape{};
    std::array<int, 14> cal{};
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"System_Cal5", [&] { return device().SetSystemShape(shape, 5); }},
        {"System_Cal5", [&] { return device().GetSystemShape(shape, 5); }},
        {"In_Cal5", [&] { return device().Calibrate(cal, 5); }},
        {"In_Cal5", [&] { return device().ReadInputCalibration(cal, 5); }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(device().ErrorNr, 0x742);
        EXPECT_EQ(device().ErrorText, std::string("Error : Can't find DSP var ") + c.name);
    }
}

TEST_F(Curves, InputCalibration) {
    std::array<int, 14> cal{};
    cal.fill(2);
    cal[0] = -3;
    cal[13] = 127;
    ASSERT_EQ(device().Calibrate(cal, 3), 1) << device().ErrorText;
    const Words words = memory('Y', 0x0891, 14);
    EXPECT_EQ(words[0], 0xFD00);
    EXPECT_EQ(words[1], 0x0200);
    EXPECT_EQ(words[13], 0x7F00);
    std::array<int, 14> back{};
    ASSERT_EQ(device().ReadInputCalibration(back, 3), 1);
    EXPECT_EQ(back, cal);
    // -0.5 dB reads as 0; 0x7FFF as 128.
    poke('Y', 0x0891, {0xFF80, 0x7FFF});
    ASSERT_EQ(device().ReadInputCalibration(back, 3), 1);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 128);
    // Whole dB of any size keep their low byte in the word's high byte.
    cal[0] = INT_MIN + 5;
    ASSERT_EQ(device().Calibrate(cal, 3), 1);
    EXPECT_EQ(memory('Y', 0x0891, 1), Words{0x0500});
}

TEST_F(Curves, AShortCalibrationVariableIsRefused) {
    sigwork::testing::ScopedDspMap map{sigwork::testing::TestMap::builtIn().insertAfter("In_Cal1", "SY In_Cal1_end 0x69e")};
    sigwork::AlgComp other(1);
    std::array<int, 14> cal{};
    restart();
    EXPECT_EQ(other.Calibrate(cal, 1), 0);
    EXPECT_EQ(other.ErrorNr, 0x741);
    EXPECT_EQ(other.ErrorText, "Error : DSP var ");
    EXPECT_EQ(other.ReadInputCalibration(cal, 1), 0);
    EXPECT_EQ(other.ErrorNr, 0x741);
    EXPECT_TRUE(br.calls("BrPutRegBuf").empty());
}

TEST_F(Curves, AttackAndReleaseTimes) {
    std::array<int, 14> attack{}, release{};
    attack.fill(1000);
    release.fill(1000);
    attack[1] = 2000;
    attack[2] = 0;  // raised to 1
    release[2] = -5;
    attack[3] = INT_MAX;  // too long for a coefficient
    ASSERT_EQ(device().SetAttackReleaseTime(5, attack, release), 1) << device().ErrorText;
    EXPECT_EQ(attack[2], 1);
    EXPECT_EQ(release[2], 1);
    const Words words = memory('Y', 0x0A20, 28);
    EXPECT_EQ(words[0], 181);
    EXPECT_EQ(words[1], 451);
    EXPECT_EQ(words[2], 90);
    EXPECT_EQ(words[4], 32639);
    EXPECT_EQ(words[5], 32766);
    EXPECT_EQ(words[6], 0);

    std::array<int, 14> a{}, r{};
    ASSERT_EQ(device().ReadAttackReleaseTime(5, a, r), 1);
    EXPECT_EQ(a[0], 1001);
    EXPECT_EQ(r[0], 1000);
    EXPECT_EQ(a[1], 2016);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(r[2], 1);
    // A zero coefficient has no finite time: the largest; the other channels read as usual.
    EXPECT_EQ(a[3], INT_MAX);
    EXPECT_EQ(r[3], 1000);
    EXPECT_EQ(a[13], 1001);

    // The extreme words: the largest coefficient gives 0, the most negative -8.
    poke('Y', 0x0620, {0x7FFF, 0x0001, 0x8000, 0x0000});
    ASSERT_EQ(device().ReadAttackReleaseTime(1, a, r), 1);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(r[0], 454254);
    EXPECT_EQ(a[1], -8);
    EXPECT_EQ(r[1], INT_MAX);
}

TEST_F(Curves, ChannelLevels) {
    poke('X', 0x00B0, {0x4A80, 0x0000, 0xFFFF});
    std::array<float, 14> powers{};
    ASSERT_EQ(device().GetPowers(powers), 1) << device().ErrorText;
    EXPECT_EQ(powers[0], 74.0f);
    EXPECT_EQ(powers[1], 0.0f);
    EXPECT_EQ(powers[2], 255.0f);

    sigwork::testing::ScopedDspMap map{sigwork::testing::TestMap::builtIn().insertAfter("Channel_DB", "SY Channel_DB_end 0xbd")};
    sigwork::AlgComp other(1);
    EXPECT_EQ(other.GetPowers(powers), 0);
    EXPECT_EQ(other.ErrorNr, 0x741);
}

TEST_F(Curves, SettingsOutsideOneToFiveAreRefusedBeforeAnyAccess) {
    std::array<int, 14> t{};
    int i = 0;
    double q = 0;
    const struct {
        const char* name;
        std::function<int(int)> call;
    } calls[] = {
        {"TransmitIGCurve", [&](int s) { return device().TransmitIGCurve(s, 0); }},
        {"TransmitIGCurveBands", [&](int s) { return device().TransmitIGCurveBands(s); }},
        {"ReadIGCurve", [&](int s) { return device().ReadIGCurve(s); }},
        {"ReadIGCurveBands", [&](int s) { return device().ReadIGCurveBands(s); }},
        {"SetAttackReleaseTime", [&](int s) { return device().SetAttackReleaseTime(s, t, t); }},
        {"ReadAttackReleaseTime", [&](int s) { return device().ReadAttackReleaseTime(s, t, t); }},
        {"ReadFilterParameter", [&](int s) { return device().ReadFilterParameter(s, i, i, i, q, i); }},
        {"SetDirectiveHearing", [&](int s) { return device().SetDirectiveHearing(s, 0, 0, 0, 0, 0); }},
    };
    for (const auto& c : calls) {
        for (int setting : {0, 6, -1, INT_MIN}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(setting));
            EXPECT_EQ(c.call(setting), 0);
            EXPECT_EQ(device().ErrorNr, 0x743);
            EXPECT_EQ(br.sent(), 0u);
        }
    }
}

}  // namespace
