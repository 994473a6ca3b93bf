// vel::Format with an arbitrary pattern and fixed arguments: a result or a FormatError, nothing
// else. The first byte picks the decimal separator.
#include <cstdint>
#include <string>
#include <string_view>

#include "vel/text/format.h"
#include "vel/text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    vel::FormatSettings settings{(data[0] & 1) ? "," : "."};
    std::string_view pattern(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        vel::Format(settings, pattern, 42, -7, 95.125, "Grüße", u"Ω", int64_t{-1}, 1e-7, uint32_t{0x80004005});
    } catch (const vel::FormatError&) {
    }
    return 0;
}
