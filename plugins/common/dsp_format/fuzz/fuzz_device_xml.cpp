// Loads a text as a device description and walks it with every getter.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    // What the binding writes must load again.
    try {
        TXMLDocument again = TXMLDocument::fromXml(doc.xml());
        walk(GetDSP_Device(again));
    } catch (const DspFormatError&) {
        __builtin_trap();
    }
    return 0;
}
