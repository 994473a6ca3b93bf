// OrvHiPro: the programmer component of the HI-PRO box. The driver's functions are bound when the
// class object is first asked for, as a load-time import would: a missing or unsafe driver, or a
// missing function, makes DllGetClassObject fail and says why.
#include <memory>
#include <mutex>
#include <string>

#include "hip32225/binding.h"
#include "keel/orvhipro.h"
#include "keel/programmer/programmer_object.h"
#include "keel/transports/hipro/hipro_transport.h"
#include "vel/com/activation.h"
#include "vel/module/module.h"

namespace {

using keel::orvhipro::component;

// Name, title and version handed to every Programmer's base; the tests read them back through
// get_Name, get_Title and get_Version.
constexpr keel::ProgrammerIdentity kIdentity{keel::orvhipro::kName, keel::orvhipro::kTitle,
                                             keel::orvhipro::kVersion};

// The driver's functions, bound once for the life of the process.
struct Driver {
    // Held for the whole of bindDriver, so two first requests on different threads bind the
    // library only once.
    std::mutex mutex;
    // Set only after a complete table has been stored, so a failed bind leaves it false and the
    // next request tries again.
    bool bound = false;
    Hip32225Table table{};
};

Driver& driver() {
    // Never deleted, so the table is not destroyed at process exit; the function-local static
    // makes the first construction thread-safe.
    static Driver* d = new Driver;  // the driver stays loaded with the process
    return *d;
}

// Records the reason as error info under GUID_NULL and returns hr unchanged, giving messages such
// as "ORVHIPRO.DLL cannot import HIP32225.DLL: the library has no function AnyLoggedIn".
HRESULT importFailure(HRESULT hr, const std::string& reason) {
    vel::setErrorInfo(GUID_NULL, "OrvHiPro",
                      std::string("ORVHIPRO.DLL cannot import ") + keel::orvhipro::kDriverLibrary + ": " + reason);
    return hr;
}

HRESULT bindDriver() noexcept {
    try {
        Driver& d = driver();
        std::lock_guard lock(d.mutex);
        if (d.bound) return S_OK;
        void* handle = nullptr;
        std::string reason;
        if (FAILED(vel::loadLibraryByName(keel::orvhipro::kDriverLibrary, &handle, &reason)))
            return importFailure(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), reason);
        // Bound into a local first: the shared table changes only when the whole bind succeeds.
        Hip32225Table table{};
        // Bind returns the name of the first function it could not find, or null on success.
        if (const char* missing = hip32225::Bind(handle, table, keel::kHiProTransportFunctions))
            return importFailure(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                                 std::string("the library has no function ") + missing);
        d.table = table;
        d.bound = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        vel::clearErrorInfo();
        return E_OUTOFMEMORY;
    }
}

class Programmer final : public keel::ProgrammerObject<Programmer, IOrvHiPro2> {
public:
    // Reads driver().table, so a Programmer must only be created after bindDriver has succeeded,
    // which createClassObject ensures.
    Programmer() : ProgrammerObject(kIdentity, std::make_unique<keel::HiProTransport>(driver().table)) {}

    // Hands out the older IOrvHiPro as this same object; every other IID goes to the base.
    void* queryInterfaceMore(REFIID riid) noexcept {
        if (riid == IOrvHiPro::iid) return static_cast<IOrvHiPro*>(this);
        return ProgrammerObject::queryInterfaceMore(riid);
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
        if (riid == IOrvHiPro::iid) return S_OK;
        return ProgrammerObject::InterfaceSupportsErrorInfo(riid);
    }

    // Own interfaces: no object lock.
    HRESULT SetPin5Voltage(SHORT voltage) noexcept override { return hipro().SetPin5Voltage(voltage); }
    HRESULT SetKR930ProgrammingVoltage(BYTE value) noexcept override {
        return hipro().SetKR930ProgrammingVoltage(value);
    }
    HRESULT SetKP811ProgrammingVoltage(BYTE value) noexcept override {
        return hipro().SetKP811ProgrammingVoltage(value);
    }
    HRESULT SetKP812ProgrammingVoltage(BYTE value) noexcept override {
        return hipro().SetKP812ProgrammingVoltage(value);
    }

private:
    // The static_cast holds because the constructor always installs a HiProTransport.
    keel::HiProTransport& hipro() noexcept { return static_cast<keel::HiProTransport&>(transport()); }
};

HRESULT createClassObject(REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Binding happens here, when the class object is asked for; on failure *ppv stays null and the
    // import error info is left for the caller.
    if (HRESULT hr = bindDriver(); FAILED(hr)) return hr;
    return vel::ClassFactory<Programmer>::create(riid, ppv);
}

const vel::ModuleClass kClasses[] = {{keel::orvhipro::CLSID_Programmer, &createClassObject}};

// Registration touches only the catalog entries and never binds the driver, so it works without
// the library.
void registerServer() { keel::RegisterCatalogComponent(component()); }
void unregisterServer() { keel::UnregisterCatalogComponent(component()); }

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
