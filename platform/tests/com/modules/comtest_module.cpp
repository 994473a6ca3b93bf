// A minimal in-process server: one class whose objects answer ITestTag with kModuleTag.
#include <atomic>
#include <new>

#include "test_tag.h"

namespace {

// Heap object whose reference count starts at 1, owned by its creator. Both IUnknown and ITestTag
// return the same pointer.
class Thing final : public ITestTag {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != ITestTag::iid) return E_NOINTERFACE;
        *ppv = static_cast<ITestTag*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return ++refs_; }
    ULONG Release() noexcept override {
        // The new count is read before any delete, so no member is touched after the object is
        // gone.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Tag(LONG* value) noexcept override {
        *value = kModuleTag;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// Served from the static g_factory; AddRef and Release return fixed values and never delete it.
class Factory final : public IClassFactory {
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
        auto* thing = new (std::nothrow) Thing;
        if (!thing) return E_OUTOFMEMORY;
        // QueryInterface adds the caller's reference, and the Release below drops the creation
        // reference. On failure the Thing is deleted; on success the caller holds the only
        // reference.
        HRESULT hr = thing->QueryInterface(riid, ppv);
        thing->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) noexcept override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Only CLSID_ModuleThing is served; any other class gives CLASS_E_CLASSNOTAVAILABLE without
    // touching the factory.
    if (clsid != CLSID_ModuleThing) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}
