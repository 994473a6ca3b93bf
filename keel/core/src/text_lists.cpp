/*
 * Implements two ITextList classes. TextList owns UTF-16 copies in a vector, while FastTextList
 * reads a caller's array of string pointers in place. Both check indexes with validPosition and
 * hand texts out through copyText. Enumeration first gathers string views of every entry and
 * passes them to makeTextEnum.
 */
#include "text_lists.h"

#include <new>

#include "keel/common/collection.h"
#include "keel/common/errors.h"
#include "list_enum.h"
#include "out_params.h"

namespace keel {

HRESULT TextList::Add(BSTR Value) noexcept {
    try {
        texts_.emplace_back(vel::bstrView(Value));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT TextList::Clear() noexcept {
    texts_.clear();
    return S_OK;
}

HRESULT TextList::get_Count(LONG* result) noexcept { return copyValue(static_cast<LONG>(texts_.size()), result); }

HRESULT TextList::get_Item(LONG index, BSTR* result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    // *result was already cleared, so a bad index leaves the caller with null.
    if (!validPosition(index, texts_.size())) return coreError(kIndexOutOfBounds);
    return copyText(texts_[static_cast<size_t>(index)], result);
}

HRESULT TextList::get__NewEnum(IUnknown** result) noexcept {
    try {
        // The views point into texts_ and do not copy the characters.
        std::vector<std::u16string_view> views(texts_.begin(), texts_.end());
        return makeTextEnum(views, result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Both mutators are refused, because the entries belong to the caller's array.
HRESULT FastTextList::Add(BSTR) noexcept { return KEEL_E_INVALIDCALL; }

HRESULT FastTextList::Clear() noexcept { return KEEL_E_INVALIDCALL; }

HRESULT FastTextList::get_Count(LONG* result) noexcept { return copyValue(count_, result); }

std::u16string_view FastTextList::at(LONG i) const noexcept {
    // A null element reads as an empty text, not as an error.
    const OLECHAR* s = data_[i];
    return s ? std::u16string_view(s) : std::u16string_view();
}

HRESULT FastTextList::get_Item(LONG index, BSTR* result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    // count_ is trusted as the length of the caller's array. Only the index is checked against it.
    if (!validPosition(index, static_cast<size_t>(count_))) return coreError(kIndexOutOfBounds);
    return copyText(at(index), result);
}

HRESULT FastTextList::get__NewEnum(IUnknown** result) noexcept {
    try {
        std::vector<std::u16string_view> views;
        // Reserves count_ entries ahead, so a failed allocation happens before any view is stored.
        views.reserve(static_cast<size_t>(count_));
        for (LONG i = 0; i < count_; ++i) views.push_back(at(i));
        return makeTextEnum(views, result);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace keel
