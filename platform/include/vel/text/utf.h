// UTF-8 <-> UTF-16 conversion (invalid input becomes U+FFFD) and ASCII case folding.
#pragma once

#include <string>
#include <string_view>

namespace vel {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Compares with A-Z folded to a-z; other characters (including non-ASCII) compare as they are.
bool asciiIEquals(std::string_view a, std::string_view b);
bool asciiIEquals(std::u16string_view a, std::u16string_view b);
bool asciiILess(std::string_view a, std::string_view b);
std::string asciiToLower(std::string_view s);
std::string asciiToUpper(std::string_view s);

// Ordering for maps keyed by case-insensitive names.
struct AsciiILess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return asciiILess(a, b); }
};

}  // namespace vel
