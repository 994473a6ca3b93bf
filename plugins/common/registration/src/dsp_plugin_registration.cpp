/*
 * Enters a driver plug-in class into the DSP driver plug-in component category and takes it out
 * again, through the standard component categories manager, and combines that with the class
 * registry entries into the DllRegisterServer and DllUnregisterServer results. Registering writes
 * the class entries first and the category afterwards; unregistering does the category first and
 * stops there on failure. RegisterAsDSPDriverPlugInClass wraps its work in a ComScope, so COM is
 * initialised for the calls and balanced again even when OleCheck throws. Class-step failures are
 * flattened to E_FAIL, while category-step failures keep their own HRESULT.
 */
#include "vel/registration/dsp_plugin_registration.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "vel/com/activation.h"
#include "vel/contract/plugin_category.h"
#include "vel/com/errorinfo.h"
#include "vel/registry.h"

namespace vel::registration {

namespace {


// Balances CoInitialize on every way out.
class ComScope {
public:
    ComScope() : hr_(CoInitialize(nullptr)) {}
    ~ComScope() {
        // CoInitialize returns S_FALSE when COM is already initialised on this thread; that is
        // still a success code and must be balanced, which the SUCCEEDED test covers.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

// The record has no version-independent ProgID, no type library and is not programmable; the
// ProgID is libraryName.className, for example "Vel_OrvDriverPlugin.VelOrvDriverPlugin".
RegistrationScript classScript(const DriverPluginClass& c) {
    RegistrationScript script;
    script.addClass({.clsid = c.clsid,
                     .description = c.description,
                     .threadingModel = c.threadingModel,
                     .progId = c.progId(),
                     .versionIndependentProgId = {},
                     .typeLib = GUID_NULL,
                     .programmable = false});
    return script;
}

// Runs a class step: any failure gives E_FAIL; its error info stays set.
template <class F>
HRESULT classStep(F&& step) noexcept {
    HRESULT hr = safecall(E_FAIL, std::forward<F>(step));
    // Every failure code becomes E_FAIL; a success code passes through unchanged.
    return FAILED(hr) ? E_FAIL : hr;
}

}  // namespace

const CATEGORYINFO& dspDriverPluginsCategory() { return contract::dspDriverPluginsCategory(); }

ComPtr<ICatRegister> GetCatRegister() {
    ComPtr<ICatRegister> result;
    ComPtr<IUnknown> manager;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid,
                                manager.putVoid())))
        return result;
    // The QueryInterface result is not checked; on failure COM leaves the out pointer null, so the
    // caller tests the returned pointer.
    manager->QueryInterface(ICatRegister::iid, result.putVoid());
    return result;
}

void RegisterAsDSPDriverPlugInClass(const CLSID& classId, bool doRegister) {
    ComScope com;
    ComPtr<ICatRegister> reg = GetCatRegister();
    if (!reg) throw OleError(REGDB_E_CLASSNOTREG, "DSPPluginIntf", "The component categories manager is not available");
    // A local copy, because the manager's methods take non-const arrays.
    CATID catid = CATID_DSPDriverPlugins;
    if (doRegister) {
        CATEGORYINFO info = dspDriverPluginsCategory();
        // The category record goes in before the class membership; when it throws, the membership
        // is not written.
        OleCheck(reg->RegisterCategories(1, &info));
        OleCheck(reg->RegisterClassImplCategories(classId, 1, &catid));
    } else {
        // Each OleCheck throws on a failed HRESULT, and the ComScope destructor still
        // uninitialises COM on the way out.
        OleCheck(reg->UnRegisterClassImplCategories(classId, 1, &catid));
        // Not recursive: a key still holding other categories stays. The result is not examined.
        RegKey classes;
        if (RegKey::open(RegRoot::HKCR, "CLSID\\" + guidToString(classId), classes) == ERROR_SUCCESS)
            classes.deleteKey("Implemented Categories");
    }
}

VersionRecord moduleVersion() {
    return {VEL_PLUGIN_VERSION_MAJOR, VEL_PLUGIN_VERSION_MINOR, VEL_PLUGIN_VERSION_RELEASE, VEL_PLUGIN_VERSION_BUILD};
}

std::u16string versionText(const VersionRecord& v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v.major, v.minor, v.release, v.build);
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

std::string DriverPluginClass::progId() const { return std::string(libraryName) + "." + className; }

HRESULT registerDriverPluginServer(const DriverPluginClass& c) noexcept {
    const HRESULT server = classStep([&] { classScript(c).registerServer(); });
    ComPtr<IErrorInfo> serverError;
    // The class step's error info is taken before the category step can replace the thread's error
    // info, and put back only when the category step succeeded.
    if (FAILED(server)) GetErrorInfo(0, serverError.put());
    // The category step runs whatever the class step gave.
    const HRESULT category = safecall(E_FAIL, [&] { RegisterAsDSPDriverPlugInClass(c.clsid, true); });
    if (FAILED(category)) return category;
    if (FAILED(server)) SetErrorInfo(0, serverError.get());
    return server;
}

HRESULT unregisterDriverPluginServer(const DriverPluginClass& c) noexcept {
    // A failing category step returns here, before the class entries are touched.
    const HRESULT category = safecall(E_FAIL, [&] { RegisterAsDSPDriverPlugInClass(c.clsid, false); });
    if (FAILED(category)) return category;
    return classStep([&] { classScript(c).unregisterServer(); });
}

}  // namespace vel::registration
