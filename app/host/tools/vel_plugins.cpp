// vel-plugins list | detect [0|1|2]
// Lists the driver plug-in classes of the category, or autodetects an instrument headless, in
// the program folder and registry of the environment (VEL_PROGRAM_DIR, VEL_REGISTRY_DIR).
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <string_view>

#include "vel/com/activation.h"
#include "vel/host/provider.h"
#include "vel/registry.h"
#include "vel/settings/message_box.h"
#include "vel/text/utf.h"

namespace {

// Printed to stderr whenever the command or argument count is not accepted; main then exits with
// 2.
const char kUsage[] =
    "usage: vel-plugins list\n"
    "       vel-plugins detect [0|1|2]\n"
    "  list    each class of the \"DSPDriver Plugins\" category: CLSID, ProgID, module path, driver\n"
    "          name and version\n"
    "  detect  autodetection over those classes with programmer type 0 (HI-PRO, default),\n"
    "          1 (Microcard) or 2 (USB); prints the detection result\n";

// Message boxes become lines on stderr; every question is answered with its first button.
class ConsoleBoxes : public vel::settings::MessageBoxPresenter {
public:
    // The returned button is No for YesNo and YesNoCancel, Abort for AbortRetryIgnore, Cancel for
    // RetryCancel and OKCancel, and OK for every other group. Because the answer never depends on
    // the text, a run can never stop to wait for input.
    int32_t show(const vel::settings::MessageBoxRequest& r) override {
        std::fprintf(stderr, "vel-plugins: %s\n", r.text.c_str());
        switch (r.buttons) {
            case vel::settings::ButtonGroup::YesNo:
            case vel::settings::ButtonGroup::YesNoCancel: return vel::settings::idNo;
            case vel::settings::ButtonGroup::AbortRetryIgnore: return vel::settings::idAbort;
            case vel::settings::ButtonGroup::RetryCancel:
            case vel::settings::ButtonGroup::OKCancel: return vel::settings::idCancel;
            default: return vel::settings::idOK;
        }
    }
};

// Reads the default value of HKCR\CLSID\{guid}\InprocServer32. The path stays empty when that key
// cannot be opened.
std::string moduleOf(const CLSID& clsid) {
    vel::RegKey key;
    std::string path;
    if (vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + vel::guidToString(clsid) + "\\InprocServer32", key) ==
        ERROR_SUCCESS)
        key.getString("", path);
    return path;
}

// Returns an empty string when the lookup fails or yields no text. The view points into the
// COM-allocated buffer, so CoTaskMemFree may only run after toUtf8 has copied it.
std::string progIdOf(const CLSID& clsid) {
    LPOLESTR text = nullptr;
    if (FAILED(ProgIDFromCLSID(clsid, &text)) || !text) return {};
    std::u16string_view view(text);
    std::string out = vel::toUtf8(view);
    CoTaskMemFree(text);
    return out;
}

// Prints one line per registered class. Driver and version stay "-" when their getter fails. A
// class that cannot be created shows the HRESULT text in the driver field instead. The exit code
// is 0 even then.
int list() {
    vel::host::PluginClassTable table;
    vel::host::EnumeratePluginClasses(table);
    for (int i = 0; i < table.count; ++i) {
        const CLSID& clsid = table.ids[static_cast<size_t>(i)];
        std::string driver = "-", version = "-";
        vel::ComPtr<IDriverPlugin> plugin;
        HRESULT hr = vel::createInstance(clsid, plugin);
        if (SUCCEEDED(hr) && plugin) {
            vel::BStr text;
            if (SUCCEEDED(plugin->Get_Drivername(text.put()))) driver = text.utf8();
            if (SUCCEEDED(plugin->Get_Version(text.put()))) version = text.utf8();
        } else {
            driver = "(cannot create: " + vel::hresultText(hr) + ")";
        }
        std::printf("%s progid=%s path=%s driver=%s version=%s\n", vel::guidToString(clsid).c_str(),
                    progIdOf(clsid).c_str(), moduleOf(clsid).c_str(), driver.c_str(), version.c_str());
    }
    // Without this line an empty category would print nothing at all.
    if (table.count == 0) std::printf("no plug-in classes registered\n");
    return 0;
}

// Connected is reduced to 0 or 1, so any nonzero value prints as 1.
void printPort(const char* side, const TPortInfo& p) {
    std::printf("%s: connected=%d identifier=%s serial=%s\n", side, p.Connected != 0 ? 1 : 0,
                vel::bstrToUtf8(p.Device_Identifer).c_str(), vel::bstrToUtf8(p.SerialID).c_str());
}

// The driver name and both ports are printed even when nothing was found, so the name may be
// empty. The port data is read from the provider after AutodetectDevice has run. The exit code is
// 0 when a device is found and 3 otherwise.
int detect(TOleEnum programmerType) {
    vel::host::TVelControllerProvider host(nullptr);
    std::u16string driverName;
    vel::ComPtr<IDriverPlugin> plugin;
    const bool found = vel::host::AutodetectDevice(&host, programmerType, driverName, plugin);
    std::printf("detected: %s\n", found ? "yes" : "no");
    std::printf("driver: %s\n", vel::toUtf8(driverName).c_str());
    printPort("right", host.detection().PortRight);
    printPort("left", host.detection().PortLeft);
    return found ? 0 : 3;
}

}  // namespace

// Exit codes are 2 for bad usage, 1 when COM cannot start or the command throws, and otherwise the
// command's own code.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    TOleEnum programmerType = 0;
    // The accepted forms are "list", "detect", and "detect" followed by exactly "0", "1" or "2".
    // For "2", '2' - '0' gives programmer type 2.
    if (command == "detect" && argc == 3) {
        const std::string_view t = argv[2];
        if (t != "0" && t != "1" && t != "2") {
            std::fputs(kUsage, stderr);
            return 2;
        }
        programmerType = static_cast<TOleEnum>(t[0] - '0');
    } else if (!(command == "list" && argc == 2) && !(command == "detect" && argc == 2)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The arguments are checked before the Qt application and COM are set up, so a usage error
    // touches neither.
    QCoreApplication app(argc, argv);
    ConsoleBoxes boxes;
    // The presenter is installed before any plug-in code runs and removed before boxes goes out of
    // scope.
    vel::settings::MessageBoxPresenter::install(&boxes);
    if (FAILED(CoInitialize(nullptr))) {
        std::fprintf(stderr, "vel-plugins: COM cannot be initialised\n");
        return 1;
    }
    int rc = 1;
    // A std::exception becomes exit code 1, and CoUninitialize still runs afterwards.
    try {
        rc = command == "list" ? list() : detect(programmerType);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vel-plugins: %s\n", e.what());
        rc = 1;
    }
    CoUninitialize();
    vel::settings::MessageBoxPresenter::install(nullptr);
    return rc;
}
