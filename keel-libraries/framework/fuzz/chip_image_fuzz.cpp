// Feeds device-like header and filter images (32 + 32 bytes) to the decoders. Every filter entry
// read from the image packs back to the same entry, and a filter design either fails and leaves
// its output untouched or gives finite coefficients.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "keel/pal/chip_image.h"
#include "keel/pal/filter_design.h"

namespace {

using namespace keel::pal;

bool finite(const Biquad& q) {
    return std::isfinite(q.B0) && std::isfinite(q.B1) && std::isfinite(q.B2) && std::isfinite(q.A0) &&
           std::isfinite(q.A1) && std::isfinite(q.A2);
}

bool untouched(const Biquad& q) {
    const Biquad fresh;
    return q.Enabled == fresh.Enabled && q.B0 == fresh.B0 && q.B1 == fresh.B1 && q.B2 == fresh.B2 &&
           q.A0 == fresh.A0 && q.A1 == fresh.A1 && q.A2 == fresh.A2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ChipConfig c;
    std::memcpy(c.HeaderImage, data, size < 32 ? size : 32);
    if (size > 32) std::memcpy(c.FilterImage, data + 32, size - 32 < 32 ? size - 32 : 32);
    if (size > 64) c.OutputMode = data[64] & 3;

    PlatformConfig platform;
    if (size > 65 && (data[65] & 1)) platform.ClockHz = 1536000.0f;
    (void)DecodeHeader(c, platform);

    SystemConfig s;
    ChipConfigToSystem(c, s);
    for (int i = 0; i < 8; ++i) {
        const FilterDescriptor d = UnpackFilterDescriptor(c.FilterImage, i);
        std::uint8_t image[32];
        std::memcpy(image, c.FilterImage, sizeof image);
        PackFilterDescriptor(image, i, &d);
        if (!(UnpackFilterDescriptor(image, i) == d)) std::abort();

        Biquad q;
        if (SUCCEEDED(DesignFilter(d, 32000.0, q)) ? !finite(q) : !untouched(q)) std::abort();
    }
    return 0;
}
