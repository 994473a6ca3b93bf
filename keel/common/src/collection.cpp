/*
 * Decodes the index VARIANT that Item calls accept and builds the enumerator that _NewEnum calls
 * return. Collection::item uses readItemIndex, then checks inRange and the list size itself.
 * makeObjectEnum receives borrowed pointers and wraps each one in a VARIANT that holds one
 * reference. It passes that array to vel::makeVariantEnum, then clears its own VARIANTs whether or
 * not that call succeeded.
 */
#include "keel/common/collection.h"

#include <cmath>
#include <limits>
#include <new>

namespace keel {

namespace {

void fromNumber(double value, ItemIndex& out) {
    out.byName = false;
    // NaN and values outside 0..INT32_MAX leave inRange false, which the caller reports as out of
    // bounds. Truncation goes toward zero: 2.9 gives 2, -1.5 gives -1 and is rejected, while -0.5
    // gives -0 and passes as position 0.
    if (std::isnan(value)) return;
    const double t = std::trunc(value);
    if (t < 0 || t > static_cast<double>(std::numeric_limits<int32_t>::max())) return;
    out.position = static_cast<size_t>(t);
    out.inRange = true;
}

}  // namespace

HRESULT readItemIndex(const VARIANT* index, ItemIndex& out) noexcept {
    if (!index) return E_POINTER;
    const bool byRef = (index->vt & VT_BYREF) != 0;
    // A by-reference VARIANT with a null pointer is treated like a null VARIANT.
    if (byRef && !index->byref) return E_POINTER;
    switch (index->vt & ~VT_BYREF) {
        case VT_I2: fromNumber(byRef ? *index->piVal : index->iVal, out); return S_OK;
        case VT_I4: fromNumber(byRef ? *index->plVal : index->lVal, out); return S_OK;
        case VT_R4: fromNumber(byRef ? *index->pfltVal : index->fltVal, out); return S_OK;
        case VT_R8: fromNumber(byRef ? *index->pdblVal : index->dblVal, out); return S_OK;
        case VT_BSTR: {
            BSTR s = byRef ? *index->pbstrVal : index->bstrVal;
            try {
                out.name.assign(vel::bstrView(s));
            } catch (const std::bad_alloc&) {
                // Only an allocation failure while copying the text maps to this error text.
                return coreError(kInvalidStringIndex);
            }
            out.byName = true;
            return S_OK;
        }
        // Any other type, VT_BOOL included, fails without setting an error object.
        default: return KEEL_E_INVALIDCALL;
    }
}

HRESULT makeObjectEnum(const std::vector<IUnknown*>& objects, IUnknown** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<VARIANT> items;
    HRESULT hr = S_OK;
    try {
        items.reserve(objects.size());
        for (IUnknown* object : objects) {
            VARIANT v;
            VariantInit(&v);
            IDispatch* disp = nullptr;
            // An object that offers IDispatch is handed out as VT_DISPATCH through the reference
            // that QueryInterface added. Any other object, a null entry included, becomes
            // VT_UNKNOWN with an explicit AddRef, so each VARIANT owns exactly one reference.
            if (object && SUCCEEDED(object->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&disp))) && disp) {
                v.vt = VT_DISPATCH;
                v.pdispVal = disp;
            } else {
                v.vt = VT_UNKNOWN;
                v.punkVal = object;
                if (object) object->AddRef();
            }
            items.push_back(v);
        }
        vel::ComPtr<IEnumVARIANT> e = vel::makeVariantEnum(items.data(), items.size());
        *out = e.detach();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL;
    }
    // Runs on both the success and the failure path, releasing the one reference each VARIANT took
    // above.
    for (VARIANT& v : items) VariantClear(&v);
    return hr;
}

}  // namespace keel
