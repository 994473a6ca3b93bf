// vel::ComObject: reference counting and QueryInterface for a COM class of this module.
//
//   class Foo final : public vel::ComObject<Foo, IFoo, IBar> {
//   public:
//       HRESULT Method() noexcept override;   // the interfaces' methods
//   };
//   vel::ComPtr<Foo> foo = vel::make<Foo>(args...);
//
// IUnknown is answered with the first interface, IDispatch with the first interface when that
// derives from IDispatch (list vel::DispatchStub<IFoo> for the stub methods). A class may add
// answers with `void* queryInterfaceMore(REFIID)`.
// Every live object counts towards the module's DllCanUnloadNow.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "vel/com/dispatch.h"
#include "vel/com/unknown.h"
#include "vel/module/module_state.h"

namespace vel {

template <class T, class First, class... Rest>
class ComObject : public First, public Rest... {
    static_assert(std::is_base_of_v<IUnknown, First> && (std::is_base_of_v<IUnknown, Rest> && ...),
                  "ComObject implements COM interfaces only");

public:
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        void* p = findInterface(riid);
        if constexpr (requires(T& t) { { t.queryInterfaceMore(riid) } -> std::convertible_to<void*>; }) {
            if (!p) p = static_cast<T*>(this)->queryInterfaceMore(riid);
        }
        *ppv = p;
        if (!p) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return velRefs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() noexcept override {
        ULONG n = velRefs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete static_cast<T*>(this);
        return n;
    }

    // The object's identity: its IUnknown (the first interface).
    IUnknown* identity() noexcept { return static_cast<First*>(this); }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

protected:
    ComObject() noexcept { module::objectCreated(); }
    virtual ~ComObject() { module::objectDestroyed(); }

private:
    void* findInterface(REFIID riid) noexcept {
        if (riid == IUnknown::iid) return identity();
        if (riid == First::iid) return static_cast<First*>(this);
        void* p = nullptr;
        ((p = p ? p : (riid == Rest::iid ? static_cast<void*>(static_cast<Rest*>(this)) : nullptr)), ...);
        if (p) return p;
        if constexpr (std::is_base_of_v<IDispatch, First>) {
            if (riid == IDispatch::iid) return static_cast<::IDispatch*>(static_cast<First*>(this));
        }
        return nullptr;
    }

    std::atomic<ULONG> velRefs_{0};
};

// Creates an object of a ComObject class, holding its first reference.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace vel
