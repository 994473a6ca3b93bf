/*
 * Implements two IValueList classes. ValueList grows its own vector of doubles, while
 * FastValueList reads a caller's array without copying it. Both check indexes with validPosition
 * and build enumerators with makeValueEnum from a pointer and a count.
 */
#include "value_lists.h"

#include <new>

#include "keel/common/collection.h"
#include "keel/common/errors.h"
#include "list_enum.h"
#include "out_params.h"

namespace keel {

HRESULT ValueList::Add(double Value) noexcept {
    try {
        values_.push_back(Value);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT ValueList::Clear() noexcept {
    values_.clear();
    return S_OK;
}

HRESULT ValueList::get_Count(LONG* result) noexcept { return copyValue(static_cast<LONG>(values_.size()), result); }

HRESULT ValueList::get_Item(LONG index, double* result) noexcept {
    if (!result) return E_POINTER;
    // Unlike the text lists, *result is left untouched when the index is out of range.
    if (!validPosition(index, values_.size())) return coreError(kIndexOutOfBounds);
    *result = values_[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT ValueList::get__NewEnum(IUnknown** result) noexcept {
    // The enumerator is given the vector's current data pointer and size.
    return makeValueEnum(values_.data(), values_.size(), result);
}

// Add and Clear are refused, so the caller's array is never written.
HRESULT FastValueList::Add(double) noexcept { return KEEL_E_INVALIDCALL; }

HRESULT FastValueList::Clear() noexcept { return KEEL_E_INVALIDCALL; }

HRESULT FastValueList::get_Count(LONG* result) noexcept { return copyValue(count_, result); }

HRESULT FastValueList::get_Item(LONG index, double* result) noexcept {
    if (!result) return E_POINTER;
    // Positions 0 to count_-1 pass the check. The pointer itself is not checked.
    if (!validPosition(index, static_cast<size_t>(count_))) return coreError(kIndexOutOfBounds);
    *result = data_[index];
    return S_OK;
}

HRESULT FastValueList::get__NewEnum(IUnknown** result) noexcept {
    return makeValueEnum(data_, static_cast<size_t>(count_), result);
}

}  // namespace keel
