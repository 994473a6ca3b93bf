// Slot numbers and packed layouts of the contract, checked against the binary form.
#include <gtest/gtest.h>

#include <cstring>

#include "DSPDriverFramework_TLB.h"
#include "DSPPluginIntf.h"
#include "vel/testing/vtable_slot.h"

namespace {

using vel::testing::vtableSlot;

// One row per interface member: a label printed when the row fails, the slot index that vtableSlot
// reports for the member pointer, and the index the contract fixes for it. IUnknown fills slots 0
// to 2, so each interface's own members are numbered from 3.
struct SlotRow {
    const char* member;
    // Computed when kSlots is initialized, from the member pointer. It differs from expected when
    // a method in the header is declared out of order, added or dropped before this member.
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};
// Turns interface and member into one label and the slot lookup. For example, SLOT(IDevice,
// Get_Port, 3) expands to {"IDevice::Get_Port", vtableSlot(&IDevice::Get_Port), 3}. It is
// undefined again after the tables so it stays local to them.
#define SLOT(I, M, N) {#I "::" #M, vtableSlot(&I::M), N}

// Pairs an interface label and its IID constant from the header with the braced, upper-case text
// form the contract gives that IID.
struct IdentityRow {
    const char* name;
    const IID& iid;
    const char* expected;
};

// Every slot of every contract interface, in the order the contract gives them.
const SlotRow kSlots[] = {
    // IDriverPlugin
    SLOT(IDriverPlugin, Test, 3),
    SLOT(IDriverPlugin, Get_Drivername, 4),
    SLOT(IDriverPlugin, Connect, 5),
    SLOT(IDriverPlugin, Get_Version, 6),
    SLOT(IDriverPlugin, InitConnection, 7),
    SLOT(IDriverPlugin, InitPlugin, 8),
    SLOT(IDriverPlugin, Get_Devices, 9),
    SLOT(IDriverPlugin, DetectDevices, 10),
    SLOT(IDriverPlugin, SupportsProgrammer, 11),
    SLOT(IDriverPlugin, Disconnect, 12),
    SLOT(IDriverPlugin, SetSimulationMode, 13),
    SLOT(IDriverPlugin, Set_ClientHost, 14),
    SLOT(IDriverPlugin, DetectDevices2, 15),
    // IDevices
    SLOT(IDevices, Get_Device, 3),
    // IDevice
    SLOT(IDevice, Get_Port, 3),
    SLOT(IDevice, Get_Name, 4),
    SLOT(IDevice, InitDevice, 5),
    SLOT(IDevice, Get_MemoryCount, 6),
    SLOT(IDevice, Get_MemoryPage, 7),
    SLOT(IDevice, Set_MemoryPage, 8),
    SLOT(IDevice, Get_Channels, 9),
    SLOT(IDevice, Get_SerialNo, 10),
    SLOT(IDevice, Set_SerialNo, 11),
    SLOT(IDevice, GetFrequencyResponse, 12),
    SLOT(IDevice, Get_GraphPrepared, 13),
    SLOT(IDevice, Set_GraphPrepared, 14),
    SLOT(IDevice, Get_ParamValue, 15),
    SLOT(IDevice, Set_ParamValue, 16),
    SLOT(IDevice, Get_ParameterByName, 17),
    SLOT(IDevice, Set_ParameterByName, 18),
    SLOT(IDevice, _Set_ParameterByName, 19),
    SLOT(IDevice, Get_ParameterCount, 20),
    SLOT(IDevice, Test, 21),
    SLOT(IDevice, Get_ChannelHotspotFrequency, 22),
    SLOT(IDevice, Get_CrossoverFrequency, 23),
    SLOT(IDevice, Get_IsParameterSupported, 24),
    SLOT(IDevice, WriteMemory, 25),
    SLOT(IDevice, ReadMemory, 26),
    SLOT(IDevice, BurnMemory, 27),
    SLOT(IDevice, InitWichChip, 28),
    SLOT(IDevice, Get_Controllername, 29),
    SLOT(IDevice, Set_Controllername, 30),
    SLOT(IDevice, Get_ParamNames, 31),
    SLOT(IDevice, Get_MemoryDump, 32),
    SLOT(IDevice, Set_MemoryDump, 33),
    SLOT(IDevice, SetMemToDefault, 34),
    SLOT(IDevice, Get_VCLevelDetector, 35),
    SLOT(IDevice, Get_DeviceDump, 36),
    SLOT(IDevice, Set_DeviceDump, 37),
    SLOT(IDevice, ResetDevice, 38),
    SLOT(IDevice, ReadAllMemories, 39),
    SLOT(IDevice, BurnAllMemories, 40),
    SLOT(IDevice, Get_Mute, 41),
    SLOT(IDevice, Set_Mute, 42),
    SLOT(IDevice, Get_Changed, 43),
    SLOT(IDevice, Set_Changed, 44),
    SLOT(IDevice, GetFrequencyResponseSlow, 45),
    SLOT(IDevice, Get_AdvancedMode, 46),
    SLOT(IDevice, Set_AdvancedMode, 47),
    SLOT(IDevice, Test2, 48),
    SLOT(IDevice, UserChangeMemoryPage, 49),
    SLOT(IDevice, Get_CalcMode, 50),
    SLOT(IDevice, Set_CalcMode, 51),
    SLOT(IDevice, Get_GainDisplayCorrection, 52),
    SLOT(IDevice, Set_GainDisplayCorrection, 53),
    SLOT(IDevice, Get_GainCorrection, 54),
    SLOT(IDevice, Set_GainCorrection, 55),
    SLOT(IDevice, Get_IniFileName, 56),
    SLOT(IDevice, Autofit, 57),
    SLOT(IDevice, Get_CalcTargetDiff, 58),
    SLOT(IDevice, Get_CalcCompression, 59),
    SLOT(IDevice, Get_MaxCompressionLimit, 60),
    SLOT(IDevice, Set_MaxCompressionLimit, 61),
    SLOT(IDevice, CopyMemoryTo, 62),
    SLOT(IDevice, Get_ReceiverType, 63),
    SLOT(IDevice, Set_ReceiverType, 64),
    SLOT(IDevice, Get_Lys1VCLevel, 65),
    SLOT(IDevice, Get_CalcTargetFittingScore, 66),
    SLOT(IDevice, Get_Tag, 67),
    SLOT(IDevice, Set_Tag, 68),
    SLOT(IDevice, Get_CheckUCL, 69),
    SLOT(IDevice, Autofit2, 70),
    SLOT(IDevice, Get_CanChangeReceiverType, 71),
    SLOT(IDevice, Get_ExecSelectReceiverType, 72),
    SLOT(IDevice, Get_MultibleReceiver, 73),
    SLOT(IDevice, Get_SupportedFittingAlgs, 74),
    SLOT(IDevice, Get_SatuationReached, 75),
    SLOT(IDevice, Get_UnitInput, 76),
    SLOT(IDevice, Get_UnitOutput, 77),
    SLOT(IDevice, Get_GetSaturation, 78),
    SLOT(IDevice, Get_FittingType, 79),
    SLOT(IDevice, Autofit_50_80, 80),
    SLOT(IDevice, PerformBeepTone, 81),
    SLOT(IDevice, Get_DeviceIsBurned, 82),
    SLOT(IDevice, Get_LTH, 83),
    SLOT(IDevice, InvalidateMemory, 84),
    SLOT(IDevice, SyncMemory, 85),
    // IDSP_Parameters
    SLOT(IDSP_Parameters, Get_Count, 3),
    SLOT(IDSP_Parameters, Get_Item, 4),
    // IDSP_Parameter
    SLOT(IDSP_Parameter, Get_Name, 3),
    SLOT(IDSP_Parameter, Get_Value, 4),
    SLOT(IDSP_Parameter, Set_Value, 5),
    SLOT(IDSP_Parameter, Get_ParamType, 6),
    SLOT(IDSP_Parameter, Get_Units, 7),
    SLOT(IDSP_Parameter, Get_ValueList, 8),
    SLOT(IDSP_Parameter, Get_TextValueList, 9),
    SLOT(IDSP_Parameter, Get_Visible, 10),
    SLOT(IDSP_Parameter, Set_Visible, 11),
    SLOT(IDSP_Parameter, Get_Enabled, 12),
    SLOT(IDSP_Parameter, Set_Enabled, 13),
    SLOT(IDSP_Parameter, Get_TextDoubleValueList, 14),
    // IDSP_Parameter_ValueList
    SLOT(IDSP_Parameter_ValueList, Add, 3),
    SLOT(IDSP_Parameter_ValueList, Clear, 4),
    SLOT(IDSP_Parameter_ValueList, Get_Item, 5),
    SLOT(IDSP_Parameter_ValueList, Get_Count, 6),
    // IDSP_Parameter_TextList
    SLOT(IDSP_Parameter_TextList, Get_Count, 3),
    SLOT(IDSP_Parameter_TextList, Get_Values, 4),
    SLOT(IDSP_Parameter_TextList, Add, 5),
    // IDSP_Parameter_TextDouble
    SLOT(IDSP_Parameter_TextDouble, Get_Count, 3),
    SLOT(IDSP_Parameter_TextDouble, Get_Items, 4),
    SLOT(IDSP_Parameter_TextDouble, Add, 5),
    // IDSP_Graph
    SLOT(IDSP_Graph, Get_FrequencyResponse, 3),
    // IClientHost
    SLOT(IClientHost, UpdateComponents, 3),
    SLOT(IClientHost, UpdateParameter, 4),
    SLOT(IClientHost, Get_ApplicationHandle, 5),
    SLOT(IClientHost, Get_ProgrammerType, 6),
    SLOT(IClientHost, Set_DetectionInfo, 7),
    SLOT(IClientHost, Get_GetIniFilePath, 8),
    SLOT(IClientHost, OnStatusMessage, 9),
    SLOT(IClientHost, Translate, 10),
    SLOT(IClientHost, DetectionInfo2, 11),
    SLOT(IClientHost, OnReceiverChanged, 12),
    SLOT(IClientHost, OnRequestFittings, 13),
    SLOT(IClientHost, OnExceedOutputLimit, 14),
};

// Nine interfaces are compared through these rows. IDSP_Graph has no row and is checked on its own
// in IdentitiesAndCategory, together with the category constants.
const IdentityRow kIdentities[] = {
    {"IDriverPlugin", IID_IDriverPlugin, "{906ECC4B-D366-4E5D-938A-9D9E0E278F15}"},
    {"IDevices", IID_IDevices, "{9F115B9A-3534-402E-9143-8203EA9F9FDD}"},
    {"IDevice", IID_IDevice, "{BE97C5BF-883F-42FF-8005-A84F6C343C34}"},
    {"IDSP_Parameters", IID_IDSP_Parameters, "{436CD9EE-D89A-421E-A134-7A7C080AB8E1}"},
    {"IDSP_Parameter", IID_IDSP_Parameter, "{EBC758F8-8991-4CA9-875B-3C8E5C34D3E5}"},
    {"IDSP_Parameter_ValueList", IID_IDSP_Parameter_ValueList, "{B8CF5A00-C088-4CF7-A451-3ECCFA6289BE}"},
    {"IDSP_Parameter_TextList", IID_IDSP_Parameter_TextList, "{460387DD-76A5-409B-AB70-ACC4A1D59C42}"},
    {"IDSP_Parameter_TextDouble", IID_IDSP_Parameter_TextDouble, "{2877093A-D3C4-49C8-BFDC-D2C77AA4F92C}"},
    {"IClientHost", IID_IClientHost, "{A1AFF18F-7BAB-477C-ADB7-5B4761EABA0B}"},
};

#undef SLOT

// The IUnknown methods are checked first because every other row assumes slots 0 to 2 are taken.
// EXPECT_EQ goes on after a mismatch, so one run reports every moved member by name rather than
// only the first.
TEST(ContractLayout, SlotsFollowTheContract) {
    EXPECT_EQ(vtableSlot(&IUnknown::QueryInterface), 0);
    EXPECT_EQ(vtableSlot(&IUnknown::AddRef), 1);
    EXPECT_EQ(vtableSlot(&IUnknown::Release), 2);
    for (const SlotRow& row : kSlots) EXPECT_EQ(row.actual, row.expected) << row.member;
}

// Reads the record back from its raw bytes at fixed offsets rather than through its members, so
// the test fails whenever the compiler's layout differs from the binary form. Level750 is a 4-byte
// int32 between doubles at 16 and 28 (16+8=24, 24+4=28). With natural alignment Level1000 would
// move to 32, so the record has to be packed.
TEST(ContractLayout, TargetListKeepsA32BitLevel750AtOffset24) {
    // The other fields stay zero. Each field written gets a distinct non-zero value, so a read at
    // a wrong offset cannot pass by matching a neighbour.
    TTargetList t{};
    t.Level500 = 1.5;
    t.Level750 = 57;
    t.Level1000 = 65.25;
    t.Level8000 = -3;
    // The bytes are copied out and read back with memcpy. This makes reads at unaligned offsets
    // such as 28 well-defined, where a cast pointer would not be.
    unsigned char bytes[sizeof t];
    std::memcpy(bytes, &t, sizeof t);

    int32_t level750 = 0;
    double level500 = 0, level1000 = 0, level8000 = 0;
    std::memcpy(&level500, bytes + 16, 8);
    std::memcpy(&level750, bytes + 24, 4);
    std::memcpy(&level1000, bytes + 28, 8);
    // Level8000 is expected at bytes 76 to 83, after the fields between it and Level1000 that the
    // test does not touch.
    std::memcpy(&level8000, bytes + 76, 8);
    EXPECT_EQ(level500, 1.5);
    EXPECT_EQ(level750, 57);
    EXPECT_EQ(level1000, 65.25);
    EXPECT_EQ(level8000, -3);

    // The same check on the enclosing record. Right80 is a TTargetList that starts at byte 420, so
    // its Level750 is at 420+24=444. SessionType is a 4-byte value at 504.
    TBinauralTargets b{};
    b.Right80.Level750 = 80;
    // SE_Binaural_RightWeak must come out as the 32-bit value 3. This pins both the enum's
    // numbering and its stored width.
    b.SessionType = SE_Binaural_RightWeak;
    unsigned char all[sizeof b];
    std::memcpy(all, &b, sizeof b);
    int32_t right80at750 = 0;
    uint32_t session = 0;
    std::memcpy(&right80at750, all + 420 + 24, 4);
    std::memcpy(&session, all + 504, 4);
    EXPECT_EQ(right80at750, 80);
    EXPECT_EQ(session, 3u);
}

// vel::guidToString must produce the braced upper-case form for each IID. The test also checks the
// component category's identifier, its UTF-16 description and its locale value, all of which must
// match the binary form.
TEST(ContractLayout, IdentitiesAndCategory) {
    for (const IdentityRow& row : kIdentities) EXPECT_EQ(vel::guidToString(row.iid), row.expected) << row.name;
    // Also listed in kIdentities. This line checks IDriverPlugin on its own, outside the loop.
    EXPECT_EQ(vel::guidToString(IID_IDriverPlugin), "{906ECC4B-D366-4E5D-938A-9D9E0E278F15}");
    EXPECT_EQ(vel::guidToString(IID_IDSP_Graph), "{60F2636D-DF17-4AE1-8B90-5BCD12F4054D}");
    EXPECT_EQ(vel::guidToString(CATID_DSPDriverPlugins), "{FF6C4216-3CB7-4B0C-8CA5-B0998BACB6E0}");
    EXPECT_EQ(std::u16string_view(DSPDriverPluginsDescription), u"DSPDriver Plugins");
    EXPECT_EQ(DSPDriverPluginsLocale, 0x800u);
}

}  // namespace
