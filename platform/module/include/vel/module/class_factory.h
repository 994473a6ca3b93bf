// vel::ClassFactory<T>: the class object of a ComObject class. Every CreateInstance makes a new
// default-constructed T; aggregation is refused; LockServer counts into the module's locks.
// A class object is itself a live object of the module while someone holds it.
#pragma once

#include "vel/com/errorinfo.h"
#include "vel/module/com_object.h"

namespace vel {

template <class T>
class ClassFactory final : public ComObject<ClassFactory<T>, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return safecall(E_FAIL, [&] { return make<T>()->QueryInterface(riid, ppv); });
    }

    HRESULT LockServer(BOOL lock) noexcept override {
        if (lock)
            module::lock();
        else
            module::unlock();
        return S_OK;
    }

    // A new class object answering riid.
    static HRESULT create(REFIID riid, void** ppv) noexcept {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return safecall(E_FAIL, [&] { return make<ClassFactory>()->QueryInterface(riid, ppv); });
    }
};

}  // namespace vel
