#include "vel/dsp_format/node.h"

#include <charconv>
#include <limits>

#include "vel/dsp_format/dsp_format_error.h"
#include "vel/dsp_format/xml_document.h"
#include "vel/text/utf.h"

namespace vel::dsp_format {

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

TXMLDocument TXMLNode::OwnerDocument() const { return TXMLDocument(doc_); }

std::u16string TXMLNode::textAttribute(const char* name) const {
    pugi::xml_attribute a = dom().attribute(name);
    if (!a) {
        dom().append_attribute(name);
        return {};
    }
    return toUtf16(a.value());
}

int32_t TXMLNode::integerAttribute(const char* name) const {
    pugi::xml_attribute a = dom().attribute(name);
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
    pugi::xml_node c = dom().child(name);
    return c ? c : dom().append_child(name);
}

int32_t TXMLNodeCollection::Count() const {
    int32_t n = 0;
    for (pugi::xml_node c = dom().child(itemTag_); c; c = c.next_sibling(itemTag_)) ++n;
    return n;
}

pugi::xml_node TXMLNodeCollection::itemNode(int32_t index) const {
    if (index >= 0) {
        int32_t i = 0;
        for (pugi::xml_node c = dom().child(itemTag_); c; c = c.next_sibling(itemTag_), ++i)
            if (i == index) return c;
    }
    throw DspFormatError(DspFormatError::Kind::Index, "List index out of bounds (" + std::to_string(index) + ")");
}

pugi::xml_node TXMLNodeCollection::addItem() const { return dom().append_child(itemTag_); }

pugi::xml_node TXMLNodeCollection::insertItem(int32_t position) const {
    if (position >= 0) {
        int32_t i = 0;
        for (pugi::xml_node c = dom().first_child(); c; c = c.next_sibling(), ++i)
            if (i == position) return dom().insert_child_before(itemTag_, c);
        if (i == position) return dom().append_child(itemTag_);
    }
    throw DspFormatError(DspFormatError::Kind::Index, "List index out of bounds (" + std::to_string(position) + ")");
}

}  // namespace vel::dsp_format
