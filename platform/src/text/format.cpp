/*
 * Expands a printf-like pattern with the conversions %d, %x, %s, %f and %g (case-insensitive), an
 * optional '-' for left alignment, a width and a '.precision'. Arguments are used strictly in
 * order, and any malformed pattern, wrong argument kind or missing argument throws FormatError
 * with a shortened copy of the pattern. Width is counted in UTF-8 characters, not bytes, and the
 * padding is always spaces. Floating-point text comes from FormatFixed and FormatGeneral with the
 * caller's settings.
 */
#include "vel/text/format.h"

#include "vel/text/utf.h"

namespace vel {

namespace {

constexpr int kMaxWidth = 4096;  // width and precision; more is a broken pattern

// Only the first 200 bytes of the pattern go into the message, followed by "..." when it was
// longer.
std::string describe(std::string_view pattern, std::string_view reason) {
    constexpr size_t kShown = 200;
    std::string shown(pattern.substr(0, kShown));
    if (pattern.size() > kShown) shown += "...";
    return "Format \"" + shown + "\": " + std::string(reason);
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per lead byte.
size_t charCount(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `count` characters.
std::string_view firstChars(std::string_view utf8, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (n == count) return utf8.substr(0, i);
            ++n;
        }
    }
    return utf8;
}

// The do-while makes 0 come out as "0" instead of empty.
std::string hex(uint64_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v);
    return out;
}

// For example "7" with precision 3 becomes "007"; digits that are already long enough are left
// alone.
std::string zeroPadded(std::string digits, int precision) {
    if (precision > 0 && digits.size() < static_cast<size_t>(precision))
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    return digits;
}

}  // namespace

FormatError::FormatError(std::string_view pattern, std::string_view reason)
    : std::runtime_error(describe(pattern, reason)), pattern_(pattern) {}

std::string FormatArgs(const FormatSettings& settings, std::string_view pattern, std::span<const FormatArg> args) {
    std::string out;
    size_t next = 0;  // next argument
    size_t i = 0;
    auto fail = [&](std::string_view reason) { throw FormatError(pattern, reason); };
    // Reads decimal digits at i and returns whether there were any. The check after each digit
    // stops huge numbers long before an int can overflow.
    auto number = [&](int& value) {
        bool any = false;
        value = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
            value = value * 10 + (pattern[i++] - '0');
            if (value > kMaxWidth) fail("width or precision too large");
            any = true;
        }
        return any;
    };
    while (i < pattern.size()) {
        char c = pattern[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < pattern.size() && pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false;
        int width = 0, precision = 0;
        bool hasPrecision = false;
        if (i < pattern.size() && pattern[i] == '-') {
            left = true;
            ++i;
        }
        bool hasWidth = number(width);
        // Digits followed by ':' would be an index specifier. With '-' in front, the ':' instead
        // becomes an unknown conversion.
        if (hasWidth && !left && i < pattern.size() && pattern[i] == ':') fail("index specifiers are not supported");
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            hasPrecision = true;
            number(precision);
        }
        if (i >= pattern.size()) fail("incomplete conversion at the end");
        char conv = asciiLower(pattern[i++]);
        // asciiLower leaves '*' as it is, so the check looks at the raw character.
        if (pattern[i - 1] == '*') fail("\"*\" widths are not supported");
        if (conv != 'd' && conv != 'x' && conv != 's' && conv != 'f' && conv != 'g')
            fail(std::string("unknown conversion '") + pattern[i - 1] + "'");
        if (next >= args.size()) fail("missing argument");
        const FormatArg& a = args[next++];
        using K = FormatArg::Kind;
        bool integer = a.kind() == K::Signed || a.kind() == K::Unsigned;
        std::string text;
        switch (conv) {
        case 'd':
            if (!integer) fail("%d needs an integer");
            if (a.kind() == K::Signed) {
                int64_t v = a.asSigned();
                // The magnitude is negated in unsigned arithmetic, so INT64_MIN gives
                // 9223372036854775808 without overflowing.
                uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                text = (v < 0 ? "-" : "") + zeroPadded(std::to_string(mag), precision);
            } else {
                text = zeroPadded(std::to_string(a.asUnsigned()), precision);
            }
            break;
        case 'x': {
            if (!integer) fail("%x needs an integer");
            uint64_t bits = a.kind() == K::Unsigned ? a.asUnsigned() : static_cast<uint64_t>(a.asSigned());
            // A narrow signed value shows as 32 bits: -1 gives "FFFFFFFF" rather than sixteen Fs.
            if (a.kind() == K::Signed && !a.wide()) bits &= 0xFFFFFFFFu;
            text = zeroPadded(hex(bits), precision);
            break;
        }
        case 's': {
            std::string s;
            if (a.kind() == K::Utf8)
                s = std::string(a.utf8());
            else if (a.kind() == K::Utf16)
                s = toUtf8(a.utf16());
            else
                fail("%s needs a string");
            // For strings, precision is a maximum length in characters.
            text = hasPrecision ? std::string(firstChars(s, static_cast<size_t>(precision))) : std::move(s);
            break;
        }
        case 'f':
            if (a.kind() != K::Float) fail("%f needs a floating-point value");
            // Without a precision, %f shows 2 decimals and %g shows 15 significant digits.
            text = FormatFixed(a.asDouble(), hasPrecision ? precision : 2, settings);
            break;
        case 'g':
            if (a.kind() != K::Float) fail("%g needs a floating-point value");
            text = FormatGeneral(a.asDouble(), hasPrecision ? precision : 15, settings);
            break;
        }
        size_t chars = charCount(text);
        // For example "%5.3d" with 7 gives "007", which is padded to "  007"; "%-5.3d" gives "007
        // ".
        if (chars < static_cast<size_t>(width)) {
            std::string pad(static_cast<size_t>(width) - chars, ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

}  // namespace vel
