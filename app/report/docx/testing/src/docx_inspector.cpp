#include "vel/docx/testing/docx_inspector.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "vel/docx/opc.h"
#include "vel/docx/package.h"
#include "vel/docx/validate.h"

namespace vel::docx::testing {

namespace {

// Nodes strictly between two nodes of the document, in document order.
std::vector<pugi::xml_node> between(const pugi::xml_document& doc, pugi::xml_node start, pugi::xml_node end) {
    std::vector<pugi::xml_node> out;
    bool inside = false;
    struct Walker : pugi::xml_tree_walker {
        std::vector<pugi::xml_node>* out;
        bool* inside;
        pugi::xml_node start, end;
        bool for_each(pugi::xml_node& n) override {
            if (n == end) return false;
            if (*inside) out->push_back(n);
            if (n == start) *inside = true;
            return true;
        }
    } walker;
    walker.out = &out;
    walker.inside = &inside;
    walker.start = start;
    walker.end = end;
    const_cast<pugi::xml_document&>(doc).traverse(walker);
    return out;
}

}  // namespace

DocxInspector::DocxInspector(std::string bytes) {
    problems_ = validateDocxPackage(bytes);
    const Package package = Package::read(bytes, "inspected document");
    for (const Part& p : package.parts()) parts_[p.name] = p.bytes;
    mainName_ = mainPartName(package).value_or("");
    const std::string& main = part(mainName_);
    if (!document_.load_buffer(main.data(), main.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        throw std::runtime_error("the main part is not XML");
    const Relationships relationships(package, mainName_);
    for (const Relationship& r : relationships.items())
        if (!r.external) images_[r.id] = resolveTarget(mainName_, r.target).value_or("");
}

DocxInspector DocxInspector::fromFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::ostringstream s;
    s << in.rdbuf();
    return DocxInspector(s.str());
}

std::vector<std::string> DocxInspector::partNames() const {
    std::vector<std::string> names;
    for (const auto& p : parts_) names.push_back(p.first);
    return names;
}

bool DocxInspector::hasPart(std::string_view name) const { return parts_.count(std::string(name)) > 0; }

const std::string& DocxInspector::part(std::string_view name) const {
    auto it = parts_.find(std::string(name));
    if (it == parts_.end()) throw std::runtime_error("no part " + std::string(name));
    return it->second;
}

std::string DocxInspector::contentType(std::string_view name) const {
    Package package;
    for (const auto& [n, b] : parts_) package.put(n, b);
    return ContentTypes(package).typeOf(name);
}

pugi::xpath_node_set DocxInspector::select(std::string_view xpath) const {
    return document_.select_nodes(std::string(xpath).c_str());
}

pugi::xpath_node_set DocxInspector::select(std::string_view partName, std::string_view xpath) const {
    static thread_local pugi::xml_document doc;  // the nodes live until the next call
    const std::string& bytes = part(partName);
    doc.load_buffer(bytes.data(), bytes.size());
    return doc.select_nodes(std::string(xpath).c_str());
}

std::vector<std::string> DocxInspector::bookmarkNames() const {
    std::vector<std::string> names;
    for (const pugi::xpath_node& n : select("//w:bookmarkStart")) names.emplace_back(n.node().attribute("w:name").value());
    return names;
}

std::string DocxInspector::bookmarkText(std::string_view name) const {
    const pugi::xml_node start = select("//w:bookmarkStart[@w:name='" + std::string(name) + "']").first().node();
    if (!start) throw std::runtime_error("no bookmark " + std::string(name));
    const std::string id = start.attribute("w:id").value();
    const pugi::xml_node end = select("//w:bookmarkEnd[@w:id='" + id + "']").first().node();
    std::string text;
    for (pugi::xml_node n : between(document_, start, end)) {
        const std::string_view tag = n.name();
        if (tag == "w:t") text += n.text().get();
        else if (tag == "w:br") text += "\n";
        else if (tag == "w:tab") text += "\t";
    }
    return text;
}

std::vector<DocxInspector::Picture> DocxInspector::bookmarkPictures(std::string_view name) const {
    const pugi::xml_node start = select("//w:bookmarkStart[@w:name='" + std::string(name) + "']").first().node();
    if (!start) throw std::runtime_error("no bookmark " + std::string(name));
    const std::string id = start.attribute("w:id").value();
    const pugi::xml_node end = select("//w:bookmarkEnd[@w:id='" + id + "']").first().node();
    std::vector<Picture> pictures;
    for (pugi::xml_node n : between(document_, start, end)) {
        if (std::string_view(n.name()) != "wp:inline") continue;
        Picture p;
        p.cx = n.child("wp:extent").attribute("cx").as_llong();
        p.cy = n.child("wp:extent").attribute("cy").as_llong();
        const pugi::xml_node blip = n.select_node(".//a:blip").node();
        auto it = images_.find(blip.attribute("r:embed").value());
        if (it != images_.end() && hasPart(it->second)) p.png = part(it->second);
        pictures.push_back(std::move(p));
    }
    return pictures;
}

pugi::xml_node DocxInspector::tableNodeAfter(std::string_view name) const {
    pugi::xml_node start = select("//w:bookmarkStart[@w:name='" + std::string(name) + "']").first().node();
    if (!start) throw std::runtime_error("no bookmark " + std::string(name));
    pugi::xml_node p = start;
    while (p && std::string_view(p.name()) != "w:p") p = p.parent();
    pugi::xml_node next = p ? p.next_sibling() : pugi::xml_node();
    while (next && next.type() != pugi::node_element) next = next.next_sibling();
    return next && std::string_view(next.name()) == "w:tbl" ? next : pugi::xml_node();
}

std::vector<std::vector<std::string>> DocxInspector::tableAfter(std::string_view name) const {
    std::vector<std::vector<std::string>> rows;
    const pugi::xml_node table = tableNodeAfter(name);
    for (pugi::xml_node tr : table.children("w:tr")) {
        std::vector<std::string> cells;
        for (pugi::xml_node tc : tr.children("w:tc")) {
            std::string text;
            for (const pugi::xpath_node& t : tc.select_nodes(".//w:t")) text += t.node().text().get();
            cells.push_back(text);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::vector<std::string> DocxInspector::tableBordersAfter(std::string_view name) const {
    std::vector<std::string> out;
    for (pugi::xml_node b : tableNodeAfter(name).child("w:tblPr").child("w:tblBorders").children())
        out.push_back(std::string(b.name()).substr(2) + "=" + b.attribute("w:val").value());
    return out;
}

}  // namespace vel::docx::testing
