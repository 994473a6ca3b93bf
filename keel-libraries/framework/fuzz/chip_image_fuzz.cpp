// Feeds device-like header and filter images (32 + 32 bytes) to the decoders.
#include <cstdint>
#include <cstring>

#include "keel/pal/chip_image.h"
#include "keel/pal/filter_design.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keel::pal;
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
        Biquad q;
        (void)DesignFilter(d, 32000.0, q);
    }
    return 0;
}
