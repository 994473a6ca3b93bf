/*
 * Implements the Parameters collection over a Collection of IParameter pointers, which also
 * answers Count, Item and enumeration. Add reads each parameter's name once and stores a copy of
 * it next to the pointer.
 */
#include "parameters.h"

#include <new>

#include "vel/com/bstr.h"

namespace keel {

HRESULT Parameters::get_Count(LONG* result) noexcept { return items_.count(result); }

HRESULT Parameters::get_Item(VARIANT* index, IParameter** result) noexcept { return items_.item(index, result); }

HRESULT Parameters::get__NewEnum(IUnknown** result) noexcept { return items_.newEnum(result); }

HRESULT Parameters::Add(IParameter* pparam) noexcept {
    if (!pparam) return E_POINTER;
    vel::BStr name;
    if (HRESULT hr = pparam->get_Name(name.put()); FAILED(hr)) return hr;
    try {
        // The name is copied into a new string here. A later change of the parameter's Name is not
        // reflected in what was stored.
        items_.add(pparam, std::u16string(name.view()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace keel
