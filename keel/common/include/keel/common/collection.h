// The collection core shared by every Keel collection: an ordered list of interface references
// and, for collections found by name, a name index (exact, case-sensitive; a later duplicate wins
// the index). Positions count from 0; a negative position is out of bounds.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keel/common/errors.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"

namespace keel {

// What an index VARIANT selects.
struct ItemIndex {
    bool byName = false;
    size_t position = 0;    // when !byName; may be beyond the list
    bool inRange = false;   // the number fits a non-negative 32-bit position
    std::u16string name;    // when byName
};

// Reads an Item index: VT_I2, VT_I4, VT_R4, VT_R8 (each also by reference) truncated to a
// position; VT_BSTR (also by reference) a name. Another type gives KEEL_E_INVALIDCALL without
// text; a text that cannot be copied "Invalid string index."; a null pointer E_POINTER.
HRESULT readItemIndex(const VARIANT* index, ItemIndex& out) noexcept;

// Whether a 32-bit position lies in a list of count elements.
inline bool validPosition(LONG index, size_t count) noexcept {
    return index >= 0 && static_cast<size_t>(index) < count;
}

// An IEnumVARIANT (as IUnknown) over the objects, each as VT_DISPATCH, or as VT_UNKNOWN when it
// offers no IDispatch.
HRESULT makeObjectEnum(const std::vector<IUnknown*>& objects, IUnknown** out) noexcept;

template <class Item>
class Collection {
public:
    // Appends item (a new reference); when named, it takes the name's entry in the index.
    void add(Item* item) {
        items_.emplace_back(item);
    }
    void add(Item* item, std::u16string name) {
        items_.emplace_back(item);
        index_[std::move(name)] = items_.size() - 1;
    }
    void clear() noexcept {
        items_.clear();
        index_.clear();
    }

    size_t size() const noexcept { return items_.size(); }
    Item* at(size_t i) const noexcept { return items_[i].get(); }

    HRESULT count(LONG* out) const noexcept {
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(items_.size());
        return S_OK;
    }

    // Item by 32-bit position.
    template <class Out>
    HRESULT itemAt(LONG index, Out** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!validPosition(index, items_.size())) return coreError(kIndexOutOfBounds);
        return hand(items_[static_cast<size_t>(index)].get(), out);
    }

    // Item by an index VARIANT (number or name).
    template <class Out>
    HRESULT item(const VARIANT* index, Out** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        ItemIndex which;
        if (HRESULT hr = readItemIndex(index, which); FAILED(hr)) return hr;
        if (which.byName) {
            auto it = index_.find(which.name);
            if (it == index_.end()) return coreError(kElementNotFound);
            return hand(items_[it->second].get(), out);
        }
        if (!which.inRange || which.position >= items_.size()) return coreError(kIndexOutOfBounds);
        return hand(items_[which.position].get(), out);
    }

    HRESULT newEnum(IUnknown** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            std::vector<IUnknown*> objects;
            objects.reserve(items_.size());
            for (const auto& p : items_) objects.push_back(p.get());
            return makeObjectEnum(objects, out);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

private:
    template <class Out>
    static HRESULT hand(Item* item, Out** out) noexcept {
        if (!item) return S_OK;
        if constexpr (std::is_base_of_v<Out, Item>) {
            *out = item;
            item->AddRef();
            return S_OK;
        } else {
            return item->QueryInterface(Out::iid, reinterpret_cast<void**>(out));
        }
    }

    std::vector<vel::ComPtr<Item>> items_;
    std::unordered_map<std::u16string, size_t> index_;
};

}  // namespace keel
