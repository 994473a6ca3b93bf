/*
 * TSimpleSlider is a track-and-thumb control for an integer position between minimum and maximum,
 * shown by a private SliderWidget that passes painting and mouse input to it. Property setters
 * store the value and repaint. setPosition clamps the value, and only a real change fires
 * OnValueChange and calls ValueChanged. The geometry methods map position onto the free length
 * (control length minus thumb height); vertical sliders grow upward from the bottom. paint draws
 * track, ticks, thumb and optional text, and records the thumb's rectangle; MouseDown uses that
 * rectangle to choose between a drag and a one-step change applied on MouseUp.
 */
#include "vel/controls/slider.h"

#include <algorithm>
#include <limits>

#include <QBitmap>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "paint_util.h"

namespace vel::controls {

using components::toQColor;
using namespace paint;

namespace {

// More ticks than this are denser than any screen shows; the loop stops there.
constexpr std::size_t kMaxTicks = 1 << 16;

// Saturates int64 geometry to the int range, so extreme sizes or positions give edge coordinates
// instead of wrapped ones.
int toInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// The widget forwards painting and mouse input to its slider (until the
// slider detaches it on destruction; the widget itself goes a little later).
class SliderWidget : public QWidget {
public:
    // The widget never takes keyboard focus; the slider is driven by mouse only.
    explicit SliderWidget(TSimpleSlider* slider) : slider_(slider) { setFocusPolicy(Qt::NoFocus); }
    // After detach every handler below returns without touching the slider.
    void detach() { slider_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!slider_) return;
        QPainter p(this);
        // Antialiasing stays off, so the fillRect-based lines from paint_util land on whole
        // pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        slider_->paint(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The fractional event position is rounded to widget-local integer coordinates.
        if (slider_) slider_->MouseDown(e->button(), e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (slider_) slider_->MouseMove(e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (slider_) slider_->MouseUp(e->button(), e->position().toPoint());
    }

private:
    TSimpleSlider* slider_;
};

TSimpleSlider::TSimpleSlider(components::Component* owner) : TControl(owner) {
    setWidget(new SliderWidget(this));
    // Any change to the picture object, including one made through the published ThumpImage
    // property, re-decodes the thumb picture.
    thumpImage_.onChange = [this] { thumpImageChanged(); };
    setBounds(0, 0, 36, 113);
}

TSimpleSlider::~TSimpleSlider() {
    // The hook is cleared first, so a picture change during destruction cannot call back into this
    // slider; the widget is then detached.
    thumpImage_.onChange = nullptr;
    if (auto* w = dynamic_cast<SliderWidget*>(widget())) w->detach();
}

// Queues a repaint; with no widget it does nothing.
void TSimpleSlider::repaint() {
    if (widget()) widget()->update();
}

// ---- properties

void TSimpleSlider::setTrackWidth(int32_t v) { trackWidth_ = v; repaint(); }
void TSimpleSlider::setTrackColor(int32_t v) { trackColor_ = v; repaint(); }
void TSimpleSlider::setThumbHeight(int32_t v) { thumbHeight_ = v; repaint(); }
void TSimpleSlider::setThumbColor(int32_t v) { thumbColor_ = v; repaint(); }
void TSimpleSlider::setOrientation(TSliderOrientation v) { orientation_ = v; repaint(); }
void TSimpleSlider::setCtl3D(bool v) { ctl3D_ = v; repaint(); }
void TSimpleSlider::setTextOnThumb(bool v) { textOnThumb_ = v; repaint(); }
void TSimpleSlider::setTickMarkFrequency(int32_t v) { tickMarkFrequency_ = v; repaint(); }
void TSimpleSlider::setTickMarkColor(int32_t v) { tickMarkColor_ = v; repaint(); }
void TSimpleSlider::setPositionMarkColor(int32_t v) { positionMarkColor_ = v; repaint(); }
void TSimpleSlider::setThumbSpace(int32_t v) { thumbSpace_ = v; repaint(); }
void TSimpleSlider::setMarkColor(int32_t v) { markColor_ = v; repaint(); }
void TSimpleSlider::setSliderButtonType(TSliderButtonType v) { sliderButtonType_ = v; repaint(); }
void TSimpleSlider::setSimulation(bool v) { simulation_ = v; repaint(); }
void TSimpleSlider::SetThumbText(const std::string& text) { thumbText_ = text; repaint(); }

void TSimpleSlider::SetMarkAdvancedMode(bool v) {
    markAdvancedMode_ = v;
    repaint();
}

// The position is pulled up only when it now lies below the minimum. Example: with min 0, max 100
// and position 5, setMinimum(10) calls setPosition(10) and fires OnValueChange.
void TSimpleSlider::setMinimum(int32_t v) {
    minimum_ = v;
    if (position_ < minimum_)
        setPosition(minimum_);
    else
        repaint();
}

void TSimpleSlider::setMaximum(int32_t v) {
    maximum_ = v;
    if (position_ > maximum_)
        setPosition(maximum_);
    else
        repaint();
}

// Clamps against minimum first, then maximum: with 0..100, setPosition(150) gives 100. An
// unchanged value returns before any event. The field is updated before OnValueChange, so handlers
// read the new position.
void TSimpleSlider::setPosition(int32_t v) {
    if (v < minimum_)
        v = minimum_;
    else if (v > maximum_)
        v = maximum_;
    if (v == position_) return;
    position_ = v;
    fireEvent("OnValueChange");
    ValueChanged();
    repaint();
}

// Does nothing here; it runs after OnValueChange on every real position change.
void TSimpleSlider::ValueChanged() {}

void TSimpleSlider::setThumpImage(const components::TGraphicData& picture) {
    thumpImage_.className = picture.className;
    thumpImage_.data = picture.data;
    thumpImageChanged();
}

void TSimpleSlider::thumpImageChanged() {
    QImage image = components::decodeGraphic(thumpImage_);
    // An empty or undecodable picture clears the pixmap, so DrawImageThumb then draws nothing.
    if (image.isNull()) {
        thumbPixmap_ = QPixmap();
        repaint();
        return;
    }
    thumbPixmap_ = QPixmap::fromImage(image);
    // Automatic transparency: the bottom-left pixel's colour.
    thumbPixmap_.setMask(thumbPixmap_.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
    // The thumb length follows the picture's width in both orientations; setThumbHeight also
    // repaints.
    setThumbHeight(image.width());
}

// ---- geometry

QRect TSimpleSlider::thumbRect() const {
    // offset = (free length) * (position - minimum) / range(), computed in int64 so the product
    // cannot overflow; a zero range puts the thumb at the start. Example: height 113, thumb 12,
    // position - minimum 50, range() 100 gives offset 101*50/100 = 50 and bottom 63, so the thumb
    // covers rows 51..62.
    int64_t r = range();
    int64_t w = width(), h = height(), t = thumbHeight_;
    if (orientation_ == slVertical) {
        int64_t offset = r == 0 ? 0 : (h - t) * (int64_t{position_} - minimum_) / r;
        int64_t bottom = h - offset;
        return ltrb(thumbSpace_, toInt(bottom - t), toInt(w - thumbSpace_), toInt(bottom));
    }
    int64_t left = r == 0 ? 0 : (w - t) * (int64_t{position_} - minimum_) / r;
    return ltrb(toInt(left), thumbSpace_, toInt(left + t), toInt(h - thumbSpace_));
}

QRect TSimpleSlider::imageThumbRect() const {
    // The picture thumb sits 2 px (vertical) or 3 px (horizontal) to the right of the drawn thumb.
    return thumbRect().translated(orientation_ == slVertical ? 2 : 3, 0);
}

QRect TSimpleSlider::thumbTextRect() const {
    QRect t = thumbRect();
    // The text box spans the whole control across the track and the thumb's extent along it.
    if (orientation_ == slVertical) return ltrb(0, t.top(), width(), t.top() + t.height());
    return ltrb(t.left(), 0, t.left() + t.width(), height());
}

QRect TSimpleSlider::trackRect() const {
    // The track is centred across the control: width 36 with track width 3 puts it at columns
    // 16..18.
    if (orientation_ == slVertical) return QRect((width() - trackWidth_) / 2, 0, trackWidth_, height());
    return QRect(0, (height() - trackWidth_) / 2, width(), trackWidth_);
}

int64_t TSimpleSlider::positionTickValue() const {
    // Vertical ticks run top-down from minimum, but the thumb rises with position, so the marked
    // tick is mirrored: in 0..100, position 30 marks tick 70.
    return orientation_ == slVertical ? int64_t{maximum_} + minimum_ - position_ : position_;
}

std::vector<TSimpleSlider::Tick> TSimpleSlider::ticks() const {
    std::vector<Tick> out;
    int64_t r = range();
    // A negative range yields no ticks, and a frequency below 1 counts as 1.
    if (r < 0) return out;
    int64_t step = std::max(tickMarkFrequency_, 1);
    int64_t length = (orientation_ == slVertical ? height() : width()) - int64_t{thumbHeight_};
    int64_t positionTick = positionTickValue();
    for (int64_t i = minimum_; i <= maximum_ && out.size() < kMaxTicks; i += step) {
        int64_t offset = r == 0 ? 0 : length * (i - minimum_) / r;
        // Each tick sits at the centre of where the thumb would be for that value; with the
        // example above, value 50 lands at 50 + 6 = 56.
        out.push_back({static_cast<int32_t>(i), toInt(offset + thumbHeight_ / 2), i == positionTick});
    }
    return out;
}

// ---- drawing

void TSimpleSlider::paint(QPainter& p) {
    const bool vertical = orientation_ == slVertical;
    const QColor highlight = toQColor(colors::clBtnHighlight);
    const QColor shadow = toQColor(colors::clBtnShadow);

    QRect track = trackRect();
    // The 3D track gets a highlight outline, and then its top and left edges are redrawn in shadow
    // (or in the mark colour when marked()).
    if (ctl3D_) {
        rectangle(p, track, highlight, toQColor(trackColor_));
        QColor edge = marked() ? toQColor(markColor_) : shadow;
        int l = track.x(), t = track.y();
        hLine(p, l, l + track.width(), t, edge);
        vLine(p, l, t, t + track.height(), edge);
    } else if (track.width() > 0 && track.height() > 0) {
        p.fillRect(track, toQColor(trackColor_));
    }

    if (tickMark_ != stmNone) {
        QColor normal = toQColor(marked() ? markColor_ : tickMarkColor_);
        QColor position = toQColor(positionMarkColor_);
        // When disabled, all ticks share one colour, so the position tick is no longer told apart.
        if (!enabled()) {
            normal = toQColor(vertical && simulation_ ? colors::clInactiveCaptionText : colors::clBtnFace);
            position = normal;
        }
        const int w = width(), h = height();
        for (const Tick& tick : ticks()) {
            const QColor& c = tick.positionTick ? position : normal;
            // The position tick is 2 px thick; every tick is 4 px long at both edges of the
            // control.
            int penWidth = tick.positionTick ? 2 : 1;
            if (vertical) {
                hLine(p, 0, 4, tick.at, c, penWidth);
                hLine(p, w - 4, w, tick.at, c, penWidth);
            } else {
                vLine(p, tick.at, 0, 4, c, penWidth);
                vLine(p, tick.at, h - 4, h, c, penWidth);
            }
        }
    }

    // While loading, neither the thumb nor the text is drawn, and lastThumb_ keeps its earlier
    // value.
    if (loading()) return;
    if (sliderButtonType_ == DSP_BT_IMAGE) {
        DrawImageThumb(p);
        // lastThumb_ stores the rectangle just drawn, which MouseDown uses for hit testing.
        lastThumb_ = imageThumbRect();
    } else {
        DrawThumb(p);
        lastThumb_ = thumbRect();
    }
    if (textOnThumb_ && !thumbText_.empty()) {
        p.setPen(widget()->palette().color(QPalette::WindowText));
        p.setFont(widget()->font());
        p.drawText(thumbTextRect(), Qt::AlignCenter, QString::fromStdString(thumbText_));
    }
}

void TSimpleSlider::DrawThumbPlain(QPainter&) {}

void TSimpleSlider::DrawThumb(QPainter& p) {
    const QColor highlight = toQColor(colors::clBtnHighlight);
    const QColor shadow = toQColor(colors::clBtnShadow);
    const QColor black = toQColor(colors::clBlack);
    QRect r = thumbRect();
    int l = r.x(), t = r.y(), rr = r.x() + r.width(), b = r.y() + r.height();
    // Disabled wins over marked; a marked thumb uses markThumpColor instead of thumbColor.
    QColor fill = !enabled() ? toQColor(colors::clGray) : toQColor(marked() ? markThumpColor_ : thumbColor_);
    rectangle(p, r, ctl3D_ ? highlight : black, fill);
    if (!ctl3D_) return;
    vLine(p, l, t, b, highlight);
    hLine(p, l, rr, t, highlight);
    QColor edge = marked() ? toQColor(markColor_) : shadow;
    hLine(p, l, rr, b - 1, edge);
    vLine(p, rr - 1, t, b, edge);
    // These black edges lie one pixel beyond the right and bottom of thumbRect, so the drawn 3D
    // thumb is one pixel larger than its rectangle.
    hLine(p, l, rr + 1, b, black);
    vLine(p, rr, t, b + 1, black);
    if (orientation_ == slVertical) {
        // A two-line grip (shadow above highlight) across the middle, inset 4 px from the ends.
        int c = t + (b - t) / 2;
        hLine(p, l + 4, rr - 4, c - 1, shadow);
        hLine(p, l + 4, rr - 4, c, highlight);
    } else {
        int c = l + (rr - l) / 2;
        vLine(p, c - 1, t + 3, b - 3, shadow);
        vLine(p, c, t + 3, b - 3, highlight);
    }
}

void TSimpleSlider::DrawImageThumb(QPainter& p) {
    if (thumbPixmap_.isNull()) return;
    p.drawPixmap(imageThumbRect().topLeft(), thumbPixmap_);
}

// ---- mouse

void TSimpleSlider::MouseDown(Qt::MouseButton button, QPoint at) {
    // Only the left button starts a drag or a step.
    if (button != Qt::LeftButton) return;
    // A read-only slider also cancels any drag in progress.
    if (!userCanChange_) {
        dragging_ = false;
        return;
    }
    // The thumb where it was last drawn (a picture thumb sits beside the drawn one's place);
    // before the first drawing, where it would be drawn.
    const QRect thumb = lastThumb_.isNull() ? thumbRect() : lastThumb_;
    if (thumb.contains(at)) {
        dragging_ = true;
        dragStart_ = at;
        dragStartPosition_ = position_;
        return;
    }
    // A click beside the thumb only sets a step flag; the step happens on release. On a vertical
    // slider, above the thumb means up because values grow upward.
    if (orientation_ == slHoriz) {
        if (at.x() < thumb.left())
            stepDown_ = true;
        else if (at.x() >= thumb.left() + thumb.width())
            stepUp_ = true;
    } else {
        if (at.y() < thumb.top())
            stepUp_ = true;
        else if (at.y() >= thumb.top() + thumb.height())
            stepDown_ = true;
    }
}

void TSimpleSlider::MouseMove(QPoint at) {
    if (!dragging_ || !userCanChange_) return;
    int64_t r = range();
    int64_t v;
    if (orientation_ == slVertical) {
        int64_t span = int64_t{height()} - thumbHeight_;
        // A thumb as long as the control leaves no free length to divide by, so the move is
        // ignored.
        if (span == 0) return;
        // The new position is the start position plus range * pixel delta / free length, with y
        // inverted for vertical sliders. Example: range 100, free length 101, dragged up 10 px:
        // 1000/101 truncates to +9.
        v = dragStartPosition_ + r * (int64_t{dragStart_.y()} - at.y()) / span;
    } else {
        int64_t span = int64_t{width()} - thumbHeight_;
        if (span == 0) return;
        v = dragStartPosition_ - r * (int64_t{dragStart_.x()} - at.x()) / span;
    }
    // Narrowed to int32 here; setPosition then clamps the value to the slider's own range.
    setPosition(static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

void TSimpleSlider::MouseUp(Qt::MouseButton button, QPoint) {
    // Releasing another button keeps a left-button drag going.
    if (button == Qt::LeftButton) dragging_ = false;
    bool up = stepUp_, down = stepDown_;
    // The step flags are cleared on any release, and also when the slider is read-only, so a
    // pending step never carries over.
    stepUp_ = stepDown_ = false;
    if (!userCanChange_) return;
    // Each release moves the position by at most one unit per direction, and only inside the
    // range.
    if (up && position_ < maximum_) setPosition(position_ + 1);
    if (down && position_ > minimum_) setPosition(position_ - 1);
}

// ---- state

void TSimpleSlider::enabledChanged() { EnabledChanged(); }
void TSimpleSlider::visibleChanged() { VisibleChanged(); }

void TSimpleSlider::EnabledChanged() { repaint(); }
void TSimpleSlider::VisibleChanged() {}

}  // namespace vel::controls
