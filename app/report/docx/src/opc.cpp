/*
 * Reads and writes a package's two bookkeeping parts: the content-type table and the relationships
 * of one source part. ContentTypes parses [Content_Types].xml into Default entries (by extension)
 * and Override entries (by part name). It answers lookups with overrides first, and writes the
 * table back with the leading slash restored on part names. Relationships reads the relationships
 * part of a source part, where "" stands for the package itself; it resolves internal targets
 * against the source's folder, hands out fresh ids and writes the list back. Both parse through
 * parse(), and mainPartName chains them to find the office-document part.
 */
#include "vel/docx/opc.h"

#include <pugixml.hpp>

#include <sstream>

#include "vel/text/utf.h"

namespace vel::docx {

namespace {

// A missing part gives an empty document with no root, so callers simply see no children. Only a
// present but malformed part throws DocxError.
pugi::xml_document parse(const Package& package, std::string_view name) {
    const Part* part = package.find(name);
    pugi::xml_document doc;
    if (!part) return doc;
    const pugi::xml_parse_result r = doc.load_buffer(part->bytes.data(), part->bytes.size(), pugi::parse_default);
    if (!r) throw DocxError("The part \"" + std::string(name) + "\" is not well-formed XML: " + r.description());
    return doc;
}

// Takes the text after the last dot, but only when that dot lies in the last segment. Example:
// "word/media/image1.png" gives "png", while "a.d/file" gives "" because the dot comes before the
// slash.
std::string extensionOf(std::string_view partName) {
    const size_t slash = partName.rfind('/');
    const size_t dot = partName.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return std::string(partName.substr(dot + 1));
}

// Stored override names lose their leading slash so they compare directly with package part names,
// which Package::read never lets start with '/'.
std::string withoutSlash(std::string_view name) {
    return std::string(!name.empty() && name.front() == '/' ? name.substr(1) : name);
}

// A new part's document with its XML declaration.
pugi::xml_document newPartDocument() {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    return doc;
}

// format_raw writes no indentation or line breaks, and the declaration node from newPartDocument
// is saved as the first node.
std::string serialize(const pugi::xml_document& doc) {
    std::ostringstream s;
    doc.save(s, "", pugi::format_raw, pugi::encoding_utf8);
    return s.str();
}

// Matches an element by its local name, whatever its prefix.
bool localNameIs(const pugi::xml_node& n, std::string_view local) {
    std::string_view name = n.name();
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name == local;
}

}  // namespace

// Any type ending in "+xml" counts, as do the two plain XML types; callers treat every other type,
// such as "image/png", as binary.
bool isXmlType(std::string_view type) {
    return type.ends_with("+xml") || type == "application/xml" || type == "text/xml";
}

ContentTypes::ContentTypes(const Package& package) {
    // Presence is checked first because parse returns an empty document for a missing part, which
    // would otherwise surface as the "no Types element" error below.
    if (!package.find(kContentTypesPart)) throw DocxError("The package has no [Content_Types].xml");
    const pugi::xml_document doc = parse(package, kContentTypesPart);
    const pugi::xml_node types = doc.document_element();
    if (!localNameIs(types, "Types")) throw DocxError("[Content_Types].xml has no Types element");
    // Children other than Default and Override are ignored. Duplicates are kept in document order,
    // and typeOf returns the first one.
    for (pugi::xml_node n : types.children()) {
        if (localNameIs(n, "Default"))
            defaults_.emplace_back(n.attribute("Extension").value(), n.attribute("ContentType").value());
        else if (localNameIs(n, "Override"))
            overrides_.emplace_back(withoutSlash(n.attribute("PartName").value()), n.attribute("ContentType").value());
    }
}

// Overrides win over defaults, and both match ASCII case-insensitively. Example:
// "word/document.xml" with an override gets that type, and "word/media/a.PNG" falls back to a png
// default. A name with no extension, or no match at all, returns "".
std::string ContentTypes::typeOf(std::string_view partName) const {
    for (const auto& [part, type] : overrides_)
        if (asciiIEquals(part, partName)) return type;
    const std::string ext = extensionOf(partName);
    for (const auto& [extension, type] : defaults_)
        if (!ext.empty() && asciiIEquals(extension, ext)) return type;
    return {};
}

bool ContentTypes::hasDefault(std::string_view extension) const {
    for (const auto& d : defaults_)
        if (asciiIEquals(d.first, extension)) return true;
    return false;
}

// Keeps the first type given for an extension; a later call with a different type is ignored.
void ContentTypes::addDefault(std::string extension, std::string type) {
    if (!hasDefault(extension)) defaults_.emplace_back(std::move(extension), std::move(type));
}

// A case-insensitive match replaces the type but keeps the stored spelling of the name. The name
// is expected without a leading slash, since toXml prepends one.
void ContentTypes::setOverride(std::string partName, std::string type) {
    for (auto& [part, t] : overrides_)
        if (asciiIEquals(part, partName)) {
            t = std::move(type);
            return;
        }
    overrides_.emplace_back(std::move(partName), std::move(type));
}

std::string ContentTypes::toXml() const {
    pugi::xml_document doc = newPartDocument();
    pugi::xml_node types = doc.append_child("Types");
    types.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
    for (const auto& [extension, type] : defaults_) {
        pugi::xml_node d = types.append_child("Default");
        d.append_attribute("Extension") = extension.c_str();
        d.append_attribute("ContentType") = type.c_str();
    }
    for (const auto& [part, type] : overrides_) {
        pugi::xml_node o = types.append_child("Override");
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type.c_str();
    }
    return serialize(doc);
}

// A missing relationships part yields an empty list. Missing attributes read as "", and only
// TargetMode exactly "External" marks a relationship external.
Relationships::Relationships(const Package& package, std::string_view sourcePart)
    : source_(sourcePart), partName_(relationshipsPartOf(sourcePart)) {
    const pugi::xml_document doc = parse(package, partName_);
    for (pugi::xml_node n : doc.document_element().children()) {
        if (!localNameIs(n, "Relationship")) continue;
        Relationship r;
        r.id = n.attribute("Id").value();
        r.type = n.attribute("Type").value();
        r.target = n.attribute("Target").value();
        r.external = std::string_view(n.attribute("TargetMode").value()) == "External";
        items_.push_back(std::move(r));
    }
}

// The first internal relationship of the type wins. nullopt means either no such relationship or a
// target that climbs above the package root.
std::optional<std::string> Relationships::targetOf(std::string_view type) const {
    for (const Relationship& r : items_)
        if (!r.external && r.type == type) return resolveTarget(source_, r.target);
    return std::nullopt;
}

std::string Relationships::add(std::string type, std::string target) {
    // The search starts at the count plus one and climbs until no existing id matches. Example:
    // with ids rId1, rId2 and rIdVel3, it tries rIdVel3, finds it taken, and returns rIdVel4. The
    // new relationship is always internal.
    for (int n = static_cast<int>(items_.size()) + 1;; ++n) {
        std::string id = "rIdVel" + std::to_string(n);
        bool taken = false;
        for (const Relationship& r : items_) taken = taken || r.id == id;
        if (taken) continue;
        items_.push_back({id, std::move(type), std::move(target), false});
        return id;
    }
}

std::string Relationships::toXml() const {
    pugi::xml_document doc = newPartDocument();
    pugi::xml_node root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
    for (const Relationship& r : items_) {
        pugi::xml_node n = root.append_child("Relationship");
        n.append_attribute("Id") = r.id.c_str();
        n.append_attribute("Type") = r.type.c_str();
        n.append_attribute("Target") = r.target.c_str();
        if (r.external) n.append_attribute("TargetMode") = "External";
    }
    return serialize(doc);
}

// A source of "" reads "_rels/.rels". This throws DocxError when that part is malformed, and
// returns nullopt when the part or the relationship is absent.
std::optional<std::string> mainPartName(const Package& package) {
    return Relationships(package, "").targetOf(kOfficeDocumentRelationship);
}

}  // namespace vel::docx
