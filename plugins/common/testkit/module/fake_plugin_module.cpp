// vel_fake_plugin: the in-memory fake plug-in as a COM server module with a fixed scenario.
#include "DSPDriverFramework_TLB.h"
#include "vel/module/module.h"
#include "vel/testkit/fake_plugin.h"
#include "vel/testkit/register_fake_plugin.h"

namespace {

constexpr CLSID CLSID_FakeDriverPlugin = vel::guid("{A01C94BB-91F7-4584-AAE7-4B16E9FBBB7F}");

// The scenario is created on the first call and kept in a function-local static, so every factory
// this module makes shares one FakeScenario for the life of the process.
std::shared_ptr<vel::testkit::FakeScenario> moduleScenario() {
    static auto scenario = std::make_shared<vel::testkit::FakeScenario>();
    return scenario;
}

// Sets *ppv to null before anything can fail, so a QueryInterface failure or an exception caught
// by safecall leaves a null output rather than a stale one.
HRESULT createFactory(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return vel::safecall([&] { return vel::make<vel::testkit::FakePluginFactory>(moduleScenario())->QueryInterface(riid, ppv); });
}

const vel::ModuleClass kClasses[] = {{CLSID_FakeDriverPlugin, &createFactory}};

vel::RegistrationScript script() {
    vel::RegistrationScript s;
    s.addClass({.clsid = CLSID_FakeDriverPlugin,
                .description = "Fake driver plug-in",
                .threadingModel = "Apartment",
                .progId = "VelTest.FakeDriverPlugin.1",
                .versionIndependentProgId = "VelTest.FakeDriverPlugin"});
    return s;
}

// Registers the COM class before adding it to the plug-in category, and unregisterServer undoes
// the two steps in the reverse order.
void registerServer() {
    script().registerServer();
    vel::testkit::registerPluginCategory(CLSID_FakeDriverPlugin);
}

void unregisterServer() {
    vel::testkit::unregisterPluginCategory(CLSID_FakeDriverPlugin);
    script().unregisterServer();
}

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
