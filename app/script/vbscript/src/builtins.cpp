/*
 * Implements the language's built-in functions and named constants. Each function takes a
 * BuiltinContext and the already evaluated arguments as a vector of Variant, returns a Variant and
 * reports problems by throwing ScriptError with an err number: 5 through invalid, 7 through
 * checkLength, and 9, 13, 6 or 94 elsewhere. The functions sit in the kBuiltins table under
 * lower-case names that findBuiltin scans linearly. The constants live in a map built on first use
 * and read through findBuiltinConstant. Eval and MsgBox go through the context, while CreateObject
 * and GetObject always raise 429.
 */
#include "builtins.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <map>

#include "operators.h"
#include "vel/clock.h"
#include "vel/text/cp1252.h"
#include "vel/text/number.h"
#include "vel/text/utf.h"
#include "vel/vbscript/engine.h"
#include "vel/vbscript/error.h"
#include "vel/vbscript/host_object.h"

namespace vel::vbs::detail {

namespace {

using Args = std::vector<Variant>;

// Widens each byte to one UTF-16 unit, so it only suits ASCII text such as the digits, commas and
// signs that FormatNumber builds.
std::u16string ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

Variant str(std::u16string s) { return Variant::string(std::move(s)); }

// The limit is counted in bytes at two per UTF-16 unit; passing it raises 7 (out of memory) before
// a longer string is returned.
void checkLength(size_t chars) {
    if (chars * 2 > kMaxValueBytes) throw ScriptError::of(err::OutOfMemory);
}

// Error 5 (invalid procedure call or argument) is what most argument checks below raise.
[[noreturn]] void invalid() { throw ScriptError::of(err::InvalidCall); }

// Converts with toLong first, so 13, 6 or 94 can come before the 5 that a negative value raises;
// used for counts and lengths.
int32_t nonNegative(const Variant& v) {
    const int32_t n = v.toLong();
    if (n < 0) invalid();
    return n;
}

// Reads the optional compare argument at index i. A missing one means binary comparison; only 0
// (binary) and 1 (text) pass, and any other value raises 5.
bool textCompare(const Args& a, size_t i) {
    if (i >= a.size()) return false;
    const int32_t c = a[i].toLong();
    if (c != 0 && c != 1) invalid();
    return c == 1;
}

// ---- conversions

Variant fCBool(BuiltinContext&, Args& a) { return Variant::boolean(a[0].toBool()); }
Variant fCInt(BuiltinContext&, Args& a) { return Variant::integer(a[0].toInteger()); }
Variant fCLng(BuiltinContext&, Args& a) { return Variant::lng(a[0].toLong()); }
Variant fCDbl(BuiltinContext&, Args& a) { return Variant::dbl(a[0].toDouble()); }
Variant fCStr(BuiltinContext&, Args& a) { return str(a[0].toString()); }

template <double (*Op)(double)>
Variant intPart(BuiltinContext&, Args& a) {
    const Variant& v = a[0];
    switch (v.type()) {
    case VarType::Null: return v;
    case VarType::Empty: return Variant::integer(0);
    case VarType::Boolean: return Variant::integer(v.asBool() ? -1 : 0);
    case VarType::Integer:
    case VarType::Long: return v;
    default: return Variant::dbl(Op(v.toDouble()));
    }
}
double floorOf(double d) { return std::floor(d); }
double truncOf(double d) { return std::trunc(d); }

// Keeps the subtype where it can. The most negative Integer and Long have no positive value in
// their own type, so Abs(-32768) widens to Long 32768 and Abs of the lowest Long widens to Double
// 2147483648. True gives 1 here, not -1.
Variant fAbs(BuiltinContext&, Args& a) {
    const Variant& v = a[0];
    switch (v.type()) {
    case VarType::Null: return v;
    case VarType::Empty: return Variant::integer(0);
    case VarType::Boolean: return Variant::integer(v.asBool() ? 1 : 0);
    case VarType::Integer:
        return v.asInteger() == INT16_MIN ? Variant::lng(32768) : Variant::integer(static_cast<int16_t>(std::abs(v.asInteger())));
    case VarType::Long:
        return v.asLong() == INT32_MIN ? Variant::dbl(2147483648.0) : Variant::lng(std::abs(v.asLong()));
    default: return Variant::dbl(std::fabs(v.toDouble()));
    }
}

// Anything but Null is read as a double, so Sgn("-3") = -1; the result is always an Integer.
Variant fSgn(BuiltinContext&, Args& a) {
    if (a[0].isNull()) return a[0];
    const double d = a[0].toDouble();
    return Variant::integer(static_cast<int16_t>(d > 0 ? 1 : d < 0 ? -1 : 0));
}

// Halves go to the even neighbour, at any number of decimals.
Variant fRound(BuiltinContext&, Args& a) {
    const Variant& v = a[0];
    const int32_t decimals = a.size() > 1 ? a[1].toLong() : 0;
    // Negative decimals raise 5 before the subtype switch, so Round(5, -1) fails even though an
    // Integer would otherwise come back unchanged.
    if (decimals < 0) invalid();
    switch (v.type()) {
    case VarType::Null: return v;
    case VarType::Empty: return Variant::integer(0);
    case VarType::Boolean: return Variant::integer(v.asBool() ? -1 : 0);
    case VarType::Integer:
    case VarType::Long: return v;
    default: break;
    }
    const double d = v.toDouble();
    // nearbyint follows the current rounding mode, so the mode is forced to round-to-nearest (ties
    // to even) and the caller's mode is restored afterwards: Round(2.5) = 2, Round(3.5) = 4.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double r;
    if (decimals == 0) {
        r = std::nearbyint(d);
    } else {
        // Decimals above 22 act as 22. When the scaled value overflows, d comes back unrounded.
        // Example: Round(1.25, 1) scales to 12.5, rounds to 12 and divides back to 1.2.
        const double scale = std::pow(10.0, decimals > 22 ? 22 : decimals);
        const double scaled = d * scale;
        r = std::isfinite(scaled) ? std::nearbyint(scaled) / scale : d;
    }
    std::fesetround(saved);
    return Variant::dbl(r);
}

// Boolean and Integer print as 16-bit two's complement and all other subtypes as 32-bit: Hex(-1) =
// "FFFF" but Hex(CLng(-1)) = "FFFFFFFF". Doubles and strings are rounded through toLong first, and
// Empty gives "0".
std::u16string radix(const Variant& v, int bits, int base) {
    uint32_t value;
    int width = bits;
    switch (v.type()) {
    case VarType::Empty: return u"0";
    case VarType::Boolean:
    case VarType::Integer:
        value = static_cast<uint16_t>(v.toInteger());
        width = 16;
        break;
    default: value = static_cast<uint32_t>(v.toLong()); break;
    }
    if (width == 16) value &= 0xFFFF;
    std::u16string out;
    // Digits come out least significant first and are inserted at the front; the do-while makes a
    // zero value yield "0" rather than "".
    do {
        const uint32_t d = value % static_cast<uint32_t>(base);
        out.insert(out.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
        value /= static_cast<uint32_t>(base);
    } while (value);
    return out;
}

// Null passes through Hex and Oct unchanged.
Variant fHex(BuiltinContext&, Args& a) { return a[0].isNull() ? a[0] : str(radix(a[0], 32, 16)); }
Variant fOct(BuiltinContext&, Args& a) { return a[0].isNull() ? a[0] : str(radix(a[0], 32, 8)); }

// ---- tests

Variant fIsArray(BuiltinContext&, Args& a) { return Variant::boolean(a[0].isArray()); }
Variant fIsEmpty(BuiltinContext&, Args& a) { return Variant::boolean(a[0].isEmpty()); }
Variant fIsNull(BuiltinContext&, Args& a) { return Variant::boolean(a[0].isNull()); }
Variant fIsObject(BuiltinContext&, Args& a) { return Variant::boolean(a[0].isObject()); }
// Empty and Boolean count as numeric, and strings count only when parseNumber accepts them; Null,
// objects and arrays do not.
Variant fIsNumeric(BuiltinContext&, Args& a) {
    const Variant& v = a[0];
    if (v.isEmpty() || v.isNumber()) return Variant::boolean(true);
    double d = 0;
    return Variant::boolean(v.isString() && parseNumber(v.asString(), d));
}
Variant fTypeName(BuiltinContext&, Args& a) { return str(typeName(a[0])); }
Variant fVarType(BuiltinContext&, Args& a) { return Variant::integer(static_cast<int16_t>(a[0].type())); }

// ---- strings

Variant fLen(BuiltinContext&, Args& a) {
    // Numbers are measured by their text, and the length counts UTF-16 units.
    if (a[0].isNull()) return a[0];
    return Variant::lng(static_cast<int32_t>(a[0].toString().size()));
}

// substr clamps the count, so Left("abc", 10) = "abc".
Variant fLeft(BuiltinContext&, Args& a) {
    if (a[0].isNull()) return a[0];
    const std::u16string s = a[0].toString();
    const size_t n = static_cast<size_t>(nonNegative(a[1]));
    return str(s.substr(0, n));
}

Variant fRight(BuiltinContext&, Args& a) {
    if (a[0].isNull()) return a[0];
    const std::u16string s = a[0].toString();
    const size_t n = static_cast<size_t>(nonNegative(a[1]));
    // The explicit check keeps s.size() - n from wrapping below zero when n is larger than the
    // string.
    return str(n >= s.size() ? s : s.substr(s.size() - n));
}

// Start is 1-based and values below 1 raise 5. The length is validated before a start past the end
// returns "", so Mid("abc", 4) = "" while Mid("abc", 4, -1) raises 5. Example: Mid("abcdef", 2, 3)
// = "bcd".
Variant fMid(BuiltinContext&, Args& a) {
    if (a[0].isNull()) return a[0];
    const std::u16string s = a[0].toString();
    const int32_t start = a[1].toLong();
    if (start < 1) invalid();
    size_t len = std::u16string::npos;
    if (a.size() > 2) len = static_cast<size_t>(nonNegative(a[2]));
    if (static_cast<size_t>(start) > s.size()) return str(u"");
    return str(s.substr(static_cast<size_t>(start - 1), len));
}

// Text comparison searches upper-cased copies of both strings, made with upperText.
size_t find(const std::u16string& s, const std::u16string& t, size_t from, bool text) {
    if (!text) return s.find(t, from);
    return upperText(s).find(upperText(t), from);
}

size_t rfind(const std::u16string& s, const std::u16string& t, size_t from, bool text) {
    if (!text) return s.rfind(t, from);
    return upperText(s).rfind(upperText(t), from);
}

// With three or four arguments the first is the start and the two strings shift one place right;
// with two the start is 1. A Null start raises 94, but a Null string gives Null. An empty sought
// string returns start even when start lies past the end. Example: InStr(4, "abcabc", "c")
// searches from index 3, hits index 5 and returns 6.
Variant fInStr(BuiltinContext&, Args& a) {
    size_t i = 0;
    int32_t start = 1;
    if (a.size() >= 3) {
        if (a[0].isNull()) throw ScriptError::of(err::InvalidUseOfNull);
        start = a[0].toLong();
        i = 1;
    }
    if (start < 1) invalid();
    const Variant& s1 = a[i];
    const Variant& s2 = a[i + 1];
    const bool text = textCompare(a, i + 2);
    if (s1.isNull() || s2.isNull()) return Variant::null();
    const std::u16string x = s1.toString(), y = s2.toString();
    if (x.empty()) return Variant::lng(0);
    if (y.empty()) return Variant::lng(start);
    if (static_cast<size_t>(start) > x.size()) return Variant::lng(0);
    const size_t p = find(x, y, static_cast<size_t>(start - 1), text);
    return Variant::lng(p == std::u16string::npos ? 0 : static_cast<int32_t>(p + 1));
}

// Start, or the length for -1, is the 1-based last position a match may end at, since the search
// begins at start minus the sought length. Example: InStrRev("abcabc", "bc", 4) searches from
// index 2 and returns 2, because the later "bc" would end at 6.
Variant fInStrRev(BuiltinContext&, Args& a) {
    if (a[0].isNull() || a[1].isNull()) return Variant::null();
    const std::u16string x = a[0].toString(), y = a[1].toString();
    int32_t start = a.size() > 2 ? a[2].toLong() : -1;
    const bool text = textCompare(a, 3);
    if (start < 1 && start != -1) invalid();
    if (start == -1) start = static_cast<int32_t>(x.size());
    if (x.empty()) return Variant::lng(0);
    if (y.empty()) return Variant::lng(start);
    if (static_cast<size_t>(start) > x.size()) return Variant::lng(0);
    // A sought string longer than start cannot fit and gives 0; this also keeps the subtraction
    // below from wrapping.
    if (y.size() > static_cast<size_t>(start)) return Variant::lng(0);
    const size_t p = rfind(x, y, static_cast<size_t>(start) - y.size(), text);
    return Variant::lng(p == std::u16string::npos ? 0 : static_cast<int32_t>(p + 1));
}

// The result begins at start, as the language defines it.
Variant fReplace(BuiltinContext&, Args& a) {
    const std::u16string s = a[0].toString(), from = a[1].toString(), to = a[2].toString();
    const int32_t start = a.size() > 3 ? a[3].toLong() : 1;
    int32_t count = a.size() > 4 ? a[4].toLong() : -1;
    const bool text = textCompare(a, 5);
    if (start < 1 || count < -1) invalid();
    // The text before start is dropped, so Replace("aXbXc", "X", "-", 3) = "b-c", and a start past
    // the end gives "".
    std::u16string rest = static_cast<size_t>(start) > s.size() ? std::u16string() : s.substr(static_cast<size_t>(start - 1));
    // An empty search text or a count of 0 returns the cut text with nothing replaced.
    if (from.empty() || count == 0) return str(std::move(rest));
    std::u16string out;
    size_t pos = 0;
    // A count of -1 never reaches 0 and so replaces every hit; a positive count drops by one per
    // hit. The search resumes after the matched text, so replacing "a" with "aa" in "aaa" ends
    // after three hits.
    while (count != 0) {
        const size_t hit = find(rest, from, pos, text);
        if (hit == std::u16string::npos) break;
        out.append(rest, pos, hit - pos);
        out += to;
        checkLength(out.size());
        pos = hit + from.size();
        if (count > 0) --count;
    }
    out.append(rest, pos, std::u16string::npos);
    checkLength(out.size());
    return str(std::move(out));
}

// Only U+0020 spaces are removed; tabs and line breaks stay.
Variant fLTrim(BuiltinContext&, Args& a) {
    if (a[0].isNull()) return a[0];
    std::u16string s = a[0].toString();
    // When the string is all spaces, the whole length is erased.
    s.erase(0, s.find_first_not_of(u' ') == std::u16string::npos ? s.size() : s.find_first_not_of(u' '));
    return str(std::move(s));
}
Variant fRTrim(BuiltinContext&, Args& a) {
    if (a[0].isNull()) return a[0];
    std::u16string s = a[0].toString();
    const size_t e = s.find_last_not_of(u' ');
    s.erase(e == std::u16string::npos ? 0 : e + 1);
    return str(std::move(s));
}
// LTrim then RTrim; a Null from LTrim is returned before RTrim sees it.
Variant fTrim(BuiltinContext& c, Args& a) {
    Variant left = fLTrim(c, a);
    if (left.isNull()) return left;
    Args b{left};
    return fRTrim(c, b);
}
Variant fUCase(BuiltinContext&, Args& a) { return a[0].isNull() ? a[0] : str(upperText(a[0].toString())); }
Variant fLCase(BuiltinContext&, Args& a) { return a[0].isNull() ? a[0] : str(lowerText(a[0].toString())); }

// Builds a one-dimensional dynamic array with upper bound size - 1, so an empty list gives upper
// -1 and no elements. countFor is called only so its size check can throw 7.
Variant makeArray(std::vector<Variant> items) {
    auto arr = std::make_shared<Array>();
    arr->upper = {static_cast<int32_t>(items.size()) - 1};
    Array::countFor(arr->upper);
    arr->items = std::move(items);
    return Variant::array(std::move(arr));
}

// The delimiter defaults to a space, and a count of -1 means no limit. Otherwise the count-th
// piece takes the rest unsplit: Split("a,b,c", ",", 2) = ("a", "b,c"). An empty string or count 0
// gives an empty array, and an empty delimiter gives one element holding the whole string.
Variant fSplit(BuiltinContext&, Args& a) {
    const std::u16string s = a[0].toString();
    const std::u16string delim = a.size() > 1 ? a[1].toString() : std::u16string(u" ");
    const int32_t count = a.size() > 2 ? a[2].toLong() : -1;
    const bool text = textCompare(a, 3);
    if (count < -1) invalid();
    std::vector<Variant> parts;
    if (s.empty() || count == 0) return makeArray({});
    if (delim.empty()) return makeArray({str(s)});
    size_t pos = 0;
    while (true) {
        if (count > 0 && static_cast<int32_t>(parts.size()) == count - 1) {
            parts.push_back(str(s.substr(pos)));
            break;
        }
        const size_t hit = find(s, delim, pos, text);
        if (hit == std::u16string::npos) {
            parts.push_back(str(s.substr(pos)));
            break;
        }
        parts.push_back(str(s.substr(pos, hit - pos)));
        pos = hit + delim.size();
        // Re-checks the growing piece count against the array size limit on each round.
        Array::countFor({static_cast<int32_t>(parts.size())});
    }
    return makeArray(std::move(parts));
}

// Only one-dimensional arrays are accepted and anything else raises 13. Each element goes through
// toString, so a Null or object element raises whatever that conversion raises.
Variant fJoin(BuiltinContext&, Args& a) {
    if (!a[0].isArray() || a[0].asArray()->upper.size() != 1) throw ScriptError::of(err::TypeMismatch);
    const std::u16string delim = a.size() > 1 ? a[1].toString() : std::u16string(u" ");
    std::u16string out;
    bool first = true;
    for (const Variant& v : a[0].asArray()->items) {
        if (!first) out += delim;
        first = false;
        out += v.toString();
        checkLength(out.size());
    }
    return str(std::move(out));
}

// Codes 0 to 255 are taken as one byte of code page 1252 and decoded to UTF-16; other codes raise
// 5.
Variant fChr(BuiltinContext&, Args& a) {
    const int32_t n = a[0].toLong();
    if (n < 0 || n > 255) invalid();
    return str(cp1252ToUtf16(std::string(1, static_cast<char>(n))));
}

Variant fChrW(BuiltinContext&, Args& a) {
    const int32_t n = a[0].toLong();
    if (n < -32768 || n > 65535) invalid();
    // Negative codes keep their low 16 bits, so ChrW(-1) equals ChrW(65535).
    return str(std::u16string(1, static_cast<char16_t>(n & 0xFFFF)));
}

Variant fAsc(BuiltinContext&, Args& a) {
    const std::u16string s = a[0].toString();
    if (s.empty()) invalid();
    // Encodes the first UTF-16 unit to code page 1252; when the encoder yields no byte, the code
    // of '?' is returned instead.
    const EncodedText e = utf16ToCp1252(s.substr(0, 1));
    return Variant::integer(static_cast<int16_t>(static_cast<unsigned char>(e.bytes.empty() ? '?' : e.bytes[0])));
}

Variant fAscW(BuiltinContext&, Args& a) {
    const std::u16string s = a[0].toString();
    if (s.empty()) invalid();
    // The cast to a 16-bit Integer makes units above 0x7FFF negative: AscW(ChrW(65535)) = -1.
    return Variant::integer(static_cast<int16_t>(s[0]));
}

Variant fSpace(BuiltinContext&, Args& a) {
    const size_t n = static_cast<size_t>(nonNegative(a[0]));
    // The size is checked before the string is allocated.
    checkLength(n);
    return str(std::u16string(n, u' '));
}

// The count is validated before a Null character returns Null. A string gives its first unit, and
// an empty string raises 5. A number is folded into 0 to 255 and sent through Chr: String(3, 321)
// gives 321 % 256 = 65 and returns "AAA"; -191 folds to 65 as well.
Variant fString(BuiltinContext& c, Args& a) {
    const size_t n = static_cast<size_t>(nonNegative(a[0]));
    if (a[1].isNull()) return a[1];
    char16_t ch;
    if (a[1].isString()) {
        if (a[1].asString().empty()) invalid();
        ch = a[1].asString()[0];
    } else {
        int32_t code = a[1].toLong() % 256;
        if (code < 0) code += 256;
        Args one{Variant::lng(code)};
        ch = fChr(c, one).asString()[0];
    }
    checkLength(n);
    return str(std::u16string(n, ch));
}

// The Integer result is whatever compareStrings returns for the chosen mode; Null on either side
// gives Null.
Variant fStrComp(BuiltinContext&, Args& a) {
    if (a[0].isNull() || a[1].isNull()) return Variant::null();
    const bool text = textCompare(a, 2);
    return Variant::integer(static_cast<int16_t>(compareStrings(a[0].toString(), a[1].toString(), text)));
}

Variant fStrReverse(BuiltinContext&, Args& a) {
    std::u16string s = a[0].toString();
    // Reverses the string by UTF-16 unit.
    std::reverse(s.begin(), s.end());
    return str(std::move(s));
}

// Tristate arguments: -1 true, 0 false, -2 the default.
bool tristate(const Args& a, size_t i, bool fallback) {
    if (i >= a.size()) return fallback;
    const int32_t v = a[i].toLong();
    if (v == -2) return fallback;
    // Values other than -2, -1 and 0 raise 5.
    if (v != -1 && v != 0) invalid();
    return v == -1;
}

// Digits of -1 (the default) mean 2, and values outside -1 to 255 raise 5. FormatFixed gets the
// absolute value, so the sign is added here.
Variant fFormatNumber(BuiltinContext&, Args& a) {
    const double x = a[0].toDouble();
    int32_t digits = a.size() > 1 ? a[1].toLong() : -1;
    if (digits < -1 || digits > 255) invalid();
    if (digits == -1) digits = 2;
    const bool leading = tristate(a, 2, true);
    const bool parens = tristate(a, 3, false);
    const bool group = tristate(a, 4, true);
    std::string text = FormatFixed(std::fabs(x), digits);
    // True when the digits round to all zeros; FormatNumber(-0.001) then gives "0.00" without a
    // sign.
    const bool zero = text.find_first_not_of("0.") == std::string::npos;
    std::string intPart = text.substr(0, text.find('.'));
    std::string frac = text.find('.') == std::string::npos ? "" : text.substr(text.find('.'));
    // Puts a comma before each group of three digits counted from the right: "1234567" becomes
    // "1,234,567". The separators never depend on the locale.
    if (group && intPart.size() > 3) {
        std::string g;
        for (size_t i = 0; i < intPart.size(); ++i) {
            if (i > 0 && (intPart.size() - i) % 3 == 0) g += ',';
            g += intPart[i];
        }
        intPart = g;
    }
    // Without a leading digit, 0.5 formats as ".50".
    if (!leading && intPart == "0" && !frac.empty()) intPart.clear();
    std::string out = intPart + frac;
    // Negatives get parentheses or a minus sign, depending on the fourth argument.
    if (x < 0 && !zero) out = parens ? "(" + out + ")" : "-" + out;
    return str(ascii16(out));
}

// ---- arrays

Variant fArray(BuiltinContext&, Args& a) {
    std::vector<Variant> items;
    items.reserve(a.size());
    // Each argument is copied with Variant::copy, so an array passed in is not shared with the new
    // one.
    for (const Variant& v : a) items.push_back(v.copy());
    return makeArray(std::move(items));
}

const Array& arrayArg(const Variant& v) {
    // Non-arrays raise 13.
    if (!v.isArray()) throw ScriptError::of(err::TypeMismatch);
    return *v.asArray();
}

// The optional dimension is 1-based and defaults to 1. Values outside 1 to the dimension count
// raise 9, and so does any call on an array with no dimensions yet.
int32_t dimension(const Array& arr, const Args& a) {
    const int32_t d = a.size() > 1 ? a[1].toLong() : 1;
    if (d < 1 || static_cast<size_t>(d) > arr.upper.size()) throw ScriptError::of(err::SubscriptOutOfRange);
    return d;
}

Variant fUBound(BuiltinContext&, Args& a) {
    const Array& arr = arrayArg(a[0]);
    return Variant::lng(arr.upper[static_cast<size_t>(dimension(arr, a) - 1)]);
}

Variant fLBound(BuiltinContext&, Args& a) {
    // Called only for its argument checks.
    dimension(arrayArg(a[0]), a);
    return Variant::lng(0);
}

// ---- mathematics

Variant math(double r) {
    if (std::isnan(r)) invalid();
    if (std::isinf(r)) throw ScriptError::of(err::Overflow);
    return Variant::dbl(r);
}
Variant fSqr(BuiltinContext&, Args& a) {
    const double d = a[0].toDouble();
    // Negative input raises 5 before sqrt runs; Log below applies the same rule to zero as well.
    if (d < 0) invalid();
    return math(std::sqrt(d));
}
Variant fLog(BuiltinContext&, Args& a) {
    const double d = a[0].toDouble();
    if (d <= 0) invalid();
    return math(std::log(d));
}
Variant fExp(BuiltinContext&, Args& a) { return math(std::exp(a[0].toDouble())); }
Variant fSin(BuiltinContext&, Args& a) { return math(std::sin(a[0].toDouble())); }
Variant fCos(BuiltinContext&, Args& a) { return math(std::cos(a[0].toDouble())); }
Variant fTan(BuiltinContext&, Args& a) { return math(std::tan(a[0].toDouble())); }
Variant fAtn(BuiltinContext&, Args& a) { return math(std::atan(a[0].toDouble())); }
// Seconds of the process clock within its day.
Variant fTimer(BuiltinContext&, Args&) {
    // 86,400,000 is the number of milliseconds in a day: 90,061,500 ms leaves 3,661,500, which
    // gives 3661.5.
    return Variant::dbl(static_cast<double>(ProcessClock().nowMs() % 86400000) / 1000.0);
}

// ---- the host

Variant fEval(BuiltinContext& c, Args& a) { return c.evalText(a[0].toString()); }

Variant fMsgBox(BuiltinContext& c, Args& a) {
    // A Null prompt shows the text "Null". Buttons default to 0 and the title to "", and arguments
    // past the third are not read.
    const std::u16string prompt = a[0].isNull() ? u"Null" : a[0].toString();
    const int32_t buttons = a.size() > 1 ? a[1].toLong() : 0;
    const std::u16string title = a.size() > 2 ? a[2].toString() : std::u16string();
    return Variant::integer(static_cast<int16_t>(c.messageBox(prompt, buttons, title)));
}

Variant fCreateObject(BuiltinContext&, Args& a) {
    // Always raises 429, with the first argument as detail only when it is a string; GetObject
    // uses the same function.
    throw ScriptError::of(err::CannotCreateObject, a.empty() ? "" : toUtf8(a[0].isString() ? a[0].asString() : u""));
}

// Names are lower case and findBuiltin compares them exactly, so callers must pass the lower-cased
// key. The search is linear, so the alphabetical order is not relied on.
constexpr Builtin kBuiltins[] = {
    {u"abs", 1, 1, fAbs}, {u"array", 0, -1, fArray}, {u"asc", 1, 1, fAsc}, {u"ascw", 1, 1, fAscW},
    {u"atn", 1, 1, fAtn}, {u"cbool", 1, 1, fCBool}, {u"cdbl", 1, 1, fCDbl}, {u"chr", 1, 1, fChr},
    {u"chrw", 1, 1, fChrW}, {u"cint", 1, 1, fCInt}, {u"clng", 1, 1, fCLng}, {u"cos", 1, 1, fCos},
    {u"createobject", 1, 2, fCreateObject}, {u"cstr", 1, 1, fCStr}, {u"eval", 1, 1, fEval}, {u"exp", 1, 1, fExp},
    {u"fix", 1, 1, intPart<truncOf>}, {u"formatnumber", 1, 5, fFormatNumber}, {u"getobject", 0, 2, fCreateObject},
    {u"hex", 1, 1, fHex}, {u"instr", 2, 4, fInStr}, {u"instrrev", 2, 4, fInStrRev}, {u"int", 1, 1, intPart<floorOf>},
    {u"isarray", 1, 1, fIsArray}, {u"isempty", 1, 1, fIsEmpty}, {u"isnull", 1, 1, fIsNull},
    {u"isnumeric", 1, 1, fIsNumeric}, {u"isobject", 1, 1, fIsObject}, {u"join", 1, 2, fJoin},
    {u"lbound", 1, 2, fLBound}, {u"lcase", 1, 1, fLCase}, {u"left", 2, 2, fLeft}, {u"len", 1, 1, fLen},
    {u"log", 1, 1, fLog}, {u"ltrim", 1, 1, fLTrim}, {u"mid", 2, 3, fMid}, {u"msgbox", 1, 5, fMsgBox},
    {u"oct", 1, 1, fOct}, {u"replace", 3, 6, fReplace}, {u"right", 2, 2, fRight}, {u"round", 1, 2, fRound},
    {u"rtrim", 1, 1, fRTrim}, {u"sgn", 1, 1, fSgn}, {u"sin", 1, 1, fSin}, {u"space", 1, 1, fSpace},
    {u"split", 1, 4, fSplit}, {u"sqr", 1, 1, fSqr}, {u"strcomp", 2, 3, fStrComp}, {u"string", 2, 2, fString},
    {u"strreverse", 1, 1, fStrReverse}, {u"tan", 1, 1, fTan}, {u"timer", 0, 0, fTimer}, {u"trim", 1, 1, fTrim},
    {u"typename", 1, 1, fTypeName}, {u"ubound", 1, 2, fUBound}, {u"ucase", 1, 1, fUCase},
    {u"vartype", 1, 1, fVarType},
};

// The map is built once, on the first call, as a function-local static. Each entry keeps the
// subtype of its helper: i makes an Integer and l makes a Long.
const std::map<std::u16string, Variant>& constants() {
    static const std::map<std::u16string, Variant> table = [] {
        std::map<std::u16string, Variant> t;
        auto i = [&](const char16_t* n, int16_t v) { t[n] = Variant::integer(v); };
        auto l = [&](const char16_t* n, int32_t v) { t[n] = Variant::lng(v); };
        auto s = [&](const char16_t* n, std::u16string v) { t[n] = Variant::string(std::move(v)); };
        s(u"vbcr", u"\r");
        s(u"vblf", u"\n");
        s(u"vbcrlf", u"\r\n");
        s(u"vbnewline", u"\r\n");
        s(u"vbtab", u"\t");
        s(u"vbformfeed", u"\f");
        s(u"vbverticaltab", u"\v");
        s(u"vbnullstring", u"");
        // vbNullChar is built with an explicit length because a char16_t literal "\0" would stop
        // at the NUL and yield "".
        s(u"vbnullchar", std::u16string(1, u'\0'));
        i(u"vbbinarycompare", 0);
        i(u"vbtextcompare", 1);
        i(u"vbokonly", 0);
        i(u"vbokcancel", 1);
        i(u"vbabortretryignore", 2);
        i(u"vbyesnocancel", 3);
        i(u"vbyesno", 4);
        i(u"vbretrycancel", 5);
        i(u"vbcritical", 16);
        i(u"vbquestion", 32);
        i(u"vbexclamation", 48);
        i(u"vbinformation", 64);
        i(u"vbdefaultbutton1", 0);
        i(u"vbdefaultbutton2", 256);
        i(u"vbdefaultbutton3", 512);
        i(u"vbdefaultbutton4", 768);
        i(u"vbapplicationmodal", 0);
        i(u"vbsystemmodal", 4096);
        i(u"vbok", 1);
        i(u"vbcancel", 2);
        i(u"vbabort", 3);
        i(u"vbretry", 4);
        i(u"vbignore", 5);
        i(u"vbyes", 6);
        i(u"vbno", 7);
        i(u"vbempty", 0);
        i(u"vbnull", 1);
        i(u"vbinteger", 2);
        i(u"vblong", 3);
        i(u"vbsingle", 4);
        i(u"vbdouble", 5);
        i(u"vbcurrency", 6);
        i(u"vbdate", 7);
        i(u"vbstring", 8);
        i(u"vbobject", 9);
        i(u"vberror", 10);
        i(u"vbboolean", 11);
        i(u"vbvariant", 12);
        i(u"vbdataobject", 13);
        i(u"vbdecimal", 14);
        i(u"vbbyte", 17);
        i(u"vbarray", 8192);
        i(u"vbusedefault", -2);
        i(u"vbtrue", -1);
        i(u"vbfalse", 0);
        // The unsigned literal is cast so the Long holds the negative value with the same bits.
        l(u"vbobjecterror", static_cast<int32_t>(0x80040000u));
        l(u"vbblack", 0x000000);
        // Colour values keep red in the low byte and blue in the high byte, as vbRed and vbBlue
        // show.
        l(u"vbred", 0x0000FF);
        l(u"vbgreen", 0x00FF00);
        l(u"vbyellow", 0x00FFFF);
        l(u"vbblue", 0xFF0000);
        l(u"vbmagenta", 0xFF00FF);
        l(u"vbcyan", 0xFFFF00);
        l(u"vbwhite", 0xFFFFFF);
        return t;
    }();
    return table;
}

}  // namespace

// Returns null when no name matches exactly.
const Builtin* findBuiltin(std::u16string_view key) {
    for (const Builtin& b : kBuiltins)
        if (key == b.name) return &b;
    return nullptr;
}

const Variant* findBuiltinConstant(std::u16string_view key) {
    const auto& t = constants();
    // The returned pointer points into the static map, so it stays valid after the call.
    auto it = t.find(std::u16string(key));
    return it == t.end() ? nullptr : &it->second;
}

}  // namespace vel::vbs::detail
