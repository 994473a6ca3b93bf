// The built-in component categories manager over the registry.
#include "vel/com/comcat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "com_internal.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/com/snapshot_enum.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace {

using vel::RegKey;
using vel::RegRoot;

// Passed as a list count, (ULONG)-1 means "no condition" for the implemented or required list
// rather than a length.
constexpr ULONG kNoFilter = static_cast<ULONG>(-1);
constexpr const char* kSource = "Component categories manager";
constexpr const char* kCategories = "Component Categories";

using CategoryInfoEnum = vel::SnapshotEnum<IEnumCATEGORYINFO, CATEGORYINFO>;

// Turns a Win32 registry status into an HRESULT and throws it with the full HKCR key path and the
// standard text. For example, ERROR_CANTOPEN on "CLSID\{...}" gives "Cannot open
// HKEY_CLASSES_ROOT\CLSID\{...}: The configuration registry key could not be opened."
[[noreturn]] void throwRegistry(LONG rc, const std::string& what, const std::string& keyPath) {
    const HRESULT hr = HRESULT_FROM_WIN32(static_cast<uint32_t>(rc));
    throw vel::OleError(hr, kSource, what + " HKEY_CLASSES_ROOT\\" + keyPath + ": " + vel::hresultText(hr));
}

std::string categoryPath(REFCATID catid) { return std::string(kCategories) + "\\" + vel::guidToString(catid); }
std::string classPath(REFCLSID clsid) { return "CLSID\\" + vel::guidToString(clsid); }

// Description value names are lowercase hex without leading zeros: LCID 0x409 becomes "409", and 0
// becomes "0".
std::string lcidName(LCID lcid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(lcid));
    return buf;
}

// Reverses lcidName and accepts either case. "A0B" gives 0xa0b. At most 8 digits are allowed, so
// the value fits 32 bits. "0x409" is rejected because 'x' is not a hex digit.
bool parseLcid(const std::string& name, LCID& out) {
    if (name.empty() || name.size() > 8) return false;
    LCID v = 0;
    for (char c : name) {
        const char l = vel::asciiLower(c);
        int d = (l >= '0' && l <= '9') ? l - '0' : (l >= 'a' && l <= 'f') ? l - 'a' + 10 : -1;
        if (d < 0) return false;
        v = (v << 4) | static_cast<LCID>(d);
    }
    out = v;
    return true;
}

// The description of a category key: under lcid, else its first string value. False: none.
bool readDescription(const RegKey& key, LCID lcid, std::string& text, LCID& used) {
    // The exact lcid is tried first. Only when it is missing are the key's values enumerated.
    if (key.getString(lcidName(lcid), text) == ERROR_SUCCESS) {
        used = lcid;
        return true;
    }
    std::vector<std::string> names;
    if (LONG rc = key.enumValues(names); rc != ERROR_SUCCESS) throwRegistry(rc, "Cannot read", key.path());
    for (const std::string& name : names) {
        // Values that getString cannot read as strings are skipped, and the first readable one is
        // taken.
        if (key.getString(name, text) != ERROR_SUCCESS) continue;
        // A value name that does not parse as hex, such as an empty one, reports the requested
        // lcid as the one used.
        if (!parseLcid(name, used)) used = lcid;
        return true;
    }
    return false;
}

// The GUID-named subkeys of keyPath (empty when the key is missing), in registry order.
std::vector<GUID> guidSubkeys(const std::string& keyPath) {
    std::vector<GUID> out;
    RegKey key;
    LONG rc = RegKey::open(RegRoot::HKCR, keyPath, key);
    // A missing key yields an empty list rather than an error, so a class without category keys
    // simply has no memberships.
    if (rc == ERROR_FILE_NOT_FOUND) return out;
    if (rc != ERROR_SUCCESS) throwRegistry(rc, "Cannot open", keyPath);
    std::vector<std::string> names;
    if ((rc = key.enumKeys(names)) != ERROR_SUCCESS) throwRegistry(rc, "Cannot read", keyPath);
    // Subkeys whose names are not exact 38-character braced GUIDs are dropped without error.
    for (const std::string& name : names)
        if (auto g = vel::guidFromString(name)) out.push_back(*g);
    return out;
}

// Linear search. count must be a real length here, never kNoFilter.
bool contains(const CATID* list, ULONG count, const GUID& g) { return std::find(list, list + count, g) != list + count; }

// A class matches when it implements one of the implemented list and every category it requires
// is in the required list; kNoFilter drops that condition.
bool classMatches(const std::string& classKey, ULONG cImpl, const CATID* impl, ULONG cReq, const CATID* req) {
    // With an implemented filter, a class with no Implemented Categories key, or none of the
    // listed ones, fails.
    if (cImpl != kNoFilter) {
        const std::vector<GUID> implemented = guidSubkeys(classKey + "\\Implemented Categories");
        if (std::none_of(implemented.begin(), implemented.end(), [&](const GUID& g) { return contains(impl, cImpl, g); }))
            return false;
    }
    if (cReq != kNoFilter) {
        const std::vector<GUID> required = guidSubkeys(classKey + "\\Required Categories");
        // all_of over an empty list is true, so a class that requires nothing passes any required
        // list, including an empty one.
        if (!std::all_of(required.begin(), required.end(), [&](const GUID& g) { return contains(req, cReq, g); }))
            return false;
    }
    return true;
}

// An implemented list is -1 or at least one CATID; a required list may be empty.
HRESULT checkLists(ULONG cImpl, const CATID* impl, ULONG cReq, const CATID* req) {
    // Examples: cImpl 0 gives E_INVALIDARG; cImpl kNoFilter with a null impl is accepted; cReq 0
    // with a null req is accepted; cReq 2 with a null req is rejected.
    if (cImpl == 0 || (cImpl != kNoFilter && !impl) || (cReq != kNoFilter && cReq != 0 && !req)) return E_INVALIDARG;
    return S_OK;
}

class CategoriesManager final : public vel::detail::SimpleObject<ICatRegister, ICatInformation> {
public:
    // ICatRegister
    HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) noexcept override {
        // A count of 0 with null infos succeeds and writes nothing.
        if (count && !infos) return E_INVALIDARG;
        return vel::safecall([&] {
            for (ULONG i = 0; i < count; ++i) {
                const CATEGORYINFO& info = infos[i];
                const OLECHAR* d = info.szDescription;
                // The description is taken up to its first NUL, but never more than 127 OLECHARs,
                // even when no NUL appears within them.
                const size_t len = std::find(d, d + 127, u'\0') - d;
                const std::string path = categoryPath(info.catid);
                RegKey key;
                // The category key is created or opened. Registering again for the same lcid
                // rewrites that one value and keeps the descriptions for other lcids.
                if (LONG rc = RegKey::create(RegRoot::HKCR, path, key); rc != ERROR_SUCCESS)
                    throwRegistry(rc, "Cannot create", path);
                if (LONG rc = key.setString(lcidName(info.lcid), vel::toUtf8({d, len})); rc != ERROR_SUCCESS)
                    throwRegistry(rc, "Cannot write", path);
            }
        });
    }

    HRESULT UnRegisterCategories(ULONG count, CATID* catids) noexcept override {
        if (count && !catids) return E_INVALIDARG;
        return vel::safecall([&] {
            // Each category's whole key is deleted with all its descriptions. Unknown categories
            // are ignored by deleteTree.
            for (ULONG i = 0; i < count; ++i) deleteTree(kCategories, vel::guidToString(catids[i]));
        });
    }

    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept override {
        return addMemberships(clsid, "Implemented Categories", count, catids);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept override {
        return removeMemberships(clsid, "Implemented Categories", count, catids);
    }
    HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept override {
        return addMemberships(clsid, "Required Categories", count, catids);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) noexcept override {
        return removeMemberships(clsid, "Required Categories", count, catids);
    }

    // ICatInformation
    HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return vel::safecall([&] {
            std::vector<CATEGORYINFO> infos;
            // Every GUID-named subkey yields an entry in registry order. When its key cannot be
            // opened or has no description, szDescription stays zero-filled and lcid stays the
            // requested one.
            for (const GUID& catid : guidSubkeys(kCategories)) {
                CATEGORYINFO info{};
                info.catid = catid;
                info.lcid = lcid;
                RegKey key;
                std::string text;
                if (RegKey::open(RegRoot::HKCR, categoryPath(catid), key) == ERROR_SUCCESS &&
                    readDescription(key, lcid, text, info.lcid)) {
                    std::u16string wide = vel::toUtf16(text);
                    size_t n = std::min<size_t>(wide.size(), 127);
                    // The text is cut to 127 UTF-16 units so the zeroed last element ends it. If
                    // the cut would leave a lone high surrogate at index 126, that unit is dropped
                    // too. For example, a 200-unit text with a high surrogate at 126 copies 126
                    // units.
                    if (n == 127 && n < wide.size() && wide[126] >= 0xD800 && wide[126] <= 0xDBFF) --n;
                    std::copy_n(wide.data(), n, info.szDescription);
                }
                infos.push_back(info);
            }
            *out = CategoryInfoEnum::create(std::move(infos)).detach();
        });
    }

    HRESULT GetCategoryDesc(REFCATID catid, LCID lcid, LPOLESTR* description) noexcept override {
        if (!description) return E_POINTER;
        *description = nullptr;
        return vel::safecall([&]() -> HRESULT {
            const std::string path = categoryPath(catid);
            RegKey key;
            LONG rc = RegKey::open(RegRoot::HKCR, path, key);
            // A missing category key maps to CAT_E_CATIDNOEXIST. A key with no readable string
            // value maps to CAT_E_NODESCRIPTION below.
            if (rc == ERROR_FILE_NOT_FOUND)
                throw vel::OleError(CAT_E_CATIDNOEXIST, kSource, "Category " + vel::guidToString(catid) + " does not exist");
            if (rc != ERROR_SUCCESS) throwRegistry(rc, "Cannot open", path);
            std::string text;
            LCID used = lcid;
            if (!readDescription(key, lcid, text, used))
                throw vel::OleError(CAT_E_NODESCRIPTION, kSource,
                                    "Category " + vel::guidToString(catid) + " has no description");
            const std::u16string wide = vel::toUtf16(text);
            // The copy includes the terminating NUL. The caller owns the CoTaskMemAlloc block and
            // frees it with CoTaskMemFree.
            auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
            if (!p) throw std::bad_alloc();
            std::memcpy(p, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
            *description = p;
            return S_OK;
        });
    }

    HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID* implemented, ULONG cRequired,
                                    const CATID* required, IEnumGUID** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The lists are validated before any registry access, so bad arguments never reach
        // safecall.
        if (HRESULT hr = checkLists(cImplemented, implemented, cRequired, required); FAILED(hr)) return hr;
        return vel::safecall([&] {
            std::vector<GUID> classes;
            // Every class under HKCR\CLSID is examined, opening up to two category keys per class,
            // so the cost grows with the number of registered classes.
            for (const GUID& clsid : guidSubkeys("CLSID"))
                if (classMatches(classPath(clsid), cImplemented, implemented, cRequired, required))
                    classes.push_back(clsid);
            *out = vel::makeGuidEnum(std::move(classes)).detach();
        });
    }

    HRESULT IsClassOfCategories(REFCLSID clsid, ULONG cImplemented, const CATID* implemented, ULONG cRequired,
                                const CATID* required) noexcept override {
        if (HRESULT hr = checkLists(cImplemented, implemented, cRequired, required); FAILED(hr)) return hr;
        return vel::safecall([&]() -> HRESULT {
            RegKey key;
            const std::string path = classPath(clsid);
            LONG rc = RegKey::open(RegRoot::HKCR, path, key);
            // An unregistered class is reported as S_FALSE, the same result as a class that fails
            // the filters.
            if (rc == ERROR_FILE_NOT_FOUND) return S_FALSE;
            if (rc != ERROR_SUCCESS) throwRegistry(rc, "Cannot open", path);
            return classMatches(path, cImplemented, implemented, cRequired, required) ? S_OK : S_FALSE;
        });
    }

    HRESULT EnumImplCategoriesOfClass(REFCLSID clsid, IEnumGUID** out) noexcept override {
        return enumMemberships(clsid, "Implemented Categories", out);
    }
    HRESULT EnumReqCategoriesOfClass(REFCLSID clsid, IEnumGUID** out) noexcept override {
        return enumMemberships(clsid, "Required Categories", out);
    }

private:
    // A missing parent key and a missing child key both count as success, so unregistering
    // something absent is not an error.
    static void deleteTree(const std::string& parentPath, const std::string& name) {
        RegKey parent;
        LONG rc = RegKey::open(RegRoot::HKCR, parentPath, parent);
        if (rc == ERROR_FILE_NOT_FOUND) return;
        if (rc != ERROR_SUCCESS) throwRegistry(rc, "Cannot open", parentPath);
        rc = parent.deleteTree(name);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) throwRegistry(rc, "Cannot delete", parentPath + "\\" + name);
    }

    static HRESULT addMemberships(REFCLSID clsid, const char* kind, ULONG count, const CATID* catids) noexcept {
        if (count && !catids) return E_INVALIDARG;
        return vel::safecall([&] {
            for (ULONG i = 0; i < count; ++i) {
                // Membership is nothing more than the existence of the {catid} subkey under the
                // class's kind key.
                const std::string path = classPath(clsid) + "\\" + kind + "\\" + vel::guidToString(catids[i]);
                RegKey key;
                if (LONG rc = RegKey::create(RegRoot::HKCR, path, key); rc != ERROR_SUCCESS)
                    throwRegistry(rc, "Cannot create", path);
            }
        });
    }

    // Removes only the {catid} keys; the "... Categories" key stays, even when empty.
    static HRESULT removeMemberships(REFCLSID clsid, const char* kind, ULONG count, const CATID* catids) noexcept {
        if (count && !catids) return E_INVALIDARG;
        return vel::safecall([&] {
            const std::string parent = classPath(clsid) + "\\" + kind;
            for (ULONG i = 0; i < count; ++i) deleteTree(parent, vel::guidToString(catids[i]));
        });
    }

    static HRESULT enumMemberships(REFCLSID clsid, const char* kind, IEnumGUID** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A class without the kind key gets an empty enumerator.
        return vel::safecall(
            [&] { *out = vel::makeGuidEnum(guidSubkeys(classPath(clsid) + "\\" + kind)).detach(); });
    }
};

// A single static object: AddRef and Release return fixed counts and never free it, and LockServer
// does nothing.
class ManagerFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IClassFactory::iid) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() noexcept override { return 2; }
    ULONG Release() noexcept override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* manager = new (std::nothrow) CategoriesManager;
        if (!manager) return E_OUTOFMEMORY;
        HRESULT hr = static_cast<ICatRegister*>(manager)->QueryInterface(riid, ppv);
        // Release drops the manager's creating reference whatever QueryInterface returned, so the
        // caller holds only what QueryInterface gave.
        static_cast<ICatRegister*>(manager)->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) noexcept override { return S_OK; }
};

}  // namespace

namespace vel::detail {

// A function-local static, constructed on first call, thread-safe since C++11, and alive until
// process exit.
IClassFactory* categoriesManagerFactory() noexcept {
    static ManagerFactory factory;
    return &factory;
}

}  // namespace vel::detail
