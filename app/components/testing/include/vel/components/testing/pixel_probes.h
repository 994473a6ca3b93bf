// Pixel probes of widget tests: a control rendered offscreen, single pixels and colour checks.
#pragma once

#include <cstdint>

#include <QColor>
#include <QImage>
#include <QWidget>

#include "vel/components/controls.h"

namespace vel::components::testing {

// The control's widget painted into an RGB32 image of its size.
inline QImage render(TControl& c) { return c.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline QColor pixel(const QImage& image, int x, int y) { return QColor::fromRgb(image.pixel(x, y)); }

// Whether a pixel within `tolerance` of (x, y) has the colour.
inline bool near(const QImage& image, int x, int y, const QColor& colour, int tolerance = 1) {
    for (int dy = -tolerance; dy <= tolerance; ++dy)
        for (int dx = -tolerance; dx <= tolerance; ++dx) {
            int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
            if (image.pixelColor(px, py).rgb() == colour.rgb()) return true;
        }
    return false;
}

// A TColor as 8-bit RGB (palette colours may carry more precision than a rendered pixel).
inline QColor tcolor(int32_t c) { return QColor::fromRgb(toQColor(c).rgb()); }

}  // namespace vel::components::testing
