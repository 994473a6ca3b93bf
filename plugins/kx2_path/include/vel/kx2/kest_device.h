// TDevice: one KX2 instrument side ("Tarn1") over the driver library. It keeps a copy of the
// instrument's two blocks, turns them into the 32 contract parameters, models the response for the
// host's diagram and offers the dumps and the two fitting procedures.
//
// The library addresses the ear by channel: port 0 (right) uses channel 1, port 1 (left) channel 0.
// Every operation that talks to the library selects the device's channel first and passes the
// device's own blocks, so each instrument gets its own ear's settings. A device talks to its
// instrument only while its port is connected (from the detection that found it); reads, writes
// and burns then examine every library call, fail with E_FAIL on a non-zero answer and leave the
// device as it was after a failed read.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DSPDriverFramework_TLB.h"
#include "vel/contract/records.h"
#include "vel/kx2/kest_parameters.h"
#include "vel/kx2/qor_modeller.h"
#include "vel/module/com_object.h"

namespace vel::kx2 {

struct PluginState;

// The receiver curve a device takes when its INI section cannot be read.
const Curve& defaultReceiverCurve();

// The product's program defaults of one column (column 1 differs in input_mux and preamp_gain),
// the configuration defaults and the header defaults (number_of_programs to trim_pos_4).
void setProgramDefaults(TQorParams& params, int column);
void setConfigDefaults(TQorConfig& config);
void setConfigHeaderDefaults(TQorConfig& config);

class TDevice final : public ComObject<TDevice, IDevice> {
public:
    TDevice(std::shared_ptr<PluginState> state, TOleEnum port);
    ~TDevice() override;

    // The per-side detection: fills a port record (connected when the instrument answers) and
    // initialises the device for "Vel001.tarn1", which then keeps the record as its port info.
    contract::OwnedRecord<TPortInfo> detectSide();

    HRESULT Get_Port(TOleEnum* side) noexcept override;
    HRESULT Get_Name(BSTR* name) noexcept override;
    HRESULT InitDevice(BSTR identifier) noexcept override;
    HRESULT Get_MemoryCount(int32_t* count) noexcept override;
    HRESULT Get_MemoryPage(int32_t* memory) noexcept override;
    HRESULT Set_MemoryPage(int32_t memory) noexcept override;
    HRESULT Get_Channels(int32_t* channels) noexcept override;
    HRESULT Get_SerialNo(BSTR* serial) noexcept override;
    HRESULT Set_SerialNo(BSTR serial) noexcept override;
    HRESULT GetFrequencyResponse(double inputLevel, double frequency, double* output) noexcept override;
    HRESULT Get_GraphPrepared(WordBool* prepared) noexcept override;
    HRESULT Set_GraphPrepared(WordBool prepared) noexcept override;
    HRESULT Get_ParamValue(BSTR name, int32_t* value) noexcept override;
    HRESULT Set_ParamValue(BSTR name, int32_t value) noexcept override;
    HRESULT Get_ParameterByName(BSTR name, IDSP_Parameter** parameter) noexcept override;
    HRESULT Set_ParameterByName(BSTR name, IDSP_Parameter* parameter) noexcept override;
    HRESULT _Set_ParameterByName(BSTR name, IDSP_Parameter** parameter) noexcept override;
    HRESULT Get_ParameterCount(int32_t* count) noexcept override;
    HRESULT Test() noexcept override;
    HRESULT Get_ChannelHotspotFrequency(int32_t channel, double* kHz) noexcept override;
    HRESULT Get_CrossoverFrequency(int32_t crossover, double* kHz) noexcept override;
    HRESULT Get_IsParameterSupported(BSTR name, WordBool* supported) noexcept override;
    HRESULT WriteMemory(int32_t memory) noexcept override;
    HRESULT ReadMemory(int32_t memory) noexcept override;
    HRESULT BurnMemory(int32_t memory) noexcept override;
    HRESULT InitWichChip() noexcept override;
    HRESULT Get_Controllername(BSTR* name) noexcept override;
    HRESULT Set_Controllername(BSTR name) noexcept override;
    HRESULT Get_ParamNames(BSTR* names) noexcept override;
    HRESULT Get_MemoryDump(BSTR* dump) noexcept override;
    HRESULT Set_MemoryDump(BSTR dump) noexcept override;
    HRESULT SetMemToDefault(int32_t memory, WordBool withProductDefaults) noexcept override;
    HRESULT Get_VCLevelDetector(double* level) noexcept override;
    HRESULT Get_DeviceDump(BSTR* xml) noexcept override;
    HRESULT Set_DeviceDump(BSTR xml) noexcept override;
    HRESULT ResetDevice() noexcept override;
    HRESULT ReadAllMemories() noexcept override;
    HRESULT BurnAllMemories(WordBool flag) noexcept override;
    HRESULT Get_Mute(WordBool* mute) noexcept override;
    HRESULT Set_Mute(WordBool mute) noexcept override;
    HRESULT Get_Changed(WordBool* changed) noexcept override;
    HRESULT Set_Changed(WordBool changed) noexcept override;
    HRESULT GetFrequencyResponseSlow(double inputLevel, double frequency, double* output) noexcept override;
    HRESULT Get_AdvancedMode(TOleEnum* mode) noexcept override;
    HRESULT Set_AdvancedMode(TOleEnum mode) noexcept override;
    HRESULT Test2(int32_t memory) noexcept override;
    HRESULT UserChangeMemoryPage(int32_t memory) noexcept override;
    HRESULT Get_CalcMode(TOleEnum* mode) noexcept override;
    HRESULT Set_CalcMode(TOleEnum mode) noexcept override;
    HRESULT Get_GainDisplayCorrection(double* value) noexcept override;
    HRESULT Set_GainDisplayCorrection(double value) noexcept override;
    HRESULT Get_GainCorrection(int32_t* value) noexcept override;
    HRESULT Set_GainCorrection(int32_t value) noexcept override;
    HRESULT Get_IniFileName(BSTR* name) noexcept override;
    HRESULT Autofit(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                    int32_t level3, const TTargetList& targets3) noexcept override;
    HRESULT Get_CalcTargetDiff(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                               int32_t level3, const TTargetList& targets3, double* difference) noexcept override;
    HRESULT Get_CalcCompression(int32_t channel, double* compression) noexcept override;
    HRESULT Get_MaxCompressionLimit(double* limit) noexcept override;
    HRESULT Set_MaxCompressionLimit(double limit) noexcept override;
    HRESULT CopyMemoryTo(int32_t targetMemory, WordBool flag) noexcept override;
    HRESULT Get_ReceiverType(TOleEnum* type) noexcept override;
    HRESULT Set_ReceiverType(TOleEnum type) noexcept override;
    HRESULT Get_Lys1VCLevel(double* level) noexcept override;
    HRESULT Get_CalcTargetFittingScore(int32_t frequency, int32_t inputLevel, double targetOutput,
                                       double* score) noexcept override;
    HRESULT Get_Tag(int32_t* tag) noexcept override;
    HRESULT Set_Tag(int32_t tag) noexcept override;
    HRESULT Get_CheckUCL(const TTargetList& ucl, WordBool* exceeded, TTargetList* result) noexcept override;
    HRESULT Autofit2(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                     int32_t level3, const TTargetList& targets3, const TTargetList& ucl) noexcept override;
    HRESULT Get_CanChangeReceiverType(WordBool* can) noexcept override;
    HRESULT Get_ExecSelectReceiverType(WordBool* selected) noexcept override;
    HRESULT Get_MultibleReceiver(WordBool* multiple) noexcept override;
    HRESULT Get_SupportedFittingAlgs(BSTR* algorithms) noexcept override;
    HRESULT Get_SatuationReached(int32_t channel, WordBool* reached) noexcept override;
    HRESULT Get_UnitInput(BSTR* unit) noexcept override;
    HRESULT Get_UnitOutput(BSTR* unit) noexcept override;
    HRESULT Get_GetSaturation(double value, double* saturation) noexcept override;
    HRESULT Get_FittingType(TOleEnum* type) noexcept override;
    HRESULT Autofit_50_80(const TTargetList& targets50, const TTargetList& targets80) noexcept override;
    HRESULT PerformBeepTone(TOleEnum tone) noexcept override;
    HRESULT Get_DeviceIsBurned(WordBool* burned) noexcept override;
    HRESULT Get_LTH(double value, double* lth) noexcept override;
    HRESULT InvalidateMemory() noexcept override;
    HRESULT SyncMemory() noexcept override;

    // ---- for the procedures and tests
    const DeviceBlocks& blocks() const { return *blocks_; }
    DeviceBlocks& blocks() { return *blocks_; }
    const TGraphBuffer& model() const { return model_; }
    const TPortInfo& portInfo() const { return portInfo_.get(); }
    bool connected() const { return contract::fromWordBool(portInfo_->Connected); }
    const Curve& microphone() const { return microphone_; }
    const Curve& receiverLow() const { return receiverLow_; }
    const Curve& receiverHigh() const { return receiverHigh_; }
    TDSP_Parameters& parameters() const { return *parameters_; }

private:
    int32_t channel() const { return blocks_->channel; }
    int32_t currentMemory() const { return blocks_->currentMemory; }
    std::u16string storedIdentifier() const;
    // The device's product file in the host's INI folder (nothing for a name that is not plain).
    std::optional<std::filesystem::path> productFile(std::u16string_view identifier) const;
    void initialise(std::u16string_view identifier);
    void applyIniDefaults(int memory);
    void setMemoryPage(int32_t memory);
    double response(double inputLevel, double frequency);
    TDSP_Parameter& parameter(std::u16string_view name) const;
    void takeSnapshot();
    void passBlocks();
    void showHint(int32_t memoryBefore);

    // The procedures (kest_procedures.cpp).
    double targetFittingScore(int32_t frequency, int32_t inputLevel, double target);
    double settingScore(const TTargetList& targets40, const TTargetList& targets80);
    void autofit(const TTargetList& targets40, const TTargetList& targets80);
    bool uclExceeded(const TTargetList& ucl);

    std::shared_ptr<PluginState> state_;
    int32_t tag_ = 0;
    TOleEnum port_;
    std::shared_ptr<DeviceBlocks> blocks_;
    bool changed_ = false;
    contract::OwnedRecord<TPortInfo> portInfo_;
    TGraphBuffer model_;
    bool graphPrepared_ = false;
    int16_t platformId_ = 0;
    Curve microphone_{};
    Curve receiverLow_{};
    Curve receiverHigh_{};
    ComPtr<TDSP_Parameters> parameters_;
    TOleEnum calcMode_ = 0;
    TOleEnum receiverType_ = 0;
    bool snapshotValid_ = false;
    TQorParams snapshotParams_{};
    TQorConfig snapshotConfig_{};
};

}  // namespace vel::kx2
