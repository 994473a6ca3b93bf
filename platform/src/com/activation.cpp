// COM initialisation per thread and activation of in-process servers.
#include "vel/com/activation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "com_internal.h"
#include "vel/com/comcat.h"
#include "vel/com/errorinfo.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace {

// Holds the per-thread CoInitializeEx nesting count and the apartment model set by the first call
// made while the count is zero.
struct ThreadCom {
    ULONG count = 0;
    DWORD model = 0;
};
thread_local ThreadCom t_com;

// Only in-process contexts can be served; CoGetClassObject fails for any other context.
constexpr DWORD kInprocBits = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

std::string registryError(const std::string& key, LONG rc) {
    return "cannot read HKEY_CLASSES_ROOT\\" + key + ": " + vel::hresultText(HRESULT_FROM_WIN32(static_cast<uint32_t>(rc)));
}

// Sets the description as the thread's error info and returns hr, so callers can return fail(...)
// in one step.
HRESULT fail(HRESULT hr, const std::string& description) {
    vel::detail::setRuntimeError(description);
    return hr;
}

// The class object of clsid from its registered in-process server.
HRESULT classObjectFromRegistry(REFCLSID clsid, REFIID riid, void** ppv) {
    const std::string name = vel::guidToString(clsid);
    const std::string keyPath = "CLSID\\" + name + "\\InprocServer32";
    vel::RegKey key;
    LONG rc = vel::RegKey::open(vel::RegRoot::HKCR, keyPath, key);
    // A missing key means the class is not registered; any other error is reported as a registry
    // read failure.
    if (rc == ERROR_FILE_NOT_FOUND) return fail(REGDB_E_CLASSNOTREG, "Class " + name + " is not registered");
    if (rc != ERROR_SUCCESS) return fail(REGDB_E_READREGDB, "Class " + name + ": " + registryError(keyPath, rc));
    std::string path;
    rc = key.getString("", path);
    // An absent or empty default value also counts as not registered, rather than as a read
    // failure.
    if (rc == ERROR_FILE_NOT_FOUND || (rc == ERROR_SUCCESS && path.empty()))
        return fail(REGDB_E_CLASSNOTREG, "Class " + name + " has no in-process server path");
    if (rc != ERROR_SUCCESS) return fail(REGDB_E_READREGDB, "Class " + name + ": " + registryError(keyPath, rc));

    const std::string server = "The in-process server " + path + " of class " + name;
    void* handle = nullptr;
    std::string reason;
    HRESULT hr = vel::loadModule(path, &handle, &reason);
    if (FAILED(hr)) return fail(hr, server + " is refused: " + reason);
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) return fail(CO_E_ERRORINDLL, server + " does not export DllGetClassObject");

    // Error info is cleared first, so hasErrorInfo below tells whether the server set its own
    // description. A generic description is added only if it did not.
    vel::clearErrorInfo();
    hr = getClassObject(clsid, riid, ppv);
    if (FAILED(hr)) {
        // On failure the class object pointer is set to null, whatever the server left in it.
        if (ppv) *ppv = nullptr;
        if (!vel::hasErrorInfo()) fail(hr, server + " gives no class object: " + vel::hresultText(hr));
    }
    return hr;
}

}  // namespace

namespace vel {

bool comInitialized() { return t_com.count > 0; }

namespace detail {
void setRuntimeError(const std::string& description) noexcept {
    setErrorInfo(GUID_NULL, "COM runtime", description);
}
}  // namespace detail

}  // namespace vel

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void* /*reserved*/, DWORD coInit) {
    // Only the apartment-threaded bit sets the model, so other flag bits never cause a mode
    // mismatch. Example: an apartment call, then a call without that bit while the count is 1,
    // gives RPC_E_CHANGED_MODE and leaves the count at 1; a matching second call gives S_FALSE and
    // a count of 2.
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_com.count == 0) {
        t_com.model = model;
        t_com.count = 1;
        return S_OK;
    }
    if (t_com.model != model) return RPC_E_CHANGED_MODE;
    ++t_com.count;
    return S_FALSE;
}

// Extra calls are ignored, and once the count reaches zero the next CoInitializeEx may choose
// another model.
void CoUninitialize() {
    if (t_com.count > 0) --t_com.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* /*serverInfo*/, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
        if (!vel::comInitialized())
            return fail(CO_E_NOTINITIALIZED, "CoGetClassObject: COM is not initialised on this thread");
        if (!(clsContext & kInprocBits))
            return fail(REGDB_E_CLASSNOTREG,
                        "Class " + vel::guidToString(clsid) + " is not available outside this process");
        // The sources are tried in order: the built-in categories manager, then class objects
        // found by findClassObject, then the registered in-process server.
        if (clsid == CLSID_StdComponentCategoriesMgr)
            return vel::detail::categoriesManagerFactory()->QueryInterface(riid, ppv);
        if (vel::ComPtr<IUnknown> registered = vel::detail::findClassObject(clsid))
            return registered->QueryInterface(riid, ppv);
        return classObjectFromRegistry(clsid, riid, ppv);
    } catch (const std::bad_alloc&) {
        // Error info is cleared so that it cannot describe a failure other than E_OUTOFMEMORY.
        vel::clearErrorInfo();
        return E_OUTOFMEMORY;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vel::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IClassFactory::iid, factory.putVoid());
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // Any pointer the factory left is discarded on failure.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

namespace {

bool validProgId(const std::string& progId) {
    // Rejects empty names, names over 255 bytes of UTF-8 and names containing a backslash, which
    // would reach a nested key.
    return !progId.empty() && progId.size() <= 255 && progId.find('\\') == std::string::npos;
}

// The CLSID of HKCR\<progId>\CLSID.
HRESULT readProgIdClsid(const std::string& progId, CLSID* clsid) {
    vel::RegKey key;
    std::string text;
    // A failure to open or read the key, or text that is not a GUID, gives CO_E_CLASSSTRING
    // without error info.
    if (vel::RegKey::open(vel::RegRoot::HKCR, progId + "\\CLSID", key) != ERROR_SUCCESS ||
        key.getString("", text) != ERROR_SUCCESS)
        return CO_E_CLASSSTRING;
    auto g = vel::guidFromString(text);
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    try {
        const std::string name = vel::toUtf8(progId);
        if (!validProgId(name)) return fail(CO_E_CLASSSTRING, "Invalid ProgID \"" + name + "\"");
        // A version-independent ProgID names its current version in CurVer; followed once.
        vel::RegKey curVer;
        std::string current;
        // Example: Maker.Foo with CurVer set to Maker.Foo.1 resolves through
        // HKCR\Maker.Foo.1\CLSID. If CurVer is missing, unreadable, invalid or does not resolve,
        // the name's own CLSID key is tried instead.
        if (vel::RegKey::open(vel::RegRoot::HKCR, name + "\\CurVer", curVer) == ERROR_SUCCESS &&
            curVer.getString("", current) == ERROR_SUCCESS && validProgId(current) &&
            SUCCEEDED(readProgIdClsid(current, clsid)))
            return S_OK;
        if (SUCCEEDED(readProgIdClsid(name, clsid))) return S_OK;
        return fail(CO_E_CLASSSTRING, "ProgID \"" + name + "\" is not registered");
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    try {
        vel::RegKey key;
        std::string text;
        if (vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + vel::guidToString(clsid) + "\\ProgID", key) !=
                ERROR_SUCCESS ||
            key.getString("", text) != ERROR_SUCCESS || text.empty())
            return fail(REGDB_E_CLASSNOTREG, "Class " + vel::guidToString(clsid) + " has no ProgID");
        const std::u16string wide = vel::toUtf16(text);
        // The copy includes the terminator; the caller owns the block and frees it with
        // CoTaskMemFree.
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
        if (!out) return E_OUTOFMEMORY;
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
        *progId = out;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// A zero-size request still gets a one-byte block.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void* CoTaskMemRealloc(void* p, size_t size) {
    // A null p works as an allocation, and a zero size frees the block and returns nullptr;
    // otherwise realloc keeps the contents.
    if (!p) return CoTaskMemAlloc(size);
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, size);
}

void CoTaskMemFree(void* p) { std::free(p); }
