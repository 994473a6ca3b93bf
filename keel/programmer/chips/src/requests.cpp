/*
 * Copies one request from a requests collection into a RequestView: the request object, its
 * address, sub-address and absolute flag, and up to limit data bytes. Any failure returns at once,
 * leaving only the fields already filled.
 */
#include "keel/chips/requests.h"

#include <algorithm>

namespace keel::chips {

HRESULT LoadRequest(IRequests* requests, LONG index, size_t limit, RequestView& r) noexcept {
    if (!requests) return E_POINTER;
    limit = std::min(limit, kMaxRequestData);
    if (HRESULT hr = requests->get_Item(index, r.request.put()); FAILED(hr)) return hr;
    if (!r.request) return E_POINTER;
    VARIANT_BOOL absolute = 0;
    if (HRESULT hr = r.request->get_Address(&r.address); FAILED(hr)) return hr;
    if (HRESULT hr = r.request->get_SubAddress(&r.subAddress); FAILED(hr)) return hr;
    if (HRESULT hr = r.request->get_AbsoluteAddress(&absolute); FAILED(hr)) return hr;
    r.absolute = absolute != 0;
    // The buffer is zeroed first so that bytes past the reported count read as zero.
    r.data.fill(0);
    LONG actual = 0;
    if (HRESULT hr = r.request->GetData(static_cast<LONG>(limit), r.data.data(), &actual); FAILED(hr)) return hr;
    // The count GetData reports is clamped to 0..limit, where limit has already been capped at
    // kMaxRequestData. For example, with limit 64 a reported 500 becomes 64 and a reported -1
    // becomes 0.
    r.n = static_cast<size_t>(std::clamp<LONG>(actual, 0, static_cast<LONG>(limit)));
    return S_OK;
}

}  // namespace keel::chips
