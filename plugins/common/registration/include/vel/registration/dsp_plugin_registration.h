// The plug-in side of the driver-plug-in category: the category record, entering a class into
// the category and taking it out again, the module's version record, and the registration entry
// points of a driver plug-in module.
//
//   class TMyPlugin final : public vel::ComObject<TMyPlugin, IDriverPlugin> { ... };
//   VEL_DRIVER_PLUGIN_MODULE(TMyPlugin, vel::registration::kKeelPluginClass)
//
// The module then exports DllGetClassObject (a new TMyPlugin per CreateInstance),
// DllCanUnloadNow, DllRegisterServer and DllUnregisterServer.
#pragma once

#include <string>

#include "DSPDriverFramework_TLB.h"
#include "DSPPluginIntf.h"
#include "vel/com/comcat.h"
#include "vel/module/module.h"

namespace vel::registration {

// The category record (identifier, locale 0x800, "DSPDriver Plugins"), filled once.
const CATEGORYINFO& dspDriverPluginsCategory();

// The component categories manager's ICatRegister; nil when it cannot be had.
ComPtr<ICatRegister> GetCatRegister();

// Registering enters the category record again and the class as implementing it. Unregistering
// takes the class out of the category and deletes its "Implemented Categories" key when that is
// empty; the category itself stays for the other plug-ins. A failing manager call raises
// vel::OleError with its HRESULT; the later steps are not run.
void RegisterAsDSPDriverPlugInClass(const CLSID& classId, bool doRegister);

// The module's four-part version, from the project's CMake version (missing parts are 0).
struct VersionRecord {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};
VersionRecord moduleVersion();
// "%d.%d.%d.%d".
std::u16string versionText(const VersionRecord& v);

// What registration writes for one plug-in class.
struct DriverPluginClass {
    CLSID clsid;
    const char* className;       // COM class name
    const char* description;     // default value of CLSID\{clsid} (may be empty)
    const char* threadingModel;  // "Apartment", or "" for none
    const char* libraryName;     // the ProgID is <libraryName>.<className>

    std::string progId() const;
};

// DllRegisterServer: the class entries (any failure: E_FAIL), then, whatever they gave, the
// category entry. A failing category step returns its HRESULT with its error info and leaves
// the class entries in place; otherwise the result of the class step.
HRESULT registerDriverPluginServer(const DriverPluginClass& c) noexcept;
// DllUnregisterServer: the category entry first; when that fails its HRESULT is returned and
// the class entries stay. Then the class entries (any failure: E_FAIL).
HRESULT unregisterDriverPluginServer(const DriverPluginClass& c) noexcept;

}  // namespace vel::registration

// The four exports of a driver plug-in module serving Impl under the class record.
#define VEL_DRIVER_PLUGIN_MODULE(Impl, classRecord)                                                    \
    namespace {                                                                                        \
    const ::vel::ModuleClass velDriverPluginClasses[] = {::vel::moduleClass<Impl>((classRecord).clsid)}; \
    HRESULT velRegisterDriverPlugin() { return ::vel::registration::registerDriverPluginServer(classRecord); } \
    HRESULT velUnregisterDriverPlugin() {                                                              \
        return ::vel::registration::unregisterDriverPluginServer(classRecord);                         \
    }                                                                                                  \
    }                                                                                                  \
    VEL_MODULE_EXPORTS(velDriverPluginClasses, velRegisterDriverPlugin, velUnregisterDriverPlugin)
