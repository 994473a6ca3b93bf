// The driver plug-in contract: interfaces, records and value sets shared by the host and every
// plug-in. Vtable order is slot order. Checked-style interfaces return an HRESULT with the result
// in a trailing out pointer; plain-style interfaces return a status nobody examines.
// Record inputs are `const T&` (the receiver copies what it keeps); record outputs are `T*`,
// their BSTRs belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vel/com/bstr.h"
#include "vel/com/unknown.h"

using WordBool = int16_t;  // 0 false, -1 true; any non-zero reads as true
using TOleEnum = uint32_t;

// ---- value sets ----------------------------------------------------------------------------

// IDevices.Get_Device index, IDevice.Get_Port, TDetectionInfo2.WeakEar, TProgrammAdress.Port.
namespace Side {
// The side values also index IDevices::Get_Device, right first.
inline constexpr TOleEnum Right = 0;
inline constexpr TOleEnum Left = 1;
}  // namespace Side

// IDriverPlugin.InitPlugin, SupportsProgrammer, IClientHost.Get_ProgrammerType.
namespace ProgrammerType {
// Passed to InitPlugin and SupportsProgrammer, and reported by IClientHost::Get_ProgrammerType.
inline constexpr TOleEnum HiPro = 0;
inline constexpr TOleEnum Microcard = 1;
inline constexpr TOleEnum Usb = 2;
}  // namespace ProgrammerType

// IDSP_Parameter.Get_ParamType; any other value: the parameter has no list.
namespace ParamType {
inline constexpr TOleEnum ValueList = 0;
inline constexpr TOleEnum TextList = 1;
// Pairs with IDSP_Parameter::Get_TextDoubleValueList. Values 2 and 3 are not assigned in this set.
inline constexpr TOleEnum TextDoubleList = 4;
}  // namespace ParamType

// IClientHost.OnReceiverChanged, TBinauralTargets.SessionType.
namespace SessionType {
// Monaural values name the single side fitted. Binaural values name the weaker of the two sides.
inline constexpr TOleEnum MonauralLeft = 0;
inline constexpr TOleEnum MonauralRight = 1;
inline constexpr TOleEnum BinauralLeftWeak = 2;
inline constexpr TOleEnum BinauralRightWeak = 3;
}  // namespace SessionType
// The same four values under prefixed names, so code written with either spelling compares equal.
inline constexpr TOleEnum SE_Monaural_Left = SessionType::MonauralLeft;
inline constexpr TOleEnum SE_Monaural_Right = SessionType::MonauralRight;
inline constexpr TOleEnum SE_Binaural_LeftWeak = SessionType::BinauralLeftWeak;
inline constexpr TOleEnum SE_Binaural_RightWeak = SessionType::BinauralRightWeak;

// IDevice.Get_FittingType: 0 sends targets at 40, 60 and 80 dB (Autofit2); any other value
// targets at 50 and 80 dB (Autofit_50_80).
namespace FittingType {
// Only 0 selects the three-level path, so code should test for 0 rather than for 1.
inline constexpr TOleEnum Targets40_60_80 = 0;
inline constexpr TOleEnum Targets50_80 = 1;
}  // namespace FittingType

// IDevice.Get_ReceiverType.
namespace ReceiverType {
inline constexpr TOleEnum BoneConduction = 0;
inline constexpr TOleEnum AirConduction = 1;
}  // namespace ReceiverType

// TStatusMessage.MessageType; the host does not interpret it.
namespace StatusKind {
// Value 4 is not assigned in this set.
inline constexpr TOleEnum Reading = 1;
inline constexpr TOleEnum Writing = 2;
inline constexpr TOleEnum Burning = 3;
inline constexpr TOleEnum Detection = 5;
inline constexpr TOleEnum ModeSwitch = 6;
}  // namespace StatusKind

// ---- records ---------------------------------------------------------------------------------
// Records holding BSTRs keep field order with natural alignment.

struct TPortInfo {
    // Test with non-zero rather than comparing to -1, since any non-zero value reads as true.
    WordBool Connected;
    BSTR ControllerInfo;  // key=value lines separated by CR LF
    BSTR Device_Identifer;
    BSTR SerialID;
};

// Filled by IDriverPlugin::DetectDevices into the caller's record, and passed to
// IClientHost::Set_DetectionInfo.
struct TDetectionInfo {
    TPortInfo PortRight;
    TPortInfo PortLeft;
    WordBool Successful;
    BSTR Drivername;
};

// Repeats TDetectionInfo's fields in the same order and appends WeakEar, so the two records share
// their leading layout.
struct TDetectionInfo2 {
    TPortInfo PortRight;
    TPortInfo PortLeft;
    WordBool Successful;
    BSTR Drivername;
    TOleEnum WeakEar;  // a side value
};

struct TStatusMessage {
    TOleEnum MessageType;
    int32_t MemoryNo;
    // Busy flag as a WordBool.
    WordBool Buisy;
    BSTR MessageText;
};

// Two 4-byte fields with natural alignment give 8 bytes, which the static_assert below checks.
struct TProgrammAdress {
    TOleEnum Port;
    int32_t MemoryNo;
};

// Pointer-free records keep their packed byte layout.
#pragma pack(push, 1)
struct TTargetList {
    // Level750 being an int32 puts Level1000 at offset 28, where a double is unaligned. pack(1)
    // permits this, and ordinary alignment would add padding and break the layout.
    double Level125;
    double Level250;
    double Level500;
    int32_t Level750;  // whole dB: the record is 84 bytes, not 88
    double Level1000;
    double Level1500;
    double Level2000;
    double Level3000;
    double Level4000;
    double Level6000;
    double Level8000;
};

// Six 84-byte lists at offsets 0, 84, 168, 252, 336 and 420, then SessionType at 504, for 508
// bytes in all.
struct TBinauralTargets {
    TTargetList Left40;
    TTargetList Left60;
    TTargetList Left80;
    TTargetList Right40;
    TTargetList Right60;
    TTargetList Right80;
    TOleEnum SessionType;
};
#pragma pack(pop)

// Working through the layout: three doubles fill bytes 0 to 23, Level750 takes 24 to 27, and seven
// doubles from 28 end at 84. These checks stop the build if a field is reordered or the packing
// changes.
static_assert(sizeof(TTargetList) == 84);
static_assert(offsetof(TTargetList, Level500) == 16);
static_assert(offsetof(TTargetList, Level750) == 24);
static_assert(offsetof(TTargetList, Level1000) == 28);
static_assert(offsetof(TTargetList, Level8000) == 76);
static_assert(sizeof(TBinauralTargets) == 508);
static_assert(offsetof(TBinauralTargets, Left60) == 84);
static_assert(offsetof(TBinauralTargets, Right40) == 252);
static_assert(offsetof(TBinauralTargets, Right80) == 420);
static_assert(offsetof(TBinauralTargets, SessionType) == 504);
// TProgrammAdress is outside the pack block, yet natural alignment still gives 8 bytes.
static_assert(sizeof(TProgrammAdress) == 8);

// Not packed, so the compiler adds whatever padding DoubleValue's alignment needs after Text.
struct TText_Double {
    BSTR Text;
    double DoubleValue;
};

// ---- interfaces ------------------------------------------------------------------------------

struct IDevice;
// Forward declarations let an interface name one defined later, as IDriverPlugin does with
// IClientHost.
struct IDevices;
struct IDSP_Parameter;
struct IClientHost;

// Checked style.
struct IDSP_Parameter_ValueList : IUnknown {
    // The GUID is parsed at compile time, and this is the identifier passed to QueryInterface for
    // this interface.
    static constexpr IID iid = vel::guid("{B8CF5A00-C088-4CF7-A451-3ECCFA6289BE}");
    virtual HRESULT Add(double value) noexcept = 0;
    virtual HRESULT Clear() noexcept = 0;
    virtual HRESULT Get_Item(int32_t index, double* value) noexcept = 0;
    virtual HRESULT Get_Count(int32_t* count) noexcept = 0;
};

// Checked style.
struct IDSP_Parameter_TextList : IUnknown {
    static constexpr IID iid = vel::guid("{460387DD-76A5-409B-AB70-ACC4A1D59C42}");
    virtual HRESULT Get_Count(int32_t* count) noexcept = 0;
    // By COM convention the BSTR returned through the out pointer is freed by the caller.
    virtual HRESULT Get_Values(int32_t index, BSTR* text) noexcept = 0;
    // By COM convention the BSTR passed in stays owned by the caller.
    virtual HRESULT Add(BSTR text) noexcept = 0;
};

// Checked style.
struct IDSP_Parameter_TextDouble : IUnknown {
    static constexpr IID iid = vel::guid("{2877093A-D3C4-49C8-BFDC-D2C77AA4F92C}");
    virtual HRESULT Get_Count(int32_t* count) noexcept = 0;
    virtual HRESULT Get_Items(int32_t index, TText_Double* item) noexcept = 0;
    // The receiver copies what it keeps, Text included.
    virtual HRESULT Add(const TText_Double& item) noexcept = 0;
};

// Checked style.
struct IDSP_Parameter : IUnknown {
    static constexpr IID iid = vel::guid("{EBC758F8-8991-4CA9-875B-3C8E5C34D3E5}");
    virtual HRESULT Get_Name(BSTR* name) noexcept = 0;
    // The value travels as an int32 named index, while the lists below hold the doubles or texts.
    virtual HRESULT Get_Value(int32_t* index) noexcept = 0;
    virtual HRESULT Set_Value(int32_t index) noexcept = 0;
    virtual HRESULT Get_ParamType(TOleEnum* type) noexcept = 0;
    virtual HRESULT Get_Units(BSTR* units) noexcept = 0;
    // By COM convention an interface returned through an out pointer comes with a reference the
    // caller must release.
    virtual HRESULT Get_ValueList(IDSP_Parameter_ValueList** list) noexcept = 0;
    virtual HRESULT Get_TextValueList(IDSP_Parameter_TextList** list) noexcept = 0;
    virtual HRESULT Get_Visible(WordBool* visible) noexcept = 0;
    virtual HRESULT Set_Visible(WordBool visible) noexcept = 0;
    virtual HRESULT Get_Enabled(WordBool* enabled) noexcept = 0;
    virtual HRESULT Set_Enabled(WordBool enabled) noexcept = 0;
    virtual HRESULT Get_TextDoubleValueList(IDSP_Parameter_TextDouble** list) noexcept = 0;
};

// Checked style. Declared only: no method of the contract hands it out.
struct IDSP_Parameters : IUnknown {
    static constexpr IID iid = vel::guid("{436CD9EE-D89A-421E-A134-7A7C080AB8E1}");
    virtual HRESULT Get_Count(int32_t* count) noexcept = 0;
    virtual HRESULT Get_Item(VARIANT* index, IDSP_Parameter** item) noexcept = 0;
};

// Checked style. Declared only: nobody implements or asks for it.
struct IDSP_Graph : IUnknown {
    static constexpr IID iid = vel::guid("{60F2636D-DF17-4AE1-8B90-5BCD12F4054D}");
    virtual HRESULT Get_FrequencyResponse(double inputLevel, double frequency, double* output) noexcept = 0;
};

// Checked style: one instrument side.
struct IDevice : IUnknown {
    static constexpr IID iid = vel::guid("{BE97C5BF-883F-42FF-8005-A84F6C343C34}");
    // The trailing numbers are vtable slots. Slots 0 to 2 belong to IUnknown, so the first method
    // is slot 3. Removing or reordering a method shifts every later slot and breaks compiled
    // plug-ins.
    virtual HRESULT Get_Port(TOleEnum* side) noexcept = 0;                                          // 3
    virtual HRESULT Get_Name(BSTR* name) noexcept = 0;                                              // 4
    virtual HRESULT InitDevice(BSTR identifier) noexcept = 0;                                       // 5
    virtual HRESULT Get_MemoryCount(int32_t* count) noexcept = 0;                                   // 6
    virtual HRESULT Get_MemoryPage(int32_t* memory) noexcept = 0;                                   // 7
    virtual HRESULT Set_MemoryPage(int32_t memory) noexcept = 0;                                    // 8
    virtual HRESULT Get_Channels(int32_t* channels) noexcept = 0;                                   // 9
    virtual HRESULT Get_SerialNo(BSTR* serial) noexcept = 0;                                        // 10
    virtual HRESULT Set_SerialNo(BSTR serial) noexcept = 0;                                         // 11
    // Slots 12 and 45 share this signature, but they are separate methods with separate slots.
    virtual HRESULT GetFrequencyResponse(double inputLevel, double frequency, double* output) noexcept = 0;  // 12
    virtual HRESULT Get_GraphPrepared(WordBool* prepared) noexcept = 0;                             // 13
    virtual HRESULT Set_GraphPrepared(WordBool prepared) noexcept = 0;                              // 14
    virtual HRESULT Get_ParamValue(BSTR name, int32_t* value) noexcept = 0;                         // 15
    virtual HRESULT Set_ParamValue(BSTR name, int32_t value) noexcept = 0;                          // 16
    virtual HRESULT Get_ParameterByName(BSTR name, IDSP_Parameter** parameter) noexcept = 0;        // 17
    // The pointer form at slot 18 and the pointer-to-pointer form at slot 19 both keep their
    // slots, because each later method depends on them.
    virtual HRESULT Set_ParameterByName(BSTR name, IDSP_Parameter* parameter) noexcept = 0;         // 18
    virtual HRESULT _Set_ParameterByName(BSTR name, IDSP_Parameter** parameter) noexcept = 0;       // 19
    virtual HRESULT Get_ParameterCount(int32_t* count) noexcept = 0;                                // 20
    virtual HRESULT Test() noexcept = 0;                                                            // 21
    // Results are in kHz.
    virtual HRESULT Get_ChannelHotspotFrequency(int32_t channel, double* kHz) noexcept = 0;         // 22
    virtual HRESULT Get_CrossoverFrequency(int32_t crossover, double* kHz) noexcept = 0;            // 23
    virtual HRESULT Get_IsParameterSupported(BSTR name, WordBool* supported) noexcept = 0;          // 24
    virtual HRESULT WriteMemory(int32_t memory) noexcept = 0;                                       // 25
    virtual HRESULT ReadMemory(int32_t memory) noexcept = 0;                                        // 26
    virtual HRESULT BurnMemory(int32_t memory) noexcept = 0;                                        // 27
    virtual HRESULT InitWichChip() noexcept = 0;                                                    // 28
    virtual HRESULT Get_Controllername(BSTR* name) noexcept = 0;                                    // 29
    virtual HRESULT Set_Controllername(BSTR name) noexcept = 0;                                     // 30
    virtual HRESULT Get_ParamNames(BSTR* names) noexcept = 0;                                       // 31
    virtual HRESULT Get_MemoryDump(BSTR* dump) noexcept = 0;                                        // 32
    virtual HRESULT Set_MemoryDump(BSTR dump) noexcept = 0;                                         // 33
    // The flag chooses whether product defaults are applied.
    virtual HRESULT SetMemToDefault(int32_t memory, WordBool withProductDefaults) noexcept = 0;     // 34
    virtual HRESULT Get_VCLevelDetector(double* level) noexcept = 0;                                // 35
    virtual HRESULT Get_DeviceDump(BSTR* xml) noexcept = 0;                                         // 36
    virtual HRESULT Set_DeviceDump(BSTR xml) noexcept = 0;                                          // 37
    virtual HRESULT ResetDevice() noexcept = 0;                                                     // 38
    virtual HRESULT ReadAllMemories() noexcept = 0;                                                 // 39
    virtual HRESULT BurnAllMemories(WordBool flag) noexcept = 0;                                    // 40
    virtual HRESULT Get_Mute(WordBool* mute) noexcept = 0;                                          // 41
    virtual HRESULT Set_Mute(WordBool mute) noexcept = 0;                                           // 42
    virtual HRESULT Get_Changed(WordBool* changed) noexcept = 0;                                    // 43
    virtual HRESULT Set_Changed(WordBool changed) noexcept = 0;                                     // 44
    virtual HRESULT GetFrequencyResponseSlow(double inputLevel, double frequency, double* output) noexcept = 0;  // 45
    virtual HRESULT Get_AdvancedMode(TOleEnum* mode) noexcept = 0;                                  // 46
    virtual HRESULT Set_AdvancedMode(TOleEnum mode) noexcept = 0;                                   // 47
    virtual HRESULT Test2(int32_t memory) noexcept = 0;                                             // 48
    virtual HRESULT UserChangeMemoryPage(int32_t memory) noexcept = 0;                              // 49
    virtual HRESULT Get_CalcMode(TOleEnum* mode) noexcept = 0;                                      // 50
    virtual HRESULT Set_CalcMode(TOleEnum mode) noexcept = 0;                                       // 51
    virtual HRESULT Get_GainDisplayCorrection(double* value) noexcept = 0;                          // 52
    virtual HRESULT Set_GainDisplayCorrection(double value) noexcept = 0;                           // 53
    virtual HRESULT Get_GainCorrection(int32_t* value) noexcept = 0;                                // 54
    virtual HRESULT Set_GainCorrection(int32_t value) noexcept = 0;                                 // 55
    virtual HRESULT Get_IniFileName(BSTR* name) noexcept = 0;                                       // 56
    // Three level and target pairs. The target records are read through const references, and the
    // receiver copies what it keeps.
    virtual HRESULT Autofit(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                            int32_t level3, const TTargetList& targets3) noexcept = 0;              // 57
    // Takes the same three pairs as Autofit and returns one difference value through the out
    // pointer.
    virtual HRESULT Get_CalcTargetDiff(int32_t level1, const TTargetList& targets1, int32_t level2,
                                       const TTargetList& targets2, int32_t level3, const TTargetList& targets3,
                                       double* difference) noexcept = 0;                            // 58
    virtual HRESULT Get_CalcCompression(int32_t channel, double* compression) noexcept = 0;         // 59
    virtual HRESULT Get_MaxCompressionLimit(double* limit) noexcept = 0;                            // 60
    virtual HRESULT Set_MaxCompressionLimit(double limit) noexcept = 0;                             // 61
    virtual HRESULT CopyMemoryTo(int32_t targetMemory, WordBool flag) noexcept = 0;                 // 62
    virtual HRESULT Get_ReceiverType(TOleEnum* type) noexcept = 0;                                  // 63
    virtual HRESULT Set_ReceiverType(TOleEnum type) noexcept = 0;                                   // 64
    virtual HRESULT Get_Lys1VCLevel(double* level) noexcept = 0;                                    // 65
    virtual HRESULT Get_CalcTargetFittingScore(int32_t frequency, int32_t inputLevel, double targetOutput,
                                               double* score) noexcept = 0;                         // 66
    virtual HRESULT Get_Tag(int32_t* tag) noexcept = 0;                                             // 67
    virtual HRESULT Set_Tag(int32_t tag) noexcept = 0;                                              // 68
    // ucl is read and result is written into the caller's record. TTargetList holds no BSTRs, so
    // there is nothing to free.
    virtual HRESULT Get_CheckUCL(const TTargetList& ucl, WordBool* exceeded, TTargetList* result) noexcept = 0;  // 69
    // Adds a UCL list to Autofit's three pairs. This is the path Get_FittingType value 0 selects.
    virtual HRESULT Autofit2(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                             int32_t level3, const TTargetList& targets3, const TTargetList& ucl) noexcept = 0;  // 70
    virtual HRESULT Get_CanChangeReceiverType(WordBool* can) noexcept = 0;                          // 71
    virtual HRESULT Get_ExecSelectReceiverType(WordBool* selected) noexcept = 0;                    // 72
    virtual HRESULT Get_MultibleReceiver(WordBool* multiple) noexcept = 0;                          // 73
    virtual HRESULT Get_SupportedFittingAlgs(BSTR* algorithms) noexcept = 0;                        // 74
    virtual HRESULT Get_SatuationReached(int32_t channel, WordBool* reached) noexcept = 0;          // 75
    virtual HRESULT Get_UnitInput(BSTR* unit) noexcept = 0;                                         // 76
    virtual HRESULT Get_UnitOutput(BSTR* unit) noexcept = 0;                                        // 77
    virtual HRESULT Get_GetSaturation(double value, double* saturation) noexcept = 0;               // 78
    virtual HRESULT Get_FittingType(TOleEnum* type) noexcept = 0;                                   // 79
    // Used when Get_FittingType returns any non-zero value.
    virtual HRESULT Autofit_50_80(const TTargetList& targets50, const TTargetList& targets80) noexcept = 0;  // 80
    virtual HRESULT PerformBeepTone(TOleEnum tone) noexcept = 0;                                    // 81
    virtual HRESULT Get_DeviceIsBurned(WordBool* burned) noexcept = 0;                              // 82
    virtual HRESULT Get_LTH(double value, double* lth) noexcept = 0;                                // 83
    virtual HRESULT InvalidateMemory() noexcept = 0;                                                // 84
    virtual HRESULT SyncMemory() noexcept = 0;                                                      // 85
};

// Checked style: the two sides, 0 right and 1 left.
struct IDevices : IUnknown {
    static constexpr IID iid = vel::guid("{9F115B9A-3534-402E-9143-8203EA9F9FDD}");
    virtual HRESULT Get_Device(TOleEnum side, IDevice** device) noexcept = 0;
};

// Plain style: the object the plug-in class creates.
struct IDriverPlugin : IUnknown {
    // The IDriverPlugin methods and vtable slots that callers of a plug-in rely on.
    static constexpr IID iid = vel::guid("{906ECC4B-D366-4E5D-938A-9D9E0E278F15}");
    virtual HRESULT Test() noexcept = 0;                                                       // 3
    virtual HRESULT Get_Drivername(BSTR* name) noexcept = 0;                                   // 4
    virtual HRESULT Connect() noexcept = 0;                                                    // 5
    virtual HRESULT Get_Version(BSTR* version) noexcept = 0;                                   // 6
    virtual HRESULT InitConnection() noexcept = 0;                                             // 7
    // The host callback is not reference-counted; the plug-in keeps the pointer.
    virtual HRESULT InitPlugin(IClientHost* host, TOleEnum programmerType) noexcept = 0;       // 8
    virtual HRESULT Get_Devices(IDevices** devices) noexcept = 0;                              // 9
    // Writes the caller's TDetectionInfo, whose BSTRs then belong to the caller.
    virtual HRESULT DetectDevices(WordBool reserved, TDetectionInfo* info) noexcept = 0;       // 10
    // The only method in this header that returns a value instead of an HRESULT, so the slot must
    // keep the WordBool return type.
    virtual WordBool SupportsProgrammer(TOleEnum programmerType) noexcept = 0;                 // 11
    virtual HRESULT Disconnect() noexcept = 0;                                                 // 12
    virtual HRESULT SetSimulationMode(WordBool simulation) noexcept = 0;                       // 13
    // Replaces the host pointer given to InitPlugin. IClientHost's AddRef and Release do nothing,
    // so the pointer stays valid only while the host keeps its object.
    virtual HRESULT Set_ClientHost(IClientHost* host) noexcept = 0;                            // 14
    // Like DetectDevices, but fills the wider record that adds WeakEar.
    virtual HRESULT DetectDevices2(WordBool reserved, TDetectionInfo2* info) noexcept = 0;     // 15
};

// Plain style: the host callback. AddRef and Release do nothing and return 0xFFFFFFFF.
struct IClientHost : IUnknown {
    static constexpr IID iid = vel::guid("{A1AFF18F-7BAB-477C-ADB7-5B4761EABA0B}");
    virtual HRESULT UpdateComponents(TOleEnum ignored) noexcept = 0;                                      // 3
    virtual HRESULT UpdateParameter(TOleEnum kind, BSTR name) noexcept = 0;                               // 4
    // Fails with error info "Get_ApplicationHandle not implemented" (after storing -1) without one.
    virtual HRESULT Get_ApplicationHandle(int32_t* handle) noexcept = 0;                                  // 5
    virtual HRESULT Get_ProgrammerType(TOleEnum* type) noexcept = 0;                                      // 6
    // The host copies what it keeps from the record, BSTRs included.
    virtual HRESULT Set_DetectionInfo(const TDetectionInfo& info) noexcept = 0;                           // 7
    // Absolute path of the Ini folder with a trailing "/".
    virtual HRESULT Get_GetIniFilePath(BSTR* path) noexcept = 0;                                          // 8
    virtual HRESULT OnStatusMessage(const TStatusMessage& message) noexcept = 0;                          // 9
    // found reports whether textId has a text. The returned BSTR is freed by the caller.
    virtual HRESULT Translate(int32_t textId, WordBool* found, BSTR* text) noexcept = 0;                  // 10
    virtual HRESULT DetectionInfo2(const TDetectionInfo2& info) noexcept = 0;                             // 11
    // sessionType takes a SessionType value, and conduction a value from the ReceiverType set.
    virtual HRESULT OnReceiverChanged(int32_t receiverId, BSTR receiverName, TOleEnum conduction,
                                      TOleEnum sessionType) noexcept = 0;                                 // 12
    // The host fills the caller's packed record with six target lists and a session type.
    virtual HRESULT OnRequestFittings(TBinauralTargets* targets) noexcept = 0;                            // 13
    // The answer comes back through mayExceed as a WordBool.
    virtual HRESULT OnExceedOutputLimit(WordBool* mayExceed) noexcept = 0;                                // 14
};

// These aliases are references to each interface's iid constant, so every interface has one GUID
// object under both names.
inline constexpr const IID& IID_IDriverPlugin = IDriverPlugin::iid;
inline constexpr const IID& IID_IDevices = IDevices::iid;
inline constexpr const IID& IID_IDevice = IDevice::iid;
inline constexpr const IID& IID_IDSP_Parameters = IDSP_Parameters::iid;
inline constexpr const IID& IID_IDSP_Parameter = IDSP_Parameter::iid;
inline constexpr const IID& IID_IDSP_Parameter_ValueList = IDSP_Parameter_ValueList::iid;
inline constexpr const IID& IID_IDSP_Parameter_TextList = IDSP_Parameter_TextList::iid;
inline constexpr const IID& IID_IDSP_Parameter_TextDouble = IDSP_Parameter_TextDouble::iid;
inline constexpr const IID& IID_IDSP_Graph = IDSP_Graph::iid;
inline constexpr const IID& IID_IClientHost = IClientHost::iid;
