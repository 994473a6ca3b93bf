/*
 * Converts script values between their kinds, sizes and copies arrays, and turns numbers into text
 * and back. The index of the held alternative picks the kind: 0 Empty, 1 Null, 2 Boolean, 3
 * Integer, 4 Long, 5 Double, 6 String, 7 Object, and any other index is Array. Conversions from
 * strings go through parseNumber, and doubles bound for Integer or Long go through
 * roundedForInteger before their range check. String creation, countFor and copyArray all check
 * against kMaxValueBytes, counting 2 bytes per UTF-16 unit and 16 per array element.
 */
#include "vel/vbscript/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "vel/text/number.h"
#include "vel/text/utf.h"
#include "vel/vbscript/engine.h"
#include "vel/vbscript/error.h"
#include "vel/vbscript/host_object.h"

namespace vel::vbs {

namespace {

// What one element counts against the size limit (the size of a platform VARIANT).
constexpr size_t kElementBytes = 16;

// Widens each byte to one char16_t, so callers pass only ASCII text such as the digits and signs
// from to_string and numberText.
std::u16string ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// NaN and magnitudes of 9.2e18 or more raise Overflow before rounding, so the rounded result
// always fits int64_t; the tests expect CInt(2.5) to give 2 and CInt(3.5) to give 4.
int64_t roundedForInteger(double d) {
    if (std::isnan(d)) throw ScriptError::of(err::Overflow);
    if (d >= 9.2e18 || d <= -9.2e18) throw ScriptError::of(err::Overflow);
    return RoundHalfEven(d);
}

// Copies nested arrays recursively, so a copy never shares an inner array with its source.
// `elements` is a running total over the whole tree, so the size limit covers all levels together,
// and recursion deeper than kMaxNesting raises OutOfStack. The copy is never fixed, whatever the
// source was.
std::shared_ptr<Array> copyArray(const Array& a, size_t& elements, int depth) {
    if (depth > kMaxNesting) throw ScriptError::of(err::OutOfStack);
    auto out = std::make_shared<Array>();
    out->upper = a.upper;
    out->fixed = false;
    elements += a.items.size();
    // Checked before reserve, so an oversized copy fails before anything is allocated for it.
    if (elements * kElementBytes > kMaxValueBytes) throw ScriptError::of(err::OutOfMemory);
    out->items.reserve(a.items.size());
    for (const Variant& v : a.items) {
        if (v.isArray())
            out->items.push_back(Variant::array(copyArray(*v.asArray(), elements, depth + 1)));
        else
            out->items.push_back(v);
    }
    return out;
}

}  // namespace

// ---- Array

size_t Array::countFor(const std::vector<int32_t>& upper) {
    // Dimension u holds u + 1 elements, so -1 is an empty dimension and anything below it raises
    // SubscriptOutOfRange. For upper {1, 2} the count is 2 * 3 = 6. An empty dimension returns 0
    // at once, and later dimensions are not examined.
    if (upper.empty()) return 0;
    size_t count = 1;
    for (int32_t u : upper) {
        if (u < -1) throw ScriptError::of(err::SubscriptOutOfRange);
        const size_t n = static_cast<size_t>(static_cast<int64_t>(u) + 1);
        if (n == 0) return 0;
        // Dividing the limit before multiplying keeps count * n from overflowing size_t.
        if (count > kMaxValueBytes / kElementBytes / n) throw ScriptError::of(err::OutOfMemory);
        count *= n;
    }
    if (count * kElementBytes > kMaxValueBytes) throw ScriptError::of(err::OutOfMemory);
    return count;
}

// Row-major with a lower bound of 0, so the last subscript varies fastest: for upper {1, 2} and
// subscripts (1, 2), index = (0 * 2 + 1) * 3 + 2 = 5.
size_t Array::offset(const std::vector<int32_t>& subscripts) const {
    if (subscripts.size() != upper.size()) throw ScriptError::of(err::SubscriptOutOfRange);
    size_t index = 0;
    for (size_t d = 0; d < upper.size(); ++d) {
        if (subscripts[d] < 0 || subscripts[d] > upper[d]) throw ScriptError::of(err::SubscriptOutOfRange);
        index = index * static_cast<size_t>(upper[d] + 1) + static_cast<size_t>(subscripts[d]);
    }
    return index;
}

// ---- Variant

Variant Variant::string(std::u16string v) {
    // Charges 2 bytes per UTF-16 unit against the shared value limit.
    if (v.size() * 2 > kMaxValueBytes) throw ScriptError::of(err::OutOfMemory);
    return Variant(std::make_shared<const std::u16string>(std::move(v)));
}

VarType Variant::type() const {
    switch (v_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Boolean;
    case 3: return VarType::Integer;
    case 4: return VarType::Long;
    case 5: return VarType::Double;
    case 6: return VarType::String;
    case 7: return VarType::Object;
    default: return VarType::Array;
    }
}

// Empty counts as 0 and True as -1. A string must parse fully by parseNumber, otherwise
// TypeMismatch. Null raises InvalidUseOfNull; Object and Array raise TypeMismatch.
double Variant::toDouble() const {
    switch (v_.index()) {
    case 0: return 0;
    case 1: throw ScriptError::of(err::InvalidUseOfNull);
    case 2: return asBool() ? -1 : 0;
    case 3: return asInteger();
    case 4: return asLong();
    case 5: return asDouble();
    case 6: {
        double d = 0;
        if (parseNumber(asString(), d)) return d;
        throw ScriptError::of(err::TypeMismatch);
    }
    default: throw ScriptError::of(err::TypeMismatch);
    }
}

int32_t Variant::toLong() const {
    switch (v_.index()) {
    case 2: return asBool() ? -1 : 0;
    case 3: return asInteger();
    case 4: return asLong();
    default: {
        const int64_t r = roundedForInteger(toDouble());
        if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
            throw ScriptError::of(err::Overflow);
        return static_cast<int32_t>(r);
    }
    }
}

int16_t Variant::toInteger() const {
    // Only a Long skips the double path. Every other kind is converted to a double and rounded,
    // then range checked, so CInt(40000) raises Overflow.
    const int64_t r = v_.index() == 4 ? asLong() : roundedForInteger(toDouble());
    if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max())
        throw ScriptError::of(err::Overflow);
    return static_cast<int16_t>(r);
}

// Strings accept True or False in any ASCII case, then any numeric text, where a nonzero value is
// true; other text raises TypeMismatch.
bool Variant::toBool() const {
    switch (v_.index()) {
    case 0: return false;
    case 1: throw ScriptError::of(err::InvalidUseOfNull);
    case 2: return asBool();
    case 3: return asInteger() != 0;
    case 4: return asLong() != 0;
    case 5: return asDouble() != 0;
    case 6: {
        const std::u16string& s = asString();
        if (asciiIEquals(s, u"True")) return true;
        if (asciiIEquals(s, u"False")) return false;
        double d = 0;
        if (parseNumber(s, d)) return d != 0;
        throw ScriptError::of(err::TypeMismatch);
    }
    default: throw ScriptError::of(err::TypeMismatch);
    }
}

// Empty becomes an empty string, and doubles use numberText.
std::u16string Variant::toString() const {
    switch (v_.index()) {
    case 0: return {};
    case 1: throw ScriptError::of(err::InvalidUseOfNull);
    case 2: return asBool() ? u"True" : u"False";
    case 3: return ascii16(std::to_string(asInteger()));
    case 4: return ascii16(std::to_string(asLong()));
    case 5: return numberText(asDouble());
    case 6: return asString();
    default: throw ScriptError::of(err::TypeMismatch);
    }
}

Variant::Object Variant::toObject() const {
    if (!isObject()) throw ScriptError::of(err::ObjectRequired);
    return asObject();
}

// Only arrays are deep-copied. Each copy starts its element count at 0, so the limit applies to
// one copy at a time.
Variant Variant::copy() const {
    if (!isArray()) return *this;
    size_t elements = 0;
    return Variant::array(copyArray(*asArray(), elements, 0));
}

std::u16string typeName(const Variant& v) {
    switch (v.type()) {
    case VarType::Empty: return u"Empty";
    case VarType::Null: return u"Null";
    case VarType::Boolean: return u"Boolean";
    case VarType::Integer: return u"Integer";
    case VarType::Long: return u"Long";
    case VarType::Double: return u"Double";
    case VarType::String: return u"String";
    // An object value with a null pointer is reported as Nothing.
    case VarType::Object: return v.asObject() ? v.asObject()->typeName() : u"Nothing";
    case VarType::Array: return u"Variant()";
    }
    return {};
}

// ---- number texts

std::u16string numberText(double x) {
    // Tested first, so negative zero also prints as "0".
    if (x == 0) return u"0";
    if (std::isnan(x)) return u"NaN";
    if (std::isinf(x)) return x < 0 ? u"-Infinity" : u"Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars for integers rejects a leading '+', so it is skipped here.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            const size_t intDigits = static_cast<size_t>(exponent) + 1;
            // Pads with zeros when the digits run out before the point, so 1E14 prints a 1
            // followed by 14 zeros.
            if (digits.size() <= intDigits) {
                out += digits + std::string(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
            }
        } else {
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        std::string ex = std::to_string(exponent < 0 ? -exponent : exponent);
        if (ex.size() < 2) ex = "0" + ex;
        out += ex;
    }
    return ascii16(out);
}

// Surrounding spaces, tabs, CR, LF and U+00A0 are trimmed. &H and &O forms allow up to 32 bits;
// values up to 0xFFFF read as signed 16-bit, so "&HFFFF" is -1 while "&H10000" is 65536. Decimal
// text needs at least one digit, allows one point and an exponent with digits, and rejects
// leftovers such as "1,5".
bool parseNumber(std::u16string_view text, double& value) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    if (text.size() > 2 && text[0] == u'&') {
        const char16_t k = text[1];
        const bool hex = k == u'H' || k == u'h';
        if (!hex && k != u'O' && k != u'o') return false;
        uint64_t v = 0;
        for (char16_t c : text.substr(2)) {
            int d = -1;
            if (c >= u'0' && c <= u'9') d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
            if (d < 0 || (!hex && d > 7)) return false;
            v = v * (hex ? 16 : 8) + static_cast<uint64_t>(d);
            // Checked after each digit, so the value never grows past 32 bits.
            if (v > 0xFFFFFFFFu) return false;
        }
        value = v <= 0xFFFF ? static_cast<int16_t>(static_cast<uint16_t>(v)) : static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    std::string ascii;
    bool negative = false;
    size_t i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            ascii += static_cast<char>(c);
            ++digits;
        } else if (c == u'.' && !point) {
            ascii += '.';
            point = true;
        } else {
            break;
        }
    }
    // Rejects a lone sign or point, while ".5" is accepted.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ascii += static_cast<char>(text[i++]);
        size_t expDigits = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++expDigits) ascii += static_cast<char>(text[i]);
        if (expDigits == 0) return false;
    }
    if (i != text.size()) return false;
    double d = 0;
    // The sign was stripped earlier and is applied afterwards, because from_chars for doubles
    // rejects a leading '+'. A result that is not finite, such as one from "1e400", is refused.
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), d);
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(d)) return false;
    value = negative ? -d : d;
    return true;
}

}  // namespace vel::vbs
