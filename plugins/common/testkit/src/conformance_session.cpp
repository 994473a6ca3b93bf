/*
 * Each ConformanceSession builds a temporary installation. It either adds the target's module file
 * to it or registers the target in-process, then runs the target's prepare hook. It then points
 * the host's ini folder at the installation's Ini subfolder. create activates the plug-in
 * in-process and throws OleError on failure or a null result. allReleased asks the in-process
 * live-object counter when the target provides one. Otherwise it asks the loaded module's
 * DllCanUnloadNow.
 */
#include <dlfcn.h>

#include <cstdlib>

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/testkit/conformance.h"
#include "vel/text/utf.h"

namespace vel::testkit {

// Returns the first deviation whose check name matches, or nullptr when there is none.
const KnownDeviation* ConformanceTarget::deviation(std::string_view check) const {
    for (const KnownDeviation& d : deviations)
        if (d.check == check) return &d;
    return nullptr;
}

ConformanceSession::ConformanceSession(const ConformanceTarget& target) : target_(target) {
    // Overwrites any existing value before the plug-in loads, so Qt-based plug-ins run on Qt's
    // offscreen platform without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    installation_ = std::make_unique<vel::testing::TempInstallation>();
    if (!target.modulePath.empty())
        installedModule_ = installation_->addModule(target.modulePath);
    else if (target.registerInProcess)
        inProcess_ = target.registerInProcess();
    if (target.prepare) target.prepare(*installation_);
    host.iniFolder = toUtf16((installation_->path() / "Ini").string() + "/");
    host.programmerType = target.programmerType;
}

ConformanceSession::~ConformanceSession() {
    // The in-process registration is dropped before the installation it may refer to is removed.
    inProcess_.registration.reset();
    installation_.reset();
}

ComPtr<IDriverPlugin> ConformanceSession::create() {
    ComPtr<IDriverPlugin> plugin;
    OleCheck(CoCreateInstance(target_.clsid, nullptr, CLSCTX_INPROC_SERVER, IDriverPlugin::iid, plugin.putVoid()));
    if (!plugin) throw OleError(E_POINTER, "conformance", "CoCreateInstance gave no object");
    return plugin;
}

bool ConformanceSession::allReleased(std::string* why) {
    if (inProcess_.liveObjects) {
        int live = inProcess_.liveObjects();
        if (live != 0 && why) *why = std::to_string(live) + " plug-in object(s) still alive";
        return live == 0;
    }
    if (installedModule_.empty()) return true;
    // RTLD_NOLOAD returns a handle only when the module is already loaded, so a module that was
    // never loaded counts as released. The extra reference is dropped again with dlclose.
    void* handle = dlopen(installedModule_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return true;  // never loaded
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
    // A module without the DllCanUnloadNow export is treated as E_FAIL, which means not released.
    HRESULT hr = canUnload ? canUnload() : E_FAIL;
    dlclose(handle);
    if (hr != S_OK && why) *why = "DllCanUnloadNow answers " + hresultText(hr);
    return hr == S_OK;
}

}  // namespace vel::testkit
