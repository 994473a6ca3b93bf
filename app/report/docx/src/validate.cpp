/*
 * Checks a package and collects problems as messages, going on after most of them. A content-type
 * table that cannot be read ends the check at once. After that, every part needs a content type,
 * XML-typed parts must parse and have a root, and png parts need a png default. Every
 * relationships part must belong to an existing part, and each internal target must exist. Last,
 * the main part must exist and be a document, or a template when allowed, and its bookmark and
 * drawing ids must be unique. validateDocxPackage reads bytes with read's default limits and turns
 * a read failure into the only problem.
 */
#include "vel/docx/validate.h"

#include <pugixml.hpp>

#include <set>

#include "vel/docx/opc.h"
#include "xml_names.h"
#include "vel/text/utf.h"

namespace vel::docx {

namespace {

using namespace detail;

// Example: "_rels/.rels" and "word/_rels/document.xml.rels" match, but "word/x.rels" does not.
bool isRelationshipsPart(std::string_view name) {
    return name.ends_with(".rels") && (name.starts_with("_rels/") || name.find("/_rels/") != std::string_view::npos);
}

// The part a relationships part belongs to ("" for the package).
std::string sourceOfRelationships(std::string_view rels) {
    // Only called on names that isRelationshipsPart accepted, so the marker exists and the rest
    // ends in ".rels". Example: "word/_rels/document.xml.rels" gives "word/document.xml", and
    // "_rels/.rels" gives "".
    const size_t marker = rels.rfind("_rels/");
    const std::string folder(rels.substr(0, marker));
    std::string file(rels.substr(marker + 6));
    file.resize(file.size() - 5);  // ".rels"
    return folder + file;
}

// Elements and their "id" attribute are matched by local name. Each repeat after the first is
// reported, so three equal ids give two messages; elements without an id are skipped.
void checkUniqueIds(const pugi::xml_document& doc, std::string_view element, const char* what,
                    std::vector<std::string>& problems) {
    std::set<std::string> seen;
    for (pugi::xml_node n : allElements(doc)) {
        if (localName(n) != element) continue;
        const pugi::xml_attribute id = attributeByLocalName(n, "id");
        if (!id) continue;
        if (!seen.insert(id.value()).second) problems.push_back(std::string("The ") + what + " id " + id.value() + " occurs twice");
    }
}

}  // namespace

std::vector<std::string> validatePackage(const Package& package, MainPart main) {
    std::vector<std::string> problems;
    std::optional<ContentTypes> types;
    try {
        // Every later check needs the table, so a failure here returns at once.
        types.emplace(package);
    } catch (const DocxError& e) {
        problems.push_back(e.what());
        return problems;
    }
    bool pngParts = false;
    for (const Part& part : package.parts()) {
        // The table itself is skipped because no entry in it describes it.
        if (asciiIEquals(part.name, kContentTypesPart)) continue;
        const std::string type = types->typeOf(part.name);
        if (type.empty()) {
            problems.push_back("The part \"" + part.name + "\" has no content type");
            continue;
        }
        if (part.name.size() > 4 && asciiIEquals(std::string_view(part.name).substr(part.name.size() - 4), ".png"))
            pngParts = true;
        // Only parts with an XML type are parsed; binary parts are not inspected.
        if (isXmlType(type)) {
            pugi::xml_document doc;
            const pugi::xml_parse_result r = doc.load_buffer(part.bytes.data(), part.bytes.size(), pugi::parse_default);
            if (!r) problems.push_back("The part \"" + part.name + "\" is not well-formed XML: " + r.description());
            else if (!doc.document_element()) problems.push_back("The part \"" + part.name + "\" has no root element");
        }
    }
    if (pngParts && !types->hasDefault("png")) problems.push_back("The extension png has no default content type");

    for (const Part& part : package.parts()) {
        if (!isRelationshipsPart(part.name)) continue;
        // A malformed relationships part is recorded, and the loop goes on with the next one.
        try {
            const std::string source = sourceOfRelationships(part.name);
            // Package-level relationships (source "") need no owning part.
            if (!source.empty() && !package.find(source)) {
                problems.push_back("The relationships part \"" + part.name + "\" belongs to no part");
                continue;
            }
            const Relationships relationships(package, source);
            for (const Relationship& r : relationships.items()) {
                if (r.external) continue;
                const std::optional<std::string> target = resolveTarget(source, r.target);
                if (!target || !package.find(*target))
                    problems.push_back("The target \"" + r.target + "\" of relationship " + r.id + " in \"" + part.name +
                                       "\" does not exist");
            }
        } catch (const DocxError& e) {
            problems.push_back(e.what());
        }
    }

    // A throw leaves mainName empty, so the check below also reports the main part as missing.
    std::optional<std::string> mainName;
    try {
        mainName = mainPartName(package);
    } catch (const DocxError& e) {
        problems.push_back(e.what());
    }
    // The remaining checks need the main part, so they stop here without it.
    if (!mainName || !package.find(*mainName)) {
        problems.push_back("The package has no main document part");
        return problems;
    }
    const std::string type = types->typeOf(*mainName);
    const bool document = type == kDocumentMainType;
    // A template type passes only with MainPart::DocumentOrTemplate.
    if (!document && !(main == MainPart::DocumentOrTemplate && type == kTemplateMainType))
        problems.push_back("The main part \"" + *mainName + "\" is not a document (" + type + ")");
    const Part* mainPart = package.find(*mainName);
    pugi::xml_document doc;
    // A parse failure skips the id checks; the earlier loop already reported it when the part's
    // type is an XML type.
    if (doc.load_buffer(mainPart->bytes.data(), mainPart->bytes.size(), pugi::parse_default)) {
        checkUniqueIds(doc, "bookmarkStart", "bookmark", problems);
        checkUniqueIds(doc, "docPr", "drawing", problems);
    }
    return problems;
}

std::vector<std::string> validateDocxPackage(std::string_view bytes, MainPart main) {
    try {
        // "document" is the label that read's error messages show.
        return validatePackage(Package::read(bytes, "document"), main);
    } catch (const DocxError& e) {
        return {e.what()};
    }
}

}  // namespace vel::docx
