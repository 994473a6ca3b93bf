/*
 * Holds the parts of the component stream that both forms share: the StreamError message, Value's
 * text access and factory functions, conversion between 80-bit extended floats and doubles, and
 * the read and write entry points that choose the binary or text form.
 */
#include <cmath>
#include <cstring>

#include "vel/components/stream.h"
#include "vel/text/cp1252.h"
#include "vel/text/utf.h"

namespace vel::components::stream {

// where is a byte offset for the binary form and a line number for the text form, and the message
// names which one it is.
StreamError::StreamError(Format format, size_t where, const std::string& what)
    : std::runtime_error(format == Format::Binary ? "component stream, byte " + std::to_string(where) + ": " + what
                                                  : "component stream, line " + std::to_string(where) + ": " + what),
      format_(format),
      where_(where) {}

// Only string-like tags yield text; String and LString bytes are decoded from Windows-1252, and
// every other tag gives an empty string.
std::string Value::text() const {
    switch (tag) {
    case Tag::String:
    case Tag::LString:
        return cp1252ToUtf8(bytes);
    case Tag::Utf8String:
    case Tag::Ident:
        return bytes;
    case Tag::WString:
        return toUtf8(wide);
    default:
        return {};
    }
}

Value Value::ofInteger(int64_t v) {
    Value r;
    r.integer = v;
    // Picks the smallest integer tag that holds v: 400 gives Int16, 100000 gives Int32 and 1<<40
    // gives Int64.
    if (v >= INT8_MIN && v <= INT8_MAX)
        r.tag = Tag::Int8;
    else if (v >= INT16_MIN && v <= INT16_MAX)
        r.tag = Tag::Int16;
    else if (v >= INT32_MIN && v <= INT32_MAX)
        r.tag = Tag::Int32;
    else
        r.tag = Tag::Int64;
    return r;
}

Value Value::ofText(std::string_view utf8) {
    Value r;
    EncodedText enc = utf8ToCp1252(utf8);
    // The text is kept narrow only if it converts to Windows-1252 and back unchanged; then more
    // than 255 bytes makes it LString and fewer makes it String, and anything else becomes
    // WString.
    if (enc.lossless && cp1252ToUtf8(enc.bytes) == utf8) {
        r.tag = enc.bytes.size() > 255 ? Tag::LString : Tag::String;
        r.bytes = std::move(enc.bytes);
    } else {
        r.tag = Tag::WString;
        r.wide = toUtf16(utf8);
    }
    return r;
}

Value Value::ofIdent(std::string_view name) {
    Value r;
    r.tag = Tag::Ident;
    r.bytes = std::string(name);
    return r;
}

Value Value::ofBool(bool b) {
    Value r;
    r.tag = b ? Tag::True : Tag::False;
    return r;
}

Value Value::ofFloat(double v) {
    Value r;
    r.tag = Tag::Extended;
    r.real = v;
    return r;
}

Value Value::ofBinary(std::string data) {
    Value r;
    r.tag = Tag::Binary;
    r.bytes = std::move(data);
    return r;
}

Value Value::ofSet(std::vector<std::string> names) {
    Value r;
    r.tag = Tag::Set;
    r.set = std::move(names);
    return r;
}

Value Value::ofList(std::vector<Value> values) {
    Value r;
    r.tag = Tag::List;
    r.list = std::move(values);
    return r;
}

Value Value::nil() { return Value{}; }

// 80-bit extended: sign and 15-bit exponent (bias 16383) in the last two bytes, a 64-bit
// significand with an explicit integer bit in the first eight, all little endian.
double extendedToDouble(const uint8_t b[10]) {
    uint64_t mant = 0;
    // The significand is read from the first eight bytes, least significant byte first.
    for (int i = 7; i >= 0; --i) mant = (mant << 8) | b[i];
    unsigned se = b[8] | (b[9] << 8);
    bool neg = (se & 0x8000) != 0;
    int exp = static_cast<int>(se & 0x7FFF);
    double v;
    // With the exponent all ones, the value is infinity when only the integer bit is set, because
    // shifting that bit out leaves zero; otherwise it is NaN.
    if (exp == 0x7FFF) {
        v = (mant << 1) == 0 ? INFINITY : NAN;
    } else if (mant == 0) {
        v = 0.0;
    } else {
        // value = mant * 2^(exp - 16383 - 63); denormals use exponent 1 - 16383
        int e = (exp == 0 ? 1 : exp) - 16383 - 63;
        v = std::ldexp(static_cast<double>(mant), e);
    }
    return neg ? -v : v;
}

void doubleToExtended(double v, uint8_t b[10]) {
    uint64_t mant = 0;
    // The sign comes from signbit, so -0.0 keeps its sign; a zero leaves both the significand and
    // the exponent at zero.
    unsigned se = std::signbit(v) ? 0x8000 : 0;
    if (std::isnan(v)) {
        se |= 0x7FFF;
        // NaN is written with both the integer bit and the top fraction bit set.
        mant = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
        se |= 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (v != 0) {
        int e = 0;
        // Scaling f by 2^64 puts the leading bit at bit 63, the explicit integer bit: 1.0 gives f
        // 0.5 and e 1, so a significand of 2^63 and an exponent of 16383; subnormal doubles come
        // out normalized.
        double f = std::frexp(std::fabs(v), &e);  // f in [0.5, 1)
        mant = static_cast<uint64_t>(std::ldexp(f, 64));  // exact: at most 53 significant bits
        se |= static_cast<unsigned>(e - 1 + 16383);
    }
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(mant >> (8 * i));
    b[8] = static_cast<uint8_t>(se);
    b[9] = static_cast<uint8_t>(se >> 8);
}

Format detectFormat(std::string_view bytes) {
    // Input not recognized as binary, including empty input, is read as text.
    if (bytes.substr(0, 4) == "TPF0") return Format::Binary;
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF && bytes[1] == 0x0A && bytes[2] == 0)
        return Format::Binary;
    return Format::Text;
}

Document read(std::string_view bytes) {
    return detectFormat(bytes) == Format::Binary ? readBinary(bytes) : readText(bytes);
}

std::string write(const Document& doc) {
    // A document is written in the form it records, so reading and then writing keeps its form;
    // the text form uses only the root.
    return doc.format == Format::Binary ? writeBinary(doc) : writeText(doc.root);
}

}  // namespace vel::components::stream
