// A word-processing document made from a template package and filled at its bookmarks.
//
//   DocxDocument doc = DocxDocument::fromTemplate(bytes, "\"Report_en.dotx\"");
//   if (doc.hasBookmark("Surname")) doc.setBookmarkText("Surname", "Müller");
//   doc.addPicture("GraphRight", png, 100, 100);
//   doc.addTable("ParametersRight", {{"Parameter", "Value"}, {"Gain", "12 dB"}});
//   std::string docx = doc.save();
//
// Bookmarks are looked up in the main document part. Text replaces what the bookmark encloses,
// formatted like its first run; the bookmark itself stays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vel/docx/package.h"

namespace vel::docx {

// 12700 EMU (drawing units) to a point.
inline constexpr int64_t kEmuPerPoint = 12700;

class DocxDocument {
public:
    // Reads a template (or document) package. `label` names it in errors. Throws DocxError for a
    // package that is damaged, over the limits or not a sound word-processing package.
    static DocxDocument fromTemplate(std::string_view bytes, const std::string& label, const PackageLimits& limits = {});
    ~DocxDocument();
    DocxDocument(DocxDocument&&) noexcept;
    DocxDocument& operator=(DocxDocument&&) noexcept;

    // Bookmark names, in document order.
    std::vector<std::string> bookmarks() const;
    bool hasBookmark(std::string_view name) const;
    // Replaces what the bookmark encloses with the text: CR LF, CR and LF become line breaks,
    // tabs become tabs, other control characters and invalid UTF-8 are left out (U+FFFD).
    // Throws DocxError when the bookmark is missing or does not lie within one paragraph.
    void setBookmarkText(std::string_view name, std::string_view text);
    // Adds an inline PNG picture of that size in points at the end of what the bookmark
    // encloses (after the pictures added there before).
    void addPicture(std::string_view name, std::string png, double widthPt, double heightPt);
    // Adds a table right after the bookmark's paragraph: the rows of cell texts, every cell and
    // the outer edge with single lines.
    void addTable(std::string_view name, const std::vector<std::vector<std::string>>& rows);

    // The .docx bytes: the main part's content type becomes that of a document.
    std::string save() const;

private:
    struct State;
    explicit DocxDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Text as it may stand in XML: invalid UTF-8 becomes U+FFFD; characters XML cannot hold are
// left out, except that tab, CR and LF stay.
std::string xmlSafeText(std::string_view text);

}  // namespace vel::docx
