// decodeText: any bytes decode to valid UTF-8, and encoding them back gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vel/text/cp1252.h"
#include "vel/text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vel::DecodedText d = vel::decodeText(bytes);
    if (!vel::isValidUtf8(d.utf8)) std::abort();
    vel::EncodedText e = vel::encodeText(d.utf8, d.encoding);
    if (!e.lossless || e.bytes != bytes) std::abort();
    vel::utf8ToCp1252(bytes);  // invalid UTF-8 in, '?' out
    return 0;
}
