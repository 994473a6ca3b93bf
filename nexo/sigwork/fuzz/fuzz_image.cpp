// EEPROM image text, read as a text and as a file in pieces: both give the same result; an
// accepted image keeps its limits and reads back from its own dump.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "chunked_stream.h"
#include "image_text.h"

using sigwork::detail::EepromImage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream whole(text);
    EepromImage a, b;
    const int ea = sigwork::detail::readEepromImage(whole, a);
    ChunkedBuffer pieces(text.data(), text.size(), size % 7 + 1);
    std::istream file(&pieces);
    const int eb = sigwork::detail::readEepromImage(file, b);
    if (ea != eb || a.first != b.first || a.words != b.words || a.checksum != b.checksum) std::abort();
    if (ea != 0) return 0;
    if (a.words.empty() || a.words.size() > sigwork::detail::kMaxImageWords) std::abort();
    if (a.first + a.words.size() - 1 > 0xFFFF) std::abort();
    uint16_t sum = 0;
    for (uint16_t w : a.words) sum = static_cast<uint16_t>(sum + w);
    if (sum != a.checksum) std::abort();
    for (const char* eol : {"\n", "\r\n"}) {
        std::istringstream dump(sigwork::detail::dumpText(a.first, a.words, eol));
        EepromImage c;
        if (sigwork::detail::readEepromImage(dump, c) != 0 || c.first != a.first || c.words != a.words) std::abort();
    }
    return 0;
}
