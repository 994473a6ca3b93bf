/*
 * Converts text between Windows-1252 bytes and UTF-8 or UTF-16. Bytes 0x00–0x7F and 0xA0–0xFF are
 * their own code points, and 0x80–0x9F go through a 32-entry table. Encoding back writes '?' for
 * anything without a byte and clears lossless. decodeText picks the encoding, trying UTF-8 with
 * BOM, then plain UTF-8, and falling back to Windows-1252; encodeText writes UTF-8 text back in a
 * given encoding.
 */
#include "vel/text/cp1252.h"

#include "vel/text/utf.h"

namespace vel {

namespace {

// 0x80..0x9F; the undefined bytes map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t toUnicode(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b; }

// -1 when the code point has no byte.
int toByte(char32_t cp) {
    // Only the 32 table entries need a search; for example U+20AC gives 0x80.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

// Three bytes are enough, because every code point reaching this comes from toUnicode and is below
// U+10000.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // The extra quarter allows for high bytes that grow into two or three UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) appendUtf8(out, toUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::u16string cp1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) out += toUnicode(static_cast<unsigned char>(c));
    return out;
}

EncodedText utf16ToCp1252(std::u16string_view text) {
    EncodedText r{{}, true};
    r.bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        // A surrogate pair is consumed as one unit and yields a single '?', as does a lone
        // surrogate.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;  // a pair: outside the code page
        int b = toByte(u);
        if (b < 0 || (u >= 0xD800 && u <= 0xDFFF)) {
            r.bytes += '?';
            r.lossless = false;
        } else {
            r.bytes += static_cast<char>(b);
        }
    }
    return r;
}

EncodedText utf8ToCp1252(std::string_view utf8) {
    EncodedText r{{}, true};
    r.bytes.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            r.bytes += static_cast<char>(c);
            ++i;
            continue;
        }
        // The sequence length comes from the lead byte. A stray continuation byte gets length 1
        // and becomes one '?', then decoding moves on one byte.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (len == 1 || i + len > utf8.size() || !isValidUtf8(utf8.substr(i, len))) {
            r.bytes += '?';
            r.lossless = false;
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is byte 0xE9.
        char32_t cp = c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        int b = toByte(cp);
        if (b < 0) {
            r.bytes += '?';
            r.lossless = false;
        } else {
            r.bytes += static_cast<char>(b);
        }
    }
    return r;
}

DecodedText decodeText(std::string_view bytes) {
    // A BOM counts only when the rest is valid UTF-8; otherwise the whole input, BOM included,
    // falls through to the later checks.
    if (bytes.substr(0, 3) == kBom && isValidUtf8(bytes.substr(3)))
        return {std::string(bytes.substr(3)), TextEncoding::Utf8Bom};
    if (isValidUtf8(bytes)) return {std::string(bytes), TextEncoding::Utf8};
    return {cp1252ToUtf8(bytes), TextEncoding::Windows1252};
}

EncodedText encodeText(std::string_view utf8, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Windows1252:
        return utf8ToCp1252(utf8);
    case TextEncoding::Utf8Bom:
        // The UTF-8 forms copy the bytes as they are; lossless only reports whether the input was
        // valid UTF-8.
        return {std::string(kBom) + std::string(utf8), isValidUtf8(utf8)};
    case TextEncoding::Utf8:
        break;
    }
    return {std::string(utf8), isValidUtf8(utf8)};
}

}  // namespace vel
