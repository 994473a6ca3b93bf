// Windows-1252: the code page of every 8-bit ("ANSI") text the system reads or writes, whatever
// the locale.
// The five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 and so on.
#pragma once

#include <string>
#include <string_view>

namespace vel {

enum class TextEncoding {
    Utf8,         // UTF-8 without byte order mark
    Utf8Bom,      // UTF-8 starting with EF BB BF
    Windows1252,  // 8-bit text that is not valid UTF-8
};

struct DecodedText {
    std::string utf8;  // without the byte order mark
    TextEncoding encoding;
};

struct EncodedText {
    std::string bytes;
    bool lossless;  // false when a character had no byte and became '?' (or the input was not UTF-8)
};

// Valid UTF-8 (with or without BOM) is UTF-8; anything else is Windows-1252 as a whole.
DecodedText decodeText(std::string_view bytes);
// The text in the given encoding (Utf8Bom adds the BOM).
EncodedText encodeText(std::string_view utf8, TextEncoding encoding);

std::string cp1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 lacks become '?'.
EncodedText utf8ToCp1252(std::string_view utf8);
std::u16string cp1252ToUtf16(std::string_view bytes);
EncodedText utf16ToCp1252(std::u16string_view text);

}  // namespace vel
