// The Keel module: its class objects (behind the installation rule), its registration and the
// four exports.
#include "core.h"
#include "data_log.h"
#include "installation_rule.h"
#include "keel/common/catalog_registration.h"
#include "keel/ids.h"
#include "vel/module/module.h"

namespace {

using namespace keel;

// Only these four classes can be created from outside; the other data objects come from the core's
// Create members.
const vel::ModuleClass kClasses[] = {
    vel::moduleClass<Core>(CLSID_Core),
    vel::moduleClass<Core2>(CLSID_Core2),
    vel::moduleClass<DataLog>(CLSID_DataLog),
    vel::moduleClass<DataLogEntry>(CLSID_DataLogEntry),
};

// One script serves both registration and unregistration, so the two cover the same keys.
vel::RegistrationScript script() {
    vel::RegistrationScript s;
    // The AppID and component category keys are written as fixed strings, alongside the per-class
    // entries below.
    s.key(vel::RegRoot::HKCR, "AppID\\{1BC285B0-A10E-11d3-B796-00104B6EFA25}").value("", "KEEL Core");
    s.key(vel::RegRoot::HKCR, "AppID\\Keel.DLL").value("AppID", "{1BC285B0-A10E-11d3-B796-00104B6EFA25}");
    s.key(vel::RegRoot::HKCR, "Component Categories\\{1BC285B1-A10E-11d3-B796-00104B6EFA25}")
        .value("409", "KEEL-compatible Controller Components");
    s.key(vel::RegRoot::HKCR, "Component Categories\\{1BC285B2-A10E-11d3-B796-00104B6EFA25}")
        .value("409", "KEEL-compatible Product Component Libraries");

    // clsid is a reference, so each entry must point at a CLSID that lives for the whole loop, as
    // the named constants do.
    struct Creatable {
        const CLSID& clsid;
        const char* progId;
        const char* description;
    };
    const Creatable classes[] = {
        {CLSID_Core, "Keel.Core", "KEEL Core Class"},
        {CLSID_Core2, "Keel.Core2", "KEEL Core Class"},
        {CLSID_DataLog, "Keel.DataLog", "KEEL DataLog Collection"},
        {CLSID_DataLogEntry, "Keel.DataLogEntry", "KEEL Data Log Entry element"},
    };
    for (const Creatable& c : classes) {
        // Each class gets a versioned ProgID made by appending .1. Keel.Core registers
        // Keel.Core.1, with Keel.Core as its version-independent ProgID, and every class uses
        // threading model Both.
        s.addClass({.clsid = c.clsid,
                    .description = c.description,
                    .threadingModel = "Both",
                    .progId = std::string(c.progId) + ".1",
                    .versionIndependentProgId = c.progId,
                    .typeLib = LIBID_KEEL});
    }
    addTypeLibrary(s, LIBID_KEEL, kLibraryHelpString, 0x409);
    return s;
}

void registerServer() { script().registerServer(); }
void unregisterServer() { script().unregisterServer(); }

}  // namespace

VEL_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The installation rule runs on every class object request, before the class lookup; a failure
    // leaves *ppv null and returns the rule's HRESULT.
    if (HRESULT hr = keel::checkInstallation(); FAILED(hr)) return hr;
    return vel::module::getClassObject(kClasses, clsid, riid, ppv);
}

VEL_MODULE_EXPORT HRESULT DllCanUnloadNow() noexcept { return vel::module::canUnloadNow(); }

// Both registration exports build the script afresh on each call.
VEL_MODULE_EXPORT HRESULT DllRegisterServer() noexcept {
    return vel::module::runRegistration([] { registerServer(); });
}

VEL_MODULE_EXPORT HRESULT DllUnregisterServer() noexcept {
    return vel::module::runRegistration([] { unregisterServer(); });
}
