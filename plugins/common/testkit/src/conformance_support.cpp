/*
 * Text and COM helpers shared by the checks. They split line lists, turn failed HRESULTs into
 * violation text with the thread's error info, and take snapshots of every parameter value across
 * all memories, then compare them. snapshotValues visits each memory page in turn and returns the
 * device to the page it found. parameterNames and snapshotValues record their failures in the
 * caller's Violations.
 */
#include "conformance_support.h"

#include "vel/text/utf.h"

namespace vel::testkit {

// Splits on '\n', strips one trailing '\r' from each line and drops empty lines, so "A\r\n\nB\n"
// gives {"A", "B"}. The <= bound lets a final segment without a newline be taken before the npos
// break.
std::vector<std::u16string> splitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

namespace detail {

std::string failure(const std::string& what, HRESULT hr) {
    std::string text = what + " failed: " + hresultText(hr);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error info and clears it, so a description is attached
    // only to the first failure reported after the call that set it.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BStr description;
        info->GetDescription(description.put());
        if (!description.empty()) text += " (" + description.utf8() + ")";
    }
    return text;
}

bool expectOk(Violations& v, const std::string& what, HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    v.push_back(failure(what, hr));
    return false;
}

std::vector<std::u16string> parameterNames(IDevice* device, Violations& v) {
    BStr names;
    if (!expectOk(v, "Get_ParamNames", device->Get_ParamNames(names.put()))) return {};
    return splitLines(names.view());
}

std::map<std::string, int32_t> snapshotValues(IDevice* device, Violations& v) {
    std::map<std::string, int32_t> values;
    int32_t count = 0, page = 0;
    if (!expectOk(v, "Get_MemoryCount", device->Get_MemoryCount(&count)) ||
        !expectOk(v, "Get_MemoryPage", device->Get_MemoryPage(&page)))
        return values;
    const std::vector<std::u16string> names = parameterNames(device, v);
    // Keys have the form "<memory>:<name>", such as "0:Gain". A page that cannot be set is skipped
    // whole, and names that give no parameter are skipped without a violation.
    for (int32_t m = 0; m < count; ++m) {
        if (!expectOk(v, "Set_MemoryPage(" + std::to_string(m) + ")", device->Set_MemoryPage(m))) continue;
        for (const std::u16string& name : names) {
            ComPtr<IDSP_Parameter> p;
            BStr bname(name);
            if (FAILED(device->Get_ParameterByName(bname.get(), p.put())) || !p) continue;
            int32_t value = 0;
            if (expectOk(v, "Get_Value of " + toUtf8(name), p->Get_Value(&value)))
                values[std::to_string(m) + ":" + toUtf8(name)] = value;
        }
    }
    // Restores the page read before the loop, so taking a snapshot does not change the device's
    // current memory.
    expectOk(v, "Set_MemoryPage(" + std::to_string(page) + ")", device->Set_MemoryPage(page));
    return values;
}

// Walks only the keys of before, so keys that appear only in after are not reported. For example,
// {"0:Gain":3} against {"0:Gain":5} gives "0:Gain 3->5", and a key absent from after gives "0:Gain
// 3->missing".
std::string differences(const std::map<std::string, int32_t>& before, const std::map<std::string, int32_t>& after) {
    std::string text;
    for (const auto& [key, value] : before) {
        auto it = after.find(key);
        if (it != after.end() && it->second == value) continue;
        if (!text.empty()) text += ", ";
        text += key + " " + std::to_string(value) + "->" + (it == after.end() ? "missing" : std::to_string(it->second));
    }
    return text;
}

}  // namespace detail
}  // namespace vel::testkit
