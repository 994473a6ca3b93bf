// Reads a component stream in either form. Whatever reads must come back as the same tree from the
// binary form, and as the same layout from the text form: equal after the mapping below of what
// the text form has no syntax for, and written as text again, the same text.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "vel/components/stream.h"
#include "vel/text/utf.h"

using namespace vel::components::stream;

namespace {

void canonical(Object& o);

void canonical(std::vector<Property>& properties);

// The text form keeps what a value means, not every encoding of it: integers take the smallest
// tag, doubles come back extended, strings of any tag as their characters, identifiers spelled
// like True, False or nil as those values.
void canonical(Value& v) {
    if (v.isInteger()) {
        v = Value::ofInteger(v.integer);
    } else if (v.tag == Tag::Double) {
        v.tag = Tag::Extended;
    } else if (v.isString()) {
        std::u16string chars = v.tag == Tag::WString ? v.wide : vel::toUtf16(v.text());
        v = Value{};
        v.tag = Tag::WString;
        v.wide = std::move(chars);
    } else if (v.tag == Tag::Ident) {
        if (vel::asciiIEquals(v.bytes, "True")) v = Value::ofBool(true);
        else if (vel::asciiIEquals(v.bytes, "False")) v = Value::ofBool(false);
        else if (vel::asciiIEquals(v.bytes, "nil")) v = Value::nil();
    }
    for (auto& e : v.list) canonical(e);
    for (auto& item : v.items) canonical(item.properties);
}

void canonical(std::vector<Property>& properties) {
    for (auto& p : properties) canonical(p.value);
}

// An object is "inherited" or "inline" in text, never both; other flag bits have no text.
void canonical(Object& o) {
    o.flags &= kInherited | kChildPos | kInline;
    if (o.flags & kInherited) o.flags &= static_cast<uint8_t>(~kInline);
    if (!(o.flags & kChildPos)) o.childPos = 0;
    canonical(o.properties);
    for (auto& c : o.children) canonical(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    Document doc;
    try {
        doc = read(in);
    } catch (const StreamError&) {
        return 0;
    }
    // The binary form holds every tree the reader produces.
    Document again = readBinary(writeBinary(doc));
    if (!(again.root == doc.root) || again.header != doc.header) std::abort();

    // The text form refuses what it cannot carry with domain_error; whatever it writes reads
    // back to the same layout.
    std::string text;
    try {
        text = writeText(doc.root);
    } catch (const std::domain_error&) {
        return 0;
    }
    Document fromText = readText(text);
    if (writeText(fromText.root) != text) std::abort();
    Object expected = doc.root;
    canonical(expected);
    canonical(fromText.root);
    if (!(fromText.root == expected)) std::abort();
    return 0;
}
