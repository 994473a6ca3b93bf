// Number texts independent of the C locale: floating values become text only through
// std::to_chars and are read only through std::from_chars.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

// The decimal separator is "." unless a caller passes the user's separator.
struct FormatSettings {
    std::string decimalSeparator = ".";
};

// Fixed notation with `decimals` decimals (negative counts as 0). Rounds half away from zero on
// the value's 18-significant-digit decimal form, so 95.125 gives "95.13". A result of zero has no
// sign. NaN and infinities give "NAN", "INF", "-INF".
std::string FormatFixed(double x, int decimals, const FormatSettings& settings = {});

// At most `precision` significant digits (1..18), trailing zeros and point removed. Fixed notation
// when the value is 0, or when |x| >= 0.00001 and at most `precision` digits precede the point;
// otherwise scientific: "1E-6", "1.5E20".
std::string FormatGeneral(double x, int precision = 15, const FormatSettings& settings = {});

// FormatGeneral with 15 digits.
std::string FloatToStr(double x, const FormatSettings& settings = {});

// Leading blanks, an optional sign, then decimal digits or hexadecimal after "$" or "0x";
// nothing may follow. Decimal values must fit the type; hexadecimal ones may use all its bits
// ("$FFFFFFFF" is -1): stored files write them so.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Surrounding blanks trimmed, optional sign, digits with at most one separator (at least one
// digit), optional exponent. No hexadecimal, inf, nan or digit grouping. Out of range fails.
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings = {});

// Rounds to the nearest integer, halves to even (2.5 -> 2). NaN gives 0, values
// beyond the range of int64_t give its limits.
int64_t RoundHalfEven(double x);

}  // namespace vel
