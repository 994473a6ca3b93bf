// The diagram's overlays over the fake plug-in: target areas, the overshoot event and the
// uncomfortable-level marks, the measuring cursor and the snapshot store.
#include "diagram_fixture.h"

namespace vel::controls::testing {
namespace {

using testkit::FakeScenario;

TargetValues flat(double v) {
    TargetValues t;
    t.fill(v);
    return t;
}

class OverlaysTest : public DiagramFixture {
protected:
    // Output mode y of a level: 283 - (L - 30) * 283 / 110.
    static int y(double level) { return static_cast<int>(283 - (level - 30) * 283 / 110); }
};

TEST_F(OverlaysTest, TargetAreasStackCThenBThenA) {
    auto s = connectFake([](FakeScenario& s) { s.responseFunction = [](int, double, double) { return 35.0; }; });
    TVelDiagramm* d = diagram();
    d->setShowFittingTargets(true);
    EXPECT_TRUE(d->showTargetDiff()) << "written with ShowFittingTargets";
    d->SetFittingTargets(flat(60), flat(75), flat(90), flat(0));
    // $00FF00, $FFAC59, $00FFFF.
    const QColor a(0, 255, 0), b(0x59, 0xAC, 0xFF), c(255, 255, 0);
    struct Case {
        double fittingType;
        QColor at52, at67, at82;
    };
    // Probed between the grid lines (every 10 dB).
    const QColor background = pixel(plotOf(*d), 100, y(123));
    for (const Case& k : {Case{0, a, b, c}, Case{1, a, b, background}}) {
        s->values["Get_FittingType"] = k.fittingType;
        const QImage plot = plotOf(*d);
        EXPECT_EQ(pixel(plot, 100, y(52)), k.at52) << k.fittingType;
        EXPECT_EQ(pixel(plot, 100, y(67)), k.at67) << k.fittingType;
        EXPECT_EQ(pixel(plot, 100, y(82)), k.at82) << k.fittingType;
        EXPECT_EQ(pixel(plot, 100, y(95)), background);
    }
}

TEST_F(OverlaysTest, OvershootEventAndMarks) {
    double atMaximum = 121.7;
    auto s = connectFake([&](FakeScenario& s) {
        s.responseFunction = [&](int, double input, double) { return input == 140 ? atMaximum : 50.0; };
    });
    TVelDiagramm* d = diagram();
    std::vector<std::pair<bool, std::string>> events;
    d->OnUCL_OvershootWarning = [&](TVelDiagramm& sender, bool on, const std::string& text) {
        EXPECT_EQ(&sender, d);
        events.emplace_back(on, text);
    };
    d->setWarnOnUCL_Overshoot(true);
    d->setShowUCL_Limits(true);
    TargetValues ucl = flat(0);
    ucl[2] = 15;   // 500 Hz: a mark, but no event
    ucl[5] = 100;  // 1600 Hz
    d->SetFittingTargets(flat(-999), flat(-999), flat(-999), ucl);

    QImage plot = plotOf(*d);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].first);
    EXPECT_EQ(events[0].second, "1600=121\r\n");
    // The mark at 1600 Hz (x 202): open at the top, its bottom at 100 dB.
    const QColor red(255, 0, 0);
    EXPECT_TRUE(near(plot, 198, y(100) - 4, red, 0));
    EXPECT_TRUE(near(plot, 206, y(100) - 4, red, 0));
    EXPECT_TRUE(near(plot, 202, y(100), red, 0));
    EXPECT_FALSE(near(plot, 202, y(100) - 8, red, 1)) << "no top";
    // 15 dB at 500 Hz is asked for the mark only (its place lies below the plot).
    EXPECT_EQ(count(*s, "device0.GetFrequencyResponse(140.000000 500.000000)"), 1u);
    EXPECT_EQ(count(*s, "device0.GetFrequencyResponse(140.000000 1600.000000)"), 2u);

    plot = plotOf(*d);
    EXPECT_EQ(events.size(), 1u) << "the same state fires nothing";
    atMaximum = 99;
    plot = plotOf(*d);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[1].first);
    EXPECT_EQ(events[1].second, "");
    EXPECT_FALSE(near(plot, 202, y(100), red, 0)) << "no mark without an overshoot";

    // Marks only for receiver type 1; the event only when someone listens.
    atMaximum = 121.7;
    s->values["Get_ReceiverType"] = 2;
    d->OnUCL_OvershootWarning = nullptr;
    s->log.clear();
    plot = plotOf(*d);
    EXPECT_FALSE(near(plot, 202, y(100), red, 0));
    EXPECT_EQ(countPrefix(*s, "device0.GetFrequencyResponse(140.000000"), 0u);
    EXPECT_FALSE(d->overshooting());

    // A layout's handler counts as listening.
    EventLog log;
    d->setEventHandler("OnUCL_OvershootWarning", "Overshoot");
    render(*d);
    EXPECT_EQ(log.entries, std::vector<std::string>{"Overshoot"});
    ASSERT_EQ(log.lastArgs.size(), 3u);
    EXPECT_TRUE(log.lastArgs[1].toBool());
    EXPECT_EQ(log.lastArgs[2].toString(), "1600=121\r\n");
}

TEST_F(OverlaysTest, CursorCyclesFollowsAndReads) {
    auto s = connectFake([](FakeScenario& s) {
        s.responseFunction = [](int, double input, double) { return input + 10; };
    });
    TVelDiagramm* d = diagram();
    QWidget* w = d->widget();
    std::vector<TDiagrammCursorMode> modes;
    for (int i = 0; i < 4; ++i) {
        mousePress(w, QPoint(100, 100));
        modes.push_back(d->cursorMode());
    }
    EXPECT_EQ(modes, (std::vector<TDiagrammCursorMode>{DCM_Follow, DCM_Hold, DCM_Hide, DCM_Follow}));
    mousePress(w, QPoint(100, 100), Qt::RightButton);
    EXPECT_EQ(d->cursorMode(), DCM_Follow) << "the left button only";

    mouseMove(w, QPoint(28 + 165, 100), Qt::NoButton);
    EXPECT_TRUE(d->cursorOn());
    EXPECT_EQ(d->cursorX(), 165);
    EXPECT_DOUBLE_EQ(d->cursorFrequency(), 125 * std::pow(2.0, 6.0 * 165 / 331));
    mouseMove(w, QPoint(28, 100), Qt::NoButton);
    EXPECT_FALSE(d->cursorOn()) << "strictly inside the plot only";
    mouseMove(w, QPoint(28 + 100, 100), Qt::NoButton);
    EXPECT_TRUE(d->cursorOn());

    // The readout's triangles: the apex 4 px above the 80 dB curve, the 50 dB one 4 px below its curve.
    d->setShow50_80(true);
    const QImage plot = plotOf(*d);
    const QColor red(255, 0, 0);
    EXPECT_TRUE(near(plot, 100, y(90) - 6, red, 0));
    EXPECT_FALSE(near(plot, 100, y(90) - 2, red, 0)) << "the apex stays clear of the curve";
    EXPECT_TRUE(near(plot, 100, y(60) + 6, red, 0));
    EXPECT_FALSE(near(plot, 100, y(60) + 2, red, 0));

    // Held: a move changes nothing; gain mode turns the cursor off.
    mousePress(w, QPoint(100, 100));
    ASSERT_EQ(d->cursorMode(), DCM_Hold);
    mouseMove(w, QPoint(28 + 200, 100), Qt::NoButton);
    EXPECT_EQ(d->cursorX(), 100);
    d->setGraphMode(GM_Frequency_Gain);
    mouseMove(w, QPoint(28 + 200, 100), Qt::NoButton);
    EXPECT_FALSE(d->cursorOn());
}

TEST_F(OverlaysTest, SnapshotsStoreAndDrawTheCurves) {
    auto s = connectFake([](FakeScenario& s) {
        s.responseFunction = [](int, double input, double f) { return input + f / 1000; };
    });
    TVelDiagramm* d = diagram();
    d->setShow50_80(true);
    std::vector<size_t> sizes;
    for (int i = 0; i < 4; ++i) {
        d->SaveSnapshot();
        sizes.push_back(d->snapshots().size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 4, 6, 6}));
    const SnapshotCurve& eighty = d->snapshots()[4];
    ASSERT_EQ(eighty.levels.size(), 193u);
    EXPECT_DOUBLE_EQ(eighty.levels.front(), 80.125) << "80 dB first";
    EXPECT_DOUBLE_EQ(d->snapshots()[5].levels.back(), 58);

    d->setAccuracy(8);
    d->setShow50_80(false);
    d->setVaridBInput(100);
    d->ClearSnapshots();
    d->SaveSnapshot();
    ASSERT_EQ(d->snapshots().size(), 1u);
    EXPECT_EQ(d->snapshots()[0].levels.size(), 97u);

    // Drawn at the frequencies it was saved with, also after the accuracy changed.
    d->setAccuracy(16);
    d->snapshotPen().color = 0xFF00FF;
    d->setShowSnapshot(true);
    d->setVaridBInput(60);  // the live curve lies elsewhere
    const QColor magenta(255, 0, 255);
    QImage plot = plotOf(*d);
    EXPECT_TRUE(near(plot, 328, y(108), magenta)) << "reaches 8000 Hz";
    EXPECT_TRUE(near(plot, 2, y(100.125), magenta));
    d->setGraphMode(GM_Frequency_Gain);
    EXPECT_FALSE(near(plotOf(*d), 328, y(108), magenta)) << "output mode only";

    // The port's design-state restore clears the store; without a port a save does nothing.
    port->RefreshChildComponents();
    EXPECT_TRUE(d->snapshots().empty());
    d->setControllerPort(nullptr);
    d->SaveSnapshot();
    EXPECT_TRUE(d->snapshots().empty());
}

}  // namespace
}  // namespace vel::controls::testing
