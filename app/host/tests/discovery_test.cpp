// Enumeration of the category and autodetection over fakes in a temporary registry.
#include <algorithm>

#include "vel/host/testing/host_fixture.h"
#include "vel/host/discovery.h"
#include "vel/settings/vel_registry.h"
#include "vel/testkit/fake_client_host.h"

namespace vel::host::testing {
namespace {

using testkit::FakeScenario;

// Discovery functions are called directly here, without startHost in most tests, on fakes each
// test registers.
class Discovery : public HostFixture {
protected:
    Discovery() {
        // Only in-process fakes: the module's class is taken out again.
        installation.registerModule(fakeModule, /*unregister=*/true);
    }
};

TEST_F(Discovery, EnumeratesAtMostFiftyInCategoryOrder) {
    struct Case {
        int registered;
        int expected;
    };
    // Up to fifty classes are enumerated: 60 registered yield 50 table entries, and the last ten
    // are never tried.
    for (Case c : {Case{0, 0}, Case{3, 3}, Case{60, 50}}) {
        SCOPED_TRACE(c.registered);
        fakes.clear();
        std::vector<std::shared_ptr<FakeScenario>> scenarios;
        // Registered in reverse so that the order comes from the manager, not from registration.
        for (int n = c.registered; n >= 1; --n)
            scenarios.insert(scenarios.begin(), addFake(n, [](FakeScenario& s) {
                // Neither side is connected, so every class is tried and autodetection fails in
                // the end.
                s.right.connected = false;
                s.left.connected = false;
            }));
        PluginClassTable table;
        ASSERT_EQ(EnumeratePluginClasses(table), c.expected);
        ASSERT_EQ(table.count, c.expected);
        // The table is in class-number order, not in the reverse order of registration.
        for (int i = 0; i < c.expected; ++i) EXPECT_EQ(table.ids[static_cast<size_t>(i)], fakeClassId(i + 1));

        // AutodetectDevice reads the global table, so the table just built is installed first.
        globalPluginClasses() = table;
        testkit::FakeClientHost host;
        std::u16string name;
        ComPtr<IDriverPlugin> plugin;
        EXPECT_FALSE(AutodetectDevice(&host, name, plugin));
        for (int i = 0; i < c.registered; ++i)
            EXPECT_EQ(scenarios[static_cast<size_t>(i)]->log.empty(), i >= 50) << "class " << i + 1;
        if (c.registered > 0) {
            EXPECT_NE(plugin, nullptr) << "the last class tried stays held";
        }
    }
}

TEST_F(Discovery, AutodetectSkipsFailuresAndTakesTheFirstSuccess) {
    struct Case {
        const char* name;
        std::function<void(FakeScenario&)> configure;
        bool detectAsked;
    };
    // Each loser takes slot 1; detectAsked says whether it got as far as DetectDevices. Driver
    // names must start with "Vel" with that exact case, so "vel001" is dropped before detection.
    const std::vector<Case> losers = {
        {"foreign name", [](FakeScenario& s) { s.driverName = u"XYZ001"; }, false},
        {"lower-case vel", [](FakeScenario& s) { s.driverName = u"vel001"; }, false},
        {"failing InitPlugin", [](FakeScenario& s) { s.failing = {"InitPlugin"}; }, false},
        {"failing Get_Drivername", [](FakeScenario& s) { s.failing = {"Get_Drivername"}; }, false},
        {"failing detection", [](FakeScenario& s) { s.failing = {"DetectDevices"}; }, true},
        {"nothing connected",
         [](FakeScenario& s) {
             s.right.connected = false;
             s.left.connected = false;
         },
         true},
    };
    for (const Case& loser : losers) {
        SCOPED_TRACE(loser.name);
        fakes.clear();
        auto first = addFake(1, loser.configure);
        // A class that cannot be created at all comes second.
        const std::string broken = "CLSID\\" + guidToString(fakeClassId(2));
        {
            RegKey key;
            ASSERT_EQ(RegKey::create(RegRoot::HKCR,
                                     broken + "\\Implemented Categories\\" + guidToString(pluginCategory().catid), key),
                      ERROR_SUCCESS);
        }
        // Class 3 must win, and class 4 after it must never be touched.
        auto winner = addFake(3, [](FakeScenario& s) { s.driverName = u"Vel777"; });
        auto after = addFake(4);
        EnumeratePluginClasses(globalPluginClasses());
        ASSERT_EQ(globalPluginClasses().count, 4);

        testkit::FakeClientHost host;
        // Starts with a stale value to show it is replaced by the winner's driver name.
        std::u16string name = u"stale";
        ComPtr<IDriverPlugin> plugin;
        EXPECT_TRUE(AutodetectDevice(&host, name, plugin));
        EXPECT_EQ(name, u"Vel777");
        EXPECT_EQ(std::count(first->log.begin(), first->log.end(), "plugin.DetectDevices(0)"), loser.detectAsked ? 1 : 0);
        EXPECT_NE(std::find(winner->log.begin(), winner->log.end(), "plugin.DetectDevices(0)"), winner->log.end());
        EXPECT_TRUE(after->log.empty()) << "stops at the first success";
        EXPECT_EQ(winner->host, &host);
        // The plug-in is released and class 2's key deleted, so each loop round starts from the
        // same registry.
        plugin = nullptr;
        RegKey classes;
        RegKey::open(RegRoot::HKCR, "CLSID", classes);
        classes.deleteTree(guidToString(fakeClassId(2)));
    }
}

TEST_F(Discovery, AnUncreatableLastClassLeavesThePreviousObjectHeld) {
    auto first = addFake(1, [](FakeScenario& s) {
        s.right.connected = false;
        s.left.connected = false;
    });
    RegKey key;
    ASSERT_EQ(RegKey::create(RegRoot::HKCR,
                             "CLSID\\" + guidToString(fakeClassId(2)) + "\\Implemented Categories\\" +
                                 guidToString(pluginCategory().catid),
                             key),
              ERROR_SUCCESS);
    EnumeratePluginClasses(globalPluginClasses());
    ASSERT_EQ(globalPluginClasses().count, 2);
    testkit::FakeClientHost host;
    std::u16string name;
    ComPtr<IDriverPlugin> plugin;
    // Class 2 is tried last and cannot be created, yet plugin still holds class 1's object: a
    // failed creation does not replace the held pointer.
    EXPECT_FALSE(AutodetectDevice(&host, name, plugin));
    EXPECT_NE(plugin, nullptr);
    // The count drops to 0 once plugin is reset, so plugin held the only reference.
    EXPECT_EQ(first->liveObjects, 1);
    plugin = nullptr;
    EXPECT_EQ(first->liveObjects, 0);
}

TEST_F(Discovery, UsersProgrammerTypeReachesInitPlugin) {
    auto scenario = addFake(1);
    EnumeratePluginClasses(globalPluginClasses());
    // Each stored programmer type reaches InitPlugin unchanged on the next autodetection.
    for (int32_t type : {2, 1, 0}) {
        SetProgrammerType(type);
        testkit::FakeClientHost host;
        std::u16string name;
        ComPtr<IDriverPlugin> plugin;
        ASSERT_TRUE(AutodetectDevice(&host, name, plugin));
        EXPECT_EQ(scenario->programmerType, static_cast<TOleEnum>(type));
    }
}

TEST_F(Discovery, ClassRegisteredAfterTheHostIsFoundOnlyByConnectDriver) {
    addFake(1, [](FakeScenario& s) {
        s.driverName = u"Vel100";
        s.right.connected = false;
        s.left.connected = false;
    });
    // startHost builds the class table once; class 2 is registered after that.
    startHost();
    auto late = addFake(2, [](FakeScenario& s) { s.driverName = u"Vel200"; });

    std::u16string name;
    ComPtr<IDriverPlugin> plugin;
    // Autodetection only uses the table built at start, so the late class is never called.
    EXPECT_FALSE(AutodetectDevice(provider.get(), name, plugin));
    EXPECT_TRUE(late->log.empty());
    plugin = nullptr;
    // ConnectDriver finds the late class by driver name, so it does not depend on that table.
    EXPECT_TRUE(provider->ConnectDriver(u"Vel200"));
    EXPECT_NE(provider->GetDriverPlugin(), nullptr);
}

TEST_F(Discovery, CheckPluginRaisesNegativeStatusesOnly) {
    // Only negative status codes raise OleError; S_OK, S_FALSE and other positive codes pass.
    EXPECT_NO_THROW(checkPlugin(S_OK));
    EXPECT_NO_THROW(checkPlugin(S_FALSE));
    EXPECT_NO_THROW(checkPlugin(2));
    EXPECT_THROW(checkPlugin(E_FAIL), OleError);
}

}  // namespace
}  // namespace vel::host::testing
