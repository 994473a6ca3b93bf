/*
 * Implements Request: an address triple fixed at construction and a byte buffer that is replaced
 * as a whole. GetData and GetDataSafe copy at most Max bytes out, either into a caller buffer or
 * into a new one-dimensional VT_UI1 SAFEARRAY. SetDataSafe checks the array's shape and passes its
 * bytes to SetData, which is the only place the buffer is written. Copy clones the address and the
 * bytes into a new object.
 */
#include "request.h"

#include <algorithm>
#include <new>

#include "keel/common/errors.h"
#include "out_params.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"

namespace keel {

HRESULT Request::get_Address(LONG* result) noexcept { return copyValue(address_, result); }
HRESULT Request::get_SubAddress(LONG* result) noexcept { return copyValue(subAddress_, result); }
HRESULT Request::get_AbsoluteAddress(VARIANT_BOOL* result) noexcept { return copyValue(absolute_, result); }

HRESULT Request::GetData(LONG Max, uint8_t* data, LONG* actual) noexcept {
    if (!actual) return E_POINTER;
    // A Max of zero or below gives n = 0. With 10 stored bytes, Max 4 copies 4 bytes and Max 20
    // copies 10.
    const size_t n = Max > 0 ? std::min(data_.size(), static_cast<size_t>(Max)) : 0;
    // The data pointer may be null only when nothing is to be copied.
    if (n > 0 && !data) return E_POINTER;
    std::copy_n(data_.begin(), n, data);
    *actual = static_cast<LONG>(n);
    return S_OK;
}

HRESULT Request::SetData(LONG n, const uint8_t* data) noexcept {
    // Zero or a negative count empties the buffer and ignores the data pointer.
    if (n <= 0) {
        data_.clear();
        return S_OK;
    }
    if (!data) return E_POINTER;
    try {
        // The new bytes are built apart from the buffer and swapped in. If allocation fails, the
        // catch drops the old bytes too, leaving the buffer empty.
        std::vector<uint8_t> bytes(data, data + n);
        data_.swap(bytes);
    } catch (const std::bad_alloc&) {
        data_.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Request::GetDataSafe(LONG Max, SAFEARRAY** data) noexcept {
    // The out-pointer must be valid and already null, so an array the caller holds is never
    // overwritten.
    if (!data || *data) return KEEL_E_INVALIDCALL;
    // Made at its final size: as large as Max, shrunk to the bytes copied.
    const size_t n = Max > 0 ? std::min(data_.size(), static_cast<size_t>(Max)) : 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    if (!array) return E_OUTOFMEMORY;
    // With n = 0 the array has zero length and is never locked.
    if (n > 0) {
        void* p = nullptr;
        if (HRESULT hr = SafeArrayAccessData(array, &p); FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
        std::copy_n(data_.begin(), n, static_cast<uint8_t*>(p));
        SafeArrayUnaccessData(array);
    }
    *data = array;
    return S_OK;
}

HRESULT Request::SetDataSafe(SAFEARRAY** data, LONG n) noexcept {
    // A null pointer or a null array is a successful no-op, and the buffer keeps its bytes.
    if (!data || !*data) return S_OK;
    SAFEARRAY* array = *data;
    if (SafeArrayGetDim(array) != 1) return coreError("The array must be one-dimensional.", KEEL_E_INVALIDCALL);
    if (SafeArrayGetElemsize(array) != 1) return coreError("The array must hold bytes.", KEEL_E_INVALIDCALL);
    // Takes the element count of the single dimension and ignores its lower bound.
    const ULONG elements = array->rgsabound[0].cElements;
    if (n < 0) {
        // A negative n means the whole array, capped at the largest LONG.
        n = static_cast<LONG>(std::min<ULONG>(elements, 0x7FFFFFFF));
    } else if (static_cast<ULONG>(n) > elements) {
        return coreError("The array must be as large as specified.", KEEL_E_INVALIDCALL);
    }
    void* p = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &p); FAILED(hr)) return hr;
    // SetData runs while the array is locked. Its result is held so the unlock always happens
    // before returning.
    HRESULT hr = SetData(n, static_cast<const uint8_t*>(p));
    SafeArrayUnaccessData(array);
    return hr;
}

HRESULT Request::Copy(IRequest** result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    return vel::safecall(E_OUTOFMEMORY, [&] {
        auto copy = vel::make<Request>(address_, subAddress_, absolute_);
        // The byte vector is copied, so changes to either request's data do not affect the other.
        copy->data_ = data_;
        *result = copy.detach();
    });
}

}  // namespace keel
