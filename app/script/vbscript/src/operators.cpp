/*
 * Implements the script's operators on Variant values: binaryOp and unaryOp dispatch by operator
 * and operand type, while compareValues, compareStrings, upperText and lowerText share one
 * Latin-1-aware case mapping. Concatenation, comparisons and the logical operators apply their own
 * Null rules; the remaining binary operators return Null when one side is Null and the other has
 * an arithmetic type. Integer arithmetic runs in 64 bits, ranks its operands to pick Integer, Long
 * or Double, and widens a result that does not fit. Double results are checked so that NaN and
 * infinity become script errors rather than values.
 */
#include "operators.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "vel/text/number.h"
#include "vel/vbscript/engine.h"
#include "vel/vbscript/error.h"

namespace vel::vbs::detail {

namespace {

// The arithmetic class of an operand: Empty and Boolean count as Integer, strings as Double.
enum class Rank { Integer = 1, Long = 2, Double = 3 };

// Objects, arrays and any other type raise Type mismatch, so calling this only to validate an
// operand is enough to reject them; callers test for Null before reaching it.
Rank rankOf(const Variant& v) {
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer: return Rank::Integer;
    case VarType::Long: return Rank::Long;
    case VarType::Double:
    case VarType::String: return Rank::Double;
    default: throw ScriptError::of(err::TypeMismatch);
    }
}

// Boolean True becomes -1, the all-bits-set value the bitwise operators rely on; Double and String
// go through toLong.
int64_t integral(const Variant& v) {
    switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return v.asBool() ? -1 : 0;
    case VarType::Integer: return v.asInteger();
    case VarType::Long: return v.asLong();
    default: return v.toLong();
    }
}

// An integer result typed as the wider operand, promoted when it does not fit.
Variant typedInteger(int64_t r, Rank rank) {
    // Example: Integer 32767 + 1 gives 32768, which leaves the Integer range and comes back as
    // Long; a Long result beyond 32 bits comes back as Double.
    if (rank == Rank::Integer && r >= INT16_MIN && r <= INT16_MAX) return Variant::integer(static_cast<int16_t>(r));
    if (r >= INT32_MIN && r <= INT32_MAX) return Variant::lng(static_cast<int32_t>(r));
    return Variant::dbl(static_cast<double>(r));
}

// NaN, as from a negative base raised to a fractional power, raises Invalid procedure call; an
// infinite result raises Overflow.
Variant checkedDouble(double d) {
    if (std::isnan(d)) throw ScriptError::of(err::InvalidCall);
    if (std::isinf(d)) throw ScriptError::of(err::Overflow);
    return Variant::dbl(d);
}

// Handles Add, Sub and Mul. With no Double or String operand the exact 64-bit result is typed by
// typedInteger, so Integer 200 * Integer 200 gives Long 40000; otherwise both operands are
// converted to doubles, so "1" - 2 gives a Double.
Variant arithmetic(BinOp op, const Variant& a, const Variant& b) {
    const Rank ra = rankOf(a), rb = rankOf(b);
    const Rank rank = ra > rb ? ra : rb;
    if (rank != Rank::Double) {
        const int64_t x = integral(a), y = integral(b);
        switch (op) {
        case BinOp::Add: return typedInteger(x + y, rank);
        case BinOp::Sub: return typedInteger(x - y, rank);
        case BinOp::Mul: return typedInteger(x * y, rank);
        default: break;
        }
    }
    const double x = a.toDouble(), y = b.toDouble();
    switch (op) {
    case BinOp::Add: return checkedDouble(x + y);
    case BinOp::Sub: return checkedDouble(x - y);
    case BinOp::Mul: return checkedDouble(x * y);
    default: return checkedDouble(0);
    }
}

Variant integerDivision(BinOp op, const Variant& a, const Variant& b) {
    const Rank ra = rankOf(a), rb = rankOf(b);
    const Rank rank = (ra == Rank::Integer && rb == Rank::Integer) ? Rank::Integer : Rank::Long;
    const int64_t x = integral(a), y = integral(b);
    if (y == 0) throw ScriptError::of(err::DivisionByZero);
    return typedInteger(op == BinOp::IntDiv ? x / y : x % y, rank);
}

bool isTrueBoolean(const Variant& v) { return v.isBoolean() && v.asBool(); }
bool isZero(const Variant& v) {
    return v.isNumber() ? v.toDouble() == 0 : v.isEmpty();
}

Variant logical(BinOp op, const Variant& a, const Variant& b) {
    // Null And x returns x unchanged when x is zero or Empty, Null Or True is True, and False Imp
    // Null and Null Imp True are True; any other mix with Null, including any Xor or Eqv, gives
    // Null.
    if (a.isNull() || b.isNull()) {
        const Variant& other = a.isNull() ? b : a;
        if (a.isNull() && b.isNull()) return Variant::null();
        switch (op) {
        case BinOp::And: return isZero(other) ? other : Variant::null();
        case BinOp::Or: return isTrueBoolean(other) ? other : Variant::null();
        case BinOp::Imp:
            if (b.isNull()) return (a.isBoolean() && !a.asBool()) ? Variant::boolean(true) : Variant::null();
            return isTrueBoolean(b) ? Variant::boolean(true) : Variant::null();
        default: return Variant::null();
        }
    }
    // Two Booleans stay Boolean; the default case is Imp, which is true unless x is True and y
    // False.
    if (a.isBoolean() && b.isBoolean()) {
        const bool x = a.asBool(), y = b.asBool();
        switch (op) {
        case BinOp::And: return Variant::boolean(x && y);
        case BinOp::Or: return Variant::boolean(x || y);
        case BinOp::Xor: return Variant::boolean(x != y);
        case BinOp::Eqv: return Variant::boolean(x == y);
        default: return Variant::boolean(!x || y);
        }
    }
    // Otherwise the operators work bitwise on 32-bit values, and the result is an Integer only
    // when both sides rank Integer: True And 7 gives Integer 7, because True is -1.
    const Rank ra = rankOf(a), rb = rankOf(b);
    const Rank rank = (ra == Rank::Integer && rb == Rank::Integer) ? Rank::Integer : Rank::Long;
    const int32_t x = static_cast<int32_t>(integral(a)), y = static_cast<int32_t>(integral(b));
    int32_t r = 0;
    switch (op) {
    case BinOp::And: r = x & y; break;
    case BinOp::Or: r = x | y; break;
    case BinOp::Xor: r = x ^ y; break;
    case BinOp::Eqv: r = ~(x ^ y); break;
    default: r = ~x | y; break;
    }
    if (rank == Rank::Integer) return Variant::integer(static_cast<int16_t>(r));
    return Variant::lng(r);
}

// Null counts as an empty string unless both sides are Null, so Null & "a" is "a".
Variant concat(const Variant& a, const Variant& b) {
    if (a.isNull() && b.isNull()) return Variant::null();
    std::u16string s = a.isNull() ? std::u16string() : a.toString();
    std::u16string t = b.isNull() ? std::u16string() : b.toString();
    // The joined length is checked in bytes, two per UTF-16 code unit, before appending, so an
    // oversized result raises Out of memory without being built.
    if ((s.size() + t.size()) * 2 > kMaxValueBytes) throw ScriptError::of(err::OutOfMemory);
    s += t;
    return Variant::string(std::move(s));
}

char16_t upperChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    // Beyond ASCII, the Latin-1 lowercase range 0xE0 to 0xFE shifts down by 32 except the division
    // sign 0xF7, and 0xFF maps to 0x178 outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    return c;
}

char16_t lowerChar(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    // The inverse of upperChar: 0xC0 to 0xDE shift up by 32 except the multiplication sign 0xD7,
    // and 0x178 maps back to 0xFF.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    if (c == 0x178) return 0xFF;
    return c;
}

}  // namespace

std::u16string upperText(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = upperChar(c);
    return r;
}

std::u16string lowerText(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = lowerChar(c);
    return r;
}

// In text mode both sides are compared after upperChar, otherwise by raw code unit; when one is a
// prefix of the other the shorter sorts first, so "ab" is less than "abc".
int compareStrings(std::u16string_view a, std::u16string_view b, bool text) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = text ? upperChar(a[i]) : a[i];
        char16_t y = text ? upperChar(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Returns nullopt beside Null so the caller can produce Null. Empty beside a string compares as
// the empty string, a number always sorts below a string, and the remaining pairs compare as
// doubles.
std::optional<int> compareValues(const Variant& a, const Variant& b, bool text) {
    if (a.isNull() || b.isNull()) return std::nullopt;
    auto bad = [](const Variant& v) { return v.isObject() || v.isArray(); };
    if (bad(a) || bad(b)) throw ScriptError::of(err::TypeMismatch);
    if (a.isEmpty() && b.isEmpty()) return 0;
    const bool sa = a.isString(), sb = b.isString();
    if (sa && sb) return compareStrings(a.asString(), b.asString(), text);
    if (sa && b.isEmpty()) return compareStrings(a.asString(), u"", text);
    if (sb && a.isEmpty()) return compareStrings(u"", b.asString(), text);
    if (sa) return 1;   // a number is less than a string
    if (sb) return -1;
    const double x = a.toDouble(), y = b.toDouble();
    if (x == y) return 0;
    return x < y ? -1 : 1;
}

Variant binaryOp(BinOp op, const Variant& a, const Variant& b) {
    switch (op) {
    case BinOp::Concat: return concat(a, b);
    case BinOp::Eq:
    case BinOp::Ne:
    case BinOp::Lt:
    case BinOp::Gt:
    case BinOp::Le:
    case BinOp::Ge: {
        // compareValues is called without the text flag here, so comparisons use its declared
        // default.
        auto c = compareValues(a, b);
        if (!c) return Variant::null();
        switch (op) {
        case BinOp::Eq: return Variant::boolean(*c == 0);
        case BinOp::Ne: return Variant::boolean(*c != 0);
        case BinOp::Lt: return Variant::boolean(*c < 0);
        case BinOp::Gt: return Variant::boolean(*c > 0);
        case BinOp::Le: return Variant::boolean(*c <= 0);
        default: return Variant::boolean(*c >= 0);
        }
    }
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp: return logical(op, a, b);
    default: break;
    }
    if (a.isNull() || b.isNull()) {
        (void)rankOf(a.isNull() ? b : a);  // an object or array beside Null is still a mismatch
        return Variant::null();
    }
    switch (op) {
    case BinOp::Add:
        // Two strings concatenate, two Empties give Integer 0, and Empty beside anything else
        // arithmetic returns the other operand unchanged, so Empty + "5" stays the string "5".
        if (a.isString() && b.isString()) return concat(a, b);
        if (a.isEmpty() && b.isEmpty()) return Variant::integer(0);
        if (a.isEmpty() && !b.isObject() && !b.isArray()) return b;
        if (b.isEmpty() && !a.isObject() && !a.isArray()) return a;
        return arithmetic(op, a, b);
    case BinOp::Sub:
    case BinOp::Mul: return arithmetic(op, a, b);
    // Division always yields Double; 0 / 0 raises Overflow and any other x / 0 Division by zero.
    // The rankOf calls serve only to reject non-arithmetic types.
    case BinOp::Div: {
        (void)rankOf(a);
        (void)rankOf(b);
        const double x = a.toDouble(), y = b.toDouble();
        if (y == 0) throw ScriptError::of(x == 0 ? err::Overflow : err::DivisionByZero);
        return checkedDouble(x / y);
    }
    case BinOp::IntDiv:
    case BinOp::Mod: return integerDivision(op, a, b);
    case BinOp::Pow: {
        (void)rankOf(a);
        (void)rankOf(b);
        // Computed in doubles; checkedDouble turns a NaN or infinite power into an error.
        return checkedDouble(std::pow(a.toDouble(), b.toDouble()));
    }
    default: throw ScriptError::of(err::TypeMismatch);
    }
}

Variant unaryOp(UnOp op, const Variant& a) {
    // Null passes through each unary operator unchanged.
    if (a.isNull()) return a;
    switch (op) {
    // Unary plus only validates the type; a string stays a string.
    case UnOp::Plus:
        (void)rankOf(a);
        return a;
    // Negation widens at the edge: Integer -32768 becomes Long 32768 and Long -2147483648 becomes
    // Double; Empty gives Integer 0, True gives Integer 1, and a string gives its negated Double.
    case UnOp::Neg:
        switch (a.type()) {
        case VarType::Empty: return Variant::integer(0);
        case VarType::Boolean: return Variant::integer(a.asBool() ? 1 : 0);
        case VarType::Integer: return typedInteger(-static_cast<int64_t>(a.asInteger()), Rank::Integer);
        case VarType::Long: return typedInteger(-static_cast<int64_t>(a.asLong()), Rank::Long);
        case VarType::Double: return Variant::dbl(-a.asDouble());
        case VarType::String: return Variant::dbl(-a.toDouble());
        default: throw ScriptError::of(err::TypeMismatch);
        }
    // Not flips a Boolean but complements numbers bitwise: Not 0 is -1, Not Empty is Integer -1,
    // and Double or String operands go through toLong and return Long.
    case UnOp::Not:
        switch (a.type()) {
        case VarType::Boolean: return Variant::boolean(!a.asBool());
        case VarType::Empty: return Variant::integer(-1);
        case VarType::Integer: return Variant::integer(static_cast<int16_t>(~a.asInteger()));
        case VarType::Long: return Variant::lng(~a.asLong());
        case VarType::Double:
        case VarType::String: return Variant::lng(~a.toLong());
        default: throw ScriptError::of(err::TypeMismatch);
        }
    }
    return a;
}

}  // namespace vel::vbs::detail
