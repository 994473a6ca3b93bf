// Helpers of the control tests: an offscreen form, rendering and pixel probes, an event log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include "vel/components/testing/test_form.h"
#include "vel/controls/slider.h"

namespace vel::controls::testing {

using components::Component;
using components::Value;

inline QImage render(components::TControl& c) { return c.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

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
inline QColor tcolor(int32_t c) { return QColor::fromRgb(components::toQColor(c).rgb()); }

// Records the events that fire (their handler names must be set) in order.
class EventLog {
public:
    EventLog() {
        Component::setEventResolver([this](Component&, std::string_view handler, std::vector<Value>& args) {
            entries.emplace_back(handler);
            lastArgs = args;
            return true;
        });
    }
    ~EventLog() { Component::setEventResolver(nullptr); }
    std::vector<std::string> entries;
    std::vector<Value> lastArgs;
};

// A picture as the streams keep it: a BMP behind its size.
inline components::TPicture bitmapPicture(const QImage& image) {
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    components::TPicture picture;
    picture.className = "TBitmap";
    uint32_t n = static_cast<uint32_t>(bmp.size());
    picture.data = std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                               static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    picture.data.append(bmp.constData(), static_cast<size_t>(bmp.size()));
    return picture;
}

}  // namespace vel::controls::testing
