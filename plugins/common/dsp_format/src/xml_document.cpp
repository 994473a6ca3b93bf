#include "vel/dsp_format/xml_document.h"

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
    TXMLDocument d;
    // The text arrives decoded: a declared encoding is ignored. As a fragment, pugixml keeps
    // text outside any element and accepts several top-level elements, which are refused here.
    pugi::xml_parse_result r =
        d.doc_->load_buffer(text.data(), text.size(), kParseOptions | pugi::parse_fragment, pugi::encoding_utf8);
    if (!r) parseError(r.description(), r.offset);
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
