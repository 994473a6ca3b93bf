// An XML document held by shared ownership: every element handle keeps its document alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace vel::dsp_format {

class TXMLDocument {
public:
    // An empty document: no element yet, serialises to "".
    TXMLDocument();
    explicit TXMLDocument(std::shared_ptr<pugi::xml_document> doc) : doc_(std::move(doc)) {}

    // Parses a text; comments are kept, a DOCTYPE is skipped and no entity is expanded.
    // A text without any element (empty, blanks, only a declaration or comments) gives an empty
    // document. Throws DspFormatError(Parse) with the offset otherwise, also for a NUL anywhere in
    // the text, for bytes that are not UTF-8 (fromXmlUtf8) and for a character reference in an
    // attribute value or text to a character XML does not have (U+0000, a surrogate, past U+10FFFF).
    static TXMLDocument fromXml(std::u16string_view text);
    static TXMLDocument fromXmlUtf8(std::string_view text);

    // No declaration, no indentation; "" for a document without an element.
    std::u16string xml() const;
    std::string xmlUtf8() const;

    bool hasDocumentElement() const;

    pugi::xml_document& dom() const noexcept { return *doc_; }
    const std::shared_ptr<pugi::xml_document>& shared() const noexcept { return doc_; }

private:
    std::shared_ptr<pugi::xml_document> doc_;
};

}  // namespace vel::dsp_format
