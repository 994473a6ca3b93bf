// The library binding: names bound, a library lacking a function, no library, closing with the
// last plug-in object.
#include <algorithm>

#include "vel/kx2/qordriver_binding.h"
#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {
namespace {

// An empty subclass, so these tests report under their own suite name.
class Kx2Binding : public Kx2Fixture {};

TEST_F(Kx2Binding, EighteenNamesAreBoundAndSeventeenStayEmpty) {
    // No plug-in has been created yet, so the process-wide binding starts unloaded and is loaded
    // here straight from the installed driver.
    QorBinding& binding = QorBinding::instance();
    ASSERT_FALSE(binding.loaded());
    ASSERT_TRUE(binding.load(installation.path() / "modules" / "QorDriver.so"));
    const std::vector<std::string_view> called = {
        "Qor_initialize", "Qor_close",      "Qor_detect",       "Qor_read",
        "Qor_connected",  "Qor_load",       "Qor_lock",         "Qor_audio_on",
        "Qor_get_params", "Qor_set_params", "Qor_get_config",   "Qor_set_config",
        "Qor_get_active_program", "Qor_set_active_program", "Qor_set_RL_channel", "Qor_set_interface_type",
        "Qor_set_mic_response",   "Qor_set_platform_id"};
    // Exactly the eighteen names in called are bound, and the loop below checks each name on its
    // own.
    EXPECT_EQ(binding.boundCount(), 18);
    int empty = 0;
    for (std::string_view name : kQorFunctionNames) {
        const bool isCalled = std::find(called.begin(), called.end(), name) != called.end();
        EXPECT_EQ(binding.bound(name), isCalled) << name;
        empty += !binding.bound(name);
    }
    EXPECT_EQ(empty, 17);
    // The name table has 35 fixed positions, and two of them are checked by name.
    EXPECT_EQ(kQorFunctionNames.size(), 35u);
    EXPECT_EQ(kQorFunctionNames[8], "Qor_get_last_interface_error");
    EXPECT_EQ(kQorFunctionNames[34], "Qor_ResetBootStatus");

    // Unloading closes the box and empties the entries; a call through an empty entry raises.
    box.startLog();
    binding.unload();
    EXPECT_EQ(box.callNames(), std::vector<std::string>{"Qor_close"});
    EXPECT_EQ(binding.boundCount(), 0);
    EXPECT_THROW(binding.Qor_connected(), QorUnbound);
}

TEST_F(Kx2Binding, ALibraryWithoutTheMicrophoneCallFailsInitDeviceButDetects) {
    installDriver(qorDriverWithoutMicResponseBuildPath());
    contract::OwnedRecord<TDetectionInfo> info = detect();
    EXPECT_EQ(info->PortRight.Connected, -1);
    EXPECT_EQ(info->PortLeft.Connected, -1);
    EXPECT_EQ(info->Successful, -1);
    ComPtr<IDevice> right = device(Side::Right);
    BStr id(std::u16string_view(u"Vel001.tarn1"));
    EXPECT_EQ(right->InitDevice(id.get()), E_FAIL);
    BStr serial;
    right->Get_SerialNo(serial.put());
    // The device whose initialisation failed keeps the simulation serial number.
    EXPECT_EQ(serial.utf8(), "SIMULATION") << "a device whose initialisation failed keeps no port info";
}

TEST_F(Kx2Binding, WithoutTheLibraryDetectionReportsNothingAndTellsNoOne) {
    // With no driver file, detection yields zeros and empty strings, and the host is never given
    // detection information.
    installDriver({});
    contract::OwnedRecord<TDetectionInfo> info = detect();
    EXPECT_EQ(info->Successful, 0);
    EXPECT_EQ(info->PortRight.Connected, 0);
    EXPECT_EQ(info->PortLeft.Connected, 0);
    EXPECT_TRUE(bstrView(info->Drivername).empty());
    EXPECT_TRUE(bstrView(info->PortRight.Device_Identifer).empty());
    EXPECT_TRUE(host.detectionInfos.empty());
    EXPECT_EQ(host.callCount("Set_DetectionInfo"), 0u);
}

TEST_F(Kx2Binding, TheLibraryClosesOnceAfterTheLastObject) {
    // Two plug-in objects share the library, and a device taken from the second one is still held
    // after both objects are released.
    ComPtr<IDriverPlugin> first = createPlugin(), second = createPlugin();
    ASSERT_EQ(first->InitPlugin(&host, 0), S_OK);
    ASSERT_EQ(second->InitPlugin(&host, 0), S_OK);
    ComPtr<IDevices> devices;
    ASSERT_EQ(second->Get_Devices(devices.put()), S_OK);
    ComPtr<IDevice> held;
    ASSERT_EQ(devices->Get_Device(Side::Left, held.put()), S_OK);
    devices = nullptr;
    box.startLog();
    first = nullptr;
    second = nullptr;
    // The held device keeps the library open: releasing both plug-ins makes no library call, and
    // the device can still switch memory pages.
    EXPECT_TRUE(box.callNames().empty()) << "a device still lives";
    int32_t memory = -1;
    EXPECT_EQ(held->Set_MemoryPage(1), S_OK);
    held->Get_MemoryPage(&memory);
    EXPECT_EQ(memory, 1);
    box.clearLog();
    held = nullptr;
    // Releasing the last device closes the library exactly once.
    EXPECT_EQ(box.callNames(), std::vector<std::string>{"Qor_close"});

    // A new object binds again (its new devices then pass their blocks).
    plugin = createPlugin();
    // The log is cleared after createPlugin, so only the calls InitPlugin makes are recorded.
    box.clearLog();
    plugin->InitPlugin(&host, 0);
    ASSERT_FALSE(box.callNames().empty());
    EXPECT_EQ(box.callNames().front(), "Qor_set_interface_type");
}

}  // namespace
}  // namespace vel::kx2::testing
