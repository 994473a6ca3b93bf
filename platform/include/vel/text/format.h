// vel::Format: printf-like formatting with the conversions the application uses, independent of
// the C locale.
//
//   %[-][width][.precision]conversion
//     d      integer; precision = minimum digits, the sign outside ("%.10d" of -5: "-0000000005")
//     x, X   upper-case hexadecimal; precision = minimum digits; negative 32-bit values as their
//            32-bit two's complement, 64-bit ones as 64-bit
//     s      UTF-8, UTF-16 or BSTR string; precision = maximum characters
//     f      fixed, precision = decimals (default 2), vel::FormatFixed rounding
//     g      general, precision = significant digits (default 15), vel::FormatGeneral
//     %%     a percent sign
//   Width pads with blanks on the left, or on the right with "-"; width and precision count
//   characters. "%0.2d" is width 0, precision 2. Conversions may be written in either case.
//
// Patterns may come from outside (INI files): Format never reads an argument that was not
// passed. An unknown conversion, a missing argument, an argument of the wrong kind ("%d" with a
// string, "%s" with a number, "%f" with an integer), "*" and index specifiers ("%0:s") raise
// vel::FormatError. Arguments beyond those the pattern uses are ignored.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "vel/com/bstr.h"
#include "vel/text/number.h"

namespace vel {

class FormatError : public std::runtime_error {
public:
    FormatError(std::string_view pattern, std::string_view reason);
    const std::string& pattern() const noexcept { return pattern_; }

private:
    std::string pattern_;
};

// One argument of Format; refers to the caller's data, so it lives only for the call.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Float, Utf8, Utf16 };

    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
                 !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
    FormatArg(T v) noexcept : wide_(sizeof(T) > 4) {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Signed;
            i_ = v;
        } else {
            kind_ = Kind::Unsigned;
            u_ = v;
        }
    }
    FormatArg(double v) noexcept : kind_(Kind::Float), d_(v) {}
    FormatArg(float v) noexcept : kind_(Kind::Float), d_(v) {}
    FormatArg(std::string_view s) noexcept : kind_(Kind::Utf8), s8_(s) {}
    FormatArg(const std::string& s) noexcept : kind_(Kind::Utf8), s8_(s) {}
    FormatArg(const char* s) noexcept : kind_(Kind::Utf8), s8_(s ? std::string_view(s) : std::string_view()) {}
    FormatArg(std::u16string_view s) noexcept : kind_(Kind::Utf16), s16_(s) {}
    FormatArg(const std::u16string& s) noexcept : kind_(Kind::Utf16), s16_(s) {}
    // A null-terminated UTF-16 string (a literal u"...").
    FormatArg(const char16_t* s) noexcept : kind_(Kind::Utf16), s16_(s ? std::u16string_view(s) : std::u16string_view()) {}
    // A BSTR (its length prefix counts; null is "").
    FormatArg(BSTR s) noexcept : kind_(Kind::Utf16), s16_(bstrView(s)) {}
    FormatArg(const BStr& s) noexcept : kind_(Kind::Utf16), s16_(s.view()) {}

    Kind kind() const noexcept { return kind_; }
    bool wide() const noexcept { return wide_; }  // a 64-bit integer
    int64_t asSigned() const noexcept { return i_; }
    uint64_t asUnsigned() const noexcept { return u_; }
    double asDouble() const noexcept { return d_; }
    std::string_view utf8() const noexcept { return s8_; }
    std::u16string_view utf16() const noexcept { return s16_; }

private:
    Kind kind_ = Kind::Signed;
    bool wide_ = false;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
    std::string_view s8_;
    std::u16string_view s16_;
};

std::string FormatArgs(const FormatSettings& settings, std::string_view pattern, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view pattern, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgs(FormatSettings{}, pattern, list);
}

template <class... Args>
std::string Format(const FormatSettings& settings, std::string_view pattern, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgs(settings, pattern, list);
}

}  // namespace vel
