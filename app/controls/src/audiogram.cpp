/*
 * Draws and edits one ear's audiogram on top of a shape control. An event filter paints the grid,
 * labels, markers and curves after the shape's own background, and forwards mouse moves, releases
 * and the pointer leaving to the control. Moves pick the nearest frequency column and a 5 dB
 * level, and fire the cursor events; a release writes that level into the curve chosen by the
 * input mode. Every change to the curves goes through dataChanged, which informs the C++ listener
 * and the layout handler before the repaint. The text form is read and written through the
 * audiogram text functions.
 */
#include "vel/controls/audiogram.h"

#include <cmath>
#include <cstdlib>

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "paint_util.h"
#include "vel/controls/slider.h"
#include "vel/text/number.h"

namespace vel::controls {

using components::toQColor;
using namespace paint;

// Below 1000 Hz the frequency is written whole (750 gives "750"); above, in thousands, whole when
// exact (2000 gives "2k"), else with one decimal (1600 gives "1.6k").
std::string audiogramFrequencyLabel(double frequency) {
    if (frequency < 1000) return FormatFixed(frequency, 0);
    double thousands = frequency / 1000;
    if (thousands == std::floor(thousands)) return FormatFixed(thousands, 0) + "k";
    return FormatFixed(thousands, 1) + "k";
}

// Paints over the shape's own painting and passes the mouse to the audiogram.
class AudiogramHook : public QObject {
public:
    explicit AudiogramHook(TCustomAudiogramm* audiogram) : audiogram_(audiogram) {}

    // Events of other objects pass untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != audiogram_->widget()) return false;
        switch (event->type()) {
        case QEvent::Paint: {
            // The shape background first (QObject::event is public), then the audiogram.
            static_cast<QObject*>(watched)->event(event);
            QPainter p(audiogram_->widget());
            p.setRenderHint(QPainter::Antialiasing, false);
            audiogram_->paintAudiogram(p);
            return true;
        }
        // The mouse cases return false, so the widget still gets these events after the audiogram.
        case QEvent::MouseMove:
            audiogram_->MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            audiogram_->MouseUp(me->button(), me->position().toPoint());
            break;
        }
        case QEvent::Leave: audiogram_->MouseLeave(); break;
        default: break;
        }
        return false;
    }

private:
    TCustomAudiogramm* audiogram_;
};

TCustomAudiogramm::TCustomAudiogramm(components::Component* owner)
    : TShape(owner), hook_(new AudiogramHook(this)) {
    // Defaults: a lime 1 px cursor and a red 2 px graph line; changing either pen later repaints
    // through onChange.
    mouseCursorPen_.color = colors::clLime;
    mouseCursorPen_.width = 1;
    graphLinePen_.color = colors::clRed;
    graphLinePen_.width = 2;
    mouseCursorPen_.onChange = [this] { repaint(); };
    graphLinePen_.onChange = [this] { repaint(); };
    widget()->installEventFilter(hook_);
    // Tracking makes moves arrive without a pressed button, so the cursor follows a hovering
    // pointer.
    widget()->setMouseTracking(true);
    widget()->setFocusPolicy(Qt::NoFocus);
    setBounds(0, 0, 350, 360);
}

TCustomAudiogramm::~TCustomAudiogramm() {
    // The widget may already be gone; the hook is deleted in either case.
    if (widget()) widget()->removeEventFilter(hook_);
    delete hook_;
}

const std::array<double, kAudiogramPoints>& TCustomAudiogramm::frequencies() {
    // Built once from the integer table, so every caller shares one array of doubles.
    static const std::array<double, kAudiogramPoints> f = [] {
        std::array<double, kAudiogramPoints> r{};
        for (std::size_t i = 0; i < kAudiogramPoints; ++i) r[i] = kAudiogramFrequencies[i];
        return r;
    }();
    return f;
}

void TCustomAudiogramm::repaint() {
    if (widget()) widget()->update();
}

// ---- properties

void TCustomAudiogramm::setSeite(TAudiogrammSeite v) {
    seite_ = v;
    // Only the right and left sides choose a pen colour; fBiaural and fUndefined keep the current
    // one.
    if (v == fRechts) graphLinePen_.color = colors::clRed;
    if (v == fLinks) graphLinePen_.color = colors::clBlue;
    repaint();
}

void TCustomAudiogramm::setLegendWidth(int32_t v) { legendWidth_ = v; repaint(); }
void TCustomAudiogramm::setLegendHeight(int32_t v) { legendHeight_ = v; repaint(); }
void TCustomAudiogramm::setRightBorderWidth(int32_t v) { rightBorderWidth_ = v; repaint(); }
void TCustomAudiogramm::setTopBorderHeight(int32_t v) { topBorderHeight_ = v; repaint(); }

void TCustomAudiogramm::setMouseCursorPen(const components::TPen& pen) {
    mouseCursorPen_.color = pen.color;
    mouseCursorPen_.width = pen.width;
    repaint();
}

void TCustomAudiogramm::setGraphLinePen(const components::TPen& pen) {
    graphLinePen_.color = pen.color;
    graphLinePen_.width = pen.width;
    repaint();
}

// ---- operations

void TCustomAudiogramm::dataChanged() {
    // The listener receives the air curve only, together with all eleven frequencies and the count
    // 11.
    if (onDataChanged) onDataChanged(curves_.air, frequencies(), static_cast<int>(kAudiogramPoints));
    // Layout handlers receive the size; the arrays reach the C++ listener.
    fireEvent("OnDataChanged", {components::Value(), components::Value(),
                                components::Value::of(static_cast<int64_t>(kAudiogramPoints))});
}

void TCustomAudiogramm::ClearCurves() {
    curves_ = AudiogramCurves::cleared();
    dataChanged();
    repaint();
}

void TCustomAudiogramm::SetAirConductionCurve(const AudiogramCurve& values) {
    curves_.air = values;
    dataChanged();
    repaint();
}

QString TCustomAudiogramm::GetDataText() const { return QString::fromStdString(audiogramToText(curves_)); }

void TCustomAudiogramm::SetDataText(const QString& text) {
    AudiogramCurves read = audiogramFromText(text.toStdString());
    // Bone and UCL are set first so the single OnDataChanged fired by SetAirConductionCurve
    // already sees all three curves.
    curves_.bone = read.bone;
    curves_.ucl = read.ucl;
    SetAirConductionCurve(read.air);
    repaint();
}

QImage TCustomAudiogramm::CreateBitmap() const {
    QImage image(width(), height(), QImage::Format_RGB32);
    // A zero or negative size gives a null image, returned without painting.
    if (image.isNull()) return image;
    image.fill(Qt::white);
    QPainter p(&image);
    paintAudiogram(p);
    return image;
}

// ---- geometry

int TCustomAudiogramm::columnX(double frequency) const {
    // Six octaves (125 to 8000 Hz) span the plot width in half-octave steps: with width 350 and
    // the default borders the plot is 300 wide, so 1000 Hz gives log2(8)*2*300/12 = 150 and x =
    // 180; 750 Hz gives 129.25, rounded to 129.
    return plotLeft() + static_cast<int>(RoundHalfEven(std::log2(frequency / 125) * 2 * plotWidth() / 12));
}

int TCustomAudiogramm::levelY(double db) const {
    // With height 360 and the default borders the plot is 320 high, so 60 dB lies at 10 + 160 =
    // 170.
    return plotTop() + static_cast<int>(RoundHalfEven(plotHeight() * db / 120));
}

int TCustomAudiogramm::levelAt(int y) const {
    if (!plotUsable()) return -1;
    // The offset is scaled to dB and then to 5 dB steps: y = 170 on a 320 px plot gives 60 dB,
    // step 12, level 60; y = 15 gives step 0.375, rounded to 0, which is below 1 and so gives -1.
    double q = (static_cast<double>(y - plotTop()) * 120 / plotHeight()) / 5;
    int64_t level = RoundHalfEven(q) * 5;
    if (level > 120 || level < 1) return -1;
    return static_cast<int>(level);
}

// ---- mouse

void TCustomAudiogramm::setInside(bool inside) {
    // Only a real change repaints and fires, so repeated moves on the same side stay quiet.
    if (inside == inside_) return;
    inside_ = inside;
    repaint();
    if (onMouseInOut) onMouseInOut(inside);
    fireEvent("OnMouseInOut", {components::Value::of(inside)});
}

void TCustomAudiogramm::MouseMove(QPoint at) {
    int column = -1;
    int level = -1;
    if (plotUsable()) {
        column = selected_;
        int best = -1, bestDistance = 0;
        for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
            int d = std::abs(at.x() - columnX(frequencies()[i]));
            // The strict comparison keeps the first column on a tie.
            if (best < 0 || d < bestDistance) {
                best = static_cast<int>(i);
                bestDistance = d;
            }
        }
        // Farther than 30 px from every column, the previous selection stays.
        if (bestDistance < 30) column = best;
        level = levelAt(at.y());
    }
    // Inside needs the x between the plot's left edge and the right border and a readable level;
    // outside the plot the level is -1, so inside turns false.
    setInside(at.x() >= plotLeft() && at.x() <= width() - rightBorderWidth_ && level != -1);
    // Nothing fires while neither the column nor the level changes.
    if (column == selected_ && level == cursorLevel_) return;
    selected_ = column;
    cursorLevel_ = level;
    lastCursor_ = at;
    if (inside_) repaint();
    if (selected_ >= 0) {
        double f = frequencies()[static_cast<std::size_t>(selected_)];
        // The level sent can be -1 when the pointer is above or below the readable range.
        if (onAudioMaus) onAudioMaus(f, level);
        fireEvent("OnAudioMaus", {components::Value::of(f), components::Value::of(static_cast<double>(level))});
    }
}

void TCustomAudiogramm::MouseUp(Qt::MouseButton, QPoint at) {
    if (selected_ < 0) return;
    // An unreadable level stores -1, which does not count as present, so that point disappears
    // from the drawing.
    double level = levelAt(at.y());
    auto i = static_cast<std::size_t>(selected_);
    switch (inputMode_) {
    case imLuftLeitung: curves_.air[i] = level; break;
    case imKnochenleitung: curves_.bone[i] = level; break;
    case imUSchwelle: curves_.ucl[i] = level; break;
    }
    dataChanged();
    repaint();
}

void TCustomAudiogramm::MouseLeave() { setInside(false); }

// ---- drawing

void TCustomAudiogramm::paintAudiogram(QPainter& p) const {
    if (!plotUsable()) return;
    const int x0 = plotLeft(), y0 = plotTop(), h = plotHeight();
    const int right = width() - rightBorderWidth_;
    // The grid uses the shape's own pen colour.
    const QColor grid = toQColor(pen.color);
    const QColor cursor = toQColor(mouseCursorPen_.color);
    const QColor graph = toQColor(graphLinePen_.color);
    const QColor yellow = toQColor(colors::clYellow);
    const auto& freqs = frequencies();

    std::array<int, kAudiogramPoints> xs{};
    for (std::size_t i = 0; i < kAudiogramPoints; ++i) xs[i] = columnX(freqs[i]);

    // Columns and their labels.
    QFont font = widget() ? widget()->font() : QFont();
    p.setFont(font);
    QFontMetrics fm(font);
    const QColor textColor = widget() ? widget()->palette().color(QPalette::WindowText) : QColor(Qt::black);
    for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
        // The selected column is coloured only while the pointer is inside the plot.
        bool selected = inside_ && static_cast<int>(i) == selected_;
        vLine(p, xs[i], y0, y0 + h + 4, selected ? cursor : grid);
        p.setPen(textColor);
        // Labels sit in a 100 px box centred on the column, 8 px below the plot and 4 px below the
        // column line's end.
        p.drawText(QRect(xs[i] - 50, y0 + h + 8, 100, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(audiogramFrequencyLabel(freqs[i])));
    }

    // Level lines, the cursor line and the level labels.
    for (int db = 0; db <= 120; db += 10) hLine(p, x0, right, levelY(db), grid);
    if (inside_ && cursorLevel_ != -1) hLine(p, x0, right, levelY(cursorLevel_), cursor);
    p.setPen(textColor);
    for (int db = 0; db <= 120; db += 10) {
        int y = levelY(db);
        // Level labels are right-aligned and end 4 px left of the plot.
        p.drawText(QRect(0, y - fm.height() / 2, x0 - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(db));
    }

    auto present = [&](const AudiogramCurve& c, std::size_t i) { return audiogramValuePresent(c[i]); };
    auto pointOf = [&](const AudiogramCurve& c, std::size_t i) { return QPoint(xs[i], levelY(c[i])); };

    // Uncomfortable-level brackets.
    for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
        if (!present(curves_.ucl, i)) continue;
        QPoint q = pointOf(curves_.ucl, i);
        int x = q.x(), y = q.y();
        // Each mark is three lines, 10 px wide and 6 px high, with no line along its bottom.
        vLine(p, x - 5, y + 3, y - 3, graph);
        hLine(p, x - 5, x + 5, y - 3, graph);
        vLine(p, x + 5, y - 3, y + 3, graph);
    }

    // Bone-conduction markers.
    if (seite_ == fRechts || seite_ == fLinks) {
        for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
            if (!present(curves_.bone, i)) continue;
            QPoint q = pointOf(curves_.bone, i);
            int x = q.x(), y = q.y();
            if (seite_ == fRechts) {
                const QColor red = toQColor(colors::clRed);
                line(p, {x - 5, y - 6}, {x + 6, y + 3}, red, 2);
                line(p, {x + 6, y + 3}, {x - 3, y + 6}, red, 2);
            } else {
                const QColor blue = toQColor(colors::clBlue);
                line(p, {x + 5, y - 6}, {x - 6, y + 3}, blue, 2);
                line(p, {x - 6, y + 3}, {x + 3, y + 6}, blue, 2);
            }
        }
    }

    // Curves through the present points, left to right.
    auto curve = [&](const AudiogramCurve& c, const QColor& colour, int penWidth) {
        bool have = false;
        QPoint last;
        for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
            if (!present(c, i)) continue;
            QPoint q = pointOf(c, i);
            // Absent points are skipped, so the line joins the neighbouring present points across
            // a gap.
            if (have) line(p, last, q, colour, penWidth);
            last = q;
            have = true;
        }
    };
    curve(curves_.air, graph, graphLinePen_.width);
    // The thin line in the graph colour is drawn over the wider yellow one, so yellow shows only
    // at its edges.
    curve(curves_.ucl, yellow, graphLinePen_.width);
    curve(curves_.ucl, graph, 1);
    curve(curves_.bone, yellow, 1);
    curve(curves_.bone, graph, 1);

    // Air-conduction symbols.
    for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
        if (!present(curves_.air, i)) continue;
        QPoint q = pointOf(curves_.air, i);
        int x = q.x(), y = q.y();
        if (seite_ == fRechts) {
            p.setPen(QPen(graph, 1));
            p.setBrush(Qt::NoBrush);
            // Right ear: a 3 px radius circle outline.
            p.drawEllipse(q, 3, 3);
        } else if (seite_ == fLinks) {
            // Left ear: two 8 px diagonals crossing at the point.
            line(p, {x - 4, y + 4}, {x + 4, y - 4}, graph);
            line(p, {x + 4, y + 4}, {x - 4, y - 4}, graph);
        }
    }
}

}  // namespace vel::controls
