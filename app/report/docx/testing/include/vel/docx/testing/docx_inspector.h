// DocxInspector: looks into a .docx for tests: its parts, XPath over them (the parts' own
// prefixes: "//w:bookmarkStart[@w:name='Notes']"), bookmark texts and the package's soundness.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vel::docx::testing {

class DocxInspector {
public:
    explicit DocxInspector(std::string bytes);
    static DocxInspector fromFile(const std::filesystem::path& file);

    // validateDocxPackage's problems (empty: sound).
    const std::vector<std::string>& problems() const { return problems_; }
    bool valid() const { return problems_.empty(); }

    std::vector<std::string> partNames() const;
    bool hasPart(std::string_view name) const;
    const std::string& part(std::string_view name) const;
    // The content type the package gives a part.
    std::string contentType(std::string_view name) const;
    // The parsed main document part.
    const pugi::xml_document& document() const { return document_; }
    pugi::xpath_node_set select(std::string_view xpath) const;
    pugi::xpath_node_set select(std::string_view partName, std::string_view xpath) const;

    std::vector<std::string> bookmarkNames() const;
    // The text between the bookmark's start and end: w:t texts, "\n" for w:br, "\t" for w:tab.
    std::string bookmarkText(std::string_view name) const;
    // The inline pictures between start and end: their extents in EMU and picture bytes.
    struct Picture {
        long long cx = 0;
        long long cy = 0;
        std::string png;
    };
    std::vector<Picture> bookmarkPictures(std::string_view name) const;
    // The table right after the bookmark's paragraph, as cell texts (empty when there is none),
    // and the values of its borders ("top=single", ...).
    std::vector<std::vector<std::string>> tableAfter(std::string_view name) const;
    std::vector<std::string> tableBordersAfter(std::string_view name) const;

private:
    pugi::xml_node tableNodeAfter(std::string_view name) const;

    std::map<std::string, std::string> parts_;
    std::vector<std::string> problems_;
    std::string mainName_;
    pugi::xml_document document_;
    std::map<std::string, std::string> images_;  // relationship id -> part name
};

}  // namespace vel::docx::testing
