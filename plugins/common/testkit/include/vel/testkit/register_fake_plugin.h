// Registers a fake plug-in class in-process: its class object through CoRegisterClassObject and
// its category entry in the (temporary) registry. The guard revokes both.
#pragma once

#include <memory>

#include "vel/com/guid.h"
#include "vel/testkit/fake_scenario.h"

namespace vel::testkit {

class FakePluginRegistration {
public:
    FakePluginRegistration(const CLSID& clsid, std::shared_ptr<FakeScenario> scenario);
    ~FakePluginRegistration();
    FakePluginRegistration(const FakePluginRegistration&) = delete;
    FakePluginRegistration& operator=(const FakePluginRegistration&) = delete;

    const std::shared_ptr<FakeScenario>& scenario() const { return scenario_; }

private:
    CLSID clsid_;
    std::shared_ptr<FakeScenario> scenario_;
    DWORD cookie_ = 0;
};

// Throws vel::OleError when COM refuses.
std::unique_ptr<FakePluginRegistration> registerFakePlugin(const CLSID& clsid, std::shared_ptr<FakeScenario> scenario);

// Enters the class into the "DSPDriver Plugins" category or takes it out, as every plug-in
// module's registration does.
void registerPluginCategory(const CLSID& clsid);
void unregisterPluginCategory(const CLSID& clsid);

}  // namespace vel::testkit
