/*
 * Builds conformance targets for the fake plug-in, either registered in this process on a fresh
 * scenario or loaded from a module path. Both kinds take their expected driver name and side
 * identifiers from a default FakeScenario. Those expectations therefore ignore any change a
 * configure callback makes.
 */
#include "vel/testkit/fake_target.h"

#include "vel/testkit/register_fake_plugin.h"

namespace vel::testkit {

namespace {

ConformanceTarget expectations(std::string name) {
    const FakeScenario defaults;
    ConformanceTarget t;
    t.name = std::move(name);
    t.driverName = defaults.driverName;
    t.rightIdentifier = defaults.right.identifier;
    t.leftIdentifier = defaults.left.identifier;
    return t;
}

}  // namespace

ConformanceTarget inProcessFakeTarget(std::string name, std::function<void(FakeScenario&)> configure) {
    ConformanceTarget t = expectations(std::move(name));
    t.clsid = CLSID_InProcessFakePlugin;
    // Each registration gets a new scenario with configure applied. The guard's deleter ignores
    // its pointer argument. It keeps registration and scenario alive until the last copy of the
    // guard goes, and the live-object counter keeps the scenario alive as well.
    t.registerInProcess = [configure] {
        auto scenario = std::make_shared<FakeScenario>();
        if (configure) configure(*scenario);
        std::shared_ptr<FakePluginRegistration> registration = registerFakePlugin(CLSID_InProcessFakePlugin, scenario);
        // Undoing the registration also gives back references a faulty scenario leaked.
        std::shared_ptr<void> guard(registration.get(), [registration, scenario](void*) mutable {
            scenario->releaseLeaks();
            registration.reset();
        });
        return InProcessPlugin{guard, [scenario] { return scenario->liveObjects; }};
    };
    return t;
}

ConformanceTarget fakeModuleTarget(std::string name, std::filesystem::path modulePath) {
    ConformanceTarget t = expectations(std::move(name));
    t.clsid = CLSID_FakePluginModule;
    t.modulePath = std::move(modulePath);
    return t;
}

}  // namespace vel::testkit
