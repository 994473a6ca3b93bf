/*
 * Registers a fake plug-in class factory with COM for the life of a FakePluginRegistration, and
 * lists the class in the plug-in category. Construction registers the factory, then the category,
 * and revokes the factory if the category step throws. Destruction undoes both in reverse order
 * and ignores category errors, so the factory is revoked even when unlisting fails.
 */
#include "vel/testkit/register_fake_plugin.h"

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/registration/dsp_plugin_registration.h"
#include "vel/testkit/fake_plugin.h"

namespace vel::testkit {

void registerPluginCategory(const CLSID& clsid) { registration::RegisterAsDSPDriverPlugInClass(clsid, true); }

void unregisterPluginCategory(const CLSID& clsid) { registration::RegisterAsDSPDriverPlugInClass(clsid, false); }

FakePluginRegistration::FakePluginRegistration(const CLSID& clsid, std::shared_ptr<FakeScenario> scenario)
    : clsid_(clsid), scenario_(std::move(scenario)) {
    ComPtr<FakePluginFactory> factory = make<FakePluginFactory>(scenario_);
    // REGCLS_MULTIPLEUSE lets every activation of clsid in this process share this one factory and
    // its scenario.
    OleCheck(CoRegisterClassObject(clsid_, factory->identity(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
    try {
        registerPluginCategory(clsid_);
    } catch (...) {
        CoRevokeClassObject(cookie_);
        throw;
    }
}

FakePluginRegistration::~FakePluginRegistration() {
    try {
        unregisterPluginCategory(clsid_);
    } catch (...) {
    }
    CoRevokeClassObject(cookie_);
}

std::unique_ptr<FakePluginRegistration> registerFakePlugin(const CLSID& clsid, std::shared_ptr<FakeScenario> scenario) {
    return std::make_unique<FakePluginRegistration>(clsid, std::move(scenario));
}

}  // namespace vel::testkit
