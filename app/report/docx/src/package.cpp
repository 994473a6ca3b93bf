/*
 * Holds a package as an ordered list of named byte parts and converts it to and from zip bytes
 * through libzip. read checks every entry name, rejects case-insensitive duplicates, skips folder
 * entries and enforces the entry-count, per-part and total-size limits while decompressing. write
 * stores [Content_Types].xml first, deflates each part and stamps each entry with one fixed time,
 * so the output does not depend on when it is made. find and put match names ASCII
 * case-insensitively. partFolder, resolveTarget and relationshipsPartOf turn part names and
 * relationship targets into package part names, as opc.cpp and validate.cpp use them.
 */
#include "vel/docx/package.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "vel/text/utf.h"

namespace vel::docx {

namespace {

// 1980-01-01 12:00 local: the first day a zip time stamp can hold.
constexpr time_t kFixedTime = 315576000;

// zip_discard closes without writing, so an archive still owned here when an exception unwinds
// leaves no output behind.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Consumes the error: after the text is copied, zip_error_fini releases e, so e must not be read
// again.
std::string zipMessage(zip_error_t& e) {
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// A name must be non-empty and valid UTF-8, with no leading or trailing '/', no backslash, no
// "//", no byte below 0x20 and no "." or ".." segment. Example: "word/../x" and "word//x" both
// fail.
bool plainPartName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find("//") != std::string_view::npos) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    size_t start = 0;
    // The <= bound lets the last segment, which has no slash after it, be checked; start = end + 1
    // then passes size and ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view segment = name.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return isValidUtf8(name);
}

}  // namespace

Package Package::read(std::string_view bytes, const std::string& label, const PackageLimits& limits) {
    auto fail = [&](const std::string& why) { return DocxError("The package " + label + " cannot be read: " + why); };
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the buffer is not freed by libzip and must outlive the archive, which here is
    // local to this call.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw fail(zipMessage(error));
    Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // On failure zip_open_from_source leaves the source with the caller, so it is freed here.
        zip_source_free(source);
        throw fail(zipMessage(error));
    }
    zip_error_fini(&error);
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries < 0) throw fail("no entries");
    if (static_cast<uint64_t>(entries) > limits.maxEntries)
        throw fail("more than " + std::to_string(limits.maxEntries) + " entries");
    Package package;
    size_t total = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        // ZIP_FL_ENC_RAW returns the stored name bytes without conversion, so plainPartName's
        // UTF-8 check sees them as stored.
        const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!rawName) throw fail(zip_strerror(archive.get()));
        const std::string name = rawName;
        // Folders are skipped before the name check, which would otherwise reject their trailing
        // slash.
        if (!name.empty() && name.back() == '/') continue;  // a folder
        if (!plainPartName(name)) throw fail("the part name \"" + name + "\" is not allowed");
        // find compares case-insensitively, so "Word/a.xml" and "word/a.xml" count as the same
        // part.
        if (package.find(name)) throw fail("the part \"" + name + "\" occurs twice");
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) throw fail("the part \"" + name + "\": " + zip_strerror(archive.get()));
        std::string content;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) throw fail("the part \"" + name + "\": " + zip_file_strerror(file.get()));
            if (n == 0) break;
            content.append(buffer, static_cast<size_t>(n));
            // Limits are checked after every 64 KiB chunk, so an oversized part stops within one
            // chunk of the limit instead of after full decompression. total excludes the current
            // part until it is appended; for example, with maxTotalSize 100 and 90 bytes already
            // read, a part that reaches 11 bytes throws.
            if (content.size() > limits.maxPartSize)
                throw fail("the part \"" + name + "\" is larger than " + std::to_string(limits.maxPartSize) + " bytes");
            if (total + content.size() > limits.maxTotalSize)
                throw fail("the parts are larger than " + std::to_string(limits.maxTotalSize) + " bytes together");
        }
        total += content.size();
        package.parts_.push_back({name, std::move(content)});
    }
    return package;
}

// Reads the whole file into memory and hands it to read with the quoted path as the label.
Package Package::readFile(const std::filesystem::path& file, const PackageLimits& limits) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DocxError("The package \"" + file.string() + "\" cannot be opened");
    std::ostringstream s;
    s << in.rdbuf();
    return read(s.str(), "\"" + file.string() + "\"", limits);
}

std::string Package::write() const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) throw DocxError("A package cannot be made: " + zipMessage(error));
    // The extra reference keeps the memory buffer alive after zip_close drops the archive's
    // reference, so the result can still be read back. The unique_ptr drops that extra reference
    // on every exit.
    zip_source_keep(target);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, zip_source_free);
    Archive archive(zip_open_from_source(target, ZIP_TRUNCATE, &error));
    if (!archive) throw DocxError("A package cannot be made: " + zipMessage(error));
    zip_error_fini(&error);

    std::vector<const Part*> order;
    for (const Part& p : parts_)
        if (asciiIEquals(p.name, "[Content_Types].xml")) order.push_back(&p);
    for (const Part& p : parts_)
        if (!asciiIEquals(p.name, "[Content_Types].xml")) order.push_back(&p);
    for (const Part* p : order) {
        // zip_source_buffer refers to the part's bytes rather than owning them, so parts_ must not
        // change before zip_close.
        zip_source_t* data = zip_source_buffer(archive.get(), p->bytes.data(), p->bytes.size(), 0);
        if (!data) throw DocxError("A package cannot be made: " + std::string(zip_strerror(archive.get())));
        const zip_int64_t index = zip_file_add(archive.get(), p->name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add rejects stays with the caller and is freed here.
            zip_source_free(data);
            throw DocxError("A package cannot be made: " + std::string(zip_strerror(archive.get())));
        }
        // Every entry is deflated at level 6 and given kFixedTime.
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
        zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), kFixedTime, 0);
    }
    // When close fails, the archive is still owned here and is discarded as the exception unwinds.
    if (zip_close(archive.get()) != 0) throw DocxError("A package cannot be made: " + std::string(zip_strerror(archive.get())));
    (void)archive.release();  // zip_close freed it

    // The finished zip lives in target's buffer; opening the source reads it from the start, and
    // it is closed on both the error and normal paths.
    if (zip_source_open(target) != 0) throw DocxError("A package cannot be made: the result cannot be read");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_source_read(target, buffer, sizeof buffer);
        if (n < 0) {
            zip_source_close(target);
            throw DocxError("A package cannot be made: the result cannot be read");
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    zip_source_close(target);
    return bytes;
}

// A linear scan that returns the first case-insensitive match; the non-const overload reuses it.
const Part* Package::find(std::string_view name) const {
    for (const Part& p : parts_)
        if (asciiIEquals(p.name, name)) return &p;
    return nullptr;
}

Part* Package::find(std::string_view name) { return const_cast<Part*>(std::as_const(*this).find(name)); }

// An existing part keeps its name spelling and position and only gets new bytes; a new part is
// appended. The name is not checked with plainPartName here.
void Package::put(std::string name, std::string bytes) {
    if (Part* p = find(name)) {
        p->bytes = std::move(bytes);
        return;
    }
    parts_.push_back({std::move(name), std::move(bytes)});
}

// Example: "word/document.xml" gives "word/", and "a.xml" gives "".
std::string partFolder(std::string_view partName) {
    const size_t slash = partName.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(partName.substr(0, slash + 1));
}

std::optional<std::string> resolveTarget(std::string_view sourcePart, std::string_view target) {
    // A target starting with '/' is taken from the package root; any other target is joined to the
    // source's folder.
    std::string path = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                  : partFolder(sourcePart) + std::string(target);
    // Drop a fragment or query.
    const size_t cut = path.find_first_of("#?");
    if (cut != std::string::npos) path.resize(cut);
    std::vector<std::string> segments;
    size_t start = 0;
    // Empty and "." segments are dropped, ".." removes the previous segment, and a ".." with
    // nothing left to remove returns nullopt. Example: from "word/document.xml", the target
    // "../media/x.png#a" becomes "media/x.png", while "../../x" gives nullopt.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (segments.empty()) return std::nullopt;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

// Example: "word/document.xml" gives "word/_rels/document.xml.rels", and "" gives "_rels/.rels",
// the package's own relationships.
std::string relationshipsPartOf(std::string_view partName) {
    const size_t slash = partName.rfind('/');
    const std::string folder = slash == std::string_view::npos ? std::string() : std::string(partName.substr(0, slash + 1));
    const std::string file = std::string(slash == std::string_view::npos ? partName : partName.substr(slash + 1));
    return folder + "_rels/" + file + ".rels";
}

}  // namespace vel::docx
