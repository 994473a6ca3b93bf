// The two bookkeeping parts of a package: the content types and the relationships of a part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/docx/package.h"

namespace vel::docx {

inline constexpr const char* kContentTypesPart = "[Content_Types].xml";
inline constexpr const char* kRelationshipsType = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kOfficeDocumentRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kImageRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kDocumentMainType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
inline constexpr const char* kTemplateMainType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
inline constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

class ContentTypes {
public:
    // Throws DocxError when the part is missing or not well-formed.
    explicit ContentTypes(const Package& package);
    // The content type of a part ("" when none applies): its override, else its extension's default.
    std::string typeOf(std::string_view partName) const;
    bool hasDefault(std::string_view extension) const;
    void addDefault(std::string extension, std::string type);
    void setOverride(std::string partName, std::string type);
    std::string toXml() const;

private:
    std::vector<std::pair<std::string, std::string>> defaults_;   // extension, type
    std::vector<std::pair<std::string, std::string>> overrides_;  // part name (no "/"), type
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

class Relationships {
public:
    // The relationships of a part ("" for the package); none when its part is missing.
    // Throws DocxError when the part is not well-formed.
    Relationships(const Package& package, std::string_view sourcePart);
    const std::vector<Relationship>& items() const { return items_; }
    // The resolved target part of the first relationship of that type.
    std::optional<std::string> targetOf(std::string_view type) const;
    // Adds an internal relationship with a fresh id; returns the id.
    std::string add(std::string type, std::string target);
    std::string toXml() const;
    const std::string& partName() const { return partName_; }

private:
    std::string source_;
    std::string partName_;
    std::vector<Relationship> items_;
};

// Whether a content type is XML.
bool isXmlType(std::string_view type);
// The name of the main document part (the officeDocument relationship of the package).
std::optional<std::string> mainPartName(const Package& package);

}  // namespace vel::docx
