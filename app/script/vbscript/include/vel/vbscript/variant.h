// vbs::Variant: the one value type of the script language. Empty, Null, Boolean (True is -1),
// Integer (16 bits), Long (32 bits), Double, String (UTF-16), Object (a host object or Nothing)
// and arrays of variants with up to 8 dimensions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vel::vbs {

class HostObject;
class Variant;

// The subtypes as VarType reports them.
enum class VarType : int32_t {
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Double = 5,
    String = 8,
    Object = 9,
    Boolean = 11,
    Array = 8204,  // vbArray + vbVariant
};

inline constexpr int kMaxArrayDimensions = 8;

// An array: lower bounds are always 0. A fixed array (declared with its bounds) cannot be
// re-dimensioned; a dynamic one starts without dimensions.
struct Array {
    std::vector<int32_t> upper;  // one upper bound per dimension
    std::vector<Variant> items;  // row-major, the last subscript runs fastest
    bool fixed = false;

    // Elements for the given bounds; 0 for an empty dimension list. Throws ScriptError 9 for a
    // bound below -1 and 7 when the array would pass the size limit.
    static size_t countFor(const std::vector<int32_t>& upper);
    // The item index of subscripts; throws ScriptError 9 when one is out of range or the count
    // does not match the dimensions.
    size_t offset(const std::vector<int32_t>& subscripts) const;
};

class Variant {
public:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    using String = std::shared_ptr<const std::u16string>;
    using Object = std::shared_ptr<HostObject>;
    using ArrayRef = std::shared_ptr<Array>;

    Variant() = default;
    static Variant null() { return Variant(NullTag{}); }
    static Variant boolean(bool v) { return Variant(v); }
    static Variant integer(int16_t v) { return Variant(v); }
    static Variant lng(int32_t v) { return Variant(v); }
    static Variant dbl(double v) { return Variant(v); }
    static Variant string(std::u16string v);
    static Variant string(std::u16string_view v) { return string(std::u16string(v)); }
    static Variant string(const char16_t* v) { return string(std::u16string(v)); }
    // A null pointer is Nothing.
    static Variant object(Object o) { return Variant(std::move(o)); }
    static Variant nothing() { return Variant(Object()); }
    static Variant array(ArrayRef a) { return Variant(std::move(a)); }

    VarType type() const;
    bool isEmpty() const { return v_.index() == 0; }
    bool isNull() const { return v_.index() == 1; }
    bool isBoolean() const { return v_.index() == 2; }
    bool isString() const { return v_.index() == 6; }
    bool isObject() const { return v_.index() == 7; }  // Nothing included
    bool isArray() const { return v_.index() == 8; }
    // Boolean, Integer, Long and Double.
    bool isNumber() const { return v_.index() >= 2 && v_.index() <= 5; }

    // Direct access; each requires its subtype.
    bool asBool() const { return std::get<bool>(v_); }
    int16_t asInteger() const { return std::get<int16_t>(v_); }
    int32_t asLong() const { return std::get<int32_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    const std::u16string& asString() const { return *std::get<String>(v_); }
    const Object& asObject() const { return std::get<Object>(v_); }
    const ArrayRef& asArray() const { return std::get<ArrayRef>(v_); }

    // Conversions with the language's rules; they throw ScriptError 13 (type mismatch),
    // 6 (overflow) or 94 (invalid use of Null).
    bool toBool() const;
    int16_t toInteger() const;  // rounds half to even
    int32_t toLong() const;     // rounds half to even
    double toDouble() const;
    std::u16string toString() const;
    // Object or Nothing; anything else throws 424.
    Object toObject() const;

    // A copy that shares nothing mutable: arrays are copied element by element.
    Variant copy() const;

private:
    template <typename T>
    explicit Variant(T v) : v_(std::move(v)) {}
    std::variant<std::monostate, NullTag, bool, int16_t, int32_t, double, String, Object, ArrayRef> v_;
};

// The name TypeName gives: "Empty", "Null", "Boolean", "Integer", "Long", "Double", "String",
// "Nothing", the host object's class name or "Variant()".
std::u16string typeName(const Variant& v);

// Number texts: 15 significant digits, "." as separator, never the locale. Scientific form
// ("1.5E+20", "1E-06") outside 1E-5 <= |x| < 1E15.
std::u16string numberText(double x);
// A numeric text as the language reads it: blanks around, a sign, digits with one ".", an
// exponent, or &H/&O forms. False when the text is not a number.
bool parseNumber(std::u16string_view text, double& value);

}  // namespace vel::vbs
