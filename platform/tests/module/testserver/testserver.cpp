// vel_testserver: two small classes for the tests of the module framework and of activation.
#include "testserver.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "vel/com/activation.h"
#include "vel/com/bstr.h"
#include "vel/com/comcat.h"
#include "vel/com/errorinfo.h"
#include "vel/module/module.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace {

using namespace veltest;

// Module-wide counter for instance ids; the first object created after the module loads gets 1.
std::atomic<LONG> nextInstanceId{1};

// Holds the objects kept through KeepAlive. It is guarded by keptMutex because any object of
// either class may add to the list or empty it.
std::mutex keptMutex;
std::vector<vel::ComPtr<IUnknown>> kept;

// Shared ITestCalc implementation. Self supplies kName and, through the cast in KeepAlive,
// identity().
template <class Self>
class CalcBase : public vel::DispatchStub<ITestCalc> {
public:
    // safecall turns a thrown OleError into its HRESULT plus error info. The sum is computed in
    // uint32_t so that it wraps instead of overflowing a signed LONG: 0x7FFFFFFF + 1 gives
    // 0x80000000, which reads back as the most negative LONG.
    HRESULT Add(LONG a, LONG b, LONG* sum) noexcept override {
        return vel::safecall([&] {
            if (!sum) throw vel::OleError(E_POINTER, "VelTestServer", "no result pointer");
            *sum = static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
        });
    }
    HRESULT Fail(HRESULT hr, BSTR description) noexcept override {
        return vel::safecall([&] { throw vel::OleError(hr, "VelTestServer", vel::bstrToUtf8(description)); });
    }
    // safecall reports the runtime_error as E_FAIL and uses its text as the description.
    HRESULT FailPlain(BSTR text) noexcept override {
        return vel::safecall([&] { throw std::runtime_error(vel::bstrToUtf8(text)); });
    }
    HRESULT get_InstanceId(LONG* id) noexcept override {
        if (!id) return E_POINTER;
        *id = id_;
        return S_OK;
    }
    HRESULT get_ClassName(BSTR* name) noexcept override {
        if (!name) return E_POINTER;
        // allocBstr runs inside safecall, so a failing allocation comes back as an HRESULT instead
        // of an exception.
        return vel::safecall([&] { *name = vel::allocBstr(std::string_view(Self::kName)); });
    }

    // Adds a strong reference to the object's identity to the module's list. The object then
    // outlives the caller's last Release and keeps DllCanUnloadNow at S_FALSE.
    HRESULT KeepAlive() noexcept override {
        return vel::safecall([&] {
            std::lock_guard lock(keptMutex);
            kept.emplace_back(static_cast<Self*>(this)->identity());
        });
    }
    // Swaps the whole list out under the lock. The references are released when going is
    // destroyed, after the lock is dropped, so no object's release runs while keptMutex is held;
    // an empty list also gives S_OK.
    HRESULT ReleaseKept() noexcept override {
        std::vector<vel::ComPtr<IUnknown>> going;
        {
            std::lock_guard lock(keptMutex);
            going.swap(kept);
        }
        return S_OK;
    }

private:
    // Taken once at construction; the atomic fetch_add keeps ids distinct across threads.
    LONG id_ = nextInstanceId.fetch_add(1);
};

class ApartmentObject final : public vel::ComObject<ApartmentObject, CalcBase<ApartmentObject>> {
public:
    static constexpr const char* kName = "Apartment";
};

class BothObject final : public vel::ComObject<BothObject, CalcBase<BothObject>, ITestExtra> {
public:
    static constexpr const char* kName = "Both";
    // Doubles in uint32_t so that it wraps the same way Add does.
    HRESULT Twice(LONG value, LONG* result) noexcept override {
        if (!result) return E_POINTER;
        *result = static_cast<LONG>(static_cast<uint32_t>(value) * 2u);
        return S_OK;
    }
};

// The classes the module serves through VEL_MODULE_EXPORTS; their CLSIDs match the entries that
// script() writes.
const vel::ModuleClass kClasses[] = {
    vel::moduleClass<ApartmentObject>(CLSID_TestApartment),
    vel::moduleClass<BothObject>(CLSID_TestBoth),
};

// Built afresh for both registration and unregistration, so unregistration removes exactly the
// entries that registration described.
vel::RegistrationScript script() {
    vel::RegistrationScript s;
    s.addClass({.clsid = CLSID_TestApartment,
                .description = "Vel test server (apartment)",
                .threadingModel = "Apartment",
                .progId = kApartmentProgId,
                .versionIndependentProgId = kApartmentVersionIndependentProgId});
    s.addClass({.clsid = CLSID_TestBoth,
                .description = "Vel test server (both)",
                .threadingModel = "Both",
                .progId = kBothProgId,
                .versionIndependentProgId = kBothVersionIndependentProgId});
    return s;
}

// COM for the duration of a registration call.
struct ComScope {
    ComScope() { vel::OleCheck(CoInitialize(nullptr)); }
    ~ComScope() { CoUninitialize(); }
};

vel::ComPtr<ICatRegister> catRegister() {
    vel::ComPtr<ICatRegister> reg;
    vel::OleCheck(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatRegister::iid,
                                   reg.putVoid()));
    return reg;
}

void registerServer() {
    // Only the value "1" triggers the refusal; any other value, or none, registers normally.
    if (const char* v = std::getenv(kFailRegistrationVariable); v && std::string_view(v) == "1")
        throw vel::OleError(SELFREG_E_CLASS, "VelTestServer", "registration refused on request");
    script().registerServer();

    // COM is initialized only after the script's entries are written, and only for the category
    // manager calls below.
    ComScope com;
    vel::ComPtr<ICatRegister> reg = catRegister();
    CATEGORYINFO info{};
    info.catid = CATID_TestServers;
    // The tests read the description back as the value named "800" under the category key.
    info.lcid = 0x800;
    std::u16string description = vel::toUtf16(kCategoryDescription);
    // Copies at most 127 UTF-16 units. info was zero-initialized, so the last of the 128 slots
    // stays a terminator.
    description.copy(info.szDescription, 127);
    vel::OleCheck(reg->RegisterCategories(1, &info));
    for (const CLSID& clsid : {CLSID_TestApartment, CLSID_TestBoth}) {
        CATID catid = CATID_TestServers;
        vel::OleCheck(reg->RegisterClassImplCategories(clsid, 1, &catid));
    }
}

void unregisterServer() {
    {
        // This scope ends, and with it COM, before the script's entries are removed.
        ComScope com;
        vel::ComPtr<ICatRegister> reg = catRegister();
        for (const CLSID& clsid : {CLSID_TestApartment, CLSID_TestBoth}) {
            CATID catid = CATID_TestServers;
            vel::OleCheck(reg->UnRegisterClassImplCategories(clsid, 1, &catid));
            // Gone when it became empty; the category itself stays for other servers.
            vel::RegKey cls;
            if (vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + vel::guidToString(clsid), cls) == ERROR_SUCCESS)
                cls.deleteKey("Implemented Categories");
        }
    }
    script().unregisterServer();
}

}  // namespace

VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
