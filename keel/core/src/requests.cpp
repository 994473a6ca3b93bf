/*
 * Implements the Requests queue over a Collection of IRequest pointers. Add appends the caller's
 * own request object. AddRequest and AddRequestSafe go through append, which builds a new Request,
 * fills its bytes and appends it only when every step has succeeded.
 */
#include "requests.h"

#include "request.h"
#include "vel/com/errorinfo.h"

namespace keel {

HRESULT Requests::Add(IRequest* req) noexcept {
    if (!req) return E_POINTER;
    return vel::safecall(E_OUTOFMEMORY, [&] { requests_.add(req); });
}

template <class Fill>
HRESULT Requests::append(LONG address, LONG subAddress, VARIANT_BOOL absolute, Fill&& fill) noexcept {
    // Held in a ComPtr, so a request dropped on an early return is released by it.
    vel::ComPtr<Request> request;
    HRESULT hr = vel::safecall(E_OUTOFMEMORY, [&] { request = vel::make<Request>(address, subAddress, absolute); });
    if (FAILED(hr)) return hr;
    // A failing fill returns before the add, so no half-filled request reaches the queue.
    if (hr = fill(*request); FAILED(hr)) return hr;
    return vel::safecall(E_OUTOFMEMORY, [&] { requests_.add(request.get()); });
}

HRESULT Requests::AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n,
                             const uint8_t* data) noexcept {
    return append(Address, SubAddress, absolute, [&](Request& r) { return r.SetData(n, data); });
}

HRESULT Requests::AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data,
                                 LONG n) noexcept {
    return append(Address, SubAddress, absolute, [&](Request& r) { return r.SetDataSafe(data, n); });
}

HRESULT Requests::Clear() noexcept {
    requests_.clear();
    return S_OK;
}

HRESULT Requests::get_Count(LONG* result) noexcept { return requests_.count(result); }
// Takes a LONG position, not the VARIANT index that Parameters uses.
HRESULT Requests::get_Item(LONG index, IRequest** result) noexcept { return requests_.itemAt(index, result); }
HRESULT Requests::get__NewEnum(IUnknown** result) noexcept { return requests_.newEnum(result); }

}  // namespace keel
