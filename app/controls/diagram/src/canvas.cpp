/*
 * Wraps a QPainter that stays open on a caller's image for the whole life of the canvas. The
 * public pen, brush and font colour fields are read by each drawing call at the moment it draws.
 * The constructor fills the image with the given colour and starts painting with smoothing off.
 * The destructor ends the painter, so the image holds the finished drawing only once the canvas is
 * gone. lineTo moves a stored pen position, and rectangle, roundRect and polygon use the pen and
 * brush as they stand.
 */
#include "canvas.h"

#include <QFontMetrics>
#include <QPolygon>

namespace vel::controls {

Canvas::Canvas(QImage& image, const QColor& fill, const QFont& font) : brushColor(fill), image_(image), font_(font) {
    image_.fill(fill);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setFont(font_);
}

Canvas::~Canvas() { painter_.end(); }

void Canvas::setFont(const QFont& font) {
    font_ = font;
    painter_.setFont(font_);
}

void Canvas::applyPen() {
    QPen pen(penColor);
    pen.setWidth(penWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
}

void Canvas::applyBrush() {
    if (brushClear)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(brushColor);
}

void Canvas::lineTo(int x, int y) {
    applyPen();
    const QPoint to(x, y);
    // A zero-length line is not drawn, but the pen position still moves to the end point.
    if (to != pos_) painter_.drawLine(pos_, to);
    pos_ = to;
}

void Canvas::fillRect(int l, int t, int r, int b, const QColor& colour) {
    if (r > l && b > t) painter_.fillRect(QRect(l, t, r - l, b - t), colour);
}

void Canvas::rectangle(int l, int t, int r, int b) {
    if (r <= l || b <= t) return;
    if (!brushClear) painter_.fillRect(QRect(l, t, r - l, b - t), brushColor);
    applyPen();
    painter_.setBrush(Qt::NoBrush);
    // An outline of a w by h rect covers one pixel more to the right and below, so one is taken
    // off to keep r and b exclusive. For example, l 0 and r 10 give an outline on columns 0 to 9.
    painter_.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

void Canvas::roundRect(int l, int t, int r, int b, int corner) {
    if (r <= l || b <= t) return;
    applyPen();
    applyBrush();
    painter_.drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), corner / 2.0, corner / 2.0);
}

void Canvas::polygon(const std::vector<QPoint>& points) {
    if (points.empty()) return;
    applyPen();
    applyBrush();
    painter_.drawPolygon(QPolygon(QList<QPoint>(points.begin(), points.end())));
}

void Canvas::textOut(int x, int y, const QString& text) {
    const QFontMetrics m(font_);
    const QRect box(x, y, m.horizontalAdvance(text), m.height());
    if (!brushClear) painter_.fillRect(box, brushColor);
    painter_.setPen(fontColor);
    painter_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

int Canvas::textWidth(const QString& text) const { return QFontMetrics(font_).horizontalAdvance(text); }

int Canvas::textHeight(const QString&) const { return QFontMetrics(font_).height(); }

void Canvas::draw(int x, int y, const QImage& other) { painter_.drawImage(x, y, other); }

}  // namespace vel::controls
