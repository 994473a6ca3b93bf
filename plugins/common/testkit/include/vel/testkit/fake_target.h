// Conformance targets for the fake plug-in: in-process over a fresh scenario per session, or
// the vel_fake_plugin module.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vel/testkit/conformance.h"
#include "vel/testkit/fake_scenario.h"

namespace vel::testkit {

inline constexpr CLSID CLSID_InProcessFakePlugin = vel::guid("{5C1E9B7A-3F2D-4E8B-9A61-0D2C4B6E8F10}");
inline constexpr CLSID CLSID_FakePluginModule = vel::guid("{A01C94BB-91F7-4584-AAE7-4B16E9FBBB7F}");

// configure adjusts the default scenario; the target expects what the default scenario reports.
ConformanceTarget inProcessFakeTarget(std::string name, std::function<void(FakeScenario&)> configure = {});

// The module as built; registered into each session's temporary registry with vel-regsvr.
ConformanceTarget fakeModuleTarget(std::string name, std::filesystem::path modulePath);

}  // namespace vel::testkit
