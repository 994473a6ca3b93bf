// The response diagram painted offscreen at 359 x 335 over the fake plug-in: curves, grid,
// labels, saturation, hot spots, input/output mode, the device calls of a picture and failures.
#include <QCoreApplication>

#include "diagram_fixture.h"
#include "vel/host/error_sink.h"

namespace vel::controls::testing {
namespace {

using testkit::FakeScenario;

// The plot of the default diagram: 359 - 28 - 0 wide, 335 - 18 - 34 high.
constexpr int W = 331, H = 283;

class DiagramTest : public DiagramFixture {
protected:
    static bool dark(const QImage& image, int x, int y) {
        const QColor c = pixel(image, x, y);
        return c.red() < 100 && c.green() < 100 && c.blue() < 100;
    }
    static bool anyDark(const QImage& image, int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (dark(image, x, y)) return true;
        return false;
    }
    static std::vector<std::string> deviceCalls(const FakeScenario& s) {
        std::vector<std::string> calls;
        for (const std::string& e : s.log)
            if (e.rfind("device0.", 0) == 0) calls.push_back(e);
        return calls;
    }
    static const QColor red;
};

const QColor DiagramTest::red(255, 0, 0);

TEST_F(DiagramTest, FlatResponseLandsOnItsLevel) {
    auto s = connectFake([](FakeScenario& s) { s.responseFunction = [](int, double, double) { return 80.0; }; });
    TVelDiagramm* d = diagram();
    EXPECT_EQ(d->width(), 359);
    EXPECT_EQ(d->height(), 335);
    struct Case {
        TGraphMode mode;
        int y;  // output 80 dB: 283 - 50 * 283 / 110 = 154.4; gain 80 - 50 = 30 dB: 283 - 40 * 283 / 80 = 141.5
    };
    for (Case c : {Case{GM_Frequency_Output, 154}, Case{GM_Frequency_Gain, 141}}) {
        d->setGraphMode(c.mode);
        const QImage plot = plotOf(*d);
        for (int x : {20, 100, 150})
            EXPECT_TRUE(near(plot, x, c.y, red)) << c.mode << " at x " << x;
        EXPECT_FALSE(near(plot, 100, c.y - 6, red, 2));
        EXPECT_FALSE(near(plot, 100, c.y + 6, red, 2));
    }
}

TEST_F(DiagramTest, FiftyAndEightyCurvesAndTheGrid) {
    auto s = connectFake([](FakeScenario& s) { s.responseFunction = [](int, double input, double) { return input; }; });
    TVelDiagramm* d = diagram();
    d->setShow50_80(true);
    const QImage plot = plotOf(*d);
    // 50 dB: 283 - 20 * 283 / 110 = 231.5 in pure red; 80 dB: 154 in $008000.
    EXPECT_TRUE(near(plot, 100, 231, QColor(255, 0, 0)));
    EXPECT_TRUE(near(plot, 100, 154, QColor(0, 128, 0)));
    // Grid lines in white at 1600 Hz (x 202), none at 1500 Hz (x 197).
    EXPECT_EQ(pixel(plot, 202, 60), QColor(255, 255, 255));
    EXPECT_NE(pixel(plot, 197, 60), QColor(255, 255, 255));
    // The 750 Hz line (canvas x 28 + 142) has no label; 1k (canvas x 28 + 165) has one.
    const QImage canvas = render(*d);
    EXPECT_EQ(pixel(plot, 142, 60), QColor(255, 255, 255));
    EXPECT_FALSE(anyDark(canvas, 166, 174, 305, 314));
    EXPECT_TRUE(anyDark(canvas, 188, 198, 305, 314));
    // The plot's frame: black left and top, white right and bottom.
    EXPECT_EQ(pixel(plot, 0, 150), QColor(0, 0, 0));
    EXPECT_EQ(pixel(plot, W - 1, 150), QColor(255, 255, 255));
    EXPECT_EQ(pixel(plot, 150, H - 1), QColor(255, 255, 255));
}

TEST_F(DiagramTest, SaturationCurveIsDashed) {
    auto s = connectFake([](FakeScenario& s) { s.saturationFunction = [](int, double) { return 100.0; }; });
    TVelDiagramm* d = diagram();
    d->setAccuracy(1);  // points at x 0, 27, 55, 82, ...
    d->setDisplaySaturationCurve(true);
    const QColor grey(128, 128, 128);
    QImage plot = plotOf(*d);
    // 100 dB: 283 - 70 * 283 / 110 = 102.9. Lines to odd points are drawn, to even points not.
    EXPECT_TRUE(near(plot, 13, 102, grey));
    EXPECT_FALSE(near(plot, 41, 102, grey, 2));
    EXPECT_TRUE(near(plot, 68, 102, grey));
    d->setGraphMode(GM_Frequency_Gain);
    plot = plotOf(*d);
    EXPECT_FALSE(near(plot, 13, 102, grey, 2)) << "output mode only";
}

TEST_F(DiagramTest, HotSpotMarkersInChannelColours) {
    auto s = connectFake([](FakeScenario& s) {
        s.responseFunction = [](int, double, double) { return 80.0; };
        s.values["Get_Channels"] = 6;
        s.values["Get_ChannelHotspotFrequency"] = 1;  // channel c at c + 1 kHz
    });
    TVelDiagramm* d = diagram();
    d->setVariLineColor(0x00FF00);  // not red, so the last two squares show
    d->setViewHotSpotMarkter(true);
    const QImage plot = plotOf(*d);
    // $00FFFF, $800080, $00FFFF, $000080, then red for channels 5 and 6.
    const QColor expected[] = {QColor(255, 255, 0), QColor(128, 0, 128), QColor(255, 255, 0), QColor(128, 0, 0),
                               QColor(255, 0, 0), QColor(255, 0, 0)};
    const int x[] = {165, 220, 252, 275, 293, 308};  // 331 * log2(f / 125) / 6
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(pixel(plot, x[c], 154), expected[c]) << "channel " << c + 1;
        EXPECT_EQ(pixel(plot, x[c] - 4, 154), QColor(0, 0, 0)) << "black border";
    }
}

TEST_F(DiagramTest, InputOutputModeChannelsLabelsAndCaption) {
    auto s = connectFake([](FakeScenario& s) {
        s.responseFunction = [](int, double input, double) { return input + 20; };
        s.values["Get_Channels"] = 6;
        s.values["Get_ChannelHotspotFrequency"] = 1;
    });
    TVelDiagramm* d = diagram();
    d->setGraphMode(GM_Input_Output);
    d->unitsForInputLevels().setLines({"dB SPL", "mA"});

    // The legend's squares down the plot's left edge, one per channel.
    QImage plot = plotOf(*d);
    std::vector<QColor> runs;
    const QColor background = pixel(plot, 2, 100);
    for (int y = 3; y < 100; ++y) {
        const QColor c = pixel(plot, 5, y);
        if (c != background && c != QColor(255, 255, 255) && (runs.empty() || runs.back() != c || pixel(plot, 5, y - 1) == background)) runs.push_back(c);
    }
    EXPECT_EQ(runs, (std::vector<QColor>{QColor(255, 255, 0), QColor(128, 0, 128), QColor(255, 255, 0), QColor(128, 0, 0),
                                         QColor(255, 0, 0), QColor(255, 0, 0)}));
    // A channel's line: output 60 dB at input 40 (x 41): 283 - 30 * 283 / 110 = 205.8.
    EXPECT_TRUE(near(plot, 41, 205, red)) << "channels are drawn in order: the last one on top";

    // Memory 1 measures in mA: "10" under the line at 50 dB (canvas x 28 + 82), nothing under 40 dB (28 + 41).
    s->device(0).page = 1;
    QImage canvas = render(*d);
    EXPECT_TRUE(anyDark(canvas, 104, 116, 305, 312));
    EXPECT_FALSE(anyDark(canvas, 66, 72, 305, 312));
    s->device(0).page = 0;
    canvas = render(*d);
    EXPECT_TRUE(anyDark(canvas, 60, 72, 305, 312)) << "\"40\" starts left of its line";
}

TEST_F(DiagramTest, OneCurveAsksTwelveTimesAccuracyPlusOnePoints) {
    auto s = connectFake();
    TVelDiagramm* d = diagram();
    struct Case {
        int32_t accuracy;
        bool show50and80;
        size_t calls;
    };
    for (Case c : {Case{4, false, 49}, Case{16, false, 193}, Case{0, false, 13}, Case{4, true, 2 * 49 + 2}}) {
        d->setAccuracy(c.accuracy);
        d->setShow50_80(c.show50and80);
        s->log.clear();
        render(*d);
        EXPECT_EQ(countPrefix(*s, "device0.GetFrequencyResponse("), c.calls) << c.accuracy << " " << c.show50and80;
    }
    s->log.clear();
    d->setVaridBInput(65);
    EXPECT_EQ(count(*s, "device0.Set_GraphPrepared(0.000000)"), 1u);
    d->setShow50_80(false);
    s->log.clear();
    render(*d);
    EXPECT_EQ(count(*s, "device0.GetFrequencyResponse(65.000000 125.000000)"), 1u);
}

TEST_F(DiagramTest, CalculationModeBracketsEveryPictureAndFailuresReportOnce) {
    auto s = connectFake();
    std::vector<std::string> errors;
    TVelDiagramm* d = nullptr;
    const auto previous = host::setApplicationErrorSink([&](std::exception_ptr e) {
        errors.push_back(host::errorText(e));
        render(*d);  // the error box's closing repaints the diagram
    });
    d = diagram();
    for (const char* how : {"paint", "bitmap"}) {
        s->log.clear();
        if (how == std::string("paint")) {
            render(*d);
        } else {
            const QImage bitmap = d->CreateBitmap();
            EXPECT_EQ(bitmap.size(), QSize(359, 335));
        }
        const auto calls = deviceCalls(*s);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "device0.Set_CalcMode(1.000000)") << how;
        EXPECT_EQ(calls.back(), "device0.Set_CalcMode(0.000000)") << how;
    }

    // A device failure at the 7th response call and after: the picture ends, the mode goes off.
    int calls = 0;
    s->onEntry["GetFrequencyResponse"] = [&] {
        if (++calls >= 7) throw OleError(E_FAIL, "FakeDevice", "broken response");
    };
    s->log.clear();
    QImage plot = plotOf(*d);
    EXPECT_EQ(deviceCalls(*s).back(), "device0.Set_CalcMode(0.000000)");
    EXPECT_EQ(countPrefix(*s, "device0.GetFrequencyResponse("), 7u);
    EXPECT_EQ(pixel(plot, 202, 60), QColor(255, 255, 255)) << "what was drawn stays";
    EXPECT_TRUE(errors.empty()) << "reported after the paint event";
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("broken response"), std::string::npos);
    render(*d);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 1u) << "once per run of failing pictures";

    s->log.clear();
    EXPECT_THROW(d->CreateBitmap(), OleError);
    EXPECT_EQ(deviceCalls(*s).back(), "device0.Set_CalcMode(0.000000)");

    // A good picture re-arms the report.
    s->onEntry.clear();
    render(*d);
    s->onEntry["GetFrequencyResponse"] = [] { throw OleError(E_FAIL, "FakeDevice", "broken again"); };
    render(*d);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(errors.size(), 2u);

    // A paint inside a paint draws nothing.
    int nested = 0;
    s->onEntry["GetFrequencyResponse"] = [&] {
        if (nested++ == 0) render(*d);
    };
    s->log.clear();
    render(*d);
    EXPECT_EQ(count(*s, "device0.Set_CalcMode(1.000000)"), 1u);
    s->onEntry.clear();
    host::setApplicationErrorSink(previous);
}

TEST_F(DiagramTest, WithoutADeviceTheFrequencyPlotStaysEmpty) {
    auto s = connectFake();
    TVelDiagramm* d = diagram();
    port->SetSide(7);
    s->log.clear();
    const QImage plot = plotOf(*d);
    EXPECT_NE(pixel(plot, 202, 60), QColor(255, 255, 255)) << "no grid";
    EXPECT_TRUE(deviceCalls(*s).empty());
    d->setGraphMode(GM_Input_Output);
    EXPECT_EQ(pixel(plotOf(*d), 41, 60), QColor(255, 255, 255)) << "the bare grid";
}

}  // namespace
}  // namespace vel::controls::testing
