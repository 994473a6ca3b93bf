// The chart: the series it builds from the device, its point colours, its timers and its
// picture.
#include <QCoreApplication>
#include <QTimer>

#include "vel/controls/dsp_chart.h"
#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::testing {
namespace {

using testkit::FakeScenario;

// Each chart from chart() is bound to side 0 with its own rebuild timer stopped, so the test alone
// decides when Rebuild runs.
class ChartTest : public BoundControlFixture {
protected:
    TDSP_Chart* chart() {
        auto* c = make<TDSP_Chart>("Chart1");
        c->setBounds(0, 0, 400, 250);
        c->rebuildTimer().stop();
        c->setControllerPort(port);
        return c;
    }
    // Counts every frequency-response request, whatever its arguments.
    static size_t responses(const FakeScenario& s) { return countPrefix(s, "device0.GetFrequencyResponse("); }
};

TEST_F(ChartTest, DefaultsBuildElevenSeriesLoudestFirst) {
    auto s = connectFake();
    TDSP_Chart* c = chart();
    // Clearing the log leaves only this rebuild's requests in the count below.
    s->log.clear();
    c->Rebuild();
    // Eleven series, for input levels 85 down to 35 in steps of 5: (85 - 35) / 5 + 1 = 11.
    ASSERT_EQ(c->series().size(), 11u);
    EXPECT_EQ(c->series().front().inputLevel, 85);
    EXPECT_EQ(c->series().back().inputLevel, 35);
    for (const ChartSeries& series : c->series()) {
        ASSERT_EQ(series.points.size(), 96u);
        // The first point is one sixteenth of an octave above 125 Hz, so 125 Hz itself is never a
        // point.
        EXPECT_NEAR(series.points.front().frequency, 125 * std::pow(2.0, 1.0 / 16), 1e-9) << "125 Hz is not drawn";
        EXPECT_DOUBLE_EQ(series.points.back().frequency, 8000);
    }
    // One request per point: 96 points times 11 series gives 1056.
    EXPECT_EQ(responses(*s), 1056u);
    // The fake answers input + sum of indexes (5 + 0 + 1 + 0) + f / 1000.
    EXPECT_NEAR(c->series()[0].points.back().level, 85 + 6 + 8, 1e-9);
}

TEST_F(ChartTest, LevelsFailuresAndVisibility) {
    auto s = connectFake();
    TDSP_Chart* c = chart();
    struct Case {
        int32_t min, max, steps;
        std::vector<int32_t> levels;
    };
    const Case cases[] = {
        {35, 39, 5, {}},            // max below min + steps
        {35, 40, 5, {35}},
        {50, 80, 0, {75, 70, 65, 60, 55, 50}},  // 0 steps count as 5
        {60, 90, 10, {80, 70, 60}},
    };
    // The level lists start one step below the maximum and run down to the minimum: 60..90 by 10
    // gives 80, 70, 60, while 35..39 by 5 would start at 34, below 35, so it stays empty. series()
    // is read straight after the setters, so these changes rebuild at once.
    for (const Case& k : cases) {
        c->setInputSteps(k.steps);
        c->setMinInputLevel(k.min);
        c->setMaxInputLevel(k.max);
        std::vector<int32_t> levels;
        for (const ChartSeries& series : c->series()) levels.push_back(series.inputLevel);
        EXPECT_EQ(levels, k.levels) << k.min << ".." << k.max << " by " << k.steps;
    }
    // inputSteps reports the last value set, 10 from the final case.
    EXPECT_EQ(c->inputSteps(), 10);

    // A failure at the 200th call: the first two series stay, the broken third is dropped.
    c->setInputSteps(5);
    c->setMinInputLevel(35);
    c->setMaxInputLevel(90);
    int calls = 0;
    s->onEntry["GetFrequencyResponse"] = [&] {
        // The 200th request falls in the third series, because 96 + 96 = 192 requests finish the
        // first two.
        if (++calls == 200) throw OleError(E_FAIL, "FakeDevice", "broken");
    };
    EXPECT_THROW(c->Rebuild(), OleError);
    EXPECT_EQ(c->series().size(), 2u);
    s->onEntry.clear();

    // A hidden chart asks nothing and keeps its old series.
    c->setVisible(false);
    s->log.clear();
    c->Rebuild();
    EXPECT_EQ(responses(*s), 0u);
    EXPECT_EQ(c->series().size(), 2u);
}

TEST_F(ChartTest, PointColourBlendsFromSilentOverNormalToDanger) {
    // ColorSilent $800000, Color1 $00FF00, Color2 $00FFFF, ColorDanger $0080FF ($BBGGRR).
    struct Case {
        double level;
        int32_t colour;
    };
    const Case cases[] = {
        {10, 0x771200},     // (130 * $80 + 10 * 0) / 140 = 118.9 blue, (10 * 255) / 140 = 18.2 green
        {29.9, 0x653500},   // e = 29: blue (111 * 128) / 140 = 101.5 -> 101, green 29 * 255 / 140 = 52.8 -> 53
        {30, 0x00FF37},     // red 30 * 255 / 140 = 54.6 -> 55
        {131.9, 0x00FFEF},  // e = 131: red 238.6 -> 239
        {132, 0x0080FF},    // pure ColorDanger
        {150, 0x00B9FF},    // green (22 * 128 + 18 * 255) / 40 = 185.2 -> 185
        {180, 0x0018FF},    // green (-8 * 128 + 48 * 255) / 40 = 280.4 -> 280, low byte 24
    };
    // Expected values follow the $BBGGRR order of the note above, so 0x771200 is blue 0x77 (119)
    // and green 0x12 (18).
    for (const Case& c : cases) EXPECT_EQ(chartPointColor(c.level, ChartColors{}), c.colour) << c.level;
    EXPECT_EQ(blendColor(0, 0x000003, 2, 1), 0x000002) << "1.5 rounds to even";
    EXPECT_EQ(blendColor(0, 0x000005, 2, 1), 0x000002) << "2.5 rounds to even";
}

TEST_F(ChartTest, TimersAndMousePress) {
    auto s = connectFake();
    auto* c = make<TDSP_Chart>("Chart2");
    c->setBounds(0, 0, 300, 200);
    // Creating a chart already arms its rebuild timer at 250 ms.
    EXPECT_TRUE(c->rebuildTimer().isActive()) << "the first picture follows after 250 ms";
    EXPECT_EQ(c->rebuildTimer().interval(), 250);
    c->setControllerPort(port);
    c->rebuildTimer().stop();
    // A port-wide update arms the timer again with the short 10 ms delay.
    port->UpdateAllChildComponents();
    EXPECT_TRUE(c->rebuildTimer().isActive());
    EXPECT_EQ(c->rebuildTimer().interval(), 10);
    c->rebuildTimer().stop();
    // A colour change only restarts the 10 ms timer, so the series stay empty until it fires.
    c->setColorDanger(0x0000FF);
    EXPECT_EQ(c->rebuildTimer().interval(), 10);
    EXPECT_TRUE(c->series().empty()) << "a colour rebuilds later";
    // Interval 0 lets the pending rebuild run on an event-loop pass; the loop gives up after 100
    // passes.
    c->rebuildTimer().setInterval(0);
    for (int i = 0; i < 100 && c->series().empty(); ++i) QCoreApplication::processEvents();
    EXPECT_EQ(c->series().size(), 11u);
    EXPECT_FALSE(c->rebuildTimer().isActive()) << "one rebuild";

    // The picture: the front series fills its area in its points' colours.
    const QImage image = render(*c);
    bool coloured = false;
    // Point 40 of the loudest series; some pixel of the rendered image must match its colour
    // exactly.
    const QColor first = tcolor(c->series().front().points[40].color);
    for (int y = 0; y < image.height() && !coloured; ++y)
        for (int x = 0; x < image.width() && !coloured; ++x) coloured = pixel(image, x, y) == first;
    EXPECT_TRUE(coloured);

    EventLog events;
    c->setEventHandler("OnMouseDown", "ChartDown");
    // A right-button press both raises OnMouseDown, recorded under the ChartDown handler name, and
    // hides the chart.
    mousePress(c->widget(), QPoint(50, 50), Qt::RightButton);
    EXPECT_FALSE(c->visible());
    EXPECT_EQ(events.entries, std::vector<std::string>{"ChartDown"});
}

}  // namespace
}  // namespace vel::controls::testing
