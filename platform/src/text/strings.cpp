/*
 * Trims, compares and changes the case of strings, using only the ASCII helpers from utf.h.
 * Trimming removes every byte up to and including the space from either end.
 */
#include "vel/text/strings.h"

#include "vel/text/utf.h"

namespace vel {

namespace {
// Control bytes and the space count as blank; bytes from 0x80 up never do, so UTF-8 text is never
// cut inside a character.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && isBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && isBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

bool SameText(std::string_view a, std::string_view b) { return asciiIEquals(a, b); }
std::string UpperCase(std::string_view s) { return asciiToUpper(s); }
std::string LowerCase(std::string_view s) { return asciiToLower(s); }

}  // namespace vel
