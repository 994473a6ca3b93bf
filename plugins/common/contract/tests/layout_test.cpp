// Slot numbers and packed layouts of the contract, checked against the binary form.
#include <gtest/gtest.h>

#include <cstring>

#include "DSPDriverFramework_TLB.h"
#include "DSPPluginIntf.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of its vtable entry.
template <class M>
size_t slotOf(M member) {
    struct Rep {
        uintptr_t ptr;
        ptrdiff_t adj;
    };
    static_assert(sizeof(M) == sizeof(Rep));
    Rep rep;
    std::memcpy(&rep, &member, sizeof rep);
    EXPECT_EQ(rep.ptr % sizeof(void*), 1u) << "not a virtual member";
    return (rep.ptr - 1) / sizeof(void*);
}

TEST(ContractLayout, SlotsFollowTheContract) {
    EXPECT_EQ(slotOf(&IDriverPlugin::Test), 3u);
    EXPECT_EQ(slotOf(&IDriverPlugin::InitPlugin), 8u);
    EXPECT_EQ(slotOf(&IDriverPlugin::SupportsProgrammer), 11u);
    EXPECT_EQ(slotOf(&IDriverPlugin::DetectDevices2), 15u);
    EXPECT_EQ(slotOf(&IDevices::Get_Device), 3u);

    EXPECT_EQ(slotOf(&IDevice::Get_Port), 3u);
    EXPECT_EQ(slotOf(&IDevice::_Set_ParameterByName), 19u);
    EXPECT_EQ(slotOf(&IDevice::Get_DeviceDump), 36u);
    EXPECT_EQ(slotOf(&IDevice::Get_IniFileName), 56u);
    EXPECT_EQ(slotOf(&IDevice::Autofit), 57u);
    EXPECT_EQ(slotOf(&IDevice::Get_CheckUCL), 69u);
    EXPECT_EQ(slotOf(&IDevice::Autofit2), 70u);
    EXPECT_EQ(slotOf(&IDevice::Autofit_50_80), 80u);
    EXPECT_EQ(slotOf(&IDevice::SyncMemory), 85u);

    EXPECT_EQ(slotOf(&IDSP_Parameters::Get_Item), 4u);
    EXPECT_EQ(slotOf(&IDSP_Parameter::Get_Name), 3u);
    EXPECT_EQ(slotOf(&IDSP_Parameter::Get_TextDoubleValueList), 14u);
    EXPECT_EQ(slotOf(&IDSP_Parameter_ValueList::Get_Count), 6u);
    EXPECT_EQ(slotOf(&IDSP_Parameter_TextList::Add), 5u);
    EXPECT_EQ(slotOf(&IDSP_Parameter_TextDouble::Add), 5u);
    EXPECT_EQ(slotOf(&IDSP_Graph::Get_FrequencyResponse), 3u);

    EXPECT_EQ(slotOf(&IClientHost::UpdateComponents), 3u);
    EXPECT_EQ(slotOf(&IClientHost::Set_DetectionInfo), 7u);
    EXPECT_EQ(slotOf(&IClientHost::DetectionInfo2), 11u);
    EXPECT_EQ(slotOf(&IClientHost::OnExceedOutputLimit), 14u);
}

TEST(ContractLayout, TargetListKeepsA32BitLevel750AtOffset24) {
    TTargetList t{};
    t.Level500 = 1.5;
    t.Level750 = 57;
    t.Level1000 = 65.25;
    t.Level8000 = -3;
    unsigned char bytes[sizeof t];
    std::memcpy(bytes, &t, sizeof t);

    int32_t level750 = 0;
    double level500 = 0, level1000 = 0, level8000 = 0;
    std::memcpy(&level500, bytes + 16, 8);
    std::memcpy(&level750, bytes + 24, 4);
    std::memcpy(&level1000, bytes + 28, 8);
    std::memcpy(&level8000, bytes + 76, 8);
    EXPECT_EQ(level500, 1.5);
    EXPECT_EQ(level750, 57);
    EXPECT_EQ(level1000, 65.25);
    EXPECT_EQ(level8000, -3);

    TBinauralTargets b{};
    b.Right80.Level750 = 80;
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

TEST(ContractLayout, IdentitiesAndCategory) {
    EXPECT_EQ(vel::guidToString(IID_IDriverPlugin), "{906ECC4B-D366-4E5D-938A-9D9E0E278F15}");
    EXPECT_EQ(vel::guidToString(IID_IDSP_Graph), "{60F2636D-DF17-4AE1-8B90-5BCD12F4054D}");
    EXPECT_EQ(vel::guidToString(CATID_DSPDriverPlugins), "{FF6C4216-3CB7-4B0C-8CA5-B0998BACB6E0}");
    EXPECT_EQ(std::u16string_view(DSPDriverPluginsDescription), u"DSPDriver Plugins");
    EXPECT_EQ(DSPDriverPluginsLocale, 0x800u);
}

}  // namespace
