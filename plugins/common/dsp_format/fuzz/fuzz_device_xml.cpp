// Loads a text as a device description and walks it with every getter; whatever loads must
// write back to a text that loads to the same tree and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vel/dsp_format/dsp_format.h"

namespace {

using namespace vel::dsp_format;

template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const DspFormatError&) {
    }
}

void walk(const TXMLDSP_DeviceType& d) {
    d.Get_Direction();
    d.Get_Library_();
    for (int32_t i = 0; i < d.Count() && i < 64; ++i) {
        TXMLMemoryType m = d.Get_Memory(i);
        guarded([&] { m.Get_Number(); });
        TXMLParametersType ps = m.Get_Parameters();
        for (int32_t j = 0; j < ps.Count() && j < 256; ++j) {
            TXMLParamType p = ps.Get_Param(j);
            p.Get_Name();
            p.Get_As_Text();
            p.Get_Unit_();
            guarded([&] { p.Get_Value(); });
        }
        TXMLSample_outputType so = m.Get_Sample_output();
        for (int32_t j = 0; j < so.Count() && j < 64; ++j) {
            TXMLGraphType g = so.Get_Graph(j);
            guarded([&] { g.Get_Level(); });
            for (int32_t k = 0; k < g.Count() && k < 256; ++k) {
                TXMLOutputType o = g.Get_Output(k);
                o.Get_Level();
                guarded([&] { o.Get_Frequency(); });
            }
        }
    }
    guarded([&] { d.Get_Memory(d.Count()); });
    guarded([&] { d.Insert(d.Count() + 1); });
}

// The children of a node, with runs of adjacent text joined: a skipped processing instruction or
// DOCTYPE splits a text in the tree that is one text once written out.
struct Child {
    pugi::xml_node node;
    std::string text;  // a joined run of text
};
std::vector<Child> childrenOf(pugi::xml_node n) {
    std::vector<Child> out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata && !out.empty() && !out.back().node) {
            out.back().text += c.value();
        } else if (c.type() == pugi::node_pcdata) {
            out.push_back({pugi::xml_node(), c.value()});
        } else {
            out.push_back({c, {}});
        }
    }
    return out;
}

// Node types, names, values, attributes in order and children in order.
bool sameTree(pugi::xml_node a, pugi::xml_node b) {
    if (a.type() != b.type() || std::strcmp(a.name(), b.name()) != 0 || std::strcmp(a.value(), b.value()) != 0)
        return false;
    pugi::xml_attribute x = a.first_attribute(), y = b.first_attribute();
    for (; x && y; x = x.next_attribute(), y = y.next_attribute()) {
        if (std::strcmp(x.name(), y.name()) != 0 || std::strcmp(x.value(), y.value()) != 0) return false;
    }
    if (x || y) return false;
    const std::vector<Child> c = childrenOf(a), d = childrenOf(b);
    if (c.size() != d.size()) return false;
    for (size_t i = 0; i < c.size(); ++i) {
        if (static_cast<bool>(c[i].node) != static_cast<bool>(d[i].node)) return false;
        if (c[i].node ? !sameTree(c[i].node, d[i].node) : c[i].text != d[i].text) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TXMLDocument doc;
    try {
        doc = TXMLDocument::fromXmlUtf8(text);
        TXMLDSP_DeviceType root = GetDSP_Device(doc);
        walk(root);
    } catch (const DspFormatError&) {
        return 0;
    }
    // What the binding writes must load again, to the same tree, and write the same text.
    try {
        const std::u16string written = doc.xml();
        TXMLDocument again = TXMLDocument::fromXml(written);
        if (!sameTree(doc.dom(), again.dom())) __builtin_trap();
        if (again.xml() != written) __builtin_trap();
        walk(GetDSP_Device(again));
    } catch (const DspFormatError&) {
        __builtin_trap();
    }
    return 0;
}
