// vel_fake_plugin end to end: registered by vel-regsvr into a temporary registry it is listed in
// the plug-in category and creatable by CLSID; after vel-regsvr -u it is neither.
#include <gtest/gtest.h>

#include <algorithm>

#include "DSPPluginIntf.h"
#include "vel/com/activation.h"
#include "vel/com/comcat.h"
#include "vel/testing/temp_installation.h"
#include "vel/testkit/fake_target.h"

namespace {

using namespace vel::testkit;
using vel::ComPtr;

// Lists the classes in the DSP driver plug-in category through the standard categories manager. If
// the manager or the enumeration is unavailable, it returns what it has so far, and the test's own
// expectations report the failure.
std::vector<CLSID> pluginClasses() {
    ComPtr<ICatInformation> info;
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatInformation::iid,
                               info.putVoid()),
              S_OK);
    std::vector<CLSID> classes;
    if (!info) return classes;
    ComPtr<IEnumGUID> e;
    CATID catid = CATID_DSPDriverPlugins;
    if (FAILED(info->EnumClassesOfCategories(1, &catid, ULONG(-1), nullptr, e.put())) || !e) return classes;
    GUID g;
    ULONG fetched = 0;
    while (e->Next(1, &g, &fetched) == S_OK && fetched == 1) classes.push_back(g);
    return classes;
}

// The plugin is created and released in its own scope before the module is unregistered. After
// unregistering, creation must fail with REGDB_E_CLASSNOTREG and leave the pointer null.
TEST(FakePluginModule, RegisteredListedCreatableThenGone) {
    vel::testing::TempInstallation inst;
    std::filesystem::path installed = inst.addModule(VEL_FAKE_PLUGIN_PATH);

    std::vector<CLSID> listed = pluginClasses();
    EXPECT_NE(std::find(listed.begin(), listed.end(), CLSID_FakePluginModule), listed.end());
    {
        ComPtr<IDriverPlugin> plugin;
        ASSERT_EQ(CoCreateInstance(CLSID_FakePluginModule, nullptr, CLSCTX_INPROC_SERVER, IDriverPlugin::iid,
                                   plugin.putVoid()),
                  S_OK);
        vel::BStr name;
        plugin->Get_Drivername(name.put());
        EXPECT_EQ(name.view(), u"Vel900");
    }

    inst.registerModule(installed, /*unregister=*/true);
    listed = pluginClasses();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), CLSID_FakePluginModule), listed.end());
    ComPtr<IDriverPlugin> gone;
    EXPECT_EQ(CoCreateInstance(CLSID_FakePluginModule, nullptr, CLSCTX_INPROC_SERVER, IDriverPlugin::iid, gone.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(gone.get(), nullptr);
}

}  // namespace
