// The three driver plug-in modules registered with vel-regsvr into a temporary registry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "vel/com/activation.h"
#include "vel/com/comcat.h"
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/registration/plugin_classes.h"
#include "vel/registry.h"
#include "vel/testing/shared_objects.h"
#include "vel/testing/temp_installation.h"
#include "vel/testkit/fake_client_host.h"

namespace {

using namespace vel::registration;
using vel::ComPtr;
using vel::RegKey;
using vel::RegRoot;

// One module under test; buildPath and interim come from build-time macros.
struct ModuleCase {
    const char* module;
    const char* buildPath;
    DriverPluginClass cls;
    const char16_t* driverName;
    bool interim;  // answers as an interim plug-in: its device path is not built
};

// Tests reach these by position, [0] Keel, [1] Nexo, [2] KX2, and installed[i] belongs to
// kModules[i].
const ModuleCase kModules[] = {
    {"Vel_OrvDriverPlugin2", VEL_MODULE_PATH_Vel_OrvDriverPlugin2, kKeelPluginClass, u"Vel002",
     VEL_INTERIM_Vel_OrvDriverPlugin2 != 0},
    {"Vel3Plugin", VEL_MODULE_PATH_Vel3Plugin, kNexoPluginClass, u"Vel003", VEL_INTERIM_Vel3Plugin != 0},
    {"Vel1_plugin", VEL_MODULE_PATH_Vel1_plugin, kKx2PluginClass, u"Vel001", VEL_INTERIM_Vel1_plugin != 0},
};

std::string clsidKey(const CLSID& c) { return "CLSID\\" + vel::guidToString(c); }

// Returns "" when the key or the value is absent; error receives the open result, or the read
// result when the open succeeded, so a caller can tell an empty value from a missing one.
std::string stringValue(const std::string& path, const std::string& name, LONG* error = nullptr) {
    RegKey key;
    LONG rc = RegKey::open(RegRoot::HKCR, path, key);
    std::string value;
    if (rc == ERROR_SUCCESS) rc = key.getString(name, value);
    if (error) *error = rc;
    return value;
}

bool keyExists(const std::string& path) {
    RegKey key;
    return RegKey::open(RegRoot::HKCR, path, key) == ERROR_SUCCESS;
}

// Lists the classes the categories manager reports as implementing the DSP driver plug-in
// category; ULONG(-1) as the required count tells the manager not to filter on required
// categories.
std::vector<CLSID> categoryClasses() {
    ComPtr<ICatInformation> info;
    EXPECT_EQ(vel::createInstance(CLSID_StdComponentCategoriesMgr, info), S_OK);
    std::vector<CLSID> classes;
    ComPtr<IEnumGUID> e;
    CATID catid = CATID_DSPDriverPlugins;
    // An empty list comes back when the manager or the enumerator is missing; the EXPECT above has
    // then already recorded a creation failure.
    if (!info || FAILED(info->EnumClassesOfCategories(1, &catid, ULONG(-1), nullptr, e.put())) || !e) return classes;
    GUID g;
    ULONG fetched = 0;
    while (e->Next(1, &g, &fetched) == S_OK && fetched == 1) classes.push_back(g);
    return classes;
}

class PluginRegistration : public ::testing::Test {
protected:
    // Each test starts from a fresh temporary installation with all three modules added; the tests
    // below find their class keys right after SetUp, so adding a module also registers it.
    void SetUp() override {
        for (const ModuleCase& m : kModules) installed.push_back(inst.addModule(m.buildPath));
    }
    vel::testing::TempInstallation inst;
    std::vector<std::filesystem::path> installed;
};

TEST_F(PluginRegistration, WritesClassKeysAndCategory) {
    for (size_t i = 0; i < std::size(kModules); ++i) {
        const ModuleCase& m = kModules[i];
        SCOPED_TRACE(m.module);
        const std::string key = clsidKey(m.cls.clsid);
        LONG rc = 0;
        // rc is checked as well because the Nexo description is empty, and an empty default value
        // must still be present.
        EXPECT_EQ(stringValue(key, "", &rc), m.cls.description);
        EXPECT_EQ(rc, ERROR_SUCCESS) << "the default value is present, even when empty";
        // The server path is written in canonical form, so it is compared against the canonical
        // installed path.
        EXPECT_EQ(stringValue(key + "\\InprocServer32", ""), std::filesystem::canonical(installed[i]).string());
        std::string threading = stringValue(key + "\\InprocServer32", "ThreadingModel", &rc);
        // The Keel class has an empty threading model, so the ThreadingModel value must be absent
        // rather than empty.
        if (*m.cls.threadingModel)
            EXPECT_EQ(threading, "Apartment");
        else
            EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(stringValue(key + "\\ProgID", ""), m.cls.progId());
        // The ProgID key maps back to the class ID, so lookup works in both directions.
        EXPECT_EQ(stringValue(m.cls.progId() + "\\CLSID", ""), vel::guidToString(m.cls.clsid));
        EXPECT_TRUE(keyExists(key + "\\Implemented Categories\\" + vel::guidToString(CATID_DSPDriverPlugins)));
    }
    // The category description sits under the value name "800", the locale 0x800 in hex.
    EXPECT_EQ(stringValue("Component Categories\\" + vel::guidToString(CATID_DSPDriverPlugins), "800"),
              "DSPDriver Plugins");
    EXPECT_EQ(kKeelPluginClass.progId(), "Vel_OrvDriverPlugin.VelOrvDriverPlugin");
}

TEST_F(PluginRegistration, CreatableByClassIdAndProgId) {
    for (const ModuleCase& m : kModules) {
        SCOPED_TRACE(m.module);
        ComPtr<IDriverPlugin> byClsid;
        ASSERT_EQ(vel::createInstance(m.cls.clsid, byClsid), S_OK);
        CLSID fromProgId{};
        std::string progId = m.cls.progId();
        ASSERT_EQ(CLSIDFromProgID(vel::BStr(progId).get(), &fromProgId), S_OK);
        EXPECT_EQ(fromProgId, m.cls.clsid);
        ComPtr<IDriverPlugin> byProgId;
        ASSERT_EQ(vel::createInstance(fromProgId, byProgId), S_OK);
        // A class factory hands out a new object on each CreateInstance, so the two pointers
        // differ.
        EXPECT_NE(byClsid.get(), byProgId.get()) << "every creation gives a new object";
        vel::BStr name;
        byProgId->Get_Drivername(name.put());
        EXPECT_EQ(name.view(), m.driverName);
    }
}

// The class description and the category description are overwritten first, so the values read
// afterwards prove that registering again rewrites both.
TEST_F(PluginRegistration, RegisteringTwiceRewritesAndKeepsOneEntry) {
    const ModuleCase& keel = kModules[0];
    {
        RegKey key;
        ASSERT_EQ(RegKey::open(RegRoot::HKCR, clsidKey(keel.cls.clsid), key), ERROR_SUCCESS);
        key.setString("", "tampered");
        RegKey category;
        ASSERT_EQ(RegKey::open(RegRoot::HKCR, "Component Categories\\" + vel::guidToString(CATID_DSPDriverPlugins),
                               category),
                  ERROR_SUCCESS);
        category.setString("800", "tampered");
    }
    inst.registerModule(installed[0]);
    EXPECT_EQ(stringValue(clsidKey(keel.cls.clsid), ""), "Vel Orvex Driver Plugin");
    EXPECT_EQ(stringValue("Component Categories\\" + vel::guidToString(CATID_DSPDriverPlugins), "800"),
              "DSPDriver Plugins");
    std::vector<CLSID> listed = categoryClasses();
    // Registering a second time must not list the Keel class twice; the total stays at the three
    // modules.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), keel.cls.clsid), 1);
    EXPECT_EQ(listed.size(), std::size(kModules));
}

TEST_F(PluginRegistration, UnregisteringOneLeavesTheOthersAndTheCategory) {
    const ModuleCase& nexo = kModules[1];
    // Only the Nexo module is unregistered; the other two stay registered.
    inst.registerModule(installed[1], /*unregister=*/true);

    // The class key and the ProgID key are both removed with the class entries.
    EXPECT_FALSE(keyExists(clsidKey(nexo.cls.clsid)));
    EXPECT_FALSE(keyExists(nexo.cls.progId()));
    EXPECT_TRUE(keyExists("Component Categories\\" + vel::guidToString(CATID_DSPDriverPlugins)));
    std::vector<CLSID> listed = categoryClasses();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), nexo.cls.clsid), listed.end());
    for (const ModuleCase* other : {&kModules[0], &kModules[2]}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), other->cls.clsid), listed.end()) << other->module;
        EXPECT_TRUE(keyExists(clsidKey(other->cls.clsid) + "\\Implemented Categories"));
    }
    ComPtr<IDriverPlugin> gone;
    // With the class key gone, creation fails with REGDB_E_CLASSNOTREG.
    EXPECT_EQ(vel::createInstance(nexo.cls.clsid, gone), REGDB_E_CLASSNOTREG);
}

TEST_F(PluginRegistration, CategoryStepKeepsForeignCategoriesOfTheClass) {
    // The Implemented Categories key is removed only when empty; the class key still goes with
    // the class entries.
    const ModuleCase& kx2 = kModules[2];
    // A second category under the KX2 class, added so the Implemented Categories key is not empty
    // after the DSP category goes.
    const std::string foreign = clsidKey(kx2.cls.clsid) + "\\Implemented Categories\\{00000000-0000-0000-0000-000000000001}";
    {
        RegKey key;
        ASSERT_EQ(RegKey::create(RegRoot::HKCR, foreign, key), ERROR_SUCCESS);
    }
    vel::clearErrorInfo();
    // Called directly and not through the module; a failure would throw and end the test.
    RegisterAsDSPDriverPlugInClass(kx2.cls.clsid, false);
    // The Implemented Categories key is kept because the foreign category still lies below it.
    EXPECT_TRUE(keyExists(foreign));
    EXPECT_FALSE(keyExists(clsidKey(kx2.cls.clsid) + "\\Implemented Categories\\" +
                           vel::guidToString(CATID_DSPDriverPlugins)));
    // The category record itself stays for the other plug-ins.
    EXPECT_TRUE(keyExists("Component Categories\\" + vel::guidToString(CATID_DSPDriverPlugins)));
}

TEST_F(PluginRegistration, UnwritableRegistryFailsCleanly) {
    // A registry folder below a regular file: reads find nothing, every write fails.
    std::filesystem::path blocker = inst.writeFile("not-a-folder", "x");
    for (size_t i = 0; i < std::size(kModules); ++i) {
        SCOPED_TRACE(kModules[i].module);
        // vel-regsvr runs as a separate process with its registry folder placed below the regular
        // file, so every write fails.
        vel::testing::RunResult r =
            vel::testing::runProcess(vel::testing::regsvrPath(), {installed[i].string()},
                                     {"VEL_REGISTRY_DIR=" + (blocker / "registry").string()});
        EXPECT_NE(r.exitCode, 0) << r.output;
        // Besides a non-zero exit code, the output must name DllRegisterServer as the failing
        // step.
        EXPECT_NE(r.output.find("DllRegisterServer failed"), std::string::npos) << r.output;
    }
}

TEST_F(PluginRegistration, CanUnloadNowCountsObjectsAndLocks) {
    for (size_t i = 0; i < std::size(kModules); ++i) {
        SCOPED_TRACE(kModules[i].module);
        void* handle = nullptr;
        // The module is loaded into this process so its exports can be called directly, bypassing
        // the activation helpers.
        ASSERT_EQ(vel::loadModule(std::filesystem::canonical(installed[i]), &handle), S_OK);
        auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
        auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(handle, "DllGetClassObject"));
        ASSERT_TRUE(canUnload && getClassObject);
        // With no objects and no locks the module may be unloaded.
        EXPECT_EQ(canUnload(), S_OK);

        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(kModules[i].cls.clsid, IClassFactory::iid, factory.putVoid()), S_OK);
        ComPtr<IUnknown> other;
        // A class ID the module does not serve is refused with CLASS_E_CLASSNOTAVAILABLE.
        EXPECT_EQ(getClassObject(vel::guid("{00000000-0000-0000-0000-0000000000AA}"), IClassFactory::iid, other.putVoid()),
                  CLASS_E_CLASSNOTAVAILABLE);
        ComPtr<IDriverPlugin> plugin;
        ASSERT_EQ(factory->CreateInstance(nullptr, IDriverPlugin::iid, plugin.putVoid()), S_OK);
        ASSERT_EQ(factory->LockServer(TRUE), S_OK);
        // The factory is released before each check, so only the plug-in object and the lock keep
        // the module loaded.
        factory = nullptr;
        EXPECT_EQ(canUnload(), S_FALSE) << "a live object and a lock";
        plugin = nullptr;
        EXPECT_EQ(canUnload(), S_FALSE) << "a lock";
        // A fresh factory is fetched only to release the lock taken earlier.
        ASSERT_EQ(getClassObject(kModules[i].cls.clsid, IClassFactory::iid, factory.putVoid()), S_OK);
        factory->LockServer(FALSE);
        factory = nullptr;
        // With the object gone and the lock released, unloading is allowed again.
        EXPECT_EQ(canUnload(), S_OK);
    }
}

TEST_F(PluginRegistration, ExportsExactlyTheFourEntryPoints) {
    for (const ModuleCase& m : kModules) {
        SCOPED_TRACE(m.module);
        // The module defines the four entry points and no other symbol.
        EXPECT_EQ(vel::testing::definedSymbols(m.buildPath),
                  (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                         "DllUnregisterServer"}));
    }
}

TEST(PluginRegistrationRecord, CategoryRecordAndVersion) {
    const CATEGORYINFO& info = dspDriverPluginsCategory();
    EXPECT_EQ(info.catid, CATID_DSPDriverPlugins);
    EXPECT_EQ(info.lcid, 0x800u);
    EXPECT_EQ(std::u16string_view(info.szDescription), u"DSPDriver Plugins");
    // Each of the four parts is printed in decimal without padding.
    EXPECT_EQ(versionText({2, 10, 0, 7}), u"2.10.0.7");
}

// Until its device path is built, a plug-in names itself and finds nothing.
TEST_F(PluginRegistration, InterimAnswers) {
    for (const ModuleCase& m : kModules) {
        // Modules whose device path is built answer differently and are covered by their own
        // tests.
        if (!m.interim) continue;
        SCOPED_TRACE(m.module);
        vel::testkit::FakeClientHost host;
        ComPtr<IDriverPlugin> plugin;
        ASSERT_EQ(vel::createInstance(m.cls.clsid, plugin), S_OK);
        vel::BStr text;
        EXPECT_EQ(plugin->Get_Drivername(text.put()), S_OK);
        EXPECT_EQ(text.view(), m.driverName);
        EXPECT_EQ(plugin->Get_Version(text.put()), S_OK);
        EXPECT_EQ(text.utf8(), VEL_EXPECTED_VERSION);
        // InitPlugin and Set_ClientHost only store the host pointer, so host.calls stays empty.
        EXPECT_EQ(plugin->InitPlugin(&host, ProgrammerType::Usb), S_OK);
        EXPECT_EQ(plugin->Set_ClientHost(&host), S_OK);
        // -1 is the WordBool value for true.
        EXPECT_EQ(plugin->SetSimulationMode(-1), S_OK);
        EXPECT_EQ(plugin->Test(), S_OK);
        EXPECT_EQ(plugin->Connect(), S_OK);
        EXPECT_EQ(plugin->InitConnection(), S_OK);
        EXPECT_EQ(plugin->Disconnect(), S_OK);
        for (TOleEnum type : {0u, 1u, 2u}) EXPECT_EQ(plugin->SupportsProgrammer(type), 0);

        TDetectionInfo info{};
        // Successful is preset to -1 so the check below proves DetectDevices overwrote the record.
        info.Successful = -1;
        EXPECT_EQ(plugin->DetectDevices(0, &info), S_OK);
        EXPECT_EQ(info.Successful, 0);
        EXPECT_EQ(info.PortRight.Connected, 0);
        EXPECT_EQ(info.PortLeft.Connected, 0);
        EXPECT_TRUE(vel::bstrView(info.Drivername).empty());
        TDetectionInfo2 info2{};
        EXPECT_EQ(plugin->DetectDevices2(0, &info2), S_OK);
        EXPECT_EQ(info2.Successful, 0);

        // A non-null dummy is preset so the check below proves Get_Devices cleared the out
        // pointer.
        IDevices* devices = reinterpret_cast<IDevices*>(1);
        EXPECT_EQ(plugin->Get_Devices(&devices), E_NOTIMPL);
        EXPECT_EQ(devices, nullptr);
        EXPECT_TRUE(host.calls.empty()) << "the host is never called";
    }
}

// The KX2 plug-in without its driver library beside it: it names itself, supports every
// programmer, makes no devices and detects nothing, without telling the host.
TEST_F(PluginRegistration, Kx2AnswersWithoutItsLibrary) {
    const ModuleCase& m = kModules[2];
    // Without the built KX2 path the module answers as an interim plug-in, which InterimAnswers
    // already covers.
    if (m.interim) GTEST_SKIP() << "the KX2 path is not built";
    vel::testkit::FakeClientHost host;
    ComPtr<IDriverPlugin> plugin;
    ASSERT_EQ(vel::createInstance(m.cls.clsid, plugin), S_OK);
    vel::BStr text;
    EXPECT_EQ(plugin->Get_Drivername(text.put()), S_OK);
    EXPECT_EQ(text.view(), u"Vel001");
    EXPECT_EQ(plugin->Get_Version(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), VEL_EXPECTED_VERSION);
    EXPECT_EQ(plugin->InitPlugin(&host, ProgrammerType::Usb), S_OK);
    EXPECT_EQ(plugin->Set_ClientHost(&host), S_OK);
    EXPECT_EQ(plugin->Test(), S_OK);
    EXPECT_EQ(plugin->Connect(), S_OK);
    EXPECT_EQ(plugin->InitConnection(), S_OK);
    EXPECT_EQ(plugin->Disconnect(), S_OK);
    // The built KX2 plug-in answers -1, true, for every programmer type, where an interim one
    // answers 0.
    for (TOleEnum type : {0u, 1u, 2u}) EXPECT_EQ(plugin->SupportsProgrammer(type), -1);
    IDevices* devices = reinterpret_cast<IDevices*>(1);
    // Get_Devices succeeds but hands back no device collection.
    EXPECT_EQ(plugin->Get_Devices(&devices), S_OK);
    EXPECT_EQ(devices, nullptr) << "without the library InitPlugin makes no devices";

    TDetectionInfo info{};
    EXPECT_EQ(plugin->DetectDevices(0, &info), S_OK);
    EXPECT_EQ(info.Successful, 0);
    EXPECT_EQ(info.PortRight.Connected, 0);
    EXPECT_EQ(info.PortLeft.Connected, 0);
    EXPECT_TRUE(vel::bstrView(info.Drivername).empty());
    TDetectionInfo2 info2{};
    EXPECT_EQ(plugin->DetectDevices2(0, &info2), S_OK);
    EXPECT_EQ(info2.Successful, 0);
    // With nothing detected, WeakEar still reads Left.
    EXPECT_EQ(info2.WeakEar, Side::Left);
    vel::contract::FreeRecord(info2);
    EXPECT_TRUE(host.calls.empty()) << "the host is never called";
}

}  // namespace
