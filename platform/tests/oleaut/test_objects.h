// Reference-counting test objects: they live on the stack and only count, so a test can check
// that every AddRef has its Release.
#pragma once

#include <atomic>

#include "vel/com/dispatch.h"
#include "vel/com/variant.h"

namespace oleaut_test {

struct Counter : IUnknown {
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() noexcept override { return ++refs; }
    ULONG Release() noexcept override { return --refs; }
};

// An automation object whose value property (DISPID_VALUE) gives `value` when `hasValue`.
struct ValueObject : vel::DispatchStub<IDispatch> {
    std::atomic<ULONG> refs{1};
    bool hasValue = true;
    vel::Variant value;
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() noexcept override { return ++refs; }
    ULONG Release() noexcept override { return --refs; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) noexcept override {
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !hasValue) return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        return value.copyTo(result);
    }
};

}  // namespace oleaut_test
