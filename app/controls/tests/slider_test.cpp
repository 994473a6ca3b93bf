/*
 * Tests TNormalSlider through a fixture that makes each slider on a test form, 36x113 vertical
 * unless a test asks otherwise. Tests cover default properties, thumb and tick geometry in both
 * orientations and with degenerate ranges, and position clamping. They also check the order of
 * OnValueChange against the ValueChanged override, and mouse drags and steps sent as QTest events
 * or direct MouseDown/MouseMove/MouseUp calls. The painting tests read pixels of ticks, thumb,
 * disabled and mark colours, picture thumbs and thumb text. RefusingSlider shows a ValueChanged
 * override setting the position back.
 */
#include <climits>
#include <memory>

#include <QTest>
#include <gtest/gtest.h>

#include "test_support.h"
#include "vel/controls/slider.h"

using namespace vel::controls;
using namespace vel::controls::testing;
using vel::components::testing::TestForm;

namespace {

// Fixture holding the form; each test makes its sliders through make.
class SliderTest : public ::testing::Test {
protected:
    // Registers the control classes before any slider is made.
    void SetUp() override { registerControlClasses(); }
    // Sets the orientation before the bounds, then places the slider at (10, 10) with the given
    // size. Tests that make sliders in a loop delete each one after its pass.
    TNormalSlider* make(TSliderOrientation o = slVertical, int w = 36, int h = 113) {
        auto* s = new TNormalSlider(&form.form());
        s->setParent(&form.form());
        s->setOrientation(o);
        s->setBounds(10, 10, w, h);
        return s;
    }
    TestForm form;
};

// Logs OnValueChange (through the event log) and its own ValueChanged calls; refuses values
// above a limit by setting the old one back.
class RefusingSlider : public TNormalSlider {
public:
    RefusingSlider(vel::components::Component* owner, std::vector<std::string>& log) : TNormalSlider(owner), log_(log) {}
    // INT_MAX refuses nothing until a test lowers it.
    int refuseAbove = INT_MAX;
    // Setting the old position back runs a second change inside this one. The log therefore shows
    // OnValueChange and ValueChanged for the restored value right after the refused one.
    void ValueChanged() override {
        log_.push_back("ValueChanged " + std::to_string(position()));
        if (position() > refuseAbove)
            setPosition(accepted_);
        else
            accepted_ = position();
    }

private:
    std::vector<std::string>& log_;
    // Last accepted position, 0 until the first accepted change.
    int accepted_ = 0;
};

}  // namespace

TEST_F(SliderTest, DefaultsAndSize) {
    // Built without an owner, it still has its default size and properties.
    TNormalSlider s(nullptr);
    EXPECT_EQ(s.width(), 36);
    EXPECT_EQ(s.height(), 113);
    EXPECT_EQ(s.trackWidth(), 3);
    EXPECT_EQ(s.thumbHeight(), 12);
    EXPECT_EQ(s.thumbColor(), colors::clBtnFace);
    EXPECT_EQ(s.orientation(), slVertical);
    EXPECT_EQ(s.maximum(), 100);
    EXPECT_EQ(s.tickMark(), stmBoth);
    EXPECT_EQ(s.positionMarkColor(), 0x808080);
    EXPECT_EQ(s.thumbSpace(), 4);
    EXPECT_TRUE(s.userCanChange());
    EXPECT_TRUE(s.ctl3D());
    EXPECT_EQ(s.markColor(), colors::clRed);
    EXPECT_EQ(s.sliderButtonType(), DSP_BT_Normal);
    // isA matches both ancestor class names.
    EXPECT_TRUE(s.isA("TSimpleSlider"));
    EXPECT_TRUE(s.isA("TCustomControl"));
}

TEST_F(SliderTest, Geometry) {
    struct Case {
        const char* name;
        TSliderOrientation o;
        int w, h, min, max, pos, thumb, space, freq;
        QRect thumbRect;             // left, top, right, bottom (exclusive)
        int tickCount, firstTick, lastTick;
        int64_t positionTick;
        int positionTickAt;          // -1: no tick at the position
    };
    // Builds a QRect from exclusive right and bottom edges.
    auto r = [](int l, int t, int rr, int b) { return QRect(l, t, rr - l, b - t); };
    // Vertical: span = height - thumb (101 for 113 and 12), the thumb top is span -
    // span*(pos-min)/(max-min) truncated, and x runs from thumbSpace to width - thumbSpace. A tick
    // of value v sits at span*(v-min)/(max-min) + thumb/2 for every freq-th value. The position
    // tick's value is min + max - pos when vertical and pos when horizontal.
    const Case cases[] = {
        // maximum at the top
        {"vertical 0..10 at 10", slVertical, 36, 113, 0, 10, 10, 12, 4, 1, r(4, 0, 32, 12), 11, 6, 107, 0, 6},
        // 101*33/100 = 33 truncated; position tick value 100-33 = 67 at 101*67/100 + 6
        {"vertical 0..100 at 33", slVertical, 36, 113, 0, 100, 33, 12, 4, 1, r(4, 68, 32, 80), 101, 6, 107, 67, 73},
        {"vertical -5..5 freq 3", slVertical, 40, 100, -5, 5, -5, 10, 6, 3, r(6, 90, 34, 100), 4, 5, 86, 5, -1},
        // 103*13/20 = 66.95 truncated
        {"horizontal -10..10 at 3", slHoriz, 113, 36, -10, 10, 3, 10, 2, 1, r(66, 2, 76, 34), 21, 5, 108, 3, 71},
        {"horizontal 0..4 at 0", slHoriz, 100, 30, 0, 4, 0, 20, 4, 1, r(0, 4, 20, 26), 5, 10, 90, 0, 10},
        // an empty range: thumb at the minimum end, one tick
        {"vertical 5..5", slVertical, 36, 113, 5, 5, 5, 12, 4, 1, r(4, 101, 32, 113), 1, 6, 6, 5, 6},
        {"horizontal 5..5", slHoriz, 113, 36, 5, 5, 5, 12, 4, 1, r(0, 4, 12, 32), 1, 6, 6, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNormalSlider* s = make(c.o, c.w, c.h);
        s->setThumbHeight(c.thumb);
        s->setThumbSpace(c.space);
        s->setTickMarkFrequency(c.freq);
        s->setMinimum(c.min);
        s->setMaximum(c.max);
        s->setPosition(c.pos);
        ASSERT_EQ(s->position(), c.pos);
        EXPECT_EQ(s->thumbRect(), c.thumbRect);
        QRect image = s->imageThumbRect();
        // The image thumb is offset 2 px right when vertical and 3 px when horizontal.
        EXPECT_EQ(image.topLeft(), c.thumbRect.topLeft() + QPoint(c.o == slVertical ? 2 : 3, 0));
        auto ticks = s->ticks();
        ASSERT_EQ(static_cast<int>(ticks.size()), c.tickCount);
        EXPECT_EQ(ticks.front().at, c.firstTick);
        EXPECT_EQ(ticks.back().at, c.lastTick);
        EXPECT_EQ(s->positionTickValue(), c.positionTick);
        int at = -1, marked = 0;
        for (const auto& t : ticks)
            if (t.positionTick) at = t.at, ++marked;
        EXPECT_EQ(at, c.positionTickAt);
        EXPECT_LE(marked, 1);
        delete s;
    }
}

// setMinimum pulls the position up to the new minimum and then down to the maximum, and setMaximum
// pulls it down and then up. setPosition takes the minimum when below it, and otherwise the
// maximum when above it.
TEST_F(SliderTest, MinimumAboveMaximumDrawsNoTicksAndClampsInOrder) {
    TNormalSlider* s = make();
    s->setMaximum(20);
    s->setPosition(10);
    s->setMinimum(30);  // 10 is below the minimum; 30 is then above the maximum
    EXPECT_EQ(s->position(), 20);
    s->setMaximum(-5);  // 20 is above the maximum; -5 is then below the minimum
    EXPECT_EQ(s->position(), 30);
    s->setPosition(100);  // not below the minimum, above the maximum
    EXPECT_EQ(s->position(), -5);
    s->setPosition(-50);  // below the minimum
    EXPECT_EQ(s->position(), 30);
    // With the minimum above the maximum, no ticks are made.
    EXPECT_TRUE(s->ticks().empty());
    (void)render(*s);  // paints without trouble
}

TEST_F(SliderTest, PositionClampsAndNotifies) {
    EventLog log;
    TNormalSlider* s = make();
    s->setEventHandler("OnValueChange", "Changed");
    s->setMaximum(10);
    struct Step {
        int set;
        int expected;
        size_t events;  // total OnValueChange so far
    };
    // 15 clamps to 10 and notifies; 12 clamps to the same 10 and does not; -3 becomes 0; setting 7
    // twice notifies once.
    const Step steps[] = {{15, 10, 1}, {12, 10, 1}, {10, 10, 1}, {-3, 0, 2}, {7, 7, 3}, {7, 7, 3}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.set);
        s->setPosition(st.set);
        EXPECT_EQ(s->position(), st.expected);
        EXPECT_EQ(log.entries.size(), st.events);
    }
    // Moving the bounds past the position carries it along, with notifications.
    s->setMinimum(8);
    EXPECT_EQ(s->position(), 8);
    s->setMaximum(9);
    EXPECT_EQ(s->position(), 8);
    s->setMinimum(0);
    s->setMaximum(2);
    EXPECT_EQ(s->position(), 2);  // above the new maximum
    EXPECT_EQ(log.entries.size(), 5u);
}

TEST_F(SliderTest, ValueChangedFollowsTheEventAndMayRefuse) {
    EventLog events;
    std::vector<std::string> log;
    auto* s = new RefusingSlider(&form.form(), log);
    s->setParent(&form.form());
    s->setEventHandler("OnValueChange", "Changed");
    // Log the event into the same list to see the order.
    vel::components::Component::setEventResolver([&](vel::components::Component&, std::string_view, std::vector<Value>&) {
        log.push_back("OnValueChange " + std::to_string(s->position()));
        return true;
    });
    s->setPosition(40);
    s->refuseAbove = 50;
    s->setPosition(70);  // refused: back to 40
    EXPECT_EQ(s->position(), 40);
    s->setMaximum(30);   // carried down to 30, accepted
    EXPECT_EQ(s->position(), 30);
    // The refused 70 is followed by the nested change back to 40, with OnValueChange before
    // ValueChanged each time.
    const std::vector<std::string> expected = {"OnValueChange 40", "ValueChanged 40", "OnValueChange 70", "ValueChanged 70",
                                               "OnValueChange 40", "ValueChanged 40", "OnValueChange 30", "ValueChanged 30"};
    EXPECT_EQ(log, expected);
}

// ---- mouse

class SliderMouseTest : public SliderTest {
protected:
    void SetUp() override {
        SliderTest::SetUp();
        // The form is shown so that QTest mouse events reach the sliders.
        form.form().setVisible(true);
    }
};

// A drag moves the position by pixels times range over span, truncated toward zero, with up and
// right adding. It is clamped at the ends.
TEST_F(SliderMouseTest, DragsFollowTruncatingArithmetic) {
    struct Case {
        const char* name;
        TSliderOrientation o;
        int min, max, start;
        QPoint press, move;
        int expected;
    };
    // Vertical 36x113, thumb 12: span 101. Horizontal 113x36: span 101.
    const Case cases[] = {
        {"up 3 px", slVertical, 0, 100, 50, {18, 57}, {18, 54}, 52},        // 300/101 = 2
        {"down 3 px", slVertical, 0, 100, 50, {18, 57}, {18, 60}, 48},      // -300/101 = -2, not -3
        {"far up", slVertical, 0, 100, 50, {18, 57}, {18, -100}, 100},
        {"far down", slVertical, 0, 100, 50, {18, 57}, {18, 300}, 0},
        {"small range", slVertical, -5, 5, 0, {18, 57}, {18, 32}, 2},       // 10*25/101 = 2
        {"right 3 px", slHoriz, 0, 100, 50, {56, 18}, {59, 18}, 52},
        {"left 3 px", slHoriz, 0, 100, 50, {56, 18}, {53, 18}, 48},
        {"left 60 px", slHoriz, 0, 100, 50, {56, 18}, {-4, 18}, 0},          // 50 - 6000/101 = -9 -> 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNormalSlider* s = c.o == slVertical ? make(slVertical, 36, 113) : make(slHoriz, 113, 36);
        s->setMinimum(c.min);
        s->setMaximum(c.max);
        s->setPosition(c.start);
        // The vertical thumb at 50 has its top at 101 - 101*50/100 = 51 and covers y 51..62, so y
        // 57 presses inside it.
        ASSERT_TRUE(s->thumbRect().contains(c.press));
        QTest::mousePress(s->widget(), Qt::LeftButton, Qt::NoModifier, c.press);
        EXPECT_TRUE(s->dragging());
        QTest::mouseMove(s->widget(), c.move);
        EXPECT_EQ(s->position(), c.expected);
        QTest::mouseRelease(s->widget(), Qt::LeftButton, Qt::NoModifier, c.move);
        EXPECT_FALSE(s->dragging());
        EXPECT_EQ(s->position(), c.expected);  // no step after a drag
        delete s;
    }
}

TEST_F(SliderMouseTest, ClicksBesideTheThumbStepOnRelease) {
    struct Case {
        const char* name;
        TSliderOrientation o;
        int start;
        QPoint at;
        int expected;
    };
    // Range 0..10; vertical thumb at 10 covers y 0..11; horizontal at 5: x 50..61 (113 wide).
    const Case cases[] = {
        {"below a vertical thumb", slVertical, 10, {18, 80}, 9},
        {"above a vertical thumb", slVertical, 5, {18, 5}, 6},
        {"left of a horizontal thumb", slHoriz, 5, {10, 18}, 4},
        {"right of a horizontal thumb", slHoriz, 5, {100, 18}, 6},
        {"above at the maximum", slVertical, 9, {18, 1}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNormalSlider* s = c.o == slVertical ? make(slVertical, 36, 113) : make(slHoriz, 113, 36);
        s->setMaximum(10);
        s->setPosition(c.start);
        // A press beside the thumb leaves the position as it is; the release steps one value
        // toward the press.
        QTest::mousePress(s->widget(), Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(s->position(), c.start);
        QTest::mouseRelease(s->widget(), Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(s->position(), c.expected);
        delete s;
    }
    // Never past the ends: at the minimum, a press at the bottom edge lowers nothing.
    TNormalSlider* s = make();
    s->setMaximum(10);
    // At the minimum, a press at the bottom (y 113) does not lower the position.
    s->MouseDown(Qt::LeftButton, {18, 113});
    s->MouseUp(Qt::LeftButton, {18, 113});
    EXPECT_EQ(s->position(), 0);
    s->setPosition(10);
    // At the maximum, a press above the top (y -1) does not raise it.
    s->MouseDown(Qt::LeftButton, {18, -1});
    s->MouseUp(Qt::LeftButton, {18, -1});
    EXPECT_EQ(s->position(), 10);
}

TEST_F(SliderMouseTest, UserCanChangeFalseIgnoresTheMouse) {
    TNormalSlider* s = make();
    s->setMaximum(10);
    s->setPosition(5);
    // With userCanChange off, neither a click beside the thumb nor a drag of the thumb moves it,
    // and no drag starts.
    s->setUserCanChange(false);
    QTest::mousePress(s->widget(), Qt::LeftButton, Qt::NoModifier, {18, 5});
    QTest::mouseRelease(s->widget(), Qt::LeftButton, Qt::NoModifier, {18, 5});
    EXPECT_EQ(s->position(), 5);
    QPoint inThumb = s->thumbRect().center();
    QTest::mousePress(s->widget(), Qt::LeftButton, Qt::NoModifier, inThumb);
    EXPECT_FALSE(s->dragging());
    QTest::mouseMove(s->widget(), inThumb - QPoint(0, 40));
    QTest::mouseRelease(s->widget(), Qt::LeftButton, Qt::NoModifier, inThumb - QPoint(0, 40));
    EXPECT_EQ(s->position(), 5);
}

TEST_F(SliderMouseTest, DegenerateSizesAndRangesNeverCrash) {
    struct Case {
        const char* name;
        TSliderOrientation o;
        int w, h, thumb, min, max;
    };
    // Cases with a zero span (thumb as long as the slider), an empty range, a reversed range, a
    // range wider than int can hold (INT_MAX - INT_MIN) and a zero-size slider.
    const Case cases[] = {
        {"vertical, height = thumb", slVertical, 36, 113, 113, 0, 100},
        {"horizontal, width = thumb", slHoriz, 113, 36, 113, 0, 100},
        {"empty range", slVertical, 36, 113, 12, 7, 7},
        {"minimum above maximum", slHoriz, 113, 36, 12, 10, 0},
        {"extreme range", slVertical, 36, 113, 12, INT_MIN, INT_MAX},
        {"zero size", slVertical, 0, 0, 12, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNormalSlider* s = make(c.o, c.w, c.h);
        s->setThumbHeight(c.thumb);
        s->setMinimum(c.min);
        s->setMaximum(c.max);
        int before = s->position();
        QPoint inThumb = s->thumbRect().center();
        s->MouseDown(Qt::LeftButton, inThumb);
        s->MouseMove(inThumb + QPoint(7, 9));
        s->MouseUp(Qt::LeftButton, inThumb + QPoint(7, 9));
        // The position must stay put only when there is no span or no range; the other cases only
        // exercise the mouse and painting.
        if (c.w == c.thumb || c.h == c.thumb || c.min == c.max) {
            EXPECT_EQ(s->position(), before);
        }
        (void)render(*s);
        delete s;
    }
}

// ---- painting

class SliderPaintTest : public SliderTest {
protected:
    // Vertical 36x113, 0..10 at 5: thumb x 4..31, y 51..62; ticks at y = 101*i/10 + 6; the
    // position tick (value 5) at y 56.
    TNormalSlider* standard() {
        TNormalSlider* s = make();
        // A white background and blue ticks, so the pixels below can be told apart.
        s->setColor(colors::clWhite);
        s->setMaximum(10);
        s->setPosition(5);
        s->setTickMarkColor(colors::clBlue);
        return s;
    }
};

TEST_F(SliderPaintTest, TicksAndPositionTick) {
    TNormalSlider* s = standard();
    QImage img = render(*s);
    const QColor grey(0x80, 0x80, 0x80), blue = tcolor(colors::clBlue), white = tcolor(colors::clWhite);
    for (int x : {0, 3, 33, 35}) {  // (x 32 is the thumb's black right edge at the thumb's rows)
        SCOPED_TRACE(x);
        // The tick for value 1 lies at 101*1/10 + 6 = 16 and is one pixel high.
        EXPECT_EQ(pixel(img, x, 16), blue);
        EXPECT_EQ(pixel(img, x, 15), white);
        EXPECT_EQ(pixel(img, x, 17), white);
        // The position tick (value 5) is drawn in positionMarkColor 0x808080 at y 55 and 56.
        EXPECT_EQ(pixel(img, x, 56), grey);
        EXPECT_EQ(pixel(img, x, 55), grey);  // two pixels wide
        EXPECT_NE(pixel(img, x, 54), grey);
        EXPECT_NE(pixel(img, x, 57), grey);
    }
    EXPECT_EQ(pixel(img, 4, 16), white);   // ticks end before x 4
    EXPECT_EQ(pixel(img, 31, 16), white);  // and start at width - 4
    EXPECT_EQ(pixel(img, 0, 107), blue);   // the last tick (value 10)
    // The thumb fill (button face) beside the grip.
    EXPECT_EQ(pixel(img, 8, 54), tcolor(colors::clBtnFace));
    // The track: black inside its highlight outline.
    EXPECT_EQ(pixel(img, 17, 30), tcolor(colors::clBlack));

    // With stmNone, neither the ticks nor the position tick is painted.
    s->setTickMark(stmNone);
    s->widget()->update();
    img = render(*s);
    EXPECT_EQ(pixel(img, 1, 16), white);
    EXPECT_EQ(pixel(img, 1, 56), white);
}

TEST_F(SliderPaintTest, DisabledColours) {
    TNormalSlider* s = standard();
    s->setEnabled(false);
    QImage img = render(*s);
    // Disabled, the thumb turns grey, and the ticks and position tick take the button-face colour.
    EXPECT_EQ(pixel(img, 8, 54), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(pixel(img, 1, 16), tcolor(colors::clBtnFace));
    EXPECT_EQ(pixel(img, 1, 56), tcolor(colors::clBtnFace));
    s->setSimulation(true);  // vertical with the simulation marker: inactive caption text
    img = render(*s);
    EXPECT_EQ(pixel(img, 1, 16), tcolor(colors::clInactiveCaptionText));

    // A disabled parent does not disable the slider's own painting.
    s->setSimulation(false);
    s->setEnabled(true);
    form.form().setEnabled(false);
    img = render(*s);
    EXPECT_EQ(pixel(img, 8, 54), tcolor(colors::clBtnFace));
    // The slider's own colours return: a button-face thumb and blue ticks.
    EXPECT_EQ(pixel(img, 1, 16), tcolor(colors::clBlue));
}

TEST_F(SliderPaintTest, MarkColoursNeedModeAndSimulation) {
    struct Case {
        bool mode, simulation, marked;
    };
    // Only the case with both advanced mark mode and simulation on paints the mark colours.
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.simulation));
        TNormalSlider* s = standard();
        s->setMarkColor(0x00FF00);
        s->setMarkThumpColor(colors::clYellow);
        s->SetMarkAdvancedMode(c.mode);
        s->setSimulation(c.simulation);
        QImage img = render(*s);
        // Marked, the ticks use markColor, the thumb fill uses the mark thumb colour, and the
        // track's top edge at (16, 0) uses markColor.
        EXPECT_EQ(pixel(img, 1, 16), c.marked ? QColor(0, 0xFF, 0) : tcolor(colors::clBlue));
        EXPECT_EQ(pixel(img, 8, 54), c.marked ? tcolor(colors::clYellow) : tcolor(colors::clBtnFace));
        EXPECT_EQ(pixel(img, 16, 0), c.marked ? QColor(0, 0xFF, 0) : tcolor(colors::clBtnShadow));  // track top edge
        delete s;
    }
}

TEST_F(SliderPaintTest, PictureThumb) {
    TNormalSlider* s = standard();
    // An 8x6 green picture with two pixels in the colour of its bottom-left pixel, which is taken
    // as transparent.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(QColor(0, 0x80, 0));
    picture.setPixelColor(0, 5, QColor(0xFF, 0, 0xFF));  // bottom left: the transparent colour
    picture.setPixelColor(5, 2, QColor(0xFF, 0, 0xFF));
    s->setThumpImage(bitmapPicture(picture));
    // Setting a picture makes thumbHeight 8 here.
    EXPECT_EQ(s->thumbHeight(), 8);
    s->setSliderButtonType(DSP_BT_IMAGE);
    QPoint at = s->imageThumbRect().topLeft();
    EXPECT_EQ(at, s->thumbRect().topLeft() + QPoint(2, 0));
    QImage img = render(*s);
    EXPECT_EQ(pixel(img, at.x() + 1, at.y() + 1), QColor(0, 0x80, 0));
    // Pixels in the transparent colour show the white background.
    EXPECT_EQ(pixel(img, at.x() + 5, at.y() + 2), tcolor(colors::clWhite));  // transparent
    EXPECT_EQ(pixel(img, at.x(), at.y() + 5), tcolor(colors::clWhite));
    // lastThumbRect remembers where the picture was last painted.
    EXPECT_EQ(s->lastThumbRect().topLeft(), at);

    // A click on the picture's right edge, beside the drawn thumb's place, takes the thumb.
    const QRect drawn = s->lastThumbRect();
    // The drawn picture's rightmost column, halfway down, lies outside thumbRect, yet a press
    // there starts a drag. Releasing without a move keeps 5.
    const QPoint edge(drawn.left() + drawn.width() - 1, drawn.top() + drawn.height() / 2);
    ASSERT_FALSE(s->thumbRect().contains(edge));
    s->MouseDown(Qt::LeftButton, edge);
    EXPECT_TRUE(s->dragging());
    s->MouseUp(Qt::LeftButton, edge);
    EXPECT_EQ(s->position(), 5);
}

TEST_F(SliderPaintTest, NoThumbWhileLoading) {
    TNormalSlider* s = standard();
    s->setThumbColor(colors::clYellow);
    EXPECT_EQ(pixel(render(*s), 8, 54), tcolor(colors::clYellow));
    s->setLoading(true);
    // While loading, the thumb is left out and the white background shows in its place.
    EXPECT_EQ(pixel(render(*s), 8, 54), tcolor(colors::clWhite));
    EXPECT_EQ(pixel(render(*s), 1, 16), tcolor(colors::clBlue));  // the ticks are still drawn
}

TEST_F(SliderPaintTest, ThumbTextRectangle) {
    TNormalSlider* v = standard();
    v->setTextOnThumb(true);
    v->SetThumbText("12");
    // Vertical: the full slider width over the thumb's 12 rows from y 51.
    EXPECT_EQ(v->thumbTextRect(), QRect(0, 51, 36, 12));
    TNormalSlider* h = make(slHoriz, 113, 36);
    h->setMaximum(10);
    h->setPosition(5);  // left = 101*5/10 = 50
    EXPECT_EQ(h->thumbTextRect(), QRect(50, 0, 12, 36));

    // The painted text: every pixel it changes lies in that rectangle, centred in it.
    struct Case {
        TNormalSlider* slider;
        const char* text;
        QRect rect;
    };
    // Renders with text off and on and takes the bounding box of every changed pixel. That box
    // must lie in the text rectangle, with its centre within 1.5 px of the rectangle's centre.
    for (const Case& c : {Case{v, "12", QRect(0, 51, 36, 12)}, Case{h, "7", QRect(50, 0, 12, 36)}}) {
        SCOPED_TRACE(c.text);
        c.slider->SetThumbText(c.text);
        c.slider->setTextOnThumb(false);
        const QImage plain = render(*c.slider);
        c.slider->setTextOnThumb(true);
        const QImage text = render(*c.slider);
        QRect changed;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                if (text.pixel(x, y) != plain.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        ASSERT_FALSE(changed.isEmpty()) << "no text painted";
        EXPECT_TRUE(c.rect.contains(changed)) << changed.x() << "," << changed.y() << " " << changed.width() << "x"
                                              << changed.height();
        const QPointF offset = QRectF(changed).center() - QRectF(c.rect).center();
        EXPECT_LE(std::abs(offset.x()), 1.5);
        EXPECT_LE(std::abs(offset.y()), 1.5);
    }
}

TEST_F(SliderTest, EnabledAndVisibleChangesReachTheSubclass) {
    struct Watching : TNormalSlider {
        using TNormalSlider::TNormalSlider;
        int enabledCalls = 0, visibleCalls = 0;
        // Counts each call, so the test sees exactly when the hooks run.
        void EnabledChanged() override { ++enabledCalls; }
        void VisibleChanged() override { ++visibleCalls; }
    };
    auto* s = new Watching(&form.form());
    s->setParent(&form.form());
    s->setEnabled(false);
    s->setEnabled(true);
    // Each change of the slider's own enabled or visible flag calls its hook once.
    EXPECT_EQ(s->enabledCalls, 2);
    s->setVisible(false);
    s->setVisible(true);
    EXPECT_EQ(s->visibleCalls, 2);
    form.form().setEnabled(false);  // not the slider's own flag
    EXPECT_EQ(s->enabledCalls, 2);
    s->setEnabled(true);  // unchanged
    s->setVisible(true);
    EXPECT_EQ(s->enabledCalls, 2);
    EXPECT_EQ(s->visibleCalls, 2);
    s->setEnabled(false);  // inside a disabled parent the widget's state does not change
    EXPECT_EQ(s->enabledCalls, 3);

    // A slider without a parent control (its widget is not shown) sees its own flags too.
    auto* loose = new Watching(&form.form());
    loose->setVisible(false);
    loose->setEnabled(false);
    // Without a parent, each flag change still reaches the hooks once.
    EXPECT_EQ(loose->visibleCalls, 1);
    EXPECT_EQ(loose->enabledCalls, 1);
}
