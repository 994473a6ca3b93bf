// The whole host over the registered vel_fake_plugin module: discovery, detection, sessions and
// parameter work through the port; the real plug-in modules beside it; vel-plugins.
#include <QCheckBox>
#include <QComboBox>

#include "vel/host/testing/host_fixture.h"
#include "vel/components/reflect.h"
#include "vel/registration/plugin_classes.h"
#include "vel/testkit/fake_target.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace vel::host::testing {
namespace {

// Runs the host over the registered fake module; workOnBothSides repeats the same parameter checks
// through the port on each side.
class EndToEnd : public HostFixture {
protected:
    // Reads, sets and steps parameters by name on both sides.
    void workOnBothSides() {
        for (int side : {0, 1}) {
            SCOPED_TRACE(side);
            // Each following port call goes to the side chosen here.
            port->SwitchSide(side);
            ASSERT_NE(port->GetDevice(), nullptr);
            // The starting Gain is kept so it can be written back, leaving the device as it was
            // found.
            const int32_t gain = port->GetParameterValues(u"Gain");
            port->SetParameterValues(u"Gain", 2);
            EXPECT_EQ(port->GetParameterValues(u"Gain"), 2);
            // Steps are relative: Gain 2 + 3 = 5, and Program is stepped by -1 in the same call.
            EXPECT_TRUE(port->FastModifyString("Gain=3;Program=-1"));
            EXPECT_EQ(port->GetParameterValues(u"Gain"), 5);
            // 10.2 is nearest to 10, which is Gain's index 5 (0, 2, ... 20 per the port tests).
            EXPECT_EQ(port->RealValueToIndex(u"Gain", 10.2), 5);
            EXPECT_TRUE(port->SetParamValueAndRefresh(u"Gain", gain));
            EXPECT_EQ(port->GetParameterValues(u"Gain"), gain);
            EXPECT_EQ(port->ParamNamesAsCSV(), "Gain,Program,Attack,Info");
            EXPECT_FALSE(port->GetDeviceDump(side).empty());
        }
    }
};

TEST_F(EndToEnd, AutodetectThenWorkThroughThePort) {
    startHost();
    PluginClassTable table;
    // Only the fake module's class is registered in this installation.
    ASSERT_EQ(EnumeratePluginClasses(table), 1);
    EXPECT_EQ(table.ids[0], testkit::CLSID_FakePluginModule);
    ASSERT_TRUE(runSelectDevice({detect()}));
    EXPECT_FALSE(provider->simulation());
    EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
    // The detected driver name is a BSTR, converted to UTF-8 for the comparison.
    EXPECT_EQ(bstrToUtf8(provider->detection().Drivername), "Vel900");
    EXPECT_EQ(port->ProductIdentifer(), u"Vel900.FakeRight");
    workOnBothSides();
}

TEST_F(EndToEnd, SimulatedConnectByDriverName) {
    // The key is both the display-list entry and the name of the product INI whose DisplayName is
    // read later.
    writeProgramIni("[DeviceDisplayList]\r\nVel900.Simulated=Simulated fake\r\n");
    writeFile("Ini/Vel900.Simulated.ini", "[Product_Information]\r\nDisplayName=Simulated fake device\r\n");
    startHost();
    // With simulation ticked and an entry picked, detection connects to the picked identifier
    // instead of autodetecting.
    ASSERT_TRUE(runSelectDevice({tickSimulation(true), pick(1), detect()}));
    EXPECT_TRUE(provider->simulation());
    EXPECT_EQ(port->ProductIdentifer(), u"Vel900.Simulated");
    // The name comes from the product INI, not from the display list text.
    EXPECT_EQ(provider->GetDeviceDisplayName(1), "Simulated fake device");
    workOnBothSides();
}

TEST_F(EndToEnd, RealModulesBesideTheFake) {
    installRealModules();
    startHost();
    // Four classes: the fake plus the three real modules.
    ASSERT_EQ(globalPluginClasses().count, 4);
    std::u16string name;
    ComPtr<IDriverPlugin> plugin;
    // Autodetection still settles on the fake's driver name; plugin is released before the named
    // connects below.
    EXPECT_TRUE(AutodetectDevice(provider.get(), name, plugin));
    EXPECT_EQ(name, u"Vel900");
    plugin = nullptr;
    // An interim plug-in is found by name but cannot be initialised.
    const std::pair<const char16_t*, bool> drivers[] = {{u"Vel001", VEL_INTERIM_Vel1_plugin != 0},
                                                        {u"Vel002", VEL_INTERIM_Vel_OrvDriverPlugin2 != 0},
                                                        {u"Vel003", VEL_INTERIM_Vel3Plugin != 0}};
    // Only drivers built as interim are expected to refuse with the initialisation error; the
    // others are skipped here.
    for (const auto& [driver, interim] : drivers) {
        if (!interim) continue;
        try {
            provider->ConnectDriver(driver);
            ADD_FAILURE() << "connected to " << toUtf8(driver);
        } catch (const HostError& e) {
            EXPECT_STREQ(e.what(), "Error on initialisation");
        }
    }
    if (!VEL_INTERIM_Vel1_plugin) {
        // The KX2 plug-in connects by name and gives both sides.
        EXPECT_TRUE(provider->ConnectDriver(u"Vel001"));
        ASSERT_NE(provider->device(0), nullptr);
        ASSERT_NE(provider->device(1), nullptr);
        BStr name;
        // Get_Name writes into the BStr through put().
        provider->device(1)->Get_Name(name.put());
        EXPECT_EQ(name.view(), u"Tarn1");
        // Both devices are released before the tool runs as a separate process.
        provider->ReleaseDevices();
    }

    // The tool lists each class with its CLSID, ProgID, driver name and module path on standard
    // output.
    vel::testing::RunResult list = vel::testing::runProcess(VEL_PLUGINS_TOOL_PATH, {"list"});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    for (const auto& [cls, driver] : {std::pair{registration::kKeelPluginClass, "driver=Vel002"},
                                      std::pair{registration::kNexoPluginClass, "driver=Vel003"},
                                      std::pair{registration::kKx2PluginClass, "driver=Vel001"}}) {
        EXPECT_NE(list.output.find(guidToString(cls.clsid) + " progid=" + cls.progId()), std::string::npos) << list.output;
        EXPECT_NE(list.output.find(driver), std::string::npos);
    }
    EXPECT_NE(list.output.find("driver=Vel900 version=1.0.0.7"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("path=" + (installation.path() / "modules" / "Vel3Plugin.so").string()),
              std::string::npos);

    // "detect 2" succeeds and reports the fake on the right side, while a second argument of 5
    // makes the tool exit with code 2.
    vel::testing::RunResult detected = vel::testing::runProcess(VEL_PLUGINS_TOOL_PATH, {"detect", "2"});
    EXPECT_EQ(detected.exitCode, 0) << detected.output;
    EXPECT_NE(detected.output.find("detected: yes\ndriver: Vel900\nright: connected=1 identifier=Vel900.FakeRight"),
              std::string::npos)
        << detected.output;
    EXPECT_EQ(vel::testing::runProcess(VEL_PLUGINS_TOOL_PATH, {"detect", "5"}).exitCode, 2);
}

TEST_F(EndToEnd, Kx2SimulationThroughTheConnectDialog) {
    // Skipped when the KX2 plug-in is built as interim, since it then cannot be initialised.
    if (VEL_INTERIM_Vel1_plugin) GTEST_SKIP() << "the KX2 path is not built";
    installRealModules();
    writeProgramIni("[DeviceDisplayList]\r\nVel001.tarn1=KX2 Tarn1\r\n");
    startHost();
    ASSERT_TRUE(runSelectDevice({tickSimulation(true), pick(1), detect()}));
    EXPECT_TRUE(provider->simulation());
    EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
    EXPECT_EQ(port->ProductIdentifer(), u"Vel001.tarn1");
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        IDevice* d = provider->device(side);
        ASSERT_NE(d, nullptr);
        // Preset to a value no side uses, so a Get_Port that wrote nothing fails the check.
        TOleEnum own = 9;
        d->Get_Port(&own);
        EXPECT_EQ(own, static_cast<TOleEnum>(side));
        port->SwitchSide(side);
        port->SetParameterValues(u"OverallGain", 20);
        EXPECT_EQ(port->GetParameterValues(u"OverallGain"), 20);
    }
    // Each side has its own device object.
    EXPECT_NE(provider->device(0), provider->device(1));
}

TEST_F(EndToEnd, Kx2FoundByVelPluginsOnBothPorts) {
    if (VEL_INTERIM_Vel1_plugin) GTEST_SKIP() << "the KX2 path is not built";
    installRealModules();
    // The fake module is unregistered so only the real modules can answer the tool's detection.
    installation.registerModule(fakeModule, /*unregister=*/true);
    {
        RegKey key;
        // This HKLM value is written before the tool runs; with it in place the tool reports the
        // KX2 driver on both sides.
        ASSERT_EQ(RegKey::create(RegRoot::HKLM, "Software\\Vel\\QorDriver", key), ERROR_SUCCESS);
        ASSERT_EQ(key.setDword("Instruments", 3), ERROR_SUCCESS);
    }
    vel::testing::RunResult detected = vel::testing::runProcess(VEL_PLUGINS_TOOL_PATH, {"detect", "2"});
    EXPECT_EQ(detected.exitCode, 0) << detected.output;
    EXPECT_NE(detected.output.find("detected: yes\ndriver: Vel001\n"), std::string::npos) << detected.output;
    EXPECT_NE(detected.output.find("right: connected=1 identifier=Vel001.tarn1 serial=unknown"), std::string::npos)
        << detected.output;
    EXPECT_NE(detected.output.find("left: connected=1 identifier=Vel001.tarn1 serial=unknown"), std::string::npos)
        << detected.output;
}

TEST_F(EndToEnd, ReflectionTables) {
    // Fills ClassRegistry; the lookups below find nothing without it.
    registerHostClasses();
    using components::ClassRegistry;
    const components::ClassInfo* providerClass = ClassRegistry::instance().find("TVelControllerProvider");
    ASSERT_NE(providerClass, nullptr);
    for (const char* name : {"Simulation", "ImmediateWrite", "CanIgnoreOutputLimit", "SessionType", "OnDSPStatus",
                             "OnNewSession", "OnDetectDisconnection"})
        EXPECT_NE(providerClass->findProperty(name), nullptr) << name;
    const components::ClassInfo* portClass = ClassRegistry::instance().find("TVelControllerPort");
    ASSERT_NE(portClass, nullptr);
    EXPECT_NE(portClass->findProperty("Provider"), nullptr);
    EXPECT_NE(portClass->findProperty("ProductIdentifer"), nullptr);
    // Counts only methods declared by TVelControllerPort itself in its table.
    EXPECT_EQ(portClass->ownMethods().size(), 12u);

    // A script's view: the port's methods by name, through the tables only.
    startHost();
    ASSERT_TRUE(runSelectDevice({detect()}));
    // Arguments are passed as components::Value: the parameter name as text and the value as
    // int32.
    std::vector<components::Value> args{components::Value::of("Gain"), components::Value::of(int32_t{7})};
    portClass->findMethod("SetParameterValues")->invoke(*port, args);
    args = {components::Value::of("Gain")};
    EXPECT_EQ(portClass->findMethod("GetParameterValues")->invoke(*port, args).toInteger(), 7);
    components::Value list = portClass->findMethod("ParameterRealValueList")->invoke(*port, args);
    ASSERT_NE(list.object, nullptr);
    const components::ClassInfo& listClass = list.object->classInfo();
    std::vector<components::Value> none;
    // Eleven entries, one per Gain value.
    EXPECT_EQ(listClass.findMethod("Count")->invoke(*list.object, none).toInteger(), 11);
    std::vector<components::Value> outside{components::Value::of(int32_t{-1})};
    // An index outside the list gives 0 instead of an error.
    EXPECT_EQ(listClass.findMethod("Item")->invoke(*list.object, outside).toFloat(), 0);
    // Free ends the list's use; the caller that received it owns it.
    listClass.findMethod("Free")->invoke(*list.object, none);
    // Free does not delete the object, so the test deletes it itself.
    delete list.object;

    // Setting Provider through the table registers the port.
    TVelControllerPort other(nullptr);
    // The provider is wrapped as a ReflectedObject, the type the Provider property takes.
    portClass->findProperty("Provider")->set(other, components::Value::of(static_cast<components::ReflectedObject*>(provider.get())));
    EXPECT_EQ(other.provider(), provider.get());
    // Setting Provider through the table also adds the port to the provider's port list.
    EXPECT_NE(std::find(provider->ports().begin(), provider->ports().end(), &other), provider->ports().end());
}

TEST_F(EndToEnd, DestructionDropsMutualReferences) {
    startHost();
    // The port is attached to the provider and outlives it; destroying the provider must clear the
    // port's provider and device links.
    auto* extra = new TVelControllerPort(nullptr);
    extra->setProvider(provider.get());
    ASSERT_TRUE(runSelectDevice({detect()}));
    provider.reset();
    EXPECT_EQ(extra->provider(), nullptr);
    EXPECT_EQ(extra->GetDevice(), nullptr);
    delete extra;
}

}  // namespace
}  // namespace vel::host::testing
