// The binary form: "TPF0", then one object.
//   object     := [flags byte F0|f] [integer if f & 2] ShortString class, ShortString name,
//                 properties 0, children 0
//   property   := ShortString name, value
//   value      := tag byte, payload
#include <cstring>

#include "vel/components/stream.h"

namespace vel::components::stream {
namespace {

// Reads one document from a byte view through the cursor pos_. Every primitive read goes through
// need(), so input that runs out throws StreamError with the offset where the read was attempted
// instead of reading past the end.
class BinaryReader {
public:
    explicit BinaryReader(std::string_view in) : in_(in) {}

    Document document() {
        Document doc;
        doc.format = Format::Binary;
        // A resource header is the bytes FF 0A 00, then a zero-terminated name, 2 flag bytes and a
        // 4-byte size of the data that follows.
        if (in_.size() >= 3 && static_cast<uint8_t>(in_[0]) == 0xFF && in_[1] == 0x0A && in_[2] == 0) {
            pos_ = 3;
            ResourceHeader h;
            // byte() throws when no terminating zero comes before the end of the input.
            for (;;) {
                char c = static_cast<char>(byte());
                if (c == 0) break;
                h.name.push_back(c);
            }
            h.flags = static_cast<uint16_t>(uint(2));
            size_t at = pos_;
            uint32_t size = static_cast<uint32_t>(uint(4));
            // Checking the size against remaining() first keeps pos_ + size within in_ for the
            // substr below.
            if (size > remaining()) fail(at, "resource size " + std::to_string(size) + " exceeds the data");
            // Narrowing in_ to the declared size makes every later read stop at the end of the
            // resource; bytes after it are never read. Offsets stay relative to the whole input
            // because the view still starts at 0.
            in_ = in_.substr(0, pos_ + size);
            doc.header = std::move(h);
        }
        // substr returns a shorter view when fewer than 4 bytes are left, so a truncated signature
        // fails the comparison rather than reading past the end.
        if (in_.substr(pos_, 4) != "TPF0") fail(pos_, "signature TPF0 expected");
        pos_ += 4;
        doc.root = object(1);
        return doc;
    }

private:
    [[noreturn]] void fail(size_t at, const std::string& what) const { throw StreamError(Format::Binary, at, what); }
    size_t remaining() const { return in_.size() - pos_; }
    // Comparing n with remaining() rather than pos_ + n with the size cannot overflow for a large
    // n.
    void need(size_t n) const {
        if (n > remaining())
            fail(pos_, std::to_string(n) + " bytes needed, " + std::to_string(remaining()) + " left");
    }
    uint8_t byte() {
        need(1);
        return static_cast<uint8_t>(in_[pos_++]);
    }
    uint8_t peek() const {
        need(1);
        return static_cast<uint8_t>(in_[pos_]);
    }
    // Little-endian: the loop starts from the highest byte, so the bytes 34 12 with n = 2 give
    // 0x1234.
    uint64_t uint(int n) {
        need(static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in_[pos_ + static_cast<size_t>(i)]);
        pos_ += static_cast<size_t>(n);
        return v;
    }
    std::string bytes(size_t n) {
        need(n);
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    std::string shortString() { return bytes(byte()); }
    void depthCheck(int depth) const {
        if (depth > kMaxDepth) fail(pos_, "nesting deeper than " + std::to_string(kMaxDepth));
    }

    // Reads a whole tagged value, so any integer tag is accepted. The saved offset makes the error
    // point at the tag byte.
    int64_t integer() {
        size_t at = pos_;
        Value v = value(1);
        if (!v.isInteger()) fail(at, "integer expected");
        return v.integer;
    }

    Object object(int depth) {
        depthCheck(depth);
        Object o;
        // A high nibble of F is taken as the flags prefix; only the low nibble is kept as flags.
        if ((peek() & 0xF0) == 0xF0) {
            o.flags = byte() & 0x0F;
            if (o.flags & kChildPos) o.childPos = integer();
        }
        o.className = shortString();
        // A zero length byte is what ends a child list. A child with an empty class name could
        // therefore not be told from that terminator, and the root is held to the same rule. pos_
        // - 1 points at that length byte.
        if (o.className.empty()) fail(pos_ - 1, "empty class name");
        o.name = shortString();
        // The list ends at a zero byte, which would otherwise be a property with an empty name.
        while (peek() != 0) {
            Property p;
            p.name = shortString();
            p.value = value(depth + 1);
            o.properties.push_back(std::move(p));
        }
        // peek() has just proved the terminator is there, so skipping it needs no check.
        ++pos_;
        while (peek() != 0) o.children.push_back(object(depth + 1));
        ++pos_;
        return o;
    }

    // Objects and values share the one depth count, so a list nested in a property of a child
    // object is checked against the same kMaxDepth.
    Value value(int depth) {
        depthCheck(depth);
        size_t at = pos_;
        Value v;
        uint8_t t = byte();
        // Any byte is cast to a tag here; values outside the enum reach the default case and fail.
        v.tag = static_cast<Tag>(t);
        switch (v.tag) {
        // The casts sign-extend: an Int8 byte FF gives -1, and the Int16 bytes 00 80 give -32768.
        case Tag::Int8: v.integer = static_cast<int8_t>(uint(1)); break;
        case Tag::Int16: v.integer = static_cast<int16_t>(uint(2)); break;
        case Tag::Int32: v.integer = static_cast<int32_t>(uint(4)); break;
        case Tag::Int64: v.integer = static_cast<int64_t>(uint(8)); break;
        case Tag::Currency: v.integer = static_cast<int64_t>(uint(8)); break;
        // 10 bytes in the 80-bit format, converted to a double by extendedToDouble.
        case Tag::Extended: {
            need(10);
            uint8_t b[10];
            std::memcpy(b, in_.data() + pos_, 10);
            pos_ += 10;
            v.real = extendedToDouble(b);
            break;
        }
        case Tag::Single: {
            uint32_t bits = static_cast<uint32_t>(uint(4));
            float f;
            std::memcpy(&f, &bits, 4);
            v.real = f;
            break;
        }
        case Tag::Double:
        case Tag::Date: {
            uint64_t bits = uint(8);
            std::memcpy(&v.real, &bits, 8);
            break;
        }
        case Tag::String:
        case Tag::Ident: v.bytes = shortString(); break;
        case Tag::LString:
        case Tag::Utf8String:
        case Tag::Binary: {
            size_t lenAt = pos_;
            uint64_t n = uint(4);
            // The length is checked before bytes() allocates, so a claimed length of 0xFFFFFFFF
            // with little data left fails at once.
            if (n > remaining()) fail(lenAt, "length " + std::to_string(n) + " exceeds the data");
            v.bytes = bytes(n);
            break;
        }
        case Tag::WString: {
            size_t lenAt = pos_;
            uint64_t n = uint(4);
            // Each unit takes 2 bytes, so for example 5 bytes left allow at most 2 units. The
            // check happens before resize allocates.
            if (n > remaining() / 2) fail(lenAt, "length " + std::to_string(n) + " exceeds the data");
            v.wide.resize(n);
            for (uint64_t i = 0; i < n; ++i) v.wide[i] = static_cast<char16_t>(uint(2));
            break;
        }
        case Tag::False:
        case Tag::True:
        case Tag::Nil:
        case Tag::Null: break;
        case Tag::Set:
            for (;;) {
                std::string s = shortString();
                if (s.empty()) break;
                v.set.push_back(std::move(s));
            }
            break;
        // Elements are read until a zero byte, each one level deeper.
        case Tag::List:
            while (peek() != 0) v.list.push_back(value(depth + 1));
            ++pos_;
            break;
        case Tag::Collection:
            while (peek() != 0) {
                CollectionItem item;
                // Only Int8, Int16 and Int32 tags start an item index; any other byte must be the
                // List tag of the item itself.
                if (peek() == static_cast<uint8_t>(Tag::Int8) || peek() == static_cast<uint8_t>(Tag::Int16) ||
                    peek() == static_cast<uint8_t>(Tag::Int32))
                    item.index = integer();
                if (byte() != static_cast<uint8_t>(Tag::List)) fail(pos_ - 1, "collection item expected");
                // The item's property list counts as its own level, so the properties' values are
                // read at depth + 2.
                depthCheck(depth + 1);
                while (peek() != 0) {
                    Property p;
                    p.name = shortString();
                    p.value = value(depth + 2);
                    item.properties.push_back(std::move(p));
                }
                ++pos_;
                v.items.push_back(std::move(item));
            }
            ++pos_;
            break;
        default: fail(at, "unknown value tag " + std::to_string(t));
        }
        // Tag 0 is the terminator of property, list and collection lists, so it is never a value
        // of its own.
        if (v.tag == Tag::Null) fail(at, "value expected");
        return v;
    }

    // in_ may be narrowed to the resource body; pos_ is an offset into it and is what errors
    // report.
    std::string_view in_;
    size_t pos_ = 0;
};

// Appends the encoding that BinaryReader reads back, writing the same fields in the same order
// with the same zero terminators.
class BinaryWriter {
public:
    std::string out;

    void byte(uint8_t b) { out.push_back(static_cast<char>(b)); }
    // Low byte first, so 0x1234 with n = 2 writes 34 12, matching BinaryReader::uint.
    void uint(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void shortString(std::string_view s) {
        // The length must fit the single length byte; the message quotes at most the first 32
        // bytes of the name.
        if (s.size() > 255) throw std::length_error("component stream: name longer than 255 bytes: " + std::string(s.substr(0, 32)));
        byte(static_cast<uint8_t>(s.size()));
        out.append(s);
    }
    // ofInteger picks the smallest tag, e.g. 100 as Int8 and 300 as Int16.
    void integerValue(int64_t v) { value(Value::ofInteger(v)); }

    void object(const Object& o) {
        // A class name of 240 bytes or more starts with a length byte the reader takes for the
        // flags prefix, so such an object always carries the prefix, even with no flag set.
        if (o.flags != 0 || o.className.size() >= 0xF0) {
            // Only the low nibble fits beside the F0 marker; higher flag bits are dropped.
            byte(static_cast<uint8_t>(0xF0 | (o.flags & 0x0F)));
            if (o.flags & kChildPos) integerValue(o.childPos);
        }
        shortString(o.className);
        shortString(o.name);
        for (const auto& p : o.properties) {
            shortString(p.name);
            value(p.value);
        }
        // These two zero bytes end the property list and the child list, as BinaryReader::object
        // expects.
        byte(0);
        for (const auto& c : o.children) object(c);
        byte(0);
    }

    // Writes the tag byte, then the payload for that tag. Tags with no payload, such as True,
    // False and Nil, take the default case and write only the tag.
    void value(const Value& v) {
        byte(static_cast<uint8_t>(v.tag));
        switch (v.tag) {
        case Tag::Int8: uint(static_cast<uint64_t>(v.integer), 1); break;
        case Tag::Int16: uint(static_cast<uint64_t>(v.integer), 2); break;
        case Tag::Int32: uint(static_cast<uint64_t>(v.integer), 4); break;
        case Tag::Int64:
        case Tag::Currency: uint(static_cast<uint64_t>(v.integer), 8); break;
        case Tag::Extended: {
            uint8_t b[10];
            doubleToExtended(v.real, b);
            out.append(reinterpret_cast<const char*>(b), 10);
            break;
        }
        case Tag::Single: {
            float f = static_cast<float>(v.real);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            uint(bits, 4);
            break;
        }
        case Tag::Double:
        case Tag::Date: {
            uint64_t bits;
            std::memcpy(&bits, &v.real, 8);
            uint(bits, 8);
            break;
        }
        case Tag::String:
        case Tag::Ident: shortString(v.bytes); break;
        case Tag::LString:
        case Tag::Utf8String:
        case Tag::Binary:
            // A 4-byte length in bytes, then the raw bytes.
            uint(v.bytes.size(), 4);
            out.append(v.bytes);
            break;
        case Tag::WString:
            // WString lengths count 2-byte units, not bytes.
            uint(v.wide.size(), 4);
            for (char16_t c : v.wide) uint(c, 2);
            break;
        case Tag::Set:
            for (const auto& s : v.set) shortString(s);
            byte(0);
            break;
        case Tag::List:
            for (const auto& e : v.list) value(e);
            byte(0);
            break;
        case Tag::Collection:
            for (const auto& item : v.items) {
                if (item.index) integerValue(*item.index);
                byte(static_cast<uint8_t>(Tag::List));
                for (const auto& p : item.properties) {
                    shortString(p.name);
                    value(p.value);
                }
                byte(0);
            }
            byte(0);
            break;
        default: break;
        }
    }
};

}  // namespace

Document readBinary(std::string_view bytes) { return BinaryReader(bytes).document(); }

// The body is built first because the header must state the body's size before it.
std::string writeBinary(const Document& doc) {
    BinaryWriter body;
    body.out = "TPF0";
    body.object(doc.root);
    if (!doc.header) return std::move(body.out);
    BinaryWriter w;
    w.byte(0xFF);
    w.byte(0x0A);
    w.byte(0);
    w.out.append(doc.header->name);
    w.byte(0);
    w.uint(doc.header->flags, 2);
    // The size covers "TPF0" and the encoded object, which is exactly what the reader narrows its
    // input to.
    w.uint(body.out.size(), 4);
    w.out.append(body.out);
    return std::move(w.out);
}

}  // namespace vel::components::stream
