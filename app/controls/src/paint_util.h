// Drawing helpers: lines leave out their end point, rectangles cover left..right-1 and
// top..bottom-1 (right and bottom exclusive), so stored layout coordinates paint pixel-exact.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

namespace vel::controls::paint {

// The rectangle with exclusive right and bottom edges.
inline QRect ltrb(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// A horizontal line from x0 towards x1 (x1 left out) at y; a width w covers the rows
// y - w/2 .. y - w/2 + w - 1.
inline void hLine(QPainter& p, int x0, int x1, int y, const QColor& c, int width = 1) {
    if (x0 == x1 || width <= 0) return;
    int from = x0 < x1 ? x0 : x1 + 1;
    int to = x0 < x1 ? x1 : x0 + 1;  // exclusive
    p.fillRect(QRect(from, y - width / 2, to - from, width), c);
}

inline void vLine(QPainter& p, int x, int y0, int y1, const QColor& c, int width = 1) {
    if (y0 == y1 || width <= 0) return;
    int from = y0 < y1 ? y0 : y1 + 1;
    int to = y0 < y1 ? y1 : y0 + 1;
    p.fillRect(QRect(x - width / 2, from, width, to - from), c);
}

// A filled rectangle with a one-pixel outline (right and bottom exclusive).
inline void rectangle(QPainter& p, const QRect& r, const QColor& pen, const QColor& brush) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(r, brush);
    int l = r.x(), t = r.y(), rr = r.x() + r.width(), b = r.y() + r.height();
    hLine(p, l, rr, t, pen);
    hLine(p, l, rr, b - 1, pen);
    vLine(p, l, t, b, pen);
    vLine(p, rr - 1, t, b, pen);
}

// Any line from a towards b with a pen of the given width (the end point is drawn by Qt; only
// axis-parallel lines leave it out exactly).
inline void line(QPainter& p, QPoint a, QPoint b, const QColor& c, int width = 1) {
    if (a.y() == b.y()) {
        hLine(p, a.x(), b.x(), a.y(), c, width);
    } else if (a.x() == b.x()) {
        vLine(p, a.x(), a.y(), b.y(), c, width);
    } else {
        QPen pen(c);
        pen.setWidth(width);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(a, b);
    }
}

}  // namespace vel::controls::paint
