/*
 * Implements the Controllers collection by passing Count, Item and _NewEnum to a
 * Collection<IControllerInfo>. add() fills that collection in the order the programmer engine
 * calls it.
 */
#include "keel/common/controllers.h"

#include <new>

namespace keel {

HRESULT Controllers::add(IControllerInfo* info) noexcept {
    if (!info) return E_POINTER;
    vel::BStr name;
    // The name is read before anything is stored, so a failing get_Name leaves the collection
    // unchanged.
    if (HRESULT hr = info->get_Name(name.put()); FAILED(hr)) return hr;
    try {
        models_.add(info, std::u16string(name.view()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Controllers::get_Count(LONG* result) noexcept { return models_.count(result); }

HRESULT Controllers::get_Item(VARIANT* index, IControllerInfo** result) noexcept { return models_.item(index, result); }

HRESULT Controllers::get__NewEnum(IUnknown** result) noexcept { return models_.newEnum(result); }

}  // namespace keel
