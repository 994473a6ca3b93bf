// The diagram's arithmetic: mappings, curve points, labels, caption units, target polygons, the
// overshoot check, the readout and the snapshot store.
#include <gtest/gtest.h>

#include "vel/controls/diagram_geometry.h"

namespace vel::controls {
namespace {

// The plot of a 359 x 335 diagram with the default borders: 331 x 283.
PlotGeometry plot(TGraphMode mode = GM_Frequency_Output) { return {331, 283, mode, 80, 110}; }

// Frequency maps logarithmically over six octaves, 125 Hz at x 0 to 8000 Hz at x 331. Output
// levels span 110 dB, from 30 at the bottom to 140 at the top. Gains span 80 dB upward from -10.
// Each pixel result drops its fraction.
TEST(DiagramGeometry, Mappings) {
    const PlotGeometry g = plot();
    EXPECT_EQ(g.x(125), 0);
    EXPECT_EQ(g.x(8000), 331);
    EXPECT_EQ(g.x(1000), 165);  // 331 * 3 / 6 = 165.5
    EXPECT_EQ(g.x(1600), 202);  // 331 * log2(12.8) / 6 = 202.9
    EXPECT_EQ(g.outputY(30), 283) << "30 dB on the bottom edge";
    EXPECT_EQ(g.outputY(140), 0) << "140 dB on the top edge";
    EXPECT_EQ(g.outputY(80), 154);  // 283 - 50 * 283 / 110 = 154.4
    EXPECT_EQ(g.gainY(-10), 283) << "-10 dB on the bottom edge in gain mode";
    EXPECT_EQ(g.gainY(30), 141);  // 283 - 40 * 283 / 80 = 141.5
    // levelY follows the mode. 30 dB is a mid-plot gain but the bottom edge of the output scale.
    EXPECT_EQ(plot(GM_Frequency_Gain).levelY(30), 141);
    EXPECT_EQ(plot(GM_Frequency_Output).levelY(30), 283);
    // Input levels 30 to 110 spread over the width for the input/output plot, so 60 dB lands 30 *
    // 331 / 80 px in.
    EXPECT_EQ(g.ioX(30), 0);
    EXPECT_EQ(g.ioX(110), 331);
    EXPECT_EQ(g.ioX(60), 124);   // 30 * 331 / 80 = 124.1
    EXPECT_EQ(g.ioY(140), 0);
    EXPECT_EQ(g.ioY(30), 283);
    // 20.5 dB is 9.5 dB under the bottom, an offset of -24.44 px. Truncating it to -24 gives 307,
    // where flooring would give 308.
    EXPECT_EQ(g.outputY(20.5), 307) << "below the plot: truncated, not floored";
}

// A curve has 12 * accuracy + 1 points, 1 / (2 * accuracy) octave apart. At accuracy 16 that is
// 192 steps of 1/32 octave, covering the six octaves exactly. x is the step times the width over
// the step count, truncated.
TEST(DiagramGeometry, CurvePoints) {
    EXPECT_EQ(curvePointCount(16), 193);
    EXPECT_EQ(curvePointCount(8), 97);
    EXPECT_EQ(curvePointCount(0), 13) << "an accuracy below 1 counts as 1";
    EXPECT_EQ(curvePointCount(-5), 13);
    EXPECT_DOUBLE_EQ(curveFrequency(0, 16), 125);
    EXPECT_DOUBLE_EQ(curveFrequency(192, 16), 8000);
    EXPECT_DOUBLE_EQ(curveFrequency(1, 16) / curveFrequency(0, 16), std::pow(2.0, 1.0 / 32)) << "1/32 octave apart";
    EXPECT_EQ(curveX(0, 16, 331), 0);
    EXPECT_EQ(curveX(192, 16, 331), 331);
    EXPECT_EQ(curveX(1, 16, 331), 1);   // 331 / 192 = 1.7
    EXPECT_EQ(curveX(6, 1, 331), 165);  // half way
}

// The eleven grid frequencies: 750 Hz gets a line but an empty label. From 1000 Hz up the label is
// in k, with one decimal only when needed.
TEST(DiagramGeometry, FrequencyLabelsAndGraphModes) {
    std::vector<std::string> labels;
    for (double f : diagramFrequencies()) labels.push_back(frequencyLabel(f));
    EXPECT_EQ(labels, (std::vector<std::string>{"125", "250", "500", "", "1k", "1.6k", "2k", "3k", "4k", "6k", "8k"}));
    EXPECT_EQ(frequencyLabel(1500), "1.5k");
    struct Case {
        int32_t value;
        TGraphMode mode;
    };
    // Modes 0 to 2 map in order; any other value falls back to frequency/output.
    for (Case c : {Case{0, GM_Frequency_Output}, Case{1, GM_Frequency_Gain}, Case{2, GM_Input_Output},
                   Case{3, GM_Frequency_Output}, Case{-1, GM_Frequency_Output}})
        EXPECT_EQ(IntToGraphMode(c.value), c.mode) << c.value;
}

// The token matches in any letter case, and the unit goes inside the brackets.
TEST(DiagramGeometry, CaptionUnits) {
    EXPECT_EQ(replaceUnitToken("Output [dBOFL]", "[dBOFL]", "dB SPL"), "Output [dB SPL]");
    EXPECT_EQ(replaceUnitToken("[dbofl] and [DBOFL]", "[dBOFL]", "x"), "[x] and [x]");
    EXPECT_EQ(replaceUnitToken("Gain [dB]", "[dBOFL]", "x"), "Gain [dB]");
    // Replacement text is skipped over, so a unit containing the token does not loop.
    EXPECT_EQ(replaceUnitToken("[dBOFL]", "[dBOFL]", "[dBOFL]"), "[[dBOFL]]") << "the inserted unit is not searched again";

    const std::vector<std::string> units = {"dB SPL", "mA"};
    struct Case {
        const char* caption;
        std::vector<std::string> units;
        int32_t page;
        const char* result;
    };
    // The caption changes only when its exact-case token is present and the page indexes the unit
    // list; then every case variant is replaced. A page of 2 or -1, or an empty list, leaves it as
    // written.
    const Case cases[] = {
        {"Input [dBSPL]", units, 1, "Input [mA]"},
        {"Input [dBSPL]", units, 0, "Input [dB SPL]"},
        {"Input [dBSPL] / [dbspl]", units, 1, "Input [mA] / [mA]"},
        {"Input [dBSPL]", units, 2, "Input [dBSPL]"},
        {"Input [dBSPL]", units, -1, "Input [dBSPL]"},
        {"Input [dBSPL]", {}, 0, "Input [dBSPL]"},
        {"Input [DBSPL]", units, 1, "Input [DBSPL]"},  // the exact case must be there
    };
    for (const Case& c : cases) EXPECT_EQ(inputLevelCaption(c.caption, c.units, c.page), c.result) << c.caption << " " << c.page;
    EXPECT_EQ(inputUnit(units, 1), "mA");
    EXPECT_EQ(inputUnit(units, 2), "");
    // Only the exact string "mA" gives decade labels on every other grid line. Any other unit,
    // "MA" included, gives dB from 40 to 100.
    EXPECT_EQ(inputAxisLabels("mA"), (std::vector<std::string>{"", "10", "", "100", "", "1K", ""}));
    EXPECT_EQ(inputAxisLabels("MA"), (std::vector<std::string>{"40", "50", "60", "70", "80", "90", "100"}));
}

// Lists A, B and C are drawn back to front: C first in output mode, A first in gain mode. Fitting
// type 1 has no C.
TEST(DiagramGeometry, TargetPolygons) {
    TargetValues a, b, c;
    for (size_t k = 0; k < 11; ++k) {
        a[k] = 60 + static_cast<double>(k);
        b[k] = 70;
        c[k] = 90;
    }
    auto lists = [](const std::vector<TargetPolygon>& ps) {
        std::string s;
        for (const auto& p : ps) s += p.list;
        return s;
    };
    EXPECT_EQ(lists(targetPolygons(a, b, c, 0, plot())), "CBA");
    EXPECT_EQ(lists(targetPolygons(a, b, c, 1, plot())), "BA");
    EXPECT_EQ(lists(targetPolygons(a, b, c, 0, plot(GM_Frequency_Gain))), "ABC");

    // Output mode: the targets as output levels, closed along level 0 below the plot.
    const TargetPolygon pa = targetPolygons(a, b, c, 0, plot()).back();
    // Eleven target points, two points closing along level 0 under the plot, then the first point
    // again to close the ring.
    ASSERT_EQ(pa.points.size(), 14u);
    EXPECT_EQ(pa.points[0], QPoint(0, 205));    // 60 dB: 283 - 30 * 283 / 110 = 205.8
    EXPECT_EQ(pa.points[5], QPoint(202, 192));  // 1600 Hz, 65 dB: 283 - 35 * 283 / 110 = 192.95
    EXPECT_EQ(pa.points[11], QPoint(331, 360));  // 283 + 30 * 283 / 110 = 360.2
    EXPECT_EQ(pa.points[12], QPoint(0, 360));
    EXPECT_EQ(pa.points[13], pa.points[0]);

    // Two fitting levels (C absent): gains at 50 and 80 dB, no C area; gains of -10 or less 10 px below.
    TargetValues absent;
    absent.fill(-999);
    const auto gains = targetPolygons(a, b, absent, 0, plot(GM_Frequency_Gain));
    ASSERT_EQ(lists(gains), "AB");
    EXPECT_EQ(gains[0].points[0], QPoint(0, 212));  // 60 - 50 = 10 dB: 283 - 20 * 283 / 80 = 212.25
    EXPECT_EQ(gains[1].points[0], QPoint(0, 293));  // 70 - 80 = -10 dB: 10 px below
    EXPECT_EQ(gains[0].points[11], QPoint(331, 293)) << "level 0 minus 50 lies below the plot too";
    // Three levels: 40, 60, 80.
    const auto three = targetPolygons(a, b, c, 0, plot(GM_Frequency_Gain));
    EXPECT_EQ(three[0].points[0], QPoint(0, 176));  // 60 - 40 = 20 dB: 283 - 30 * 283 / 80 = 176.9
    // An absent list is not drawn in gain mode; fitting type 1 has no C.
    EXPECT_EQ(lists(targetPolygons(absent, b, c, 0, plot(GM_Frequency_Gain))), "BC");
    EXPECT_EQ(lists(targetPolygons(a, b, c, 1, plot(GM_Frequency_Gain))), "AB");
}

// A frequency counts when its response reaches or passes its limit. It is written as frequency,
// "=" and the response without decimals, each entry ending in CR LF. Zero limits and the 15 dB
// limit at 500 Hz are not reported. 129.9 stays under the 130 dB limit at 6000 Hz.
TEST(DiagramGeometry, OvershootCheck) {
    TargetValues ucl;
    ucl.fill(0);
    ucl[5] = 120;  // 1600 Hz
    ucl[2] = 15;   // 500 Hz: too low to count
    ucl[9] = 130;  // 6000 Hz: not reached
    const OvershootResult r = checkOvershoot(ucl, [](double f) { return f == 6000 ? 129.9 : 121.7; });
    EXPECT_TRUE(r.overshoot);
    EXPECT_EQ(r.text, "1600=121\r\n");
    ucl[5] = 121.7;
    EXPECT_EQ(checkOvershoot(ucl, [](double) { return 121.7; }).text, "1600=121\r\n") << "equal counts";
    ucl[5] = 121.8;
    const OvershootResult none = checkOvershoot(ucl, [](double) { return 121.7; });
    EXPECT_FALSE(none.overshoot);
    EXPECT_EQ(none.text, "");
}

// Values get two decimals and the settings' decimal separator; default settings use a point.
TEST(DiagramGeometry, ReadoutLines) {
    FormatSettings comma;
    comma.decimalSeparator = ",";
    EXPECT_EQ(readoutLines(1000, true, 50, 90, 60, comma),
              (std::vector<std::string>{"Cursor: 1000,00 Hz", "Input[80]: 90,00 dB", "Input[50]: 60,00 dB", "CR: 1:1,00"}));
    // Equal outputs make the ratio's divisor zero, shown as INF.
    EXPECT_EQ(readoutLines(1234.567, true, 50, 70.5, 70.5, {}).back(), "CR: 1:INF");
    EXPECT_EQ(readoutLines(1234.567, true, 50, 80, 60, {})[0], "Cursor: 1234.57 Hz");
    // Inputs 50 dB apart over outputs 20 dB apart: 30 / 20 = 1.50.
    EXPECT_EQ(readoutLines(1234.567, true, 50, 80, 60, {})[3], "CR: 1:1.50");
    // With the flag off only one input line is given, labelled with the third argument; there is
    // no ratio.
    EXPECT_EQ(readoutLines(500, false, 65, 90.125, 0, {}),
              (std::vector<std::string>{"Cursor: 500.00 Hz", "Input[65]: 90.13 dB"}));
}

TEST(DiagramGeometry, SnapshotStore) {
    // The accuracy field serves only as a tag telling saves apart.
    auto curves = [](size_t n, int32_t tag) { return std::vector<SnapshotCurve>(n, SnapshotCurve{tag, {}}); };
    auto tags = [](const std::vector<SnapshotCurve>& store) {
        std::vector<int32_t> t;
        for (const auto& c : store) t.push_back(c.accuracy);
        return t;
    };
    // Five places, two curves per save: 2, 4, 6, then 6 with the two oldest replaced.
    std::vector<SnapshotCurve> store;
    std::vector<size_t> sizes;
    // A save is appended whole while the store holds fewer curves than places, so the store can
    // pass its limit by one save. Once full, each save first drops as many of the oldest curves as
    // it adds.
    for (int32_t save = 1; save <= 4; ++save) {
        addSnapshots(store, curves(2, save), 5);
        sizes.push_back(store.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 4, 6, 6}));
    EXPECT_EQ(tags(store), (std::vector<int32_t>{2, 2, 3, 3, 4, 4}));
    // A full store smaller than a save keeps just the new curves.
    std::vector<SnapshotCurve> small;
    // The first save fills an empty store of one place with both curves; the second removes both
    // and keeps its own.
    addSnapshots(small, curves(2, 1), 1);
    addSnapshots(small, curves(2, 2), 1);
    EXPECT_EQ(tags(small), (std::vector<int32_t>{2, 2}));
    std::vector<SnapshotCurve> single;
    for (int32_t save = 1; save <= 3; ++save) addSnapshots(single, curves(1, save), 1);
    EXPECT_EQ(tags(single), (std::vector<int32_t>{3}));
}

}  // namespace
}  // namespace vel::controls
