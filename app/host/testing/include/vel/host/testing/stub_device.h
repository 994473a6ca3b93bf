// IDevice with every method answering E_NOTIMPL; tests override what they need.
#pragma once

#include "DSPDriverFramework_TLB.h"

namespace vel::host::testing {

// Implements every IDevice method as E_NOTIMPL, and every method is noexcept. Out-parameters are
// never written, so a caller must check the HRESULT before reading them. Subclasses override only
// the calls a test exercises. For example, TableDevice overrides InitDevice, the memory page,
// parameter, compression, saturation and dump calls, and everything else still fails.
class StubDevice : public IDevice {
public:
    HRESULT Get_Port(TOleEnum*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_Name(BSTR*) noexcept override { return E_NOTIMPL; }
    // Because this returns E_NOTIMPL, a subclass that must be initialised by the host has to
    // override it. TableDevice overrides it to return S_OK.
    HRESULT InitDevice(BSTR) noexcept override { return E_NOTIMPL; }
    HRESULT Get_MemoryCount(int32_t*) noexcept override { return E_NOTIMPL; }
    // The memory count and page calls form a group. A device that overrides only the page getter
    // and setter still fails Get_MemoryCount.
    HRESULT Get_MemoryPage(int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_MemoryPage(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT Get_Channels(int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_SerialNo(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_SerialNo(BSTR) noexcept override { return E_NOTIMPL; }
    HRESULT GetFrequencyResponse(double, double, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_GraphPrepared(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_GraphPrepared(WordBool) noexcept override { return E_NOTIMPL; }
    // The parameter calls come in two forms: value by name through Get_ParamValue and
    // Set_ParamValue, and object access through the ParameterByName calls. These can be overridden
    // separately. TableDevice supplies both value calls and only the ParameterByName getter, so
    // both setter forms keep failing for it.
    HRESULT Get_ParamValue(BSTR, int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_ParamValue(BSTR, int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT Get_ParameterByName(BSTR, IDSP_Parameter**) noexcept override { return E_NOTIMPL; }
    HRESULT Set_ParameterByName(BSTR, IDSP_Parameter*) noexcept override { return E_NOTIMPL; }
    HRESULT _Set_ParameterByName(BSTR, IDSP_Parameter**) noexcept override { return E_NOTIMPL; }
    // The count here is separate from Get_ParamNames. A subclass that lists names does not get a
    // count unless it also overrides this.
    HRESULT Get_ParameterCount(int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Test() noexcept override { return E_NOTIMPL; }
    HRESULT Get_ChannelHotspotFrequency(int32_t, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_CrossoverFrequency(int32_t, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_IsParameterSupported(BSTR, WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT WriteMemory(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT ReadMemory(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT BurnMemory(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT InitWichChip() noexcept override { return E_NOTIMPL; }
    HRESULT Get_Controllername(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_Controllername(BSTR) noexcept override { return E_NOTIMPL; }
    HRESULT Get_ParamNames(BSTR*) noexcept override { return E_NOTIMPL; }
    // The dump calls carry the memory contents as a BSTR. In TableDevice, the setter records the
    // text it receives and the getter returns preset text.
    HRESULT Get_MemoryDump(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_MemoryDump(BSTR) noexcept override { return E_NOTIMPL; }
    HRESULT SetMemToDefault(int32_t, WordBool) noexcept override { return E_NOTIMPL; }
    HRESULT Get_VCLevelDetector(double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_DeviceDump(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_DeviceDump(BSTR) noexcept override { return E_NOTIMPL; }
    HRESULT ResetDevice() noexcept override { return E_NOTIMPL; }
    HRESULT ReadAllMemories() noexcept override { return E_NOTIMPL; }
    HRESULT BurnAllMemories(WordBool) noexcept override { return E_NOTIMPL; }
    HRESULT Get_Mute(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_Mute(WordBool) noexcept override { return E_NOTIMPL; }
    HRESULT Get_Changed(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_Changed(WordBool) noexcept override { return E_NOTIMPL; }
    HRESULT GetFrequencyResponseSlow(double, double, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_AdvancedMode(TOleEnum*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_AdvancedMode(TOleEnum) noexcept override { return E_NOTIMPL; }
    HRESULT Test2(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT UserChangeMemoryPage(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT Get_CalcMode(TOleEnum*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_CalcMode(TOleEnum) noexcept override { return E_NOTIMPL; }
    HRESULT Get_GainDisplayCorrection(double*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_GainDisplayCorrection(double) noexcept override { return E_NOTIMPL; }
    HRESULT Get_GainCorrection(int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_GainCorrection(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT Get_IniFileName(BSTR*) noexcept override { return E_NOTIMPL; }
    // All the fitting calls take several TTargetList arguments by const reference and fail here
    // without reading them. Autofit, Autofit2, Autofit_50_80, Get_CalcTargetDiff and
    // Get_CalcTargetFittingScore all stay unavailable unless a subclass overrides them.
    HRESULT Autofit(int32_t, const TTargetList&, int32_t, const TTargetList&, int32_t, const TTargetList&) noexcept override { return E_NOTIMPL; }
    HRESULT Get_CalcTargetDiff(int32_t, const TTargetList&, int32_t, const TTargetList&, int32_t, const TTargetList&, double*) noexcept override { return E_NOTIMPL; }
    // Compression and its limit are read through separate calls, and the limit also has a setter.
    // TableDevice overrides the two getters but not Set_MaxCompressionLimit.
    HRESULT Get_CalcCompression(int32_t, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_MaxCompressionLimit(double*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_MaxCompressionLimit(double) noexcept override { return E_NOTIMPL; }
    HRESULT CopyMemoryTo(int32_t, WordBool) noexcept override { return E_NOTIMPL; }
    HRESULT Get_ReceiverType(TOleEnum*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_ReceiverType(TOleEnum) noexcept override { return E_NOTIMPL; }
    HRESULT Get_Lys1VCLevel(double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_CalcTargetFittingScore(int32_t, int32_t, double, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_Tag(int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Set_Tag(int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT Get_CheckUCL(const TTargetList&, WordBool*, TTargetList*) noexcept override { return E_NOTIMPL; }
    HRESULT Autofit2(int32_t, const TTargetList&, int32_t, const TTargetList&, int32_t, const TTargetList&, const TTargetList&) noexcept override { return E_NOTIMPL; }
    HRESULT Get_CanChangeReceiverType(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_ExecSelectReceiverType(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_MultibleReceiver(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_SupportedFittingAlgs(BSTR*) noexcept override { return E_NOTIMPL; }
    // The channel argument is ignored by every override shown here. For example, TableDevice
    // reports a single saturated flag for every channel.
    HRESULT Get_SatuationReached(int32_t, WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_UnitInput(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_UnitOutput(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_GetSaturation(double, double*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_FittingType(TOleEnum*) noexcept override { return E_NOTIMPL; }
    HRESULT Autofit_50_80(const TTargetList&, const TTargetList&) noexcept override { return E_NOTIMPL; }
    HRESULT PerformBeepTone(TOleEnum) noexcept override { return E_NOTIMPL; }
    HRESULT Get_DeviceIsBurned(WordBool*) noexcept override { return E_NOTIMPL; }
    HRESULT Get_LTH(double, double*) noexcept override { return E_NOTIMPL; }
    HRESULT InvalidateMemory() noexcept override { return E_NOTIMPL; }
    HRESULT SyncMemory() noexcept override { return E_NOTIMPL; }
};

}  // namespace vel::host::testing
