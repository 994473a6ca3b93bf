/*
 * Converts between UTF-8 and UTF-16, checks UTF-8 and compares strings case-insensitively in ASCII
 * only. One decoder does all UTF-8 reading and turns every ill-formed sequence into U+FFFD, so
 * conversions never fail, while isValidUtf8 uses the same decoder to find those sequences.
 * Surrogates that are not in a pair also become U+FFFD when converting from UTF-16.
 */
#include "vel/text/utf.h"

#include <algorithm>
#include <cstdint>

namespace vel {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at s[i]; advances i; invalid sequences give U+FFFD and consume
// the maximal subpart.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<uint8_t>(s[i++]);
    if (b0 < 0x80) return b0;
    int need;
    char32_t cp;
    char32_t min;
    // Lead bytes C0, C1 and F5–FF, and stray continuation bytes, each give one U+FFFD for the
    // single byte consumed.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < need; ++k) {
        if (i >= s.size()) return kReplacement;
        auto b = static_cast<uint8_t>(s[i]);
        // The bad byte is not consumed, so it starts the next sequence: E2 82 41 gives U+FFFD for
        // E2 82, then 'A'.
        if ((b & 0xC0) != 0x80) return kReplacement;
        char32_t next = (cp << 6) | (b & 0x3F);
        // Reject overlongs, surrogates and values past U+10FFFF as early as the second byte.
        if (k == 0) {
            // E0 needs at least A0 (no overlongs) and ED at most 9F (no surrogates); F0 needs at
            // least 90, and F4 at most 8F so the value stays below U+110000.
            if (need == 2 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F))) return kReplacement;
            if (need == 3 && ((b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F))) return kReplacement;
        }
        cp = next;
        ++i;
    }
    if (cp < min) return kReplacement;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = decodeUtf8(utf8, i);
        // For example U+1F600: 0xF600 >> 10 = 0x3D and 0xF600 & 0x3FF = 0x200, which gives D83D
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        // Units are read into a char32_t, so the pair arithmetic cannot overflow char16_t.
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t start = i;
        char32_t cp = decodeUtf8(bytes, i);
        if (cp == kReplacement) {
            // A literal U+FFFD (EF BF BD) is valid.
            if (!(i - start == 3 && static_cast<uint8_t>(bytes[start]) == 0xEF)) return false;
        }
    }
    return true;
}

bool asciiIEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool asciiIEquals(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return asciiLower(x) == asciiLower(y); });
}

bool asciiILess(std::string_view a, std::string_view b) {
    // Bytes are compared as unsigned, so bytes from 0x80 up sort after all ASCII.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(asciiLower(x)) < static_cast<unsigned char>(asciiLower(y));
    });
}

std::string asciiToLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string asciiToUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace vel
