/*
 * Implements the fake plug-in's parameter object and three list views, all over a shared
 * FakeScenario. Each object holds the scenario and an index into scenario.parameters. Every call
 * first goes through scenario.enter, which logs it, runs any entry hook and may throw an injected
 * failure; the surrounding safecall turns such exceptions into the returned HRESULT. Metadata,
 * lists and flags live in the FakeParameterSpec, which every device sees. The current value lives
 * in the device's working copy at its current page, so values are per device. The list objects
 * read and append the spec's values and texts directly, so changes show through every object over
 * the same parameter.
 */
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/text/utf.h"
#include "vel/testkit/fake_plugin.h"

namespace vel::testkit {

using contract::fromWordBool;
using contract::toWordBool;

namespace {

// Builds the object name used in log lines. at() throws std::out_of_range for an index outside the
// scenario's parameters, so a bad index fails construction.
std::string nameOf(FakeScenario& s, int parameter) { return toUtf8(s.parameters.at(static_cast<size_t>(parameter)).name); }

// Accepts only 0..count-1, so with count 0 every index is rejected. The OleError carries
// E_INVALIDARG, which becomes the failing call's HRESULT.
void checkIndex(int32_t index, int32_t count) {
    if (index < 0 || index >= count)
        throw OleError(E_INVALIDARG, "FakeParameter", "index " + std::to_string(index) + " outside the list");
}

}  // namespace

// The log name joins device and parameter: device 1 with parameter 0 of the default scenario gives
// "param1:Gain". That name prefixes each call in the log and the release entry.
FakeParameter::FakeParameter(std::shared_ptr<FakeScenario> s, int device, int parameter)
    : life_(s, "param" + std::to_string(device) + ":" + nameOf(*s, parameter)), device_(device), parameter_(parameter) {}

// Shared entry for every parameter method. The call is logged, and any hook or injected failure
// fires, before body runs, so a failing call writes no output.
template <class F>
HRESULT FakeParameter::run(const char* method, const std::string& arguments, F&& body) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), method, arguments);
        return body();
    });
}

// Returns a reference into scenario.parameters, not a per-device copy, so the setters below change
// the spec for both devices and for every object over it.
FakeParameterSpec& FakeParameter::spec() const { return life_.scenario().parameters.at(static_cast<size_t>(parameter_)); }

// device() maps every index to device 0 when the scenario shares one device, and builds the state
// on first use. The returned slot sits in the working copy at the current page, so writing it
// leaves the instrument copy unchanged.
int32_t& FakeParameter::value() const {
    FakeScenario::DeviceState& d = life_.scenario().device(device_);
    return d.working.at(static_cast<size_t>(d.page)).at(static_cast<size_t>(parameter_));
}

HRESULT FakeParameter::Get_Name(BSTR* name) noexcept {
    return run("Get_Name", "", [&] { *name = allocBstr(std::u16string_view(spec().name)); });
}

HRESULT FakeParameter::Get_Value(int32_t* index) noexcept {
    return run("Get_Value", "", [&] { *index = value(); });
}

// The range is checked only when count() is positive. Types that are not lists, and lists that are
// empty, therefore accept any integer. For example, Gain has 11 values: 10 is stored, while 11
// fails with E_INVALIDARG and leaves the value as it was.
HRESULT FakeParameter::Set_Value(int32_t index) noexcept {
    return run("Set_Value", std::to_string(index), [&] {
        if (spec().count() > 0) checkIndex(index, spec().count());
        value() = index;
    });
}

HRESULT FakeParameter::Get_ParamType(TOleEnum* type) noexcept {
    return run("Get_ParamType", "", [&] { *type = spec().type; });
}

HRESULT FakeParameter::Get_Units(BSTR* units) noexcept {
    return run("Get_Units", "", [&] { *units = allocBstr(std::u16string_view(spec().units)); });
}

// Each call creates a new list object sharing the scenario, and detach hands its reference to the
// caller.
HRESULT FakeParameter::Get_ValueList(IDSP_Parameter_ValueList** list) noexcept {
    return run("Get_ValueList", "", [&] { *list = make<FakeValueList>(life_.shared(), parameter_).detach(); });
}

HRESULT FakeParameter::Get_TextValueList(IDSP_Parameter_TextList** list) noexcept {
    return run("Get_TextValueList", "", [&] { *list = make<FakeTextList>(life_.shared(), parameter_).detach(); });
}

HRESULT FakeParameter::Get_TextDoubleValueList(IDSP_Parameter_TextDouble** list) noexcept {
    return run("Get_TextDoubleValueList", "",
               [&] { *list = make<FakeTextDoubleList>(life_.shared(), parameter_).detach(); });
}

HRESULT FakeParameter::Get_Visible(WordBool* visible) noexcept {
    return run("Get_Visible", "", [&] { *visible = toWordBool(spec().visible); });
}

HRESULT FakeParameter::Set_Visible(WordBool visible) noexcept {
    return run("Set_Visible", std::to_string(visible), [&] { spec().visible = fromWordBool(visible); });
}

HRESULT FakeParameter::Get_Enabled(WordBool* enabled) noexcept {
    return run("Get_Enabled", "", [&] { *enabled = toWordBool(spec().enabled); });
}

HRESULT FakeParameter::Set_Enabled(WordBool enabled) noexcept {
    return run("Set_Enabled", std::to_string(enabled), [&] { spec().enabled = fromWordBool(enabled); });
}

// ---- lists ----

FakeValueList::FakeValueList(std::shared_ptr<FakeScenario> s, int parameter)
    : life_(s, "values:" + nameOf(*s, parameter)), parameter_(parameter) {}

// Appending widens the range Set_Value accepts for a ValueList parameter. For a TextDoubleList it
// adds a pair only if texts is already longer than values.
HRESULT FakeValueList::Add(double value) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Add", std::to_string(value));
        life_.scenario().parameters.at(static_cast<size_t>(parameter_)).values.push_back(value);
    });
}

// After clearing, count() is 0 for a ValueList parameter, so Set_Value stops range-checking it.
HRESULT FakeValueList::Clear() noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Clear");
        life_.scenario().parameters.at(static_cast<size_t>(parameter_)).values.clear();
    });
}

// The index is checked against the size at the time of the call, so an empty list rejects every
// index.
HRESULT FakeValueList::Get_Item(int32_t index, double* value) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Get_Item", std::to_string(index));
        const auto& values = life_.scenario().parameters.at(static_cast<size_t>(parameter_)).values;
        checkIndex(index, static_cast<int32_t>(values.size()));
        *value = values[static_cast<size_t>(index)];
    });
}

HRESULT FakeValueList::Get_Count(int32_t* count) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Get_Count");
        *count = static_cast<int32_t>(life_.scenario().parameters.at(static_cast<size_t>(parameter_)).values.size());
    });
}

FakeTextList::FakeTextList(std::shared_ptr<FakeScenario> s, int parameter)
    : life_(s, "texts:" + nameOf(*s, parameter)), parameter_(parameter) {}

HRESULT FakeTextList::Get_Count(int32_t* count) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Get_Count");
        *count = static_cast<int32_t>(life_.scenario().parameters.at(static_cast<size_t>(parameter_)).texts.size());
    });
}

HRESULT FakeTextList::Get_Values(int32_t index, BSTR* text) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Get_Values", std::to_string(index));
        const auto& texts = life_.scenario().parameters.at(static_cast<size_t>(parameter_)).texts;
        checkIndex(index, static_cast<int32_t>(texts.size()));
        *text = allocBstr(std::u16string_view(texts[static_cast<size_t>(index)]));
    });
}

HRESULT FakeTextList::Add(BSTR text) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Add", bstrToUtf8(text));
        life_.scenario().parameters.at(static_cast<size_t>(parameter_)).texts.emplace_back(bstrView(text));
    });
}

FakeTextDoubleList::FakeTextDoubleList(std::shared_ptr<FakeScenario> s, int parameter)
    : life_(s, "pairs:" + nameOf(*s, parameter)), parameter_(parameter) {}

// Counts complete pairs only, as the shorter of values and texts; for example, 3 values and 2
// texts give 2.
HRESULT FakeTextDoubleList::Get_Count(int32_t* count) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Get_Count");
        const auto& p = life_.scenario().parameters.at(static_cast<size_t>(parameter_));
        *count = static_cast<int32_t>(std::min(p.values.size(), p.texts.size()));
    });
}

HRESULT FakeTextDoubleList::Get_Items(int32_t index, TText_Double* item) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Get_Items", std::to_string(index));
        const auto& p = life_.scenario().parameters.at(static_cast<size_t>(parameter_));
        // Uses the same pair count as Get_Count, so both vectors have an entry at any index that
        // passes.
        checkIndex(index, static_cast<int32_t>(std::min(p.values.size(), p.texts.size())));
        *item = TText_Double{allocBstr(std::u16string_view(p.texts[static_cast<size_t>(index)])),
                             p.values[static_cast<size_t>(index)]};
    });
}

// Appends text and value together, so the pair count grows by one whenever the two vectors were
// equal in length.
HRESULT FakeTextDoubleList::Add(const TText_Double& item) noexcept {
    return safecall([&] {
        life_.scenario().enter(life_.name(), "Add", bstrToUtf8(item.Text));
        auto& p = life_.scenario().parameters.at(static_cast<size_t>(parameter_));
        p.texts.emplace_back(bstrView(item.Text));
        p.values.push_back(item.DoubleValue);
    });
}

}  // namespace vel::testkit
