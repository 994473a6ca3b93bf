/*
 * Fills a word-processing template in memory. fromTemplate reads and validates the package, parses
 * the main part with pugixml, settles which prefix names the word namespace, and finds the next
 * free drawing id. setBookmarkText, addPicture and addTable edit the parsed tree through one
 * shared State, which also holds the package, the content types and the main part's relationships;
 * addPicture also adds a media part. save serialises the tree and writes content types and
 * relationships into a copy of the package. It validates the zip before returning it, so the
 * document can be saved more than once.
 */
#include "vel/docx/document.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "vel/docx/opc.h"
#include "vel/docx/validate.h"
#include "xml_names.h"

namespace vel::docx {

namespace {

using namespace detail;

// parse_declaration keeps the XML declaration for saving, and parse_ws_pcdata_single keeps
// whitespace-only text that is an element's only child, so a text of one blank survives.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
constexpr const char* kDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kMainDrawingNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kPictureNamespace = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kRelationshipNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The text width of an A4 page with 2 cm margins, in twentieths of a point.
constexpr int kTableWidthTwips = 9638;

// Splits at CR LF, CR or LF, each one break, and always yields at least one line. For example,
// "a\r\n\nb" gives "a", "" and "b", and a trailing break gives an empty last line.
void lines(std::string_view text, std::vector<std::string>& out) {
    out.clear();
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.push_back(std::move(current));
            current.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += text[i];
        }
    }
    out.push_back(std::move(current));
}

}  // namespace

// Shared by every DocxDocument method: the package and parsed main part are edited in place, and
// save works from copies.
struct DocxDocument::State {
    Package package;
    std::string label;
    std::string mainName;
    pugi::xml_document doc;
    std::string w;  // the main namespace's prefix with its colon ("w:"), or "w:" declared by us
    std::optional<ContentTypes> types;
    std::optional<Relationships> rels;
    // One above the largest docPr id in the template, so added pictures never reuse an existing
    // id.
    long long nextDrawingId = 1;
    // Lets addPicture clear a bookmark only the first time.
    std::map<std::string, bool> filled;  // bookmarks whose content was replaced

    // For example, n("r") gives "w:r", so added elements land in the word namespace however the
    // template prefixes it.
    std::string n(const char* local) const { return w + local; }

    struct Bookmark {
        pugi::xml_node start;
        pugi::xml_node end;
    };

    // Takes the first bookmarkStart of that name and pairs it with the first bookmarkEnd of the
    // same id met from there on, ignoring ends before it. End is null when none follows; nullopt
    // means no such name.
    std::optional<Bookmark> find(std::string_view name) const {
        for (pugi::xml_node s : allElements(doc)) {
            if (localName(s) != "bookmarkStart" || std::string_view(attributeByLocalName(s, "name").value()) != name)
                continue;
            const std::string id = attributeByLocalName(s, "id").value();
            bool after = false;
            for (pugi::xml_node e : allElements(doc)) {
                if (e == s) after = true;
                if (after && localName(e) == "bookmarkEnd" && attributeByLocalName(e, "id").value() == id)
                    return Bookmark{s, e};
            }
            return Bookmark{s, {}};
        }
        return std::nullopt;
    }

    // The bookmark, enclosing content between two siblings of one paragraph.
    Bookmark inlineBookmark(std::string_view name) const {
        const std::optional<Bookmark> b = find(name);
        if (!b) throw DocxError("The bookmark " + std::string(name) + " is not in " + label);
        // Start and end must be siblings under one paragraph, so what lies between is a plain run
        // of siblings that can be removed and refilled.
        if (!b->end || b->start.parent() != b->end.parent() || localName(b->start.parent()) != "p")
            throw DocxError("The bookmark " + std::string(name) + " of " + label + " does not lie within one paragraph");
        return *b;
    }

    // Removes what the bookmark encloses the first time it is filled; returns the run
    // properties of its first run (null when none).
    pugi::xml_document takeContent(const Bookmark& b, std::string_view name, bool always) {
        pugi::xml_document rPr;
        std::vector<pugi::xml_node> between;
        for (pugi::xml_node x = b.start.next_sibling(); x && x != b.end; x = x.next_sibling()) between.push_back(x);
        for (pugi::xml_node x : between) {
            if (rPr.first_child()) break;
            // A sibling and its descendants are searched, so a run inside a wrapper element still
            // supplies formatting; only the first run found per sibling is looked at.
            std::vector<pugi::xml_node> candidates{x};
            for (pugi::xml_node d : allElements(x)) candidates.push_back(d);
            for (pugi::xml_node r : candidates) {
                if (localName(r) != "r") continue;
                for (pugi::xml_node p : r.children())
                    if (localName(p) == "rPr") rPr.append_copy(p);
                break;
            }
        }
        bool& done = filled[std::string(name)];
        // setBookmarkText passes always, so each call replaces the content, including pictures
        // added there. addPicture clears only on the first fill, so its pictures follow one
        // another.
        if (always || !done)
            for (pugi::xml_node x : between) b.start.parent().remove_child(x);
        done = true;
        return rPr;
    }

    pugi::xml_node newRun(pugi::xml_node before, const pugi::xml_document& rPr) {
        // Inserting before bookmarkEnd keeps the new run inside the bookmark, after anything added
        // earlier.
        pugi::xml_node run = before.parent().insert_child_before(n("r").c_str(), before);
        if (rPr.first_child()) run.append_copy(rPr.first_child());
        return run;
    }

    // The text is made XML-safe and split into lines, with a br before each line after the first
    // and a tab element for each tab. For example, "a\tb\nc" becomes t a, tab, t b, br, t c. Empty
    // segments add no t.
    void appendText(pugi::xml_node run, std::string_view text) {
        std::vector<std::string> parts;
        lines(xmlSafeText(text), parts);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) run.append_child(n("br").c_str());
            std::string segment;
            auto flush = [&] {
                if (segment.empty()) return;
                pugi::xml_node t = run.append_child(n("t").c_str());
                t.append_attribute("xml:space") = "preserve";
                t.text().set(segment.c_str());
                segment.clear();
            };
            for (char c : parts[i]) {
                if (c == '\t') {
                    flush();
                    run.append_child(n("tab").c_str());
                } else {
                    segment += c;
                }
            }
            flush();
        }
    }

    std::string newMediaPart() const {
        // Counts up to the first unused name, e.g. word/media/velfit1.png; find ignores case, so a
        // template's VELFIT1.PNG is skipped too.
        for (int k = 1;; ++k) {
            std::string name = partFolder(mainName) + "media/velfit" + std::to_string(k) + ".png";
            if (!package.find(name)) return name;
        }
    }
};

DocxDocument::DocxDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, as a unique_ptr to an incomplete type requires.
DocxDocument::~DocxDocument() = default;
DocxDocument::DocxDocument(DocxDocument&&) noexcept = default;
DocxDocument& DocxDocument::operator=(DocxDocument&&) noexcept = default;

DocxDocument DocxDocument::fromTemplate(std::string_view bytes, const std::string& label, const PackageLimits& limits) {
    auto s = std::make_unique<State>();
    s->label = label;
    s->package = Package::read(bytes, label, limits);
    // Templates pass as well as documents; save rewrites the main type later.
    const std::vector<std::string> problems = validatePackage(s->package, MainPart::DocumentOrTemplate);
    if (!problems.empty()) throw DocxError("The template " + label + " is damaged: " + problems.front());
    // Validation has already required the officeDocument relationship and its target part, which
    // these two lines rely on.
    s->mainName = *mainPartName(s->package);
    const Part* main = s->package.find(s->mainName);
    if (!s->doc.load_buffer(main->bytes.data(), main->bytes.size(), kParseFlags))
        throw DocxError("The template " + label + " is damaged: its main part cannot be read");
    pugi::xml_node root = s->doc.document_element();
    // The root's prefix decides all added names. w:document gives w and the declaration xmlns:w,
    // while an unprefixed root gives xmlns.
    const std::string_view rootName = root.name();
    const size_t colon = rootName.find(':');
    const std::string prefix = colon == std::string_view::npos ? std::string() : std::string(rootName.substr(0, colon));
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    if (localName(root) != "document" || std::string_view(root.attribute(declaration.c_str()).value()) != kWordNamespace)
        throw DocxError("The template " + label + " is not a word-processing document");
    if (prefix.empty()) {
        // Attributes need a prefix to be in the namespace: "w" is declared for what is added.
        pugi::xml_attribute existing = root.attribute("xmlns:w");
        if (existing && std::string_view(existing.value()) != kWordNamespace)
            throw DocxError("The template " + label + " uses the prefix w for another namespace");
        if (!existing) root.append_attribute("xmlns:w") = kWordNamespace;
        s->w = "w:";
    } else {
        s->w = prefix + ":";
    }
    for (pugi::xml_node e : allElements(s->doc)) {
        if (localName(e) != "docPr") continue;
        char* end = nullptr;
        const long long id = std::strtoll(attributeByLocalName(e, "id").value(), &end, 10);
        // Only a whole decimal id below 2^31 - 1 moves the counter: ids 3 and 7 leave it at 8, and
        // 12a is ignored.
        if (end && *end == '\0' && id >= s->nextDrawingId && id < (1LL << 31) - 1) s->nextDrawingId = id + 1;
    }
    s->types.emplace(s->package);
    s->rels.emplace(s->package, s->mainName);
    return DocxDocument(std::move(s));
}

// Every bookmarkStart counts, so a name used twice appears twice.
std::vector<std::string> DocxDocument::bookmarks() const {
    std::vector<std::string> names;
    for (pugi::xml_node e : allElements(state_->doc))
        if (localName(e) == "bookmarkStart") names.emplace_back(attributeByLocalName(e, "name").value());
    return names;
}

bool DocxDocument::hasBookmark(std::string_view name) const { return state_->find(name).has_value(); }

void DocxDocument::setBookmarkText(std::string_view name, std::string_view text) {
    State& s = *state_;
    const State::Bookmark b = s.inlineBookmark(name);
    const pugi::xml_document rPr = s.takeContent(b, name, true);
    s.appendText(s.newRun(b.end, rPr), text);
}

void DocxDocument::addPicture(std::string_view name, std::string png, double widthPt, double heightPt) {
    State& s = *state_;
    const State::Bookmark b = s.inlineBookmark(name);
    // The returned formatting is dropped: picture runs get no run properties.
    s.takeContent(b, name, false);
    if (s.nextDrawingId >= (1LL << 31) - 1) throw DocxError("The document " + s.label + " has too many drawings");
    const long long id = s.nextDrawingId++;
    const std::string media = s.newMediaPart();
    // The target is relative to the main part's folder: word/media/velfit1.png becomes
    // media/velfit1.png.
    const std::string target = media.substr(partFolder(s.mainName).size());
    // The relationship lives only in memory until save writes the rels part.
    const std::string rid = s.rels->add(kImageRelationship, target);
    s.package.put(media, std::move(png));
    s.types->addDefault("png", "image/png");

    // 100 points give 100 × 12700 = 1,270,000 EMU; llround rounds fractional sizes.
    const std::string cx = std::to_string(std::llround(widthPt * static_cast<double>(kEmuPerPoint)));
    const std::string cy = std::to_string(std::llround(heightPt * static_cast<double>(kEmuPerPoint)));
    const std::string idText = std::to_string(id);
    const std::string title = "Picture " + idText;
    pugi::xml_node run = s.newRun(b.end, pugi::xml_document());
    // The drawing namespaces are declared on the elements using them, leaving the root's
    // declarations unchanged.
    pugi::xml_node inl = run.append_child(s.n("drawing").c_str()).append_child("wp:inline");
    inl.append_attribute("xmlns:wp") = kDrawingNamespace;
    for (const char* d : {"distT", "distB", "distL", "distR"}) inl.append_attribute(d) = "0";
    pugi::xml_node extent = inl.append_child("wp:extent");
    extent.append_attribute("cx") = cx.c_str();
    extent.append_attribute("cy") = cy.c_str();
    pugi::xml_node docPr = inl.append_child("wp:docPr");
    // docPr and cNvPr share the id, and docPr ids are what fromTemplate scans.
    docPr.append_attribute("id") = idText.c_str();
    docPr.append_attribute("name") = title.c_str();
    pugi::xml_node graphic = inl.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = kMainDrawingNamespace;
    pugi::xml_node data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = kPictureNamespace;
    pugi::xml_node pic = data.append_child("pic:pic");
    pic.append_attribute("xmlns:pic") = kPictureNamespace;
    pugi::xml_node nv = pic.append_child("pic:nvPicPr");
    pugi::xml_node cNvPr = nv.append_child("pic:cNvPr");
    cNvPr.append_attribute("id") = idText.c_str();
    cNvPr.append_attribute("name") = media.substr(media.rfind('/') + 1).c_str();
    nv.append_child("pic:cNvPicPr");
    pugi::xml_node fill = pic.append_child("pic:blipFill");
    pugi::xml_node blip = fill.append_child("a:blip");
    blip.append_attribute("xmlns:r") = kRelationshipNamespace;
    blip.append_attribute("r:embed") = rid.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node sp = pic.append_child("pic:spPr");
    pugi::xml_node xfrm = sp.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node ext = xfrm.append_child("a:ext");
    ext.append_attribute("cx") = cx.c_str();
    ext.append_attribute("cy") = cy.c_str();
    pugi::xml_node geometry = sp.append_child("a:prstGeom");
    geometry.append_attribute("prst") = "rect";
    geometry.append_child("a:avLst");
}

// A table needs only the bookmark start to lie inside some paragraph: the code climbs to the
// nearest enclosing p and inserts the table after it.
void DocxDocument::addTable(std::string_view name, const std::vector<std::vector<std::string>>& rows) {
    State& s = *state_;
    const std::optional<State::Bookmark> b = s.find(name);
    if (!b) throw DocxError("The bookmark " + std::string(name) + " is not in " + s.label);
    pugi::xml_node paragraph = b->start;
    while (paragraph && localName(paragraph) != "p") paragraph = paragraph.parent();
    if (!paragraph || !paragraph.parent())
        throw DocxError("The bookmark " + std::string(name) + " of " + s.label + " does not lie within a paragraph");
    // Columns equal the longest row, at least 1, and shorter rows are padded with empty cells.
    // Width is split evenly, so four columns get 9638 / 4 = 2409 twips each.
    size_t columns = 1;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    const std::string cellWidth = std::to_string(kTableWidthTwips / static_cast<int>(columns));

    pugi::xml_node table = paragraph.parent().insert_child_after(s.n("tbl").c_str(), paragraph);
    pugi::xml_node props = table.append_child(s.n("tblPr").c_str());
    pugi::xml_node width = props.append_child(s.n("tblW").c_str());
    width.append_attribute(s.n("w").c_str()) = "0";
    width.append_attribute(s.n("type").c_str()) = "auto";
    pugi::xml_node borders = props.append_child(s.n("tblBorders").c_str());
    for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        pugi::xml_node line = borders.append_child(s.n(edge).c_str());
        line.append_attribute(s.n("val").c_str()) = "single";
        line.append_attribute(s.n("sz").c_str()) = "4";
        line.append_attribute(s.n("space").c_str()) = "0";
        line.append_attribute(s.n("color").c_str()) = "auto";
    }
    pugi::xml_node grid = table.append_child(s.n("tblGrid").c_str());
    for (size_t c = 0; c < columns; ++c) grid.append_child(s.n("gridCol").c_str()).append_attribute(s.n("w").c_str()) = cellWidth.c_str();
    for (const auto& row : rows) {
        pugi::xml_node tr = table.append_child(s.n("tr").c_str());
        for (size_t c = 0; c < columns; ++c) {
            pugi::xml_node tc = tr.append_child(s.n("tc").c_str());
            pugi::xml_node tcW = tc.append_child(s.n("tcPr").c_str()).append_child(s.n("tcW").c_str());
            tcW.append_attribute(s.n("w").c_str()) = cellWidth.c_str();
            tcW.append_attribute(s.n("type").c_str()) = "dxa";
            pugi::xml_node p = tc.append_child(s.n("p").c_str());
            // Every cell gets a paragraph; an empty cell keeps it without a run.
            if (c < row.size() && !row[c].empty()) s.appendText(p.append_child(s.n("r").c_str()), row[c]);
        }
    }
    // A table is followed by a paragraph: cells and the body end with one, and two tables in a
    // row would merge.
    pugi::xml_node next = table.next_sibling();
    while (next && next.type() != pugi::node_element) next = next.next_sibling();
    if (!next || localName(next) != "p") paragraph.parent().insert_child_after(s.n("p").c_str(), table);
}

std::string DocxDocument::save() const {
    State& s = *state_;
    // Works on a copy, so the document stays editable and save can be called again.
    Package out = s.package;
    std::ostringstream xml;
    s.doc.save(xml, "", pugi::format_raw, pugi::encoding_utf8);
    out.put(s.mainName, xml.str());
    ContentTypes types = *s.types;
    // Forcing the document type turns a template's main part into that of a .docx.
    types.setOverride(s.mainName, kDocumentMainType);
    types.addDefault("rels", kRelationshipsType);
    out.put(kContentTypesPart, types.toXml());
    out.put(s.rels->partName(), s.rels->toXml());
    std::string bytes = out.write();
    // The finished bytes are validated as a document, and a problem throws instead of returning
    // them.
    const std::vector<std::string> problems = validateDocxPackage(bytes);
    if (!problems.empty()) throw DocxError("The document made from " + s.label + " would be damaged: " + problems.front());
    return bytes;
}

}  // namespace vel::docx
