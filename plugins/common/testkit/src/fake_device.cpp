/*
 * Fakes one hearing-device side over a FakeScenario that it shares with the other side and with
 * the host. Every method goes through run(), which logs the call through the scenario's enter()
 * hook under this device's name before the body runs, and the body may throw OleError to fail the
 * call. Per-side memories live in state(), with a working copy the plugin edits and an instrument
 * copy that the write, burn and read operations move data between. Simple getters read
 * scenario-wide values and texts maps keyed by the getter's method name, and setters write there
 * through store(), so those settings are shared by both devices. Memory operations report progress
 * to the host as translated status messages.
 */
#include "fake_device_run.h"
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/testkit/fake_plugin.h"
#include "vel/text/utf.h"

namespace vel::testkit {

using contract::fromWordBool;
using contract::toWordBool;

namespace {

// Formats through std::to_string, so 7 becomes "7.000000"; store() uses this for every logged
// value, including integers and flags.
std::string num(double v) {
    std::string s = std::to_string(v);
    return s;
}

std::string list(const TTargetList& t) {
    // Shows the 125, 750 and 8000 Hz levels as "{a..b..c}", with Level750 formatted by
    // std::to_string directly rather than through num().
    return "{" + num(t.Level125) + ".." + std::to_string(t.Level750) + ".." + num(t.Level8000) + "}";
}

// Fallback status texts, indexed in the order Reading, Writing, Burning, used when the host has no
// translation.
const char16_t* const kStatusDefaults[] = {u"Reading memory", u"Writing memory", u"Burning memory"};

}  // namespace

// index selects the side: 0 is treated as right and every other value as left wherever a side
// matters. The lifetime object is named "device" plus the index, e.g. "device1".
FakeDevice::FakeDevice(std::shared_ptr<FakeScenario> s, int index)
    : life_(std::move(s), "device" + std::to_string(index)), index_(index) {}

template <class T>
HRESULT FakeDevice::number(const char* method, T* out) {
    // A getter with no configured value returns 0; the value is cast from the map's stored number
    // to T.
    return run(method, "", [&] {
        auto& values = life_.scenario().values;
        auto it = values.find(method);
        *out = static_cast<T>(it == values.end() ? 0 : it->second);
    });
}

HRESULT FakeDevice::flag(const char* method, WordBool* out) {
    // True only when a value is configured and nonzero.
    return run(method, "", [&] {
        auto& values = life_.scenario().values;
        auto it = values.find(method);
        *out = toWordBool(it != values.end() && it->second != 0);
    });
}

HRESULT FakeDevice::text(const char* method, BSTR* out) {
    // A missing text gives an empty BSTR rather than a failure.
    return run(method, "", [&] {
        auto& texts = life_.scenario().texts;
        auto it = texts.find(method);
        *out = allocBstr(it == texts.end() ? std::u16string_view() : std::u16string_view(it->second));
    });
}

template <class T>
HRESULT FakeDevice::store(const char* method, const char* getter, T value) {
    // Logs the new value and stores it under the getter's key, so a later getter call returns it;
    // e.g. Set_Tag(7) logs "7.000000" and makes Get_Tag return 7. Flags arrive as bools, so any
    // nonzero WordBool is stored as 1.
    return run(method, num(static_cast<double>(value)), [&] { life_.scenario().values[getter] = static_cast<double>(value); });
}

// Looks up this side's memories, page, identifier and burned flag in the scenario on every call,
// without caching.
FakeScenario::DeviceState& FakeDevice::state() const { return life_.scenario().device(index_); }

void FakeDevice::checkMemory(int32_t memory) const {
    // Valid memories are 0 to memoryCount-1; with memoryCount 3, both -1 and 3 are rejected as
    // E_INVALIDARG.
    if (memory < 0 || memory >= life_.scenario().memoryCount)
        throw OleError(E_INVALIDARG, "FakeDevice", "no memory " + std::to_string(memory));
}

void FakeDevice::status(TOleEnum kind, int32_t memory, bool busy) {
    FakeScenario& s = life_.scenario();
    // Without a host, no status is reported and the memory operation proceeds silently.
    if (!s.host) return;
    // k is kind's offset from StatusKind::Reading and picks both the text id and the fallback text
    // from parallel tables.
    const size_t k = kind - StatusKind::Reading;
    WordBool found = 0;
    BStr translated;
    s.host->Translate(FakeScenario::kStatusTextIds[k], &found, translated.put());
    // Uses the host's translation only when Translate reported found; otherwise it uses the
    // built-in default text for this kind.
    BStr message = fromWordBool(found) ? translated : BStr(std::u16string_view(kStatusDefaults[k]));
    s.host->OnStatusMessage(TStatusMessage{kind, memory, toWordBool(busy), message.get()});
}

HRESULT FakeDevice::Get_Port(TOleEnum* side) noexcept {
    // Reports the constructor index as the side enum.
    return run("Get_Port", "", [&] { *side = static_cast<TOleEnum>(index_); });
}
HRESULT FakeDevice::Get_Name(BSTR* name) noexcept { return text("Get_Name", name); }

HRESULT FakeDevice::InitDevice(BSTR identifier) noexcept {
    // Keeps the identifier in the per-side state, where the device dumps later emit it as the
    // library name.
    return run("InitDevice", bstrToUtf8(identifier), [&] { state().identifier.assign(bstrView(identifier)); });
}

HRESULT FakeDevice::Get_MemoryCount(int32_t* count) noexcept {
    return run("Get_MemoryCount", "", [&] { *count = life_.scenario().memoryCount; });
}

HRESULT FakeDevice::Get_MemoryPage(int32_t* memory) noexcept {
    return run("Get_MemoryPage", "", [&] { *memory = state().page; });
}

HRESULT FakeDevice::Set_MemoryPage(int32_t memory) noexcept {
    return run("Set_MemoryPage", std::to_string(memory), [&] {
        checkMemory(memory);
        // The page is only stored; Get_ParamValue, Set_ParamValue, CopyMemoryTo and the memory
        // dump methods read it as the current memory.
        state().page = memory;
    });
}

HRESULT FakeDevice::Get_Channels(int32_t* channels) noexcept { return number("Get_Channels", channels); }

HRESULT FakeDevice::Get_SerialNo(BSTR* serial) noexcept {
    return run("Get_SerialNo", "", [&] {
        const FakeScenario& s = life_.scenario();
        *serial = allocBstr(std::u16string_view(index_ == 0 ? s.right.serial : s.left.serial));
    });
}

HRESULT FakeDevice::Set_SerialNo(BSTR serial) noexcept {
    return run("Set_SerialNo", bstrToUtf8(serial), [&] {
        FakeScenario& s = life_.scenario();
        (index_ == 0 ? s.right.serial : s.left.serial).assign(bstrView(serial));
    });
}

HRESULT FakeDevice::GetFrequencyResponse(double inputLevel, double frequency, double* output) noexcept {
    return run("GetFrequencyResponse", num(inputLevel) + " " + num(frequency),
               [&] { *output = life_.scenario().response(index_, inputLevel, frequency); });
}

HRESULT FakeDevice::Get_GraphPrepared(WordBool* prepared) noexcept { return flag("Get_GraphPrepared", prepared); }
HRESULT FakeDevice::Set_GraphPrepared(WordBool prepared) noexcept {
    return store("Set_GraphPrepared", "Get_GraphPrepared", prepared != 0);
}

HRESULT FakeDevice::Get_ParamValue(BSTR name, int32_t* value) noexcept {
    return run("Get_ParamValue", bstrToUtf8(name), [&] {
        // Parameters are looked up by name in the scenario's list; a negative index means the name
        // is unknown, and the call fails with E_INVALIDARG.
        int p = life_.scenario().parameterIndex(bstrView(name));
        if (p < 0) throw OleError(E_INVALIDARG, "FakeDevice", "no parameter " + bstrToUtf8(name));
        *value = state().working.at(static_cast<size_t>(state().page)).at(static_cast<size_t>(p));
    });
}

HRESULT FakeDevice::Set_ParamValue(BSTR name, int32_t value) noexcept {
    return run("Set_ParamValue", bstrToUtf8(name) + " " + std::to_string(value), [&] {
        int p = life_.scenario().parameterIndex(bstrView(name));
        if (p < 0) throw OleError(E_INVALIDARG, "FakeDevice", "no parameter " + bstrToUtf8(name));
        // Writes only the working copy, so the change reaches instrument only through WriteMemory,
        // BurnMemory or BurnAllMemories.
        state().working.at(static_cast<size_t>(state().page)).at(static_cast<size_t>(p)) = value;
    });
}

HRESULT FakeDevice::Get_ParameterByName(BSTR name, IDSP_Parameter** parameter) noexcept {
    return run("Get_ParameterByName", bstrToUtf8(name), [&] {
        *parameter = nullptr;
        int p = life_.scenario().parameterIndex(bstrView(name));
        // An unknown name is not an error: the call succeeds with a null parameter. A known name
        // yields a new FakeParameter bound to this side and parameter index, and its reference
        // passes to the caller through detach().
        if (p >= 0) *parameter = make<FakeParameter>(life_.shared(), index_, p).detach();
    });
}

HRESULT FakeDevice::Set_ParameterByName(BSTR name, IDSP_Parameter*) noexcept {
    // Only logged; the supplied parameter object is ignored.
    return run("Set_ParameterByName", bstrToUtf8(name), [] {});
}

HRESULT FakeDevice::_Set_ParameterByName(BSTR name, IDSP_Parameter**) noexcept {
    return run("_Set_ParameterByName", bstrToUtf8(name), [] {});
}

HRESULT FakeDevice::Get_ParameterCount(int32_t* count) noexcept {
    return run("Get_ParameterCount", "", [&] { *count = static_cast<int32_t>(life_.scenario().parameters.size()); });
}

HRESULT FakeDevice::Test() noexcept {
    return run("Test", "", [] {});
}

HRESULT FakeDevice::Get_ChannelHotspotFrequency(int32_t channel, double* kHz) noexcept {
    // Scales a configured base by the channel number plus one, so a base of 1.5 gives 1.5 for
    // channel 0 and 4.5 for channel 2.
    return run("Get_ChannelHotspotFrequency", std::to_string(channel),
               [&] { *kHz = life_.scenario().values["Get_ChannelHotspotFrequency"] * (channel + 1); });
}

HRESULT FakeDevice::Get_CrossoverFrequency(int32_t crossover, double* kHz) noexcept {
    // Same scaling as the hotspot frequency, using the crossover index.
    return run("Get_CrossoverFrequency", std::to_string(crossover),
               [&] { *kHz = life_.scenario().values["Get_CrossoverFrequency"] * (crossover + 1); });
}

HRESULT FakeDevice::Get_IsParameterSupported(BSTR name, WordBool* supported) noexcept {
    return run("Get_IsParameterSupported", bstrToUtf8(name),
               [&] { *supported = toWordBool(life_.scenario().parameterIndex(bstrView(name)) >= 0); });
}

HRESULT FakeDevice::WriteMemory(int32_t memory) noexcept {
    return run("WriteMemory", std::to_string(memory), [&] {
        checkMemory(memory);
        // Reports busy before copying the current working memory into the instrument; the closing
        // status uses faults.lastStatusBusy, so a scenario can make the final message still say
        // busy.
        status(StatusKind::Writing, memory, true);
        state().instrument.at(static_cast<size_t>(memory)) = state().working.at(static_cast<size_t>(memory));
        status(StatusKind::Writing, memory, life_.scenario().faults.lastStatusBusy);
    });
}

HRESULT FakeDevice::ReadMemory(int32_t memory) noexcept {
    return run("ReadMemory", std::to_string(memory), [&] {
        checkMemory(memory);
        status(StatusKind::Reading, memory, true);
        // The reverse of WriteMemory: the instrument copy replaces the working copy of that
        // memory.
        state().working.at(static_cast<size_t>(memory)) = state().instrument.at(static_cast<size_t>(memory));
        status(StatusKind::Reading, memory, life_.scenario().faults.lastStatusBusy);
        // After reading, the host is told to refresh its components, with argument 0.
        if (IClientHost* host = life_.scenario().host) host->UpdateComponents(0);
    });
}

HRESULT FakeDevice::BurnMemory(int32_t memory) noexcept {
    return run("BurnMemory", std::to_string(memory), [&] {
        checkMemory(memory);
        status(StatusKind::Burning, memory, true);
        state().instrument.at(static_cast<size_t>(memory)) = state().working.at(static_cast<size_t>(memory));
        // Marks the side as burned for Get_DeviceIsBurned; this flag is never cleared here.
        state().burned = true;
        status(StatusKind::Burning, memory, life_.scenario().faults.lastStatusBusy);
    });
}

HRESULT FakeDevice::InitWichChip() noexcept {
    return run("InitWichChip", "", [] {});
}

HRESULT FakeDevice::Get_Controllername(BSTR* name) noexcept { return text("Get_Controllername", name); }

HRESULT FakeDevice::Set_Controllername(BSTR name) noexcept {
    // Writes the scenario-wide text that Get_Controllername reads, so the new name is visible from
    // both devices.
    return run("Set_Controllername", bstrToUtf8(name),
               [&] { life_.scenario().texts["Get_Controllername"].assign(bstrView(name)); });
}

HRESULT FakeDevice::Get_ParamNames(BSTR* names) noexcept {
    return run("Get_ParamNames", "", [&] {
        std::u16string all;
        for (const FakeParameterSpec& p : life_.scenario().parameters) {
            // Names are joined with CRLF and there is no trailing separator, e.g. "Gain\r\nMPO";
            // an empty parameter list gives an empty BSTR.
            if (!all.empty()) all += u"\r\n";
            all += p.name;
        }
        *names = allocBstr(std::u16string_view(all));
    });
}

HRESULT FakeDevice::SetMemToDefault(int32_t memory, WordBool withProductDefaults) noexcept {
    return run("SetMemToDefault", std::to_string(memory) + " " + std::to_string(withProductDefaults), [&] {
        checkMemory(memory);
        const auto& params = life_.scenario().parameters;
        auto& values = state().working.at(static_cast<size_t>(memory));
        // Resets only the working copy. Each parameter takes the first entry of its
        // valuePerMemory, or 0 when that list is empty, whichever memory is targeted.
        // withProductDefaults is only logged.
        for (size_t p = 0; p < params.size(); ++p)
            values[p] = params[p].valuePerMemory.empty() ? 0 : params[p].valuePerMemory.front();
    });
}

HRESULT FakeDevice::Get_VCLevelDetector(double* level) noexcept { return number("Get_VCLevelDetector", level); }

HRESULT FakeDevice::ResetDevice() noexcept {
    // Discards all unsaved edits by copying every instrument memory over the working copy; no
    // status messages are sent.
    return run("ResetDevice", "", [&] { state().working = state().instrument; });
}

HRESULT FakeDevice::ReadAllMemories() noexcept {
    // Same whole-set copy as ResetDevice, without the per-memory status messages or the host
    // refresh that ReadMemory sends.
    return run("ReadAllMemories", "", [&] { state().working = state().instrument; });
}

HRESULT FakeDevice::BurnAllMemories(WordBool flag) noexcept {
    return run("BurnAllMemories", std::to_string(flag), [&] {
        // Copies every working memory to the instrument and marks the side as burned; the flag
        // argument is only logged.
        state().instrument = state().working;
        state().burned = true;
    });
}

HRESULT FakeDevice::Get_Mute(WordBool* mute) noexcept { return flag("Get_Mute", mute); }
HRESULT FakeDevice::Set_Mute(WordBool mute) noexcept { return store("Set_Mute", "Get_Mute", mute != 0); }
HRESULT FakeDevice::Get_Changed(WordBool* changed) noexcept { return flag("Get_Changed", changed); }
HRESULT FakeDevice::Set_Changed(WordBool changed) noexcept { return store("Set_Changed", "Get_Changed", changed != 0); }

HRESULT FakeDevice::GetFrequencyResponseSlow(double inputLevel, double frequency, double* output) noexcept {
    // Same computation as GetFrequencyResponse, logged under its own name.
    return run("GetFrequencyResponseSlow", num(inputLevel) + " " + num(frequency),
               [&] { *output = life_.scenario().response(index_, inputLevel, frequency); });
}

HRESULT FakeDevice::Get_AdvancedMode(TOleEnum* mode) noexcept { return number("Get_AdvancedMode", mode); }
HRESULT FakeDevice::Set_AdvancedMode(TOleEnum mode) noexcept { return store("Set_AdvancedMode", "Get_AdvancedMode", mode); }

HRESULT FakeDevice::Test2(int32_t memory) noexcept {
    return run("Test2", std::to_string(memory), [] {});
}

HRESULT FakeDevice::UserChangeMemoryPage(int32_t memory) noexcept {
    return run("UserChangeMemoryPage", std::to_string(memory), [&] {
        checkMemory(memory);
        state().page = memory;
    });
}

HRESULT FakeDevice::Get_CalcMode(TOleEnum* mode) noexcept { return number("Get_CalcMode", mode); }
HRESULT FakeDevice::Set_CalcMode(TOleEnum mode) noexcept { return store("Set_CalcMode", "Get_CalcMode", mode); }
HRESULT FakeDevice::Get_GainDisplayCorrection(double* value) noexcept { return number("Get_GainDisplayCorrection", value); }
HRESULT FakeDevice::Set_GainDisplayCorrection(double value) noexcept {
    return store("Set_GainDisplayCorrection", "Get_GainDisplayCorrection", value);
}
HRESULT FakeDevice::Get_GainCorrection(int32_t* value) noexcept { return number("Get_GainCorrection", value); }
HRESULT FakeDevice::Set_GainCorrection(int32_t value) noexcept {
    return store("Set_GainCorrection", "Get_GainCorrection", value);
}
HRESULT FakeDevice::Get_IniFileName(BSTR* name) noexcept { return text("Get_IniFileName", name); }

HRESULT FakeDevice::Autofit(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                            int32_t level3, const TTargetList& targets3) noexcept {
    // The log shows each level followed directly by its target list, e.g. "65{...}", with one
    // space between the triples.
    return run("Autofit", std::to_string(level1) + list(targets1) + " " + std::to_string(level2) + list(targets2) + " " +
                              std::to_string(level3) + list(targets3),
               [&] {
                   // Each fitting request is kept on the scenario with its levels and target lists
                   // so tests can check what the plugin asked for.
                   life_.scenario().autofitCalls.push_back(
                       {"Autofit", {level1, level2, level3}, {targets1, targets2, targets3}});
               });
}

HRESULT FakeDevice::Get_CalcTargetDiff(int32_t level1, const TTargetList& targets1, int32_t level2,
                                       const TTargetList& targets2, int32_t level3, const TTargetList& targets3,
                                       double* difference) noexcept {
    return run("Get_CalcTargetDiff", std::to_string(level1) + " " + std::to_string(level2) + " " + std::to_string(level3),
               [&] {
                   // Records the request, then derives a deterministic difference from the 1000 Hz
                   // levels of the first two lists and the 750 Hz level of the third: with 60, 50
                   // and 5 the result is 15.
                   life_.scenario().autofitCalls.push_back(
                       {"Get_CalcTargetDiff", {level1, level2, level3}, {targets1, targets2, targets3}});
                   *difference = targets1.Level1000 - targets2.Level1000 + targets3.Level750;
               });
}

HRESULT FakeDevice::Get_CalcCompression(int32_t channel, double* compression) noexcept {
    // Compression grows linearly with the channel: channel 0 gives 1.0 and channel 2 gives 2.0.
    return run("Get_CalcCompression", std::to_string(channel), [&] { *compression = 1 + 0.5 * channel; });
}

HRESULT FakeDevice::Get_MaxCompressionLimit(double* limit) noexcept { return number("Get_MaxCompressionLimit", limit); }
HRESULT FakeDevice::Set_MaxCompressionLimit(double limit) noexcept {
    return store("Set_MaxCompressionLimit", "Get_MaxCompressionLimit", limit);
}

HRESULT FakeDevice::CopyMemoryTo(int32_t targetMemory, WordBool flag) noexcept {
    return run("CopyMemoryTo", std::to_string(targetMemory) + " " + std::to_string(flag), [&] {
        checkMemory(targetMemory);
        // Copies the current page's working values into the target memory; targeting the current
        // page copies it onto itself. The flag is only logged.
        state().working.at(static_cast<size_t>(targetMemory)) = state().working.at(static_cast<size_t>(state().page));
    });
}

HRESULT FakeDevice::Get_ReceiverType(TOleEnum* type) noexcept { return number("Get_ReceiverType", type); }
HRESULT FakeDevice::Set_ReceiverType(TOleEnum type) noexcept { return store("Set_ReceiverType", "Get_ReceiverType", type); }
HRESULT FakeDevice::Get_Lys1VCLevel(double* level) noexcept { return number("Get_Lys1VCLevel", level); }

HRESULT FakeDevice::Get_CalcTargetFittingScore(int32_t frequency, int32_t inputLevel, double targetOutput,
                                               double* score) noexcept {
    return run("Get_CalcTargetFittingScore", std::to_string(frequency) + " " + std::to_string(inputLevel) + " " + num(targetOutput),
               [&] { *score = targetOutput - life_.scenario().response(index_, inputLevel, frequency); });
}

HRESULT FakeDevice::Get_Tag(int32_t* tag) noexcept { return number("Get_Tag", tag); }
HRESULT FakeDevice::Set_Tag(int32_t tag) noexcept { return store("Set_Tag", "Get_Tag", tag); }

HRESULT FakeDevice::Get_CheckUCL(const TTargetList& ucl, WordBool* exceeded, TTargetList* result) noexcept {
    return run("Get_CheckUCL", list(ucl), [&] {
        // Records the limits with no levels, reports exceeded when the 750 Hz limit is above 100,
        // and returns the limits unchanged.
        life_.scenario().autofitCalls.push_back({"Get_CheckUCL", {}, {ucl}});
        *exceeded = toWordBool(ucl.Level750 > 100);
        *result = ucl;
    });
}

HRESULT FakeDevice::Autofit2(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                             int32_t level3, const TTargetList& targets3, const TTargetList& ucl) noexcept {
    return run("Autofit2", std::to_string(level1) + list(targets1) + " " + std::to_string(level2) + list(targets2) + " " +
                               std::to_string(level3) + list(targets3) + " " + list(ucl),
               [&] {
                   // Like Autofit, but the recorded target lists include the limit list as a
                   // fourth entry.
                   life_.scenario().autofitCalls.push_back(
                       {"Autofit2", {level1, level2, level3}, {targets1, targets2, targets3, ucl}});
               });
}

HRESULT FakeDevice::Get_CanChangeReceiverType(WordBool* can) noexcept { return flag("Get_CanChangeReceiverType", can); }
HRESULT FakeDevice::Get_ExecSelectReceiverType(WordBool* selected) noexcept {
    return flag("Get_ExecSelectReceiverType", selected);
}
HRESULT FakeDevice::Get_MultibleReceiver(WordBool* multiple) noexcept { return flag("Get_MultibleReceiver", multiple); }
HRESULT FakeDevice::Get_SupportedFittingAlgs(BSTR* algorithms) noexcept { return text("Get_SupportedFittingAlgs", algorithms); }

HRESULT FakeDevice::Get_SatuationReached(int32_t channel, WordBool* reached) noexcept {
    // Always reports no saturation, whatever the channel.
    return run("Get_SatuationReached", std::to_string(channel), [&] { *reached = toWordBool(false); });
}

HRESULT FakeDevice::Get_UnitInput(BSTR* unit) noexcept { return text("Get_UnitInput", unit); }
HRESULT FakeDevice::Get_UnitOutput(BSTR* unit) noexcept { return text("Get_UnitOutput", unit); }

HRESULT FakeDevice::Get_GetSaturation(double value, double* saturation) noexcept {
    return run("Get_GetSaturation", num(value), [&] {
        const FakeScenario& s = life_.scenario();
        *saturation = s.saturationFunction ? s.saturationFunction(s.sharedDevice ? 0 : index_, value) : value + 100;
    });
}

HRESULT FakeDevice::Get_FittingType(TOleEnum* type) noexcept { return number("Get_FittingType", type); }

HRESULT FakeDevice::Autofit_50_80(const TTargetList& targets50, const TTargetList& targets80) noexcept {
    return run("Autofit_50_80", list(targets50) + " " + list(targets80),
               [&] { life_.scenario().autofitCalls.push_back({"Autofit_50_80", {50, 80}, {targets50, targets80}}); });
}

HRESULT FakeDevice::PerformBeepTone(TOleEnum tone) noexcept {
    return run("PerformBeepTone", std::to_string(tone), [] {});
}

HRESULT FakeDevice::Get_DeviceIsBurned(WordBool* burned) noexcept {
    // False until BurnMemory or BurnAllMemories has run on this side.
    return run("Get_DeviceIsBurned", "", [&] { *burned = toWordBool(state().burned); });
}

HRESULT FakeDevice::Get_LTH(double value, double* lth) noexcept {
    // Returns half the input, e.g. 30 gives 15.
    return run("Get_LTH", num(value), [&] { *lth = value / 2; });
}

HRESULT FakeDevice::InvalidateMemory() noexcept {
    return run("InvalidateMemory", "", [] {});
}

HRESULT FakeDevice::SyncMemory() noexcept {
    return run("SyncMemory", "", [] {});
}

}  // namespace vel::testkit
