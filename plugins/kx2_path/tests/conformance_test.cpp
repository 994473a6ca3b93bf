// The contract's conformance suite over the registered Vel1_plugin with QorDriver.so beside it,
// with an instrument on both ears and with none.
#include "vel/kx2/testing/kx2_fixture.h"
#include "vel/registration/plugin_classes.h"
#include "vel/testkit/conformance.h"

namespace {

using namespace vel::kx2::testing;
using vel::testkit::ConformanceTarget;

// Builds one conformance target for the registered plug-in class, with the same identifier on both
// ears; `instruments` reaches setRegistryInstruments only when it is non-zero, so the NoEars
// target (0) leaves the registry as the installation has it.
ConformanceTarget kx2Target(std::string name, uint32_t instruments) {
    ConformanceTarget t;
    t.name = std::move(name);
    t.clsid = vel::registration::kKx2PluginClass.clsid;
    t.modulePath = kx2ModuleBuildPath();
    t.driverName = u"Vel001";
    t.rightIdentifier = u"Vel001.tarn1";
    t.leftIdentifier = u"Vel001.tarn1";
    t.programmerType = ProgrammerType::HiPro;
    // Runs against the temporary installation: the driver module is copied in beside the plug-in,
    // the product INI is written under the identifier's name, and only then are instruments
    // registered.
    t.prepare = [instruments](vel::testing::TempInstallation& installation) {
        installation.copyModule(qorDriverBuildPath());
        installation.writeFile("Ini/Vel001.tarn1.ini", productIniText());
        if (instruments) setRegistryInstruments(instruments);
    };
    // Names the MemoryDump check as a deviation from the contract, with its reason text.
    t.deviations = {{"MemoryDump", "the memory dump is name=value lines; the device description is the XML dump"}};
    return t;
}

}  // namespace

VEL_PLUGIN_CONFORMANCE(Kx2PathBothEars, kx2Target("BothEars", 3));
VEL_PLUGIN_CONFORMANCE(Kx2PathNoEars, kx2Target("NoEars", 0));
