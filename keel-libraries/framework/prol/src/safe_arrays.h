// The SAFEARRAY forms of the register layer's array members.
#pragma once

#include <algorithm>
#include <cstdint>

#include "keel/common/errors.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"

namespace keel::prol {

// Fills a new one-dimensional vector of vt with at most max elements through
// fill(T* buffer, LONG max, LONG* actual) and shrinks it to the actual count. An argument that
// already holds an array is refused with KEEL_E_INVALIDCALL.
template <class T, class Fill>
HRESULT FillSafeArray(VARTYPE vt, LONG max, SAFEARRAY** out, Fill&& fill) {
    if (!out) return E_POINTER;
    if (*out) return KEEL_E_INVALIDCALL;
    const LONG n = std::max<LONG>(max, 0);
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(n));
    if (!array) return E_OUTOFMEMORY;
    void* p = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &p);
    LONG actual = 0;
    if (SUCCEEDED(hr)) {
        hr = fill(static_cast<T*>(p), n, &actual);
        SafeArrayUnaccessData(array);
    }
    if (SUCCEEDED(hr)) {
        SAFEARRAYBOUND bound{static_cast<ULONG>(std::clamp<LONG>(actual, 0, n)), 0};
        hr = SafeArrayRedim(array, &bound);
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    *out = array;
    return S_OK;
}

// Reads a one-dimensional input vector of elements of size elementSize: n < 0 means the whole
// array. Calls use(const T* data, LONG n).
template <class T, class Use>
HRESULT UseSafeArray(SAFEARRAY** in, LONG n, Use&& use) {
    if (!in || !*in) return use(static_cast<const T*>(nullptr), LONG{0});
    SAFEARRAY* array = *in;
    if (SafeArrayGetDim(array) != 1) return coreError("The array must be one-dimensional.", KEEL_E_INVALIDCALL);
    if (SafeArrayGetElemsize(array) != sizeof(T))
        return coreError("The array must be one-dimensional.", KEEL_E_INVALIDCALL);
    const ULONG elements = array->rgsabound[0].cElements;
    if (n < 0) n = static_cast<LONG>(std::min<ULONG>(elements, 0x7FFFFFFF));
    if (static_cast<ULONG>(n) > elements) return coreError("The array must be as large as specified.", KEEL_E_INVALIDCALL);
    void* p = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &p); FAILED(hr)) return hr;
    HRESULT hr = use(static_cast<const T*>(p), n);
    SafeArrayUnaccessData(array);
    return hr;
}

}  // namespace keel::prol
