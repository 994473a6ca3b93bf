// The fake plug-in passes the whole suite: in-process with separate devices and with one shared
// device, and as the vel_fake_plugin module registered by vel-regsvr.
#include "vel/testkit/fake_target.h"

namespace {

using namespace vel::testkit;

ConformanceTarget sharedDeviceTarget() {
    ConformanceTarget t = inProcessFakeTarget("SharedDevice", [](FakeScenario& s) { s.sharedDevice = true; });
    return t;
}

ConformanceTarget detectionInfo2Target() {
    return inProcessFakeTarget("DetectionInfo2", [](FakeScenario& s) {
        s.reportThroughDetectionInfo2 = true;
        s.left.connected = false;
    });
}

}  // namespace

VEL_PLUGIN_CONFORMANCE(FakeSeparateDevices, inProcessFakeTarget("SeparateDevices"));
VEL_PLUGIN_CONFORMANCE(FakeSharedDevice, sharedDeviceTarget());
VEL_PLUGIN_CONFORMANCE(FakeDetectionInfo2, detectionInfo2Target());
VEL_PLUGIN_CONFORMANCE(FakeModule, fakeModuleTarget("Module", VEL_FAKE_PLUGIN_PATH));
