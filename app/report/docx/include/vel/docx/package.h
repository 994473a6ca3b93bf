// An Open Packaging Conventions package (the zip container of .docx and .dotx files) held in
// memory: its parts by name, read from and written to bytes. Nothing is ever extracted to disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vel::docx {

// A package or document that cannot be read or made; the text names it and says why.
class DocxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a package read from outside may hold.
struct PackageLimits {
    size_t maxEntries = 1000;
    size_t maxPartSize = size_t{32} << 20;
    size_t maxTotalSize = size_t{128} << 20;
};

struct Part {
    std::string name;   // without leading "/", e.g. "word/document.xml"
    std::string bytes;
};

class Package {
public:
    // Reads the zip bytes; `label` names the package in errors. Folder entries are skipped.
    // Throws DocxError for a damaged zip, an entry over the limits, a part name that is not a
    // plain relative name, or two parts whose names differ only in case.
    static Package read(std::string_view bytes, const std::string& label, const PackageLimits& limits = {});
    static Package readFile(const std::filesystem::path& file, const PackageLimits& limits = {});

    // The zip bytes: [Content_Types].xml first, then the parts in their order, deflated, with a
    // fixed time stamp (the same parts give the same bytes).
    std::string write() const;

    const std::vector<Part>& parts() const { return parts_; }
    // The part of that name (ignoring ASCII case), or null.
    const Part* find(std::string_view name) const;
    Part* find(std::string_view name);
    // Replaces the part of that name or appends a new one.
    void put(std::string name, std::string bytes);

private:
    std::vector<Part> parts_;
};

// The folder part of a part name ("word/document.xml" -> "word/"), and a relationship target
// resolved against it ("media/a.png" -> "word/media/a.png"; "/x" -> "x"; ".." climbs). nullopt
// when the target leaves the package.
std::string partFolder(std::string_view partName);
std::optional<std::string> resolveTarget(std::string_view sourcePart, std::string_view target);
// The relationships part of a part ("word/document.xml" -> "word/_rels/document.xml.rels";
// "" for the package itself -> "_rels/.rels").
std::string relationshipsPartOf(std::string_view partName);

}  // namespace vel::docx
