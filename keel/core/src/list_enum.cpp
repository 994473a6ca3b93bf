/*
 * Builds IEnumVARIANT objects over values or texts. Each maker fills a local VARIANT vector, and
 * finish turns it into an enumerator, then clears every local VARIANT whether or not that worked.
 */
#include "list_enum.h"

#include <new>

#include "vel/com/enum.h"
#include "vel/com/variant.h"

namespace keel {

namespace {

// Clears on every path, so the BSTRs made in makeTextEnum are freed here after the enumerator is
// made. Allocation failure gives E_OUTOFMEMORY, and any other exception gives E_FAIL.
HRESULT finish(std::vector<VARIANT>& items, IUnknown** out) noexcept {
    HRESULT hr = S_OK;
    try {
        *out = vel::makeVariantEnum(items.data(), items.size()).detach();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL;
    }
    for (VARIANT& v : items) VariantClear(&v);
    return hr;
}

}  // namespace

HRESULT makeValueEnum(const double* values, size_t count, IUnknown** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<VARIANT> items;
    try {
        // count = 0 gives an empty vector and still reaches finish.
        items.resize(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < count; ++i) {
        VariantInit(&items[i]);
        items[i].vt = VT_R8;
        items[i].dblVal = values[i];
    }
    return finish(items, out);
}

HRESULT makeTextEnum(const std::vector<std::u16string_view>& texts, IUnknown** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<VARIANT> items;
    try {
        items.resize(texts.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // All entries are initialised first, so a failure partway can VariantClear the whole vector,
    // including the still-empty tail.
    for (VARIANT& v : items) VariantInit(&v);
    for (size_t i = 0; i < texts.size(); ++i) {
        BSTR s = SysAllocStringLen(texts[i].data(), static_cast<UINT>(texts[i].size()));
        if (!s) {
            for (VARIANT& v : items) VariantClear(&v);
            return E_OUTOFMEMORY;
        }
        items[i].vt = VT_BSTR;
        items[i].bstrVal = s;
    }
    return finish(items, out);
}

}  // namespace keel
