// The fake device's dumps: device-description documents of all memories or of the current one.
#include <charconv>

#include "fake_device_run.h"
#include "vel/com/errorinfo.h"
#include "vel/dsp_format/dsp_format.h"
#include "vel/testkit/fake_plugin.h"

namespace vel::testkit {

namespace {

using namespace vel::dsp_format;

// Text-list parameters show the text at the value's index when it is in range; any other type or
// value falls back to the decimal number, e.g. -5 becomes u"-5".
std::u16string entryText(const FakeParameterSpec& p, int32_t value) {
    if ((p.type == ParamType::TextList || p.type == ParamType::TextDoubleList) && value >= 0 &&
        static_cast<size_t>(value) < p.texts.size())
        return p.texts[static_cast<size_t>(value)];
    std::u16string s;
    // std::to_string yields only ASCII digits and '-', so widening each char to char16_t is
    // enough.
    for (char c : std::to_string(value)) s += static_cast<char16_t>(c);
    return s;
}

void writeMemory(const TXMLDSP_DeviceType& root, const FakeScenario& s, int32_t number,
                 const std::vector<int32_t>& values) {
    // Adds one memory node with one parameter entry per scenario parameter, in the scenario's
    // order; values is indexed in parallel and needs at least that many entries.
    TXMLMemoryType m = root.Add();
    m.Set_Number(number);
    TXMLParametersType ps = m.Get_Parameters();
    for (size_t i = 0; i < s.parameters.size(); ++i) {
        TXMLParamType p = ps.Add();
        p.Set_Name(s.parameters[i].name);
        p.Set_Value(values[i]);
        p.Set_As_Text(entryText(s.parameters[i], values[i]));
        // The unit attribute is written only for parameters that have units.
        if (!s.parameters[i].units.empty()) p.Set_Unit_(s.parameters[i].units);
    }
}

void readMemory(const TXMLMemoryType& m, const FakeScenario& s, std::vector<int32_t>& values, int32_t shift) {
    TXMLParametersType ps = m.Get_Parameters();
    for (int32_t i = 0; i < ps.Count(); ++i) {
        TXMLParamType p = ps.Get_Param(i);
        // Entries are matched by name, not position; names unknown to the scenario are skipped,
        // and parameters missing from the document keep their current values.
        int index = s.parameterIndex(p.Get_Name());
        // shift is added to every value read, which the device dump uses to inject off-by-one
        // values.
        if (index >= 0) values[static_cast<size_t>(index)] = p.Get_Value() + shift;
    }
}

}  // namespace

HRESULT FakeDevice::Get_DeviceDump(BSTR* xml) noexcept {
    return run("Get_DeviceDump", "", [&] {
        const FakeScenario& s = life_.scenario();
        TXMLDSP_DeviceType root = NewDSP_Device();
        // The direction follows the side convention: index 0 is right and every other index is
        // left.
        root.Set_Direction(index_ == 0 ? u"right" : u"left");
        root.Set_Library_(state().identifier);
        // Writes every working memory numbered from 0; the instrument copy is not included.
        for (size_t m = 0; m < state().working.size(); ++m)
            writeMemory(root, s, static_cast<int32_t>(m), state().working[m]);
        *xml = allocBstr(std::u16string_view(root.OwnerDocument().xml()));
    });
}

HRESULT FakeDevice::Set_DeviceDump(BSTR xml) noexcept {
    return run("Set_DeviceDump", "", [&] {
        const FakeScenario& s = life_.scenario();
        TXMLDSP_DeviceType root = LoadDSP_Device(bstrView(xml));
        // Reads into a copy that replaces the working memories only after the whole document has
        // been processed, so an exception thrown while reading leaves state unchanged.
        auto working = state().working;
        for (int32_t i = 0; i < root.Count(); ++i) {
            TXMLMemoryType m = root.Get_Memory(i);
            int32_t number = m.Get_Number();
            // Memory numbers outside the working set are skipped silently instead of failing the
            // call.
            if (number < 0 || number >= static_cast<int32_t>(working.size())) continue;
            // With faults.deviceDumpShiftsValues set, every imported value is raised by 1.
            readMemory(m, s, working[static_cast<size_t>(number)], s.faults.deviceDumpShiftsValues ? 1 : 0);
        }
        state().working = std::move(working);
    });
}

HRESULT FakeDevice::Get_MemoryDump(BSTR* dump) noexcept {
    return run("Get_MemoryDump", "", [&] {
        TXMLDSP_DeviceType root = NewDSP_Device();
        root.Set_Direction(index_ == 0 ? u"right" : u"left");
        root.Set_Library_(state().identifier);
        // Writes only the current page, numbered with the page's index.
        writeMemory(root, life_.scenario(), state().page, state().working.at(static_cast<size_t>(state().page)));
        *dump = allocBstr(std::u16string_view(root.OwnerDocument().xml()));
    });
}

HRESULT FakeDevice::Set_MemoryDump(BSTR dump) noexcept {
    return run("Set_MemoryDump", "", [&] {
        TXMLDSP_DeviceType root = LoadDSP_Device(bstrView(dump));
        auto values = state().working.at(static_cast<size_t>(state().page));
        // Reads only the first memory in the document, whatever number it carries, into the
        // current page, with no shift. A document without memories leaves the page as it was.
        if (root.Count() > 0) readMemory(root.Get_Memory(0), life_.scenario(), values, 0);
        state().working.at(static_cast<size_t>(state().page)) = std::move(values);
    });
}

}  // namespace vel::testkit
