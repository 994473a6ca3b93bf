/*
 * Formats doubles in fixed and general notation using a decimal separator from the settings, and
 * parses integers and floats back. Both formatters start from the 18 significant digits that
 * to_chars gives for a value, round them half away from zero as text, and then place the point.
 * The integer parser accepts decimal or hexadecimal ("$" or "0x") with a sign. The float parser
 * accepts the settings' separator in place of '.'. RoundHalfEven converts to int64 with ties to
 * even and clamps values out of range.
 */
#include "vel/text/number.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "vel/text/strings.h"

namespace vel {

namespace {

// The value's 18 significant digits and decimal exponent: |x| = 0.D * 10^(exp + 1).
struct Decimal {
    std::string digits;  // exactly 18 digits, first non-zero unless x == 0
    int exp = 0;
};

// Scientific form with 17 decimals has exactly 18 digits. For example 1234.5 gives
// "1.23450000000000000e+03", so digits "123450000000000000" and exp 3.
Decimal decimalOf(double ax) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 17);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    Decimal d;
    size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') d.digits += s[i];
    std::string_view es = s.substr(e + 1);
    if (!es.empty() && es[0] == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), d.exp);
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero on the next one. Returns true when
// the carry ran out of the front (the digits became "1" followed by zeros, one more in front).
bool roundDigits(std::string& digits, size_t keep) {
    // For example "1999" with keep 2: the third digit '9' rounds up, "19" becomes "20" and the
    // result is false. "99" with keep 1 gives "10" and true, which is keep + 1 digits.
    bool up = keep < digits.size() && digits[keep] >= '5';
    digits.resize(keep);
    if (!up) return false;
    for (size_t i = keep; i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    digits.insert(digits.begin(), '1');
    return true;
}

bool special(double x, std::string& out) {
    if (std::isnan(x)) {
        out = "NAN";
        return true;
    }
    if (std::isinf(x)) {
        out = x < 0 ? "-INF" : "INF";
        return true;
    }
    return false;
}

bool allZero(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

// Rounds at the requested decimal place and never uses exponent notation; a negative decimals
// counts as 0.
std::string FormatFixed(double x, int decimals, const FormatSettings& settings) {
    std::string out;
    if (special(x, out)) return out;
    if (decimals < 0) decimals = 0;
    Decimal d = decimalOf(std::fabs(x));
    // Digits up to the requested decimal, counted from the first significant digit.
    long long keep = static_cast<long long>(d.exp) + 1 + decimals;
    int intDigits = d.exp + 1;  // digits before the point (may be <= 0)
    std::string digits;
    // A keep below 0 means the first significant digit lies at least two places past the last
    // decimal, so the value shows as zero: 0.0004 with 2 decimals gives "0.00". A zero value also
    // ends up with empty digits.
    if (keep < 0 || allZero(d.digits)) {
        digits = "";
    } else if (keep >= static_cast<long long>(d.digits.size())) {
        digits = d.digits;
        digits.append(static_cast<size_t>(keep) - d.digits.size(), '0');
    } else {
        digits = d.digits;
        // For example 0.006 with 2 decimals: exp -3, keep 0, and rounding the empty prefix up
        // gives "1" with a carry. intDigits becomes -1, and the fraction is "0" + "1", so the
        // result is "0.01".
        if (roundDigits(digits, static_cast<size_t>(keep))) ++intDigits;
    }
    // digits now holds intDigits + decimals digits (fewer leading ones when intDigits <= 0).
    std::string intPart, fracPart;
    if (intDigits > 0) {
        // Gives intPart exactly intDigits digits, with zeros filled in past the significant ones.
        if (digits.size() < static_cast<size_t>(intDigits)) digits.append(static_cast<size_t>(intDigits) - digits.size(), '0');
        intPart = digits.substr(0, static_cast<size_t>(intDigits));
        fracPart = digits.substr(static_cast<size_t>(intDigits));
    } else {
        intPart = "0";
        // Between the point and the digits come -intDigits leading zeros, capped at decimals;
        // 0.004 with 2 decimals gives "0.00".
        fracPart = std::string(static_cast<size_t>(std::min<long long>(-intDigits, decimals)), '0') + digits;
    }
    fracPart.resize(static_cast<size_t>(decimals), '0');
    // A value that rounds to zero is written without a minus sign, so -0.001 with 2 decimals gives
    // "0.00".
    bool zero = allZero(intPart) && allZero(fracPart);
    if (std::signbit(x) && !zero) out = "-";
    out += intPart;
    if (decimals > 0) out += settings.decimalSeparator + fracPart;
    return out;
}

// Precision is clamped to 1..18, and zero of either sign gives "0". Fixed notation is used when
// the exponent is between -5 and precision-1; otherwise the form is "D.DDDE-N", where a positive
// exponent has no '+'. Trailing zeros are always dropped: 1234.5 gives "1234.5", 0.00012 gives
// "0.00012", and 1e15 with precision 15 gives "1E15".
std::string FormatGeneral(double x, int precision, const FormatSettings& settings) {
    std::string out;
    if (special(x, out)) return out;
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    if (x == 0) return "0";
    Decimal d = decimalOf(std::fabs(x));
    // A carry left precision + 1 digits ("99" to "10"), so the last one is dropped and the
    // exponent grows by one.
    if (roundDigits(d.digits, static_cast<size_t>(precision))) {
        d.digits.pop_back();
        ++d.exp;
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    if (x < 0) out = "-";
    const std::string& sep = settings.decimalSeparator;
    if (d.exp >= -5 && d.exp + 1 <= precision) {
        if (d.exp >= 0) {
            size_t n = static_cast<size_t>(d.exp) + 1;
            if (d.digits.size() <= n) {
                out += d.digits + std::string(n - d.digits.size(), '0');
            } else {
                out += d.digits.substr(0, n) + sep + d.digits.substr(n);
            }
        } else {
            out += "0" + sep + std::string(static_cast<size_t>(-d.exp - 1), '0') + d.digits;
        }
        return out;
    }
    out += d.digits[0];
    if (d.digits.size() > 1) out += sep + d.digits.substr(1);
    out += 'E';
    if (d.exp < 0) out += '-';
    out += std::to_string(std::abs(d.exp));
    return out;
}

std::string FloatToStr(double x, const FormatSettings& settings) { return FormatGeneral(x, 15, settings); }

namespace {

template <class T>
bool parseInteger(std::string_view text, T& value) {
    using U = std::make_unsigned_t<T>;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::string_view digits = text.substr(i);
    // A second sign after the prefix, as in "-+5" or "$-1", is rejected.
    if (digits.empty() || digits[0] == '+' || digits[0] == '-') return false;
    U mag = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), mag, base);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return false;
    constexpr U maxPos = static_cast<U>(std::numeric_limits<T>::max());
    // Decimal values and negative values must fit the signed range, with one extra allowed for
    // negatives: "-2147483648" parses as int32 but "2147483648" does not.
    if (base == 10 || neg) {
        if (mag > maxPos + (neg ? 1u : 0u)) return false;
    }
    // Two's complement wrap: a hexadecimal value may use the sign bit.
    U bits = neg ? static_cast<U>(U{0} - mag) : mag;
    value = static_cast<T>(bits);
    return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) { return parseInteger(text, value); }
bool TryStrToInt64(std::string_view text, int64_t& value) { return parseInteger(text, value); }

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    int32_t v;
    return TryStrToInt(text, v) ? v : fallback;
}

// The text is trimmed first. It then takes an optional sign, digits with at most one separator (at
// least one digit), and an optional exponent that must have digits. With separator "," the text
// "-1,5e3" becomes "-1.5e3" and gives -1500. An empty separator is never matched.
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings) {
    std::string_view t = TrimView(text);
    std::string plain;  // with "." as separator, for from_chars
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
    bool digit = false, sep = false;
    const std::string& ds = settings.decimalSeparator;
    while (i < t.size()) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            digit = true;
            ++i;
        } else if (!sep && !ds.empty() && t.substr(i, ds.size()) == ds) {
            plain += '.';
            sep = true;
            i += ds.size();
        } else {
            break;
        }
    }
    if (!digit) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
        bool expDigit = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            plain += t[i++];
            expDigit = true;
        }
        if (!expDigit) return false;
    }
    if (i != t.size()) return false;
    std::string_view p = plain;
    // The sign is applied after from_chars, which is given only the unsigned text.
    bool neg = false;
    if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
        neg = p[0] == '-';
        p.remove_prefix(1);
    }
    double v = 0;
    auto res = std::from_chars(p.data(), p.data() + p.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != p.data() + p.size()) return false;
    value = neg ? -v : v;
    return true;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, odd) gives -2. NaN
// gives 0.
int64_t RoundHalfEven(double x) {
    if (std::isnan(x)) return 0;
    double r = std::floor(x);
    double diff = x - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
    // Infinities land here as well: an infinite difference leaves r infinite, so they clamp to the
    // int64 limits.
    if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

}  // namespace vel
