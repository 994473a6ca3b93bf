/*
 * Implements the binding's element handles over pugixml. TXMLNode reads and writes the attributes
 * and single children of its element. TXMLNodeCollection treats the children that carry its item
 * tag and are in no namespace as an indexed list. Lookups create what they do not find, so reading
 * can change a document. Indices count only items, except in insertItem, which counts every child
 * node.
 */
#include "vel/dsp_format/node.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "vel/dsp_format/dsp_format_error.h"
#include "vel/dsp_format/xml_document.h"
#include "vel/text/utf.h"

namespace vel::dsp_format {

// Accepts an optional sign followed by at least one decimal digit, and nothing else, not even
// blanks. The magnitude is capped at 2147483648 inside the loop, so it cannot overflow int64. That
// cap lets "-2147483648" through, while "2147483648" fails the check after negation.
bool parseInt32(std::string_view text, int32_t& out) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// The nearest xmlns attribute on the element or on an element ancestor decides: an empty value
// means no namespace and any other value means a namespace. If none is found, the element is in no
// namespace. Prefixed names are not examined here.
bool InNoNamespace(pugi::xml_node element) {
    for (pugi::xml_node e = element; e && e.type() == pugi::node_element; e = e.parent()) {
        if (pugi::xml_attribute ns = e.attribute("xmlns")) return *ns.value() == '\0';
    }
    return true;
}

namespace {

// XML has no NUL character, and a lone surrogate has no UTF-8 form.
void requireXmlText(std::u16string_view value, const char* name, pugi::xml_node element) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        // A low surrogate can only be reached here unpaired, because a valid high surrogate steps
        // i past the low one that follows it.
        bool bad = c == 0 || low;
        if (high) {
            if (i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) ++i;
            else bad = true;
        }
        if (bad) {
            throw DspFormatError(DspFormatError::Kind::Text,
                                 std::string("text for attribute '") + name + "' of <" + element.name() + "> has " +
                                     (c == 0 ? "a NUL" : "a lone surrogate") + " at position " + std::to_string(i));
        }
    }
}

}  // namespace

TXMLDocument TXMLNode::OwnerDocument() const { return TXMLDocument(doc_); }

std::u16string TXMLNode::textAttribute(const char* name) const {
    pugi::xml_attribute a = dom().attribute(name);
    if (!a) {
        // A missing attribute is created empty, so reading a text attribute adds it to the
        // document.
        dom().append_attribute(name);
        return {};
    }
    return toUtf16(a.value());
}

int32_t TXMLNode::integerAttribute(const char* name) const {
    pugi::xml_attribute a = dom().attribute(name);
    // A missing attribute is created empty here too. The empty value then fails parseInt32 and
    // raises Conversion, which leaves value="" in the document.
    if (!a) a = dom().append_attribute(name);
    std::string_view text = a.value();
    int32_t value = 0;
    if (!parseInt32(text, value)) {
        std::string shown = text.empty() ? std::string("(empty)") : "\"" + std::string(text.substr(0, 40)) + "\"";
        throw DspFormatError(DspFormatError::Kind::Conversion, std::string("attribute '") + name + "' of <" +
                                                                   dom().name() + "> is not an integer: " + shown);
    }
    return value;
}

void TXMLNode::setTextAttribute(const char* name, std::u16string_view value) const {
    // Checked before any lookup, so a bad value raises without creating or changing the attribute.
    requireXmlText(value, name, dom());
    pugi::xml_attribute a = dom().attribute(name);
    if (!a) a = dom().append_attribute(name);
    a.set_value(toUtf8(value).c_str());
}

void TXMLNode::setIntegerAttribute(const char* name, int32_t value) const {
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    *end = '\0';
    pugi::xml_attribute a = dom().attribute(name);
    if (!a) a = dom().append_attribute(name);
    a.set_value(buffer);
}

pugi::xml_node TXMLNode::singleChild(const char* name) const {
    // Returns the first child of that name that is in no namespace. If there is none, a new one is
    // appended after all existing children, foreign ones included.
    for (pugi::xml_node c = dom().child(name); c; c = c.next_sibling(name))
        if (InNoNamespace(c)) return c;
    return dom().append_child(name);
}

bool TXMLNodeCollection::isItem(pugi::xml_node child) const {
    return child.type() == pugi::node_element && std::strcmp(child.name(), itemTag_) == 0 && InNoNamespace(child);
}

pugi::xml_node TXMLNodeCollection::nextItem(pugi::xml_node from) const {
    pugi::xml_node c = from;
    while (c && !isItem(c)) c = c.next_sibling(itemTag_);
    return c;
}

int32_t TXMLNodeCollection::Count() const {
    int32_t n = 0;
    for (pugi::xml_node c = nextItem(dom().child(itemTag_)); c; c = nextItem(c.next_sibling(itemTag_))) ++n;
    return n;
}

pugi::xml_node TXMLNodeCollection::itemNode(int32_t index) const {
    if (index >= 0) {
        int32_t i = 0;
        for (pugi::xml_node c = nextItem(dom().child(itemTag_)); c; c = nextItem(c.next_sibling(itemTag_)), ++i)
            if (i == index) return c;
    }
    throw DspFormatError(DspFormatError::Kind::Index, "List index out of bounds (" + std::to_string(index) + ")");
}

void TXMLNodeCollection::Clear() const {
    pugi::xml_node c = nextItem(dom().child(itemTag_));
    while (c) {
        // The next item is found before c is removed, because c has no siblings once it is
        // detached.
        pugi::xml_node next = nextItem(c.next_sibling(itemTag_));
        dom().remove_child(c);
        c = next;
    }
}

void TXMLNodeCollection::Delete(int32_t index) const { dom().remove_child(itemNode(index)); }

int32_t TXMLNodeCollection::Remove(const TXMLNode& node) const {
    int32_t i = 0;
    for (pugi::xml_node c = nextItem(dom().child(itemTag_)); c; c = nextItem(c.next_sibling(itemTag_)), ++i) {
        // Compares node identity, so a node under another parent never matches and the result is
        // -1.
        if (c == node.dom()) {
            dom().remove_child(c);
            return i;
        }
    }
    return -1;
}

pugi::xml_node TXMLNodeCollection::addItem() const { return dom().append_child(itemTag_); }

pugi::xml_node TXMLNodeCollection::insertItem(int32_t position) const {
    if (position >= 0) {
        int32_t i = 0;
        // Unlike the other methods, position counts every child node, comments and foreign
        // elements included. So after a leading comment, position 1 goes before the first item.
        for (pugi::xml_node c = dom().first_child(); c; c = c.next_sibling(), ++i)
            if (i == position) return dom().insert_child_before(itemTag_, c);
        // A position equal to the number of children appends at the end.
        if (i == position) return dom().append_child(itemTag_);
    }
    throw DspFormatError(DspFormatError::Kind::Index, "List index out of bounds (" + std::to_string(position) + ")");
}

}  // namespace vel::dsp_format
