// Helpers of the control tests: an offscreen form, the shared pixel probes, an event log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include "vel/components/testing/event_log.h"
#include "vel/components/testing/pixel_probes.h"
#include "vel/components/testing/test_form.h"
#include "vel/controls/slider.h"

namespace vel::controls::testing {

using components::Component;
using components::Value;

using components::testing::near;
using components::testing::pixel;
using components::testing::render;
using components::testing::tcolor;

using components::testing::EventLog;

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
