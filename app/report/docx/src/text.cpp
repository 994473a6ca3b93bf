#include "vel/docx/document.h"
#include "vel/text/utf.h"

namespace vel::docx {

std::string xmlSafeText(std::string_view text) {
    // Decoding replaces every invalid sequence with U+FFFD; then what XML 1.0 cannot hold goes.
    const std::u16string decoded = toUtf16(text);
    std::u16string kept;
    kept.reserve(decoded.size());
    for (char16_t c : decoded) {
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (!control && c != 0xFFFE && c != 0xFFFF) kept.push_back(c);
    }
    return toUtf8(kept);
}

}  // namespace vel::docx
