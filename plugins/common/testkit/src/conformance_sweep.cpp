// Every IDevice slot once, with ordinary arguments, outputs freed as the host frees them.
#include <unistd.h>

#include <functional>

#include "conformance_support.h"
#include "vel/contract/records.h"

namespace vel::testkit {

namespace {

// slot is the number checked against the target's dialogSlots, name labels the entry, and call
// performs the IDevice invocation.
struct Slot {
    int slot;
    const char* name;
    std::function<HRESULT(IDevice*)> call;
};

// Every entry is set to level except the fourth, which is fixed at 57.
TTargetList targets(double level) {
    return TTargetList{level, level, level, 57, level, level, level, level, level, level, level};
}

// Each output is owned by a holder that frees it after the call (BStr, ComPtr, records).
std::vector<Slot> slots(const std::u16string& identifier) {
    // Wraps a string getter so that its output lands in a BStr, which frees the string when the
    // call wrapper returns.
    auto text = [](auto method) {
        return [method](IDevice* d) {
            BStr out;
            return (d->*method)(out.put());
        };
    };
    // Copies sample on each call, so every invocation starts from the same initial output value,
    // and the sample's type picks the output type.
    auto value = [](auto method, auto sample) {
        return [method, sample](IDevice* d) {
            auto out = sample;
            return (d->*method)(&out);
        };
    };
    // The four target lists are built once, and the Autofit and UCL lambdas capture them by value
    // with [=], so they stay valid after slots returns.
    const TTargetList t50 = targets(50), t65 = targets(65), t80 = targets(80), ucl = targets(110);
    // The entries run consecutively from slot 3 through slot 85, which makes 83, the count
    // checkSweep checks for.
    return {
        {3, "Get_Port", value(&IDevice::Get_Port, TOleEnum{})},
        {4, "Get_Name", text(&IDevice::Get_Name)},
        {5, "InitDevice", [identifier](IDevice* d) { BStr id(identifier); return d->InitDevice(id.get()); }},
        {6, "Get_MemoryCount", value(&IDevice::Get_MemoryCount, int32_t{})},
        {7, "Get_MemoryPage", value(&IDevice::Get_MemoryPage, int32_t{})},
        {8, "Set_MemoryPage", [](IDevice* d) { return d->Set_MemoryPage(0); }},
        {9, "Get_Channels", value(&IDevice::Get_Channels, int32_t{})},
        {10, "Get_SerialNo", text(&IDevice::Get_SerialNo)},
        {11, "Set_SerialNo", [](IDevice* d) { BStr s; d->Get_SerialNo(s.put()); return d->Set_SerialNo(s.get()); }},
        {12, "GetFrequencyResponse", [](IDevice* d) { double o = 0; return d->GetFrequencyResponse(65, 1000, &o); }},
        {13, "Get_GraphPrepared", value(&IDevice::Get_GraphPrepared, WordBool{})},
        {14, "Set_GraphPrepared", [](IDevice* d) { return d->Set_GraphPrepared(0); }},
        {15, "Get_ParamValue", [](IDevice* d) {
             BStr names;
             d->Get_ParamNames(names.put());
             auto lines = splitLines(names.view());
             // Uses the first listed parameter name, or an empty name when the list is empty.
             BStr name(lines.empty() ? std::u16string() : lines.front());
             int32_t v = 0;
             return d->Get_ParamValue(name.get(), &v);
         }},
        {16, "Set_ParamValue", [](IDevice* d) {
             BStr names;
             d->Get_ParamNames(names.put());
             auto lines = splitLines(names.view());
             BStr name(lines.empty() ? std::u16string() : lines.front());
             int32_t v = 0;
             // Writes back the value just read. If Get_ParamValue fails without writing, v stays 0
             // and 0 is written.
             d->Get_ParamValue(name.get(), &v);
             return d->Set_ParamValue(name.get(), v);
         }},
        {17, "Get_ParameterByName", [](IDevice* d) {
             // The name is deliberately not a listed parameter, and the sweep accepts any HRESULT
             // the lookup returns.
             BStr name(std::string_view("NoSuchParameter"));
             ComPtr<IDSP_Parameter> p;
             return d->Get_ParameterByName(name.get(), p.put());
         }},
        {18, "Set_ParameterByName", [](IDevice* d) { BStr name(std::string_view("NoSuchParameter")); return d->Set_ParameterByName(name.get(), nullptr); }},
        {19, "_Set_ParameterByName", [](IDevice* d) {
             BStr name(std::string_view("NoSuchParameter"));
             IDSP_Parameter* none = nullptr;
             HRESULT hr = d->_Set_ParameterByName(name.get(), &none);
             // Releases the object if the plug-in filled the output anyway, so the reference is
             // not leaked.
             if (none) none->Release();
             return hr;
         }},
        {20, "Get_ParameterCount", value(&IDevice::Get_ParameterCount, int32_t{})},
        {21, "Test", [](IDevice* d) { return d->Test(); }},
        {22, "Get_ChannelHotspotFrequency", [](IDevice* d) { double o = 0; return d->Get_ChannelHotspotFrequency(0, &o); }},
        {23, "Get_CrossoverFrequency", [](IDevice* d) { double o = 0; return d->Get_CrossoverFrequency(0, &o); }},
        {24, "Get_IsParameterSupported", [](IDevice* d) { BStr n(std::string_view("Gain")); WordBool o = 0; return d->Get_IsParameterSupported(n.get(), &o); }},
        {25, "WriteMemory", [](IDevice* d) { return d->WriteMemory(0); }},
        {26, "ReadMemory", [](IDevice* d) { return d->ReadMemory(0); }},
        {27, "BurnMemory", [](IDevice* d) { return d->BurnMemory(0); }},
        {28, "InitWichChip", [](IDevice* d) { return d->InitWichChip(); }},
        {29, "Get_Controllername", text(&IDevice::Get_Controllername)},
        {30, "Set_Controllername", [](IDevice* d) { BStr s; d->Get_Controllername(s.put()); return d->Set_Controllername(s.get()); }},
        {31, "Get_ParamNames", text(&IDevice::Get_ParamNames)},
        {32, "Get_MemoryDump", text(&IDevice::Get_MemoryDump)},
        {33, "Set_MemoryDump", [](IDevice* d) { BStr s; d->Get_MemoryDump(s.put()); return d->Set_MemoryDump(s.get()); }},
        {34, "SetMemToDefault", [](IDevice* d) { return d->SetMemToDefault(0, contract::toWordBool(true)); }},
        {35, "Get_VCLevelDetector", value(&IDevice::Get_VCLevelDetector, double{})},
        {36, "Get_DeviceDump", text(&IDevice::Get_DeviceDump)},
        {37, "Set_DeviceDump", [](IDevice* d) { BStr s; d->Get_DeviceDump(s.put()); return d->Set_DeviceDump(s.get()); }},
        {38, "ResetDevice", [](IDevice* d) { return d->ResetDevice(); }},
        {39, "ReadAllMemories", [](IDevice* d) { return d->ReadAllMemories(); }},
        {40, "BurnAllMemories", [](IDevice* d) { return d->BurnAllMemories(0); }},
        {41, "Get_Mute", value(&IDevice::Get_Mute, WordBool{})},
        {42, "Set_Mute", [](IDevice* d) { return d->Set_Mute(0); }},
        {43, "Get_Changed", value(&IDevice::Get_Changed, WordBool{})},
        {44, "Set_Changed", [](IDevice* d) { return d->Set_Changed(0); }},
        {45, "GetFrequencyResponseSlow", [](IDevice* d) { double o = 0; return d->GetFrequencyResponseSlow(65, 1000, &o); }},
        {46, "Get_AdvancedMode", value(&IDevice::Get_AdvancedMode, TOleEnum{})},
        {47, "Set_AdvancedMode", [](IDevice* d) { TOleEnum m = 0; d->Get_AdvancedMode(&m); return d->Set_AdvancedMode(m); }},
        {48, "Test2", [](IDevice* d) { return d->Test2(0); }},
        {49, "UserChangeMemoryPage", [](IDevice* d) { return d->UserChangeMemoryPage(0); }},
        {50, "Get_CalcMode", value(&IDevice::Get_CalcMode, TOleEnum{})},
        {51, "Set_CalcMode", [](IDevice* d) { return d->Set_CalcMode(0); }},
        {52, "Get_GainDisplayCorrection", value(&IDevice::Get_GainDisplayCorrection, double{})},
        {53, "Set_GainDisplayCorrection", [](IDevice* d) { return d->Set_GainDisplayCorrection(0); }},
        {54, "Get_GainCorrection", value(&IDevice::Get_GainCorrection, int32_t{})},
        {55, "Set_GainCorrection", [](IDevice* d) { return d->Set_GainCorrection(0); }},
        {56, "Get_IniFileName", text(&IDevice::Get_IniFileName)},
        {57, "Autofit", [=](IDevice* d) { return d->Autofit(40, t50, 65, t65, 80, t80); }},
        {58, "Get_CalcTargetDiff", [=](IDevice* d) { double o = 0; return d->Get_CalcTargetDiff(40, t50, 65, t65, 80, t80, &o); }},
        {59, "Get_CalcCompression", [](IDevice* d) { double o = 0; return d->Get_CalcCompression(0, &o); }},
        {60, "Get_MaxCompressionLimit", value(&IDevice::Get_MaxCompressionLimit, double{})},
        {61, "Set_MaxCompressionLimit", [](IDevice* d) { double l = 0; d->Get_MaxCompressionLimit(&l); return d->Set_MaxCompressionLimit(l); }},
        {62, "CopyMemoryTo", [](IDevice* d) { return d->CopyMemoryTo(0, 0); }},
        {63, "Get_ReceiverType", value(&IDevice::Get_ReceiverType, TOleEnum{})},
        {64, "Set_ReceiverType", [](IDevice* d) { TOleEnum r = 1; d->Get_ReceiverType(&r); return d->Set_ReceiverType(r); }},
        {65, "Get_Lys1VCLevel", value(&IDevice::Get_Lys1VCLevel, double{})},
        {66, "Get_CalcTargetFittingScore", [](IDevice* d) { double o = 0; return d->Get_CalcTargetFittingScore(1000, 65, 90, &o); }},
        {67, "Get_Tag", value(&IDevice::Get_Tag, int32_t{})},
        {68, "Set_Tag", [](IDevice* d) { return d->Set_Tag(7); }},
        {69, "Get_CheckUCL", [=](IDevice* d) { WordBool e = 0; TTargetList r{}; return d->Get_CheckUCL(ucl, &e, &r); }},
        {70, "Autofit2", [=](IDevice* d) { return d->Autofit2(40, t50, 65, t65, 80, t80, ucl); }},
        {71, "Get_CanChangeReceiverType", value(&IDevice::Get_CanChangeReceiverType, WordBool{})},
        {72, "Get_ExecSelectReceiverType", value(&IDevice::Get_ExecSelectReceiverType, WordBool{})},
        {73, "Get_MultibleReceiver", value(&IDevice::Get_MultibleReceiver, WordBool{})},
        {74, "Get_SupportedFittingAlgs", text(&IDevice::Get_SupportedFittingAlgs)},
        {75, "Get_SatuationReached", [](IDevice* d) { WordBool o = 0; return d->Get_SatuationReached(0, &o); }},
        {76, "Get_UnitInput", text(&IDevice::Get_UnitInput)},
        {77, "Get_UnitOutput", text(&IDevice::Get_UnitOutput)},
        {78, "Get_GetSaturation", [](IDevice* d) { double o = 0; return d->Get_GetSaturation(65, &o); }},
        {79, "Get_FittingType", value(&IDevice::Get_FittingType, TOleEnum{})},
        {80, "Autofit_50_80", [=](IDevice* d) { return d->Autofit_50_80(t50, t80); }},
        {81, "PerformBeepTone", [](IDevice* d) { return d->PerformBeepTone(0); }},
        {82, "Get_DeviceIsBurned", value(&IDevice::Get_DeviceIsBurned, WordBool{})},
        {83, "Get_LTH", [](IDevice* d) { double o = 0; return d->Get_LTH(40, &o); }},
        {84, "InvalidateMemory", [](IDevice* d) { return d->InvalidateMemory(); }},
        {85, "SyncMemory", [](IDevice* d) { return d->SyncMemory(); }},
    };
}

}  // namespace

// Picks the identifier for the device's port, builds the slot list and runs every slot the target
// does not list in dialogSlots, from a work directory inside the installation. It then restores
// the previous working directory. Return codes are ignored, so the only violation it can record is
// a wrong slot count.
Violations checkSweep(ConformanceSession& s, IDevice* device) {
    Violations v;
    TOleEnum side = Side::Right;
    // side starts as Right, so if Get_Port fails and leaves its output alone, the right identifier
    // is used.
    device->Get_Port(&side);
    const std::u16string& id = side == Side::Left ? s.target().leftIdentifier : s.target().rightIdentifier;
    const std::vector<Slot> all = slots(id);
    if (all.size() != 83) v.push_back("the sweep covers " + std::to_string(all.size()) + " slots, not 83");

    const std::filesystem::path work = s.installation().path() / "work";
    std::filesystem::create_directories(work);
    const std::filesystem::path previous = std::filesystem::current_path();
    // Files the plug-in writes relative to the working directory land under the installation's
    // work folder, and the previous directory is restored after the loop.
    std::filesystem::current_path(work);
    for (const Slot& slot : all) {
        // Slots listed in the target's dialogSlots are never called.
        if (s.target().dialogSlots.count(slot.slot)) continue;
        // A failure HRESULT is allowed; an escaping exception or a crash ends the process.
        (void)slot.call(device);
        // Discards any error info the call left on the thread, so a later failure() does not pick
        // up a stale description.
        ComPtr<IErrorInfo> drop;
        GetErrorInfo(0, drop.put());
    }
    std::filesystem::current_path(previous);
    return v;
}

}  // namespace vel::testkit
