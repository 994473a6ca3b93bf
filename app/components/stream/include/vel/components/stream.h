// Component streams: the binary ("TPF0") and text ("object Name: TClass ... end") forms of a
// tree of stream objects, without any knowledge of the classes they describe.
//
// Streams are outside input: every length, count and nesting level is checked against what is
// left of the input (objects and values together nest at most kMaxDepth deep), and errors name
// the byte offset (binary) or line (text). Qt-free, so that it can be fuzzed on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vel::components::stream {

inline constexpr int kMaxDepth = 64;

// Value tags of the binary form.
enum class Tag : uint8_t {
    Null = 0,
    List = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Extended = 5,
    String = 6,
    Ident = 7,
    False = 8,
    True = 9,
    Binary = 10,
    Set = 11,
    LString = 12,
    Nil = 13,
    Collection = 14,
    Single = 15,
    Currency = 16,
    Date = 17,
    WString = 18,
    Int64 = 19,
    Utf8String = 20,
    Double = 21,
};

struct Property;
struct CollectionItem;

struct Value {
    Tag tag = Tag::Nil;
    int64_t integer = 0;            // Int8..Int32, Int64; Currency as its raw value (units of 1/10000)
    double real = 0;                // Extended, Single, Double, Date
    std::string bytes;              // String, LString (Windows-1252), Ident, Utf8String (UTF-8), Binary
    std::u16string wide;            // WString
    std::vector<std::string> set;   // Set: element names
    std::vector<Value> list;        // List
    std::vector<CollectionItem> items;  // Collection

    bool isInteger() const { return tag == Tag::Int8 || tag == Tag::Int16 || tag == Tag::Int32 || tag == Tag::Int64; }
    bool isString() const {
        return tag == Tag::String || tag == Tag::LString || tag == Tag::WString || tag == Tag::Utf8String;
    }
    bool isFloat() const {
        return tag == Tag::Extended || tag == Tag::Single || tag == Tag::Double || tag == Tag::Date ||
               tag == Tag::Currency;
    }
    // The text of a string value in UTF-8 (8-bit strings are Windows-1252).
    std::string text() const;

    // Constructors of the canonical encoding: the smallest integer tag; String, LString or
    // WString by content; Ident; True/False.
    static Value ofInteger(int64_t v);
    static Value ofText(std::string_view utf8);
    static Value ofIdent(std::string_view name);
    static Value ofBool(bool b);
    static Value ofFloat(double v);  // Extended
    static Value ofBinary(std::string bytes);
    static Value ofSet(std::vector<std::string> names);
    static Value ofList(std::vector<Value> values);
    static Value nil();

    friend bool operator==(const Value&, const Value&);
};

struct Property {
    std::string name;  // dotted: "Font.Style", "Items.Strings"
    Value value;
    friend bool operator==(const Property&, const Property&) = default;
};

struct CollectionItem {
    std::optional<int64_t> index;
    std::vector<Property> properties;
    friend bool operator==(const CollectionItem&, const CollectionItem&) = default;
};

inline bool operator==(const Value& a, const Value& b) {
    return a.tag == b.tag && a.integer == b.integer &&
           (a.real == b.real || (a.real != a.real && b.real != b.real)) && a.bytes == b.bytes &&
           a.wide == b.wide && a.set == b.set && a.list == b.list && a.items == b.items;
}

enum ObjectFlags : uint8_t { kInherited = 1, kChildPos = 2, kInline = 4 };

struct Object {
    uint8_t flags = 0;
    int64_t childPos = 0;  // with kChildPos
    std::string className;
    std::string name;
    std::vector<Property> properties;
    std::vector<Object> children;
    friend bool operator==(const Object&, const Object&) = default;
};

enum class Format { Binary, Text };

// The resource header that may precede "TPF0" in a binary stream.
struct ResourceHeader {
    std::string name;     // the resource name as stored (without its terminating zero)
    uint16_t flags = 0x1030;
    friend bool operator==(const ResourceHeader&, const ResourceHeader&) = default;
};

struct Document {
    Format format = Format::Binary;
    std::optional<ResourceHeader> header;
    Object root;
};

class StreamError : public std::runtime_error {
public:
    // Binary errors carry the byte offset, text errors the 1-based line.
    StreamError(Format format, size_t where, const std::string& what);
    Format format() const noexcept { return format_; }
    size_t where() const noexcept { return where_; }

private:
    Format format_;
    size_t where_;
};

// Binary when the bytes begin with "TPF0" or the resource header, else text.
Format detectFormat(std::string_view bytes);

Document read(std::string_view bytes);           // either form, by detectFormat
Document readBinary(std::string_view bytes);
Document readText(std::string_view text);

std::string writeBinary(const Document& doc);    // with the document's resource header, if any
std::string writeText(const Object& root);
// In the document's own format.
std::string write(const Document& doc);

// 80-bit extended values of the binary form.
double extendedToDouble(const uint8_t bytes[10]);
void doubleToExtended(double v, uint8_t bytes[10]);

}  // namespace vel::components::stream
