// The in-memory fake plug-in over a FakeScenario: FakePlugin (IDriverPlugin), FakeDevices,
// FakeDevice, FakeParameter and the three list classes.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "vel/module/com_object.h"
#include "vel/testkit/fake_scenario.h"

namespace vel::testkit {

// Counts a fake object as alive in its scenario and logs its final release.
class FakeLife {
public:
    // The scenario is held by shared pointer, so every fake object keeps its scenario alive until
    // the object itself is destroyed, even after the test has dropped its own reference; name is
    // the label under which the object's calls and release appear in the scenario's log.
    FakeLife(std::shared_ptr<FakeScenario> scenario, std::string name);
    ~FakeLife();
    // Copying is deleted because one FakeLife stands for exactly one live object; a copy would run
    // the destructor a second time and count and log a release that never happened.
    FakeLife(const FakeLife&) = delete;
    FakeLife& operator=(const FakeLife&) = delete;
    FakeScenario& scenario() const { return *scenario_; }
    // Fakes hand this same pointer to the child objects they create (a parameter's lists, a
    // plug-in's devices), so those children count against and log into the same scenario.
    const std::shared_ptr<FakeScenario>& shared() const { return scenario_; }
    const std::string& name() const { return name_; }

private:
    std::shared_ptr<FakeScenario> scenario_;
    std::string name_;
};

// Holds only the scenario and a parameter index, with no list of its own, so Add and Clear must
// act on the scenario's FakeParameterSpec values; every list object for the same parameter
// therefore sees the same entries, and changes made by one are visible to the next lookup.
class FakeValueList final : public ComObject<FakeValueList, IDSP_Parameter_ValueList> {
public:
    FakeValueList(std::shared_ptr<FakeScenario> s, int parameter);
    HRESULT Add(double value) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT Get_Item(int32_t index, double* value) noexcept override;
    HRESULT Get_Count(int32_t* count) noexcept override;

private:
    FakeLife life_;
    int parameter_;
};

// Serves the texts of the parameter's spec, filled for types 1 and 4, and like the value list
// keeps no copy of its own.
class FakeTextList final : public ComObject<FakeTextList, IDSP_Parameter_TextList> {
public:
    FakeTextList(std::shared_ptr<FakeScenario> s, int parameter);
    HRESULT Get_Count(int32_t* count) noexcept override;
    HRESULT Get_Values(int32_t index, BSTR* text) noexcept override;
    HRESULT Add(BSTR text) noexcept override;

private:
    FakeLife life_;
    int parameter_;
};

// The pairing list for type 4, the one type whose spec fills both values and texts.
class FakeTextDoubleList final : public ComObject<FakeTextDoubleList, IDSP_Parameter_TextDouble> {
public:
    FakeTextDoubleList(std::shared_ptr<FakeScenario> s, int parameter);
    HRESULT Get_Count(int32_t* count) noexcept override;
    HRESULT Get_Items(int32_t index, TText_Double* item) noexcept override;
    HRESULT Add(const TText_Double& item) noexcept override;

private:
    FakeLife life_;
    int parameter_;
};

// A new object for every lookup; it reads and writes the device's working copy.
class FakeParameter final : public ComObject<FakeParameter, IDSP_Parameter> {
public:
    // device selects the scenario's DeviceState (0 right, 1 left, 0 for both sides when
    // sharedDevice is set); parameter is a position in the scenario's parameters vector.
    FakeParameter(std::shared_ptr<FakeScenario> s, int device, int parameter);
    HRESULT Get_Name(BSTR* name) noexcept override;
    HRESULT Get_Value(int32_t* index) noexcept override;
    HRESULT Set_Value(int32_t index) noexcept override;
    HRESULT Get_ParamType(TOleEnum* type) noexcept override;
    HRESULT Get_Units(BSTR* units) noexcept override;
    HRESULT Get_ValueList(IDSP_Parameter_ValueList** list) noexcept override;
    HRESULT Get_TextValueList(IDSP_Parameter_TextList** list) noexcept override;
    HRESULT Get_Visible(WordBool* visible) noexcept override;
    HRESULT Set_Visible(WordBool visible) noexcept override;
    HRESULT Get_Enabled(WordBool* enabled) noexcept override;
    HRESULT Set_Enabled(WordBool enabled) noexcept override;
    HRESULT Get_TextDoubleValueList(IDSP_Parameter_TextDouble** list) noexcept override;

private:
    // The COM methods are noexcept, so an exception escaping here would call std::terminate;
    // whatever the body or the scenario raises has to come back as an HRESULT instead.
    template <class F>
    HRESULT run(const char* method, const std::string& arguments, F&& body) noexcept;
    // Returns a reference into the scenario's parameters vector, so it is read afresh on each call
    // rather than cached, and a test that edits the spec between calls is seen at once.
    FakeParameterSpec& spec() const;
    // A mutable reference into the device's working copy, so Set_Value changes the scenario
    // directly; a later ReadMemory overwrites it from the instrument copy unless WriteMemory or
    // BurnMemory ran first.
    int32_t& value() const;

    FakeLife life_;
    int device_;
    int parameter_;
};

class FakeDevice final : public ComObject<FakeDevice, IDevice> {
public:
    // index picks the DeviceState through FakeScenario::device, with the same 0 right, 1 left
    // convention as the parameters this device creates.
    FakeDevice(std::shared_ptr<FakeScenario> s, int index);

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

private:
    template <class F>
    HRESULT run(const char* method, const std::string& arguments, F&& body) noexcept;
    // One template reads values[method] for doubles, int32_t and TOleEnum alike, since the
    // scenario keeps every number as a double in one map.
    template <class T>
    HRESULT number(const char* method, T* out);
    // WordBools live in values as 0 or 1, so a test sets a flag getter's answer by storing 0.0 or
    // 1.0 under its method name.
    HRESULT flag(const char* method, WordBool* out);
    HRESULT text(const char* method, BSTR* out);
    // getter names the entry the setter writes, so a setter and its getter share one key: a value
    // stored through Set_Tag is what Get_Tag returns next.
    template <class T>
    HRESULT store(const char* method, const char* getter, T value);
    // Sends one status message to the scenario's host for a memory operation; each of ReadMemory,
    // WriteMemory and BurnMemory calls it twice, busy first and then not busy, unless the
    // lastStatusBusy fault is set.
    void status(TOleEnum kind, int32_t memory, bool busy);
    void checkMemory(int32_t memory) const;
    // Re-fetched on each call rather than stored, so the device never keeps a reference into the
    // scenario's state array between calls.
    FakeScenario::DeviceState& state() const;

    FakeLife life_;
    int index_;
};

class FakeDevices final : public ComObject<FakeDevices, IDevices> {
public:
    // With sharedDevice both entries may point at one FakeDevice; the array holds references, so
    // the devices live at least as long as this collection.
    FakeDevices(std::shared_ptr<FakeScenario> s, std::array<ComPtr<FakeDevice>, 2> devices);
    // side selects one of the two held devices and hands out a new reference; under the
    // leakReference fault an extra one is taken and kept in the scenario's leaked list until
    // releaseLeaks.
    HRESULT Get_Device(TOleEnum side, IDevice** device) noexcept override;

private:
    FakeLife life_;
    std::array<ComPtr<FakeDevice>, 2> devices_;
};

class FakePlugin final : public ComObject<FakePlugin, IDriverPlugin> {
public:
    explicit FakePlugin(std::shared_ptr<FakeScenario> s);
    ~FakePlugin() override;

    HRESULT Test() noexcept override;
    HRESULT Get_Drivername(BSTR* name) noexcept override;
    HRESULT Connect() noexcept override;
    HRESULT Get_Version(BSTR* version) noexcept override;
    HRESULT InitConnection() noexcept override;
    HRESULT InitPlugin(IClientHost* host, TOleEnum programmerType) noexcept override;
    HRESULT Get_Devices(IDevices** devices) noexcept override;
    HRESULT DetectDevices(WordBool reserved, TDetectionInfo* info) noexcept override;
    WordBool SupportsProgrammer(TOleEnum programmerType) noexcept override;
    HRESULT Disconnect() noexcept override;
    HRESULT SetSimulationMode(WordBool simulation) noexcept override;
    HRESULT Set_ClientHost(IClientHost* host) noexcept override;
    HRESULT DetectDevices2(WordBool reserved, TDetectionInfo2* info) noexcept override;

private:
    template <class F>
    HRESULT run(const char* method, const std::string& arguments, F&& body) noexcept;
    void fillDetection(TDetectionInfo2& info) const;

    // Holds references to both devices for the plug-in's whole life, so Get_Devices can return the
    // same two objects however often it is called.
    std::array<ComPtr<FakeDevice>, 2> devices_;
    // Members are destroyed in reverse declaration order; keeping life_ after devices_ is what
    // makes the plug-in's release entry precede any the devices log when these references are the
    // last.
    FakeLife life_;  // released (and logged) before the devices it holds
};

// Class object making a FakePlugin per CreateInstance over one scenario. Not counted as a live
// object of the scenario.
class FakePluginFactory final : public ComObject<FakePluginFactory, IClassFactory> {
public:
    // Stores the scenario directly instead of through a FakeLife, which is why the class object
    // adds nothing to liveObjects and cannot hold a conformance check's release test open.
    explicit FakePluginFactory(std::shared_ptr<FakeScenario> s) : scenario_(std::move(s)) {}
    // Every call builds a new FakePlugin over the one stored scenario, so plug-ins created in turn
    // share the same log, failures, hooks and device state.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override;
    HRESULT LockServer(BOOL lock) noexcept override;

private:
    // Keeps the scenario alive for as long as the class object itself exists, independent of the
    // plug-ins it has made.
    std::shared_ptr<FakeScenario> scenario_;
};

}  // namespace vel::testkit
