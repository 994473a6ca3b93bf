// Element and attribute names regardless of the prefix a part gives their namespace.
#pragma once

#include <pugixml.hpp>

#include <string_view>
#include <vector>

namespace vel::docx::detail {

// Splits at the first colon: "w:t" gives "t", and a name without a colon is returned unchanged.
inline std::string_view localName(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline pugi::xml_attribute attributeByLocalName(const pugi::xml_node& n, std::string_view local) {
    for (pugi::xml_attribute a : n.attributes()) {
        std::string_view name = a.name();
        const size_t colon = name.find(':');
        if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
        // Namespace declarations are skipped, since "xmlns:w" would otherwise match a lookup for
        // "w". An empty attribute, which tests false, is returned when nothing matches.
        if (name == local && std::string_view(a.name()).substr(0, 6) != "xmlns:") return a;
    }
    return {};
}

// Every element below a node, in document order, without recursion.
inline std::vector<pugi::xml_node> allElements(const pugi::xml_node& root) {
    std::vector<pugi::xml_node> out;
    pugi::xml_node n = root.first_child();
    while (n) {
        if (n.type() == pugi::node_element) out.push_back(n);
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling() && n != root) n = n.parent();
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    return out;
}

}  // namespace vel::docx::detail
