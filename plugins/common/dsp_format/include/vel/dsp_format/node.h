// Bases of the element handles: attribute access with the binding's rules, single children and
// indexed items of one tag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace vel::dsp_format {

class TXMLDocument;

class TXMLNode {
public:
    TXMLNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node) : doc_(std::move(doc)), node_(node) {}

    // The document this element belongs to (kept alive by the handle).
    TXMLDocument OwnerDocument() const;
    pugi::xml_node dom() const noexcept { return node_; }

protected:
    // A missing attribute is created empty and "" returned.
    std::u16string textAttribute(const char* name) const;
    // Raises DspFormatError(Text) for a value with a NUL or a lone surrogate, leaving the element
    // as it was.
    // A missing attribute is created empty; missing, empty or not an optional sign followed by
    // decimal digits within 32 bits raises DspFormatError(Conversion).
    int32_t integerAttribute(const char* name) const;
    void setTextAttribute(const char* name, std::u16string_view value) const;
    void setIntegerAttribute(const char* name, int32_t value) const;
    // The child element of that name (in no namespace), appended when missing.
    pugi::xml_node singleChild(const char* name) const;

    const std::shared_ptr<pugi::xml_document>& doc() const noexcept { return doc_; }

private:
    std::shared_ptr<pugi::xml_document> doc_;
    pugi::xml_node node_;
};

// An element whose children of one tag (the item tag) form an indexed list; children of other
// names or of another namespace, comments and text stay in place and are skipped.
class TXMLNodeCollection : public TXMLNode {
public:
    TXMLNodeCollection(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node, const char* itemTag)
        : TXMLNode(std::move(doc), node), itemTag_(itemTag) {}

    // Number of children with the item tag.
    int32_t Count() const;
    // Removes every item; the other children stay.
    void Clear() const;
    // Removes the item at index; raises DspFormatError(Index) outside 0 .. Count()-1.
    void Delete(int32_t index) const;
    // Removes node when it is an item of this collection and returns the index it had; -1 (and
    // nothing removed) otherwise.
    int32_t Remove(const TXMLNode& node) const;

protected:
    // Raises DspFormatError(Index) outside 0 .. Count()-1.
    pugi::xml_node itemNode(int32_t index) const;
    pugi::xml_node addItem() const;
    // Position among all child nodes kept, 0 .. their number (which appends).
    pugi::xml_node insertItem(int32_t position) const;

private:
    bool isItem(pugi::xml_node child) const;
    pugi::xml_node nextItem(pugi::xml_node from) const;  // from itself when it is an item

    const char* itemTag_;
};

// Whether an element is in no namespace: the nearest default-namespace declaration on it or an
// ancestor is absent or empty.
bool InNoNamespace(pugi::xml_node element);

// Strict 32-bit decimal reading: optional sign, digits, nothing else.
bool parseInt32(std::string_view text, int32_t& out);

}  // namespace vel::dsp_format
