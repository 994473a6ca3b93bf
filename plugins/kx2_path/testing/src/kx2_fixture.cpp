/*
 * Sets up the environment for each KX2 test. The constructor resets the shared simulated box with
 * both channels in, registers the module, copies the driver beside it, writes the shipped INI and
 * points the fake host at its folder. The plug-in is created lazily by detect, device or simulate,
 * and the destructor releases it before the box is reset.
 */
#include "vel/kx2/testing/kx2_fixture.h"

#include <QApplication>
#include <fstream>
#include <sstream>

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/registration/plugin_classes.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace vel::kx2::testing {

std::filesystem::path kx2ModuleBuildPath() { return VEL_KX2_MODULE_PATH; }
std::filesystem::path qorDriverBuildPath() { return VEL_QORDRIVER_PATH; }
std::filesystem::path qorDriverWithoutMicResponseBuildPath() { return VEL_QORDRIVER_PARTIAL_PATH; }
std::filesystem::path productIniSourcePath() { return VEL_KX2_PRODUCT_INI; }

std::string productIniText() {
    // Read in binary mode so the INI's line endings reach the installation unchanged.
    std::ifstream in(productIniSourcePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void setRegistryInstruments(uint32_t mask) {
    RegKey key;
    // A failure to create the key or to write the value throws and stops the test's setup.
    if (RegKey::create(RegRoot::HKLM, "Software\\Vel\\QorDriver", key) != ERROR_SUCCESS ||
        key.setDword("Instruments", mask) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write the QorDriver registry value");
}

void ensureApplication() {
    if (QApplication::instance()) return;
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "vel_kx2_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the process
}

Kx2Fixture::Kx2Fixture() : box(vel::sim::Kx2Box::instance()) {
    box.reset();
    box.putIn(vel::sim::kRightChannel);
    box.putIn(vel::sim::kLeftChannel);
    installation.addModule(kx2ModuleBuildPath());
    installation.copyModule(qorDriverBuildPath());
    writeProductIni(productIniText());
    // The folder path ends with a slash.
    host.iniFolder = toUtf16((installation.path() / "Ini").string() + "/");
    host.applicationHandle = 4242;
}

Kx2Fixture::~Kx2Fixture() {
    plugin = nullptr;
    box.reset();
}

std::filesystem::path Kx2Fixture::productIniPath() const { return installation.path() / "Ini" / "Vel001.tarn1.ini"; }

void Kx2Fixture::writeProductIni(const std::string& text) {
    if (text.empty()) {
        std::filesystem::remove(productIniPath());
        return;
    }
    installation.writeFile("Ini/Vel001.tarn1.ini", text);
}

void Kx2Fixture::installDriver(const std::filesystem::path& buildPath) {
    const std::filesystem::path target = installation.path() / "modules" / "QorDriver.so";
    // copy_file refuses to overwrite by default, so the old file is removed first; an empty path
    // leaves no driver at all.
    std::filesystem::remove(target);
    if (buildPath.empty()) return;
    std::filesystem::copy_file(buildPath, target);
}

ComPtr<IDriverPlugin> Kx2Fixture::createPlugin() {
    ComPtr<IDriverPlugin> p;
    OleCheck(CoCreateInstance(registration::kKx2PluginClass.clsid, nullptr, CLSCTX_INPROC_SERVER, IDriverPlugin::iid,
                              p.putVoid()));
    return p;
}

contract::OwnedRecord<TDetectionInfo> Kx2Fixture::detect(TOleEnum programmerType) {
    // The return codes of InitPlugin and DetectDevices are not checked, so tests can inspect the
    // record after a failed detection.
    if (!plugin) plugin = createPlugin();
    plugin->InitPlugin(&host, programmerType);
    contract::OwnedRecord<TDetectionInfo> info;
    plugin->DetectDevices(0, info.put());
    return info;
}

ComPtr<IDevice> Kx2Fixture::device(TOleEnum side) {
    if (!plugin) {
        plugin = createPlugin();
        // A plug-in made here is initialised with HiPro but not detected.
        plugin->InitPlugin(&host, ProgrammerType::HiPro);
    }
    ComPtr<IDevices> devices;
    OleCheck(plugin->Get_Devices(devices.put()));
    if (!devices) throw std::runtime_error("the plug-in has no device collection");
    ComPtr<IDevice> d;
    OleCheck(devices->Get_Device(side, d.put()));
    return d;
}

void Kx2Fixture::simulate() {
    if (!plugin) plugin = createPlugin();
    plugin->InitPlugin(&host, ProgrammerType::HiPro);
    // -1 is the WordBool value for true.
    plugin->SetSimulationMode(-1);
    for (TOleEnum side : {Side::Right, Side::Left}) {
        // Both sides get the same product identifier.
        BStr id(std::u16string_view(u"Vel001.tarn1"));
        OleCheck(device(side)->InitDevice(id.get()));
    }
}

}  // namespace vel::kx2::testing
