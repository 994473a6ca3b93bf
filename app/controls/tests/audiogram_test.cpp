/*
 * Tests the audiogram control. Each test gets a fresh control on a test form, and the control's
 * three callbacks record every data change, cursor report and enter/leave flag into the fixture's
 * fields. Tests drive the control by direct calls (MouseMove, MouseUp, SetDataText) or by real
 * QTest events. They then check column and level geometry, the stored curves, the text form and
 * the pixels that render, pixel and near read from the drawn image. Most pixel checks assume the
 * default size, with kColumns holding the expected column positions.
 */
#include <cmath>

#include <QTest>
#include <gtest/gtest.h>

#include "test_support.h"
#include "vel/controls/audiogram.h"

using namespace vel::controls;
using namespace vel::controls::testing;
using vel::components::testing::TestForm;

namespace {

constexpr int kColumns[] = {30, 80, 130, 159, 180, 214, 230, 259, 280, 309, 330};

// Fixture holding the form and one control per test. The callback fields start empty or zero and
// change only through the control's callbacks.
class AudiogramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the control is constructed, so its class is registered first; the control is
        // then parented to the form.
        registerControlClasses();
        a = new TVel_XAudiogramm(&form.form());
        a->setParent(&form.form());
        // Keeps a count and a copy of every argument, so a test can check both how many
        // notifications came and what the last one carried. Tests expect the air curve here even
        // when another curve changed.
        a->onDataChanged = [this](const AudiogramCurve& data, const std::array<double, kAudiogramPoints>& f, int n) {
            ++dataChanges;
            lastData = data;
            lastFrequencies = f;
            lastSize = n;
        };
        // Each cursor report and each enter (true) or leave (false) is appended in order, so tests
        // compare whole sequences.
        a->onAudioMaus = [this](double f, double db) { mouse.push_back({f, db}); };
        a->onMouseInOut = [this](bool over) { inOut.push_back(over); };
    }
    // Default geometry: plot x 30..330 (300 wide), y 10..330 (320 high).
    static AudiogramCurve missing() {
        // A curve with all 11 points at kAudiogramMissing, the value cleared curves hold and the
        // text form writes as -99.
        AudiogramCurve c;
        c.fill(kAudiogramMissing);
        return c;
    }
    TestForm form;
    TVel_XAudiogramm* a = nullptr;
    int dataChanges = 0;
    AudiogramCurve lastData{};
    std::array<double, kAudiogramPoints> lastFrequencies{};
    int lastSize = 0;
    std::vector<std::pair<double, double>> mouse;
    std::vector<bool> inOut;
};

}  // namespace

TEST_F(AudiogramTest, DefaultsAndSize) {
    EXPECT_EQ(a->width(), 350);
    EXPECT_EQ(a->height(), 360);
    EXPECT_EQ(a->inputMode(), imLuftLeitung);
    EXPECT_EQ(a->seite(), fRechts);
    EXPECT_EQ(a->legendWidth(), 30);
    EXPECT_EQ(a->legendHeight(), 30);
    EXPECT_EQ(a->rightBorderWidth(), 20);
    EXPECT_EQ(a->topBorderHeight(), 10);
    EXPECT_EQ(a->mouseCursorPen().color, colors::clLime);
    EXPECT_EQ(a->mouseCursorPen().width, 1);
    EXPECT_EQ(a->graphLinePen().color, colors::clRed);
    EXPECT_EQ(a->graphLinePen().width, 2);
    EXPECT_EQ(a->brush.color, colors::clWhite);
    EXPECT_EQ(a->pen.color, colors::clBlack);
    // A new control starts with the same three curves as AudiogramCurves::cleared().
    EXPECT_EQ(a->curves(), AudiogramCurves::cleared());
    // isA matches an ancestor class name, here TShape.
    EXPECT_TRUE(a->isA("TShape"));
}

TEST_F(AudiogramTest, ColumnsAndLevels) {
    for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
        SCOPED_TRACE(kAudiogramFrequencies[i]);
        EXPECT_EQ(a->columnX(kAudiogramFrequencies[i]), kColumns[i]);
    }
    // 1600 Hz: 2*log2(12.8) = 7.36 half-octave steps of 25 px right of the left edge.
    EXPECT_NEAR((a->columnX(1600) - 30) / 25.0, 2 * std::log2(12.8), 0.02);
    EXPECT_GT(a->columnX(1600), a->columnX(1000));
    EXPECT_LT(a->columnX(1600), a->columnX(2000));
    // Levels are linear over the 320 px plot height, 120 dB from top to bottom, which is 8/3 px
    // per dB; so 60 dB lands at 10 + 160 = 170.
    EXPECT_EQ(a->levelY(0), 10);
    EXPECT_EQ(a->levelY(60), 170);
    EXPECT_EQ(a->levelY(120), 330);
    EXPECT_EQ(a->levelY(10), 37);  // 26.67 rounded
}

TEST_F(AudiogramTest, ColumnsAndLevelsRoundHalvesToEven) {
    struct Case {
        int plotWidth, plotHeight;
        double frequency, db;
        int x, y;  // offsets from the plot's left and top edges
    };
    // In the first case 250 Hz is one of the six octaves from 125 to 8000 Hz, giving 15/6 = 2.5
    // px, and 10 dB of 120 over 6 px is 0.5 px. Both halves go to the even neighbour.
    const Case cases[] = {
        {15, 6, 250, 10, 2, 0},   // 2.5 -> 2, 0.5 -> 0
        {9, 6, 250, 30, 2, 2},    // 1.5 -> 2, 1.5 -> 2
        {15, 6, 500, 50, 5, 2},   // exact, 2.5 -> 2
        {21, 6, 250, 70, 4, 4},   // 3.5 -> 4, 3.5 -> 4
        {15, 6, 8000, 120, 15, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.plotWidth) + " " + std::to_string(c.frequency) + " Hz " + std::to_string(c.db) + " dB");
        // Bounds chosen so the plot is exactly plotWidth x plotHeight, after a 30 px left legend,
        // a 20 px right border, a 10 px top border and a 30 px bottom legend.
        a->setBounds(0, 0, 30 + c.plotWidth + 20, 10 + c.plotHeight + 30);
        EXPECT_EQ(a->columnX(c.frequency), 30 + c.x);
        EXPECT_EQ(a->levelY(c.db), 10 + c.y);
    }
}

TEST_F(AudiogramTest, LevelAtMouseY) {
    a->setBounds(0, 0, 350, 280);  // plot height 240: a pixel is 0.1 steps of 5 dB
    struct Case {
        int y, level;
    };
    // Each 10 px is one 5 dB step: the level is (y - 10) / 10 rounded half to even, times 5. A
    // zero step, 130 dB and any point above the plot give -1.
    const Case cases[] = {
        {10, -1},   // the 0 dB line
        {15, -1},   // 0.5 steps: halves to even, 0
        {16, 5},    {35, 10},  // 2.5 -> 2
        {45, 20},   // 3.5 -> 4
        {250, 120}, {255, 120},  // 24.5 -> 24
        {265, -1},  // 25.5 -> 26: 130 dB
        {5, -1},    {-100, -1},  // above the plot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(a->levelAt(c.y), c.level);
    }
}

TEST_F(AudiogramTest, DegeneratePlotPaintsOnlyTheBackground) {
    // Plot widths of 0 and -10 (controls 50 and 40 px wide), a plot height of 0, and an empty
    // control. None of them yields a level, a column or a stored point, and each gives a bitmap
    // that stays white.
    for (QSize size : {QSize(50, 360), QSize(40, 360), QSize(350, 40), QSize(0, 0)}) {
        // Packs width and height into one trace number; for example, 350 x 40 becomes 350040.
        SCOPED_TRACE(size.width() * 1000 + size.height());
        a->setBounds(0, 0, size.width(), size.height());
        EXPECT_EQ(a->levelAt(20), -1);
        a->MouseMove({35, 20});
        EXPECT_EQ(a->selectedColumn(), -1);
        EXPECT_FALSE(a->cursorInside());
        a->MouseUp(Qt::LeftButton, {35, 20});
        EXPECT_EQ(dataChanges, 0);
        QImage bitmap = a->CreateBitmap();
        EXPECT_EQ(bitmap.size(), size);
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) ASSERT_EQ(pixel(bitmap, x, y), QColor(Qt::white)) << x << "," << y;
        // The 0x0 control is left out of rendering; every other size is also painted through its
        // widget.
        if (!size.isEmpty()) (void)render(*a);
    }
}

TEST_F(AudiogramTest, DataTextOfTheControl) {
    // One call with CRLF and LF breaks and mixed-case keys sets three points and notifies once.
    // 1000 Hz is air index 4, 250 Hz is bone index 1 and 8000 Hz is uncomfortable-level index 10.
    a->SetDataText(QStringLiteral("LL1000=40\r\nbc250=15\nUS8000=100"));
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(lastData[4], 40);
    EXPECT_EQ(a->curves().bone[1], 15);
    EXPECT_EQ(a->curves().ucl[10], 100);
    EXPECT_EQ(a->curves().air[0], -99);
    // The text lists every point in frequency order, LL, BC and US for each, every line ended by
    // CRLF, 33 in all, with untouched points as -99.
    QString text = a->GetDataText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("LL125=-99\r\nBC125=-99\r\nUS125=-99\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nLL1000=40\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("US8000=100\r\n")));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 33);

    // A click on the 0 dB line removes the point: -1 in memory, -99 in the text.
    a->MouseMove({180, 10});
    a->MouseUp(Qt::LeftButton, {180, 10});
    EXPECT_EQ(a->curves().air[4], kAudiogramRemoved);
    EXPECT_TRUE(a->GetDataText().contains(QStringLiteral("\r\nLL1000=-99\r\n")));
}

TEST_F(AudiogramTest, ClearAndSetAirCurveNotify) {
    AudiogramCurve c = missing();
    c[2] = 35;
    // Setting the air curve notifies with the curve itself, the frequency table and the point
    // count 11.
    a->SetAirConductionCurve(c);
    EXPECT_EQ(dataChanges, 1);
    EXPECT_EQ(lastData, c);
    EXPECT_EQ(lastSize, 11);
    EXPECT_EQ(lastFrequencies[5], 1600.0);
    EXPECT_EQ(lastFrequencies[10], 8000.0);
    AudiogramCurve out{};
    a->GetAirConductionCurve(out);
    EXPECT_EQ(out, c);
    // Clearing notifies once more, with an air curve that is all missing.
    a->ClearCurves();
    EXPECT_EQ(dataChanges, 2);
    EXPECT_EQ(lastData, missing());
    EXPECT_EQ(a->curves(), AudiogramCurves::cleared());
}

TEST_F(AudiogramTest, MouseMoveSelectsColumnsAndReports) {
    a->MouseMove({182, 100});  // 1000 Hz; (90*120/320)/5 = 6.75 -> 35 dB
    EXPECT_EQ(a->selectedColumn(), 4);
    EXPECT_EQ(a->cursorLevel(), 35);
    EXPECT_TRUE(a->cursorInside());
    a->MouseMove({181, 103});  // same column and level: nothing
    a->MouseMove({181, 110});  // 7.5 -> 8: 40 dB
    // A point 30 px from its nearest column keeps the previous selection. At 15 px (x 345) the new
    // column is taken, even outside the plot.
    a->MouseMove({0, 110});    // 30 px from 125 Hz: keeps 1000 Hz, leaves the plot
    EXPECT_EQ(a->selectedColumn(), 4);
    a->MouseMove({-20, 110});
    a->MouseMove({345, 110});  // 15 px from 8000 Hz, right of the plot
    EXPECT_EQ(a->selectedColumn(), 10);
    EXPECT_FALSE(a->cursorInside());
    a->MouseMove({320, 110});  // back inside
    // Only changes of column or level are reported: the moves to (181, 103), x 0 and x -20 add
    // nothing. Leaving and re-entering the plot are reported once each.
    const std::vector<std::pair<double, double>> expected = {{1000, 35}, {1000, 40}, {8000, 40}};
    EXPECT_EQ(mouse, expected);
    EXPECT_EQ(inOut, (std::vector<bool>{true, false, true}));

    // Points above the plot have no level and are outside.
    a->MouseMove({320, 5});
    EXPECT_EQ(a->cursorLevel(), -1);
    EXPECT_FALSE(a->cursorInside());
    EXPECT_EQ(mouse.back(), std::make_pair(8000.0, -1.0));
}

TEST_F(AudiogramTest, PublishedEventsCarryTheirArguments) {
    EventLog log;
    // Binds each published event to a handler name that the EventLog records. The form is shown so
    // that QTest events reach the widget.
    a->setEventHandler("OnAudioMaus", "AudioMaus");
    a->setEventHandler("OnMouseInOut", "InOut");
    a->setEventHandler("OnDataChanged", "DataChanged");
    form.form().setVisible(true);
    QTest::mouseMove(a->widget(), {230, 170});  // mouse tracking delivers moves without a button
    // Entering the plot is reported before the cursor position.
    ASSERT_EQ(log.entries, (std::vector<std::string>{"InOut", "AudioMaus"}));
    ASSERT_EQ(log.lastArgs.size(), 3u);  // sender, frequency, level
    // x 230 is the 2000 Hz column and y 170 is 60 dB.
    EXPECT_EQ(log.lastArgs[1].toFloat(), 2000.0);
    EXPECT_EQ(log.lastArgs[2].toFloat(), 60.0);
    // A right-button click stores as well, into air index 6, and the DataChanged handler's last
    // argument is the point count.
    QTest::mouseClick(a->widget(), Qt::RightButton, Qt::NoModifier, {230, 170});
    EXPECT_EQ(log.entries.back(), "DataChanged");
    EXPECT_EQ(log.lastArgs.back().toInteger(), 11);
    EXPECT_EQ(a->curves().air[6], 60);
}

TEST_F(AudiogramTest, ButtonUpStoresIntoTheChosenCurve) {
    struct Case {
        TAudiogrammInputMode mode;
        int curve;  // 0 air, 1 bone, 2 uncomfortable
    };
    // Each input mode stores into its own curve; the other curves stay at -99 after ClearCurves.
    for (Case c : {Case{imLuftLeitung, 0}, Case{imKnochenleitung, 1}, Case{imUSchwelle, 2}}) {
        SCOPED_TRACE(c.curve);
        a->ClearCurves();
        int before = dataChanges;
        a->setInputMode(c.mode);
        // Selects the 3000 Hz column (index 7) at 60 dB. The release at y 117, where (117 - 10) *
        // 120 / 320 = 40.1 dB rounds to 8 steps, stores 40, so the stored level comes from the
        // release, not from the last move.
        a->MouseMove({259, 170});
        a->MouseUp(Qt::LeftButton, {259, 117});  // the level at the release point
        const AudiogramCurves& cur = a->curves();
        EXPECT_EQ(cur.air[7], c.curve == 0 ? 40 : -99);
        EXPECT_EQ(cur.bone[7], c.curve == 1 ? 40 : -99);
        EXPECT_EQ(cur.ucl[7], c.curve == 2 ? 40 : -99);
        EXPECT_EQ(dataChanges, before + 1);
        // The notification carries the air curve in every mode.
        EXPECT_EQ(lastData, cur.air);
    }
    // Without a selected column nothing is stored.
    TVel_XAudiogramm fresh(nullptr);
    int calls = 0;
    fresh.onDataChanged = [&](const AudiogramCurve&, const std::array<double, kAudiogramPoints>&, int) { ++calls; };
    fresh.MouseUp(Qt::LeftButton, {259, 117});
    EXPECT_EQ(calls, 0);
}

TEST_F(AudiogramTest, PensFollowTheEarAndCopyOnWrite) {
    // Setting the ear swaps the graph pen colour: blue for fLinks, red for fRechts.
    a->setSeite(fLinks);
    EXPECT_EQ(a->graphLinePen().color, colors::clBlue);
    a->setSeite(fRechts);
    EXPECT_EQ(a->graphLinePen().color, colors::clRed);
    vel::components::TPen pen;
    pen.color = 0x123456;
    pen.width = 3;
    a->setGraphLinePen(pen);
    a->setMouseCursorPen(pen);
    // The pen is taken by value: changing the local pen afterwards leaves the control's pens as
    // they were set.
    pen.color = 0;
    EXPECT_EQ(a->graphLinePen().color, 0x123456);
    EXPECT_EQ(a->graphLinePen().width, 3);
    EXPECT_EQ(a->mouseCursorPen().width, 3);
}

TEST_F(AudiogramTest, PaintsMarkersAndCurves) {
    const QColor red = tcolor(colors::clRed), blue = tcolor(colors::clBlue);
    AudiogramCurves c = AudiogramCurves::cleared();
    c.air[6] = 60;                       // 2000 Hz: x 230, y 170
    c.bone[8] = 30;                      // 4000 Hz: x 280, y 90
    c.ucl[2] = 100;                      // 500 Hz: x 130, y 277
    // audiogramToText turns the curves into the text SetDataText reads, filling all three curves
    // in one call.
    a->SetDataText(QString::fromStdString(audiogramToText(c)));
    struct Ear {
        TAudiogrammSeite seite;
        QColor graph;
    };
    // Other ears keep the pen they had (blue here).
    for (Ear ear : {Ear{fRechts, red}, Ear{fLinks, blue}, Ear{fBiaural, blue}}) {
        SCOPED_TRACE(ear.seite);
        a->setSeite(ear.seite);
        QImage img = render(*a);
        // The right ear draws the air point as a ring of radius 3 with an empty centre.
        if (ear.seite == fRechts) {
            // circle of radius 3 around (230, 170), the centre left free
            for (QPoint p : {QPoint(233, 170), QPoint(227, 170), QPoint(230, 167), QPoint(230, 173)})
                EXPECT_TRUE(near(img, p.x(), p.y(), red)) << p.x() << "," << p.y();
            EXPECT_NE(pixel(img, 230, 170), red);
            // bone: (x-5, y-6) -> (x+6, y+3) -> (x-3, y+6)
            for (QPoint p : {QPoint(275, 84), QPoint(286, 93), QPoint(277, 96)})
                EXPECT_TRUE(near(img, p.x(), p.y(), red)) << p.x() << "," << p.y();
        } else if (ear.seite == fLinks) {
            // The left ear draws the air point as a cross through the centre and its diagonals,
            // and the bone polyline mirrored: (x+5, y-6), (x-6, y+3), (x+3, y+6).
            for (QPoint p : {QPoint(230, 170), QPoint(228, 172), QPoint(232, 168), QPoint(232, 172), QPoint(228, 168)})
                EXPECT_TRUE(near(img, p.x(), p.y(), blue, 0)) << p.x() << "," << p.y();
            for (QPoint p : {QPoint(285, 84), QPoint(274, 93), QPoint(283, 96)})
                EXPECT_TRUE(near(img, p.x(), p.y(), blue)) << p.x() << "," << p.y();
        } else {
            // fBiaural draws neither the air nor the bone marker, in either colour.
            EXPECT_FALSE(near(img, 233, 170, red));
            EXPECT_FALSE(near(img, 275, 84, red));
            EXPECT_FALSE(near(img, 275, 84, blue));
        }
        // the uncomfortable-level bracket: (x-5, y+3) up, across to (x+5, y-3), down
        for (QPoint p : {QPoint(125, 279), QPoint(128, 274), QPoint(135, 279)})
            EXPECT_EQ(pixel(img, p.x(), p.y()), ear.graph) << p.x() << "," << p.y();
        // Inside the bracket, 5 px below the point, nothing is drawn in the graph colour.
        EXPECT_NE(pixel(img, 128, 282), ear.graph);
    }
}

TEST_F(AudiogramTest, GridLinesAndTheYellowUnderStroke) {
    const QColor black = tcolor(colors::clBlack), white = tcolor(colors::clWhite);
    const QColor red = tcolor(colors::clRed), yellow = tcolor(colors::clYellow);
    AudiogramCurves c = AudiogramCurves::cleared();
    c.ucl[2] = 100;  // 500 Hz: x 130, y 277
    c.ucl[3] = 100;  // 750 Hz: x 159
    a->SetDataText(QString::fromStdString(audiogramToText(c)));
    const QImage img = render(*a);
    // Thirteen level lines, every 10 dB from y 10 to 330, from x 30 to 329.
    for (int y : {10, 37, 63, 90, 117, 143, 170, 197, 223, 250, 303, 330}) {
        EXPECT_EQ(pixel(img, 45, y), black) << y;
        EXPECT_EQ(pixel(img, 320, y), black) << y;
        EXPECT_EQ(pixel(img, 45, y + 1), white) << y;
    }
    // x 331 lies past the level lines' right end at 329.
    EXPECT_EQ(pixel(img, 331, 170), white);
    // Column lines from the plot's top to 3 pixels below it.
    for (int x : kColumns) {
        EXPECT_EQ(pixel(img, x, 20), black) << x;
        EXPECT_EQ(pixel(img, x, 333), black) << x;
        // Column lines end 3 px below the plot, at y 333, and are one pixel wide.
        EXPECT_EQ(pixel(img, x, 334), white) << x;
        EXPECT_EQ(pixel(img, x + 1, 20), white) << x;
    }
    // The uncomfortable-level curve: yellow at the graph pen's width under a one-pixel line in
    // the graph colour.
    EXPECT_EQ(pixel(img, 145, 276), yellow);
    // At x 145, between the 500 and 750 Hz points (both at 100 dB, y 277), yellow shows at 276,
    // the red line lies at 277, and 278 stays white.
    EXPECT_EQ(pixel(img, 145, 277), red);
    EXPECT_EQ(pixel(img, 145, 278), white);
}

TEST_F(AudiogramTest, CurvesSkipMissingPoints) {
    // Missing (-99) and removed (-1) points are left out, and the line joins the neighbouring
    // present points.
    AudiogramCurve air = missing();
    air[1] = 40;   // 250 Hz: (80, 117)
    air[4] = 40;   // 1000 Hz: (180, 117)
    air[6] = kAudiogramRemoved;  // 2000 Hz
    air[8] = 60;   // 4000 Hz: (280, 170)
    a->SetAirConductionCurve(air);
    QImage img = render(*a);
    const QColor red = tcolor(colors::clRed);
    // x 105 lies on the straight run at y 117 from (80, 117) to (180, 117).
    EXPECT_TRUE(near(img, 105, 117, red, 0));   // through the missing 500 and 750 Hz
    // Halfway along the line from (180, 117) to (280, 170), where y is 143.5.
    EXPECT_TRUE(near(img, 230, 143, red));      // straight from 1000 to 4000 Hz
    // A removed point would sit near the 0 dB line; no marker is drawn there.
    EXPECT_FALSE(near(img, 230, 8, red, 2));    // no point for the removed value
    EXPECT_FALSE(near(img, 60, 117, red, 0));   // nothing left of the first point
}

TEST_F(AudiogramTest, SelectedColumnUsesTheCursorColourOnlyInside) {
    const QColor lime = tcolor(colors::clLime), black = tcolor(colors::clBlack);
    // Before any move, the 1000 Hz column line is black.
    EXPECT_EQ(pixel(render(*a), 180, 50), black);
    a->MouseMove({180, 100});
    QImage img = render(*a);
    // Inside the plot, the selected column and the line at the cursor level use the cursor pen
    // colour.
    EXPECT_EQ(pixel(img, 180, 50), lime);
    EXPECT_EQ(pixel(img, 180, 333), lime);  // the column line reaches 3 px below the plot
    EXPECT_EQ(pixel(img, 180, 334), tcolor(colors::clWhite));
    EXPECT_EQ(pixel(img, 60, a->levelY(35)), lime);  // the cursor level line
    EXPECT_EQ(pixel(img, 130, 50), black);
    a->MouseMove({0, 100});  // keeps the column, leaves the plot
    EXPECT_EQ(a->selectedColumn(), 4);
    img = render(*a);
    // Outside the plot the column stays selected but returns to black, and the level line is gone.
    EXPECT_EQ(pixel(img, 180, 50), black);
    EXPECT_NE(pixel(img, 60, a->levelY(35)), lime);
}

TEST_F(AudiogramTest, FrequencyLabels) {
    // Frequencies below 1000 Hz are plain integers, and whole thousands drop the decimal (2000
    // gives 2k).
    const char* expected[] = {"125", "250", "500", "750", "1k", "1.6k", "2k", "3k", "4k", "6k", "8k"};
    for (std::size_t i = 0; i < kAudiogramPoints; ++i)
        EXPECT_EQ(audiogramFrequencyLabel(kAudiogramFrequencies[i]), expected[i]);
    EXPECT_EQ(audiogramFrequencyLabel(1250), "1.3k");  // one decimal, "." regardless of locale
}

TEST_F(AudiogramTest, CreateBitmapIsWhiteWithoutTheShape) {
    a->brush.color = colors::clYellow;
    a->setBounds(0, 0, 300, 320);
    // The bitmap has the control's size and a white background whatever the brush, yet the grid is
    // drawn. The rendered control still shows the yellow brush.
    QImage bitmap = a->CreateBitmap();
    EXPECT_EQ(bitmap.size(), QSize(300, 320));
    EXPECT_EQ(pixel(bitmap, 0, 0), QColor(Qt::white));
    EXPECT_EQ(pixel(bitmap, 299, 319), QColor(Qt::white));
    EXPECT_EQ(pixel(bitmap, a->columnX(1000), 100), tcolor(colors::clBlack));
    EXPECT_EQ(pixel(render(*a), 5, 5), tcolor(colors::clYellow));  // the control shows its shape
}
