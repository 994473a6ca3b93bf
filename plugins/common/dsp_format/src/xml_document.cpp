#include "vel/dsp_format/xml_document.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "vel/dsp_format/dsp_format_error.h"
#include "vel/text/utf.h"

namespace vel::dsp_format {

namespace {

// Stored dumps are outside input: no DOCTYPE processing, no entity expansion; comments stay.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments;
constexpr unsigned kSaveOptions = pugi::format_raw | pugi::format_no_declaration;

[[noreturn]] void parseError(const std::string& what, std::ptrdiff_t offset) {
    throw DspFormatError(DspFormatError::Kind::Parse,
                         "XML parse error: " + what + " at offset " + std::to_string(offset), offset);
}

// Whether the text holds a character reference to a character XML does not have: U+0000, a
// surrogate or a value past U+10FFFF ("&#0;", "&#xD800;" and the like).
bool hasForbiddenReference(std::string_view text) {
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        size_t i = at + 2;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const size_t digits = i;
        uint32_t value = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) break;
            value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
        }
        if (i == digits || i >= text.size() || text[i] != ';') continue;
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return true;
    }
    return false;
}

// The parser would end an attribute value or a text at a reference to U+0000 and write other
// forbidden characters as bytes that are not UTF-8. References count only in attribute values
// and text, not in comments or CDATA.
void refuseForbiddenReferences(std::string_view text, unsigned options) {
    if (!hasForbiddenReference(text)) return;
    pugi::xml_document raw;
    if (!raw.load_buffer(text.data(), text.size(), options & ~pugi::parse_escapes, pugi::encoding_utf8)) return;
    struct Finder : pugi::xml_tree_walker {
        std::ptrdiff_t offset = -1;
        bool for_each(pugi::xml_node& n) override {
            bool found = n.type() == pugi::node_pcdata && hasForbiddenReference(n.value());
            for (pugi::xml_attribute a : n.attributes()) found = found || hasForbiddenReference(a.value());
            if (found) offset = n.offset_debug();
            return !found;
        }
    } finder;
    raw.traverse(finder);
    if (finder.offset >= 0) parseError("reference to a character that XML does not allow", finder.offset);
}

// A comment may not hold "--" nor end in "-"; written out, such a comment would change.
void refuseMalformedComments(pugi::xml_document& doc) {
    struct Finder : pugi::xml_tree_walker {
        std::ptrdiff_t offset = -1;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() != pugi::node_comment) return true;
            const std::string_view v = n.value();
            if (v.find("--") == std::string_view::npos && (v.empty() || v.back() != '-')) return true;
            offset = n.offset_debug();
            return false;
        }
    } finder;
    doc.traverse(finder);
    if (finder.offset >= 0) parseError("\"--\" in a comment", finder.offset);
}

// Offset of the first byte that does not begin a well-formed UTF-8 sequence; -1 when all do.
std::ptrdiff_t firstBadUtf8(std::string_view text) {
    if (isValidUtf8(text)) return -1;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (!isValidUtf8(text.substr(i, n))) return static_cast<std::ptrdiff_t>(i);
        i += n;
    }
    return 0;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

TXMLDocument::TXMLDocument() : doc_(std::make_shared<pugi::xml_document>()) {}

TXMLDocument TXMLDocument::fromXml(std::u16string_view text) {
    if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
    return fromXmlUtf8(toUtf8(text));
}

TXMLDocument TXMLDocument::fromXmlUtf8(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The parser would stop at a NUL and take a cut-off text for the whole.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        parseError("NUL character", static_cast<std::ptrdiff_t>(nul));
    // Bytes that are not UTF-8 would come back as other characters from the getters and the text.
    if (const std::ptrdiff_t bad = firstBadUtf8(text); bad >= 0) parseError("text that is not UTF-8", bad);
    TXMLDocument d;
    // The text arrives decoded: a declared encoding is ignored. As a fragment, pugixml keeps
    // text outside any element and accepts several top-level elements, which are refused here.
    pugi::xml_parse_result r =
        d.doc_->load_buffer(text.data(), text.size(), kParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    if (!r) parseError(r.description(), r.offset);
    refuseForbiddenReferences(text, kParseOptions | pugi::parse_fragment);
    refuseMalformedComments(*d.doc_);
    int elements = 0;
    for (pugi::xml_node n : d.doc_->children()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            parseError("text outside the document element", n.offset_debug());
        if (n.type() == pugi::node_element && ++elements > 1)
            parseError("more than one document element", n.offset_debug());
    }
    return d;
}

std::string TXMLDocument::xmlUtf8() const {
    if (!hasDocumentElement()) return {};
    StringWriter w;
    doc_->save(w, "", kSaveOptions, pugi::encoding_utf8);
    return std::move(w.out);
}

std::u16string TXMLDocument::xml() const { return toUtf16(xmlUtf8()); }

bool TXMLDocument::hasDocumentElement() const { return static_cast<bool>(doc_->document_element()); }

}  // namespace vel::dsp_format
