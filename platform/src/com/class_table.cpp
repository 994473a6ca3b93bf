// Class objects registered in-process with CoRegisterClassObject.
#include <mutex>
#include <vector>

#include "com_internal.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"

namespace vel::detail {

namespace {

// One registered class object. The cookie is the caller's handle for revoking it, and used is set
// the first time findClassObject hands the object out.
struct Registration {
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> object;
    DWORD flags;
    bool used;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<Registration> entries;
    // Starts at 1 so that 0, which CoRegisterClassObject writes into the caller's cookie on
    // failure, never names a registration.
    DWORD nextCookie = 1;
};

ClassTable& table() {
    static ClassTable* t = new ClassTable;  // never destroyed: registrations may outlive static teardown
    return *t;
}

}  // namespace

// The cookie is taken and advanced under the lock, so concurrent registrations each get a
// different cookie until the counter wraps around.
HRESULT registerClassObject(REFCLSID clsid, IUnknown* object, DWORD flags, DWORD* cookie) {
    ClassTable& t = table();
    std::lock_guard lock(t.mutex);
    DWORD c = t.nextCookie++;
    // Once the counter wraps past the largest DWORD, it restarts at 1 and skips 0.
    if (t.nextCookie == 0) t.nextCookie = 1;
    // Entries are appended, so findClassObject returns the earliest live registration of a clsid.
    t.entries.push_back({c, clsid, ComPtr<IUnknown>(object), flags, false});
    *cookie = c;
    return S_OK;
}

HRESULT revokeClassObject(DWORD cookie) {
    ComPtr<IUnknown> released;
    {
        ClassTable& t = table();
        std::lock_guard lock(t.mutex);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
            if (it->cookie == cookie) {
                released = std::move(it->object);
                t.entries.erase(it);
                break;
            }
        }
    }
    // The last reference goes outside the lock: the object's destructor may call back.
    return released ? S_OK : CO_E_OBJNOTREG;
}

ComPtr<IUnknown> findClassObject(REFCLSID clsid) {
    ClassTable& t = table();
    std::lock_guard lock(t.mutex);
    for (Registration& r : t.entries) {
        // Only an entry whose flags equal REGCLS_SINGLEUSE exactly is skipped after its first use.
        // Entries with any other flags are returned on every lookup.
        if (r.clsid != clsid || (r.flags == REGCLS_SINGLEUSE && r.used)) continue;
        r.used = true;
        return r.object;
    }
    return {};
}

}  // namespace vel::detail

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD /*clsContext*/, DWORD flags, DWORD* cookie) {
    // Zeroed before any check, so the caller's cookie reads 0 on every failure path.
    if (cookie) *cookie = 0;
    if (!factory || !cookie) return E_INVALIDARG;
    if (!vel::comInitialized()) {
        vel::detail::setRuntimeError("CoRegisterClassObject: COM is not initialised on this thread");
        return CO_E_NOTINITIALIZED;
    }
    // registerClassObject can throw std::bad_alloc from the vector push_back, which is reported as
    // E_OUTOFMEMORY.
    try {
        return vel::detail::registerClassObject(clsid, factory, flags, cookie);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoRevokeClassObject(DWORD cookie) { return vel::detail::revokeClassObject(cookie); }
