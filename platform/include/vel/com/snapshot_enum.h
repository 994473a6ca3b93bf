// Snapshot enumerators: an enumerator over a fixed list taken when it was made. Clones share the
// list and start at the clone's position. Also the small reference-counted object base that the
// runtime uses for its own COM objects.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "vel/com/enum.h"

namespace vel {

namespace detail {

// A heap COM object offering Interfaces (the first is the one IUnknown answers with). Starts with
// one reference, which the creator owns.
template <class First, class... Rest>
class SimpleObject : public First, public Rest... {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == First::iid) {
            *ppv = static_cast<First*>(this);
        } else {
            static_cast<void>(((riid == Rest::iid ? (*ppv = static_cast<Rest*>(this), true) : false) || ...));
        }
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() noexcept override {
        ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return n;
    }

protected:
    SimpleObject() = default;
    SimpleObject(const SimpleObject&) = delete;
    SimpleObject& operator=(const SimpleObject&) = delete;
    virtual ~SimpleObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace detail

// Copy and Clear policies of a snapshot item: Copy::copy(Item& to, const Item& from) -> HRESULT
// (to is uninitialised), Clear::clear(Item&).
template <class Item>
struct PlainCopy {
    static HRESULT copy(Item& to, const Item& from) noexcept {
        to = from;
        return S_OK;
    }
};
template <class Item>
struct PlainClear {
    static void clear(Item&) noexcept {}
};

// Interface is an enumerator interface with Next(ULONG, Item*, ULONG*), Skip, Reset and Clone.
template <class Interface, class Item, class Copy = PlainCopy<Item>, class Clear = PlainClear<Item>>
class SnapshotEnum final : public detail::SimpleObject<Interface> {
public:
    // Takes ownership of items (cleared with Clear when the last enumerator goes).
    static ComPtr<Interface> create(std::vector<Item> items) {
        auto list = std::make_shared<List>(std::move(items));
        return ComPtr<Interface>::attach(new SnapshotEnum(std::move(list), 0));
    }

    HRESULT Next(ULONG celt, Item* items, ULONG* fetched) noexcept override {
        if (fetched) *fetched = 0;
        if (celt == 0) return S_OK;
        if (!items) return E_POINTER;
        std::lock_guard lock(mutex_);
        const size_t avail = list_->items.size() - pos_;
        const ULONG n = static_cast<ULONG>(std::min<size_t>(celt, avail));
        for (ULONG i = 0; i < n; ++i) {
            HRESULT hr = Copy::copy(items[i], list_->items[pos_ + i]);
            if (FAILED(hr)) {
                for (ULONG j = 0; j < i; ++j) Clear::clear(items[j]);
                return hr;
            }
        }
        pos_ += n;
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG celt) noexcept override {
        std::lock_guard lock(mutex_);
        const size_t avail = list_->items.size() - pos_;
        const size_t n = std::min<size_t>(celt, avail);
        pos_ += n;
        return n == celt ? S_OK : S_FALSE;
    }

    HRESULT Reset() noexcept override {
        std::lock_guard lock(mutex_);
        pos_ = 0;
        return S_OK;
    }

    HRESULT Clone(Interface** out) noexcept override {
        if (!out) return E_POINTER;
        std::lock_guard lock(mutex_);
        *out = new (std::nothrow) SnapshotEnum(list_, pos_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    struct List {
        explicit List(std::vector<Item> v) : items(std::move(v)) {}
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        ~List() {
            for (Item& item : items) Clear::clear(item);
        }
        std::vector<Item> items;
    };

    SnapshotEnum(std::shared_ptr<const List> list, size_t pos) : list_(std::move(list)), pos_(pos) {}

    std::shared_ptr<const List> list_;
    std::mutex mutex_;
    size_t pos_;
};

}  // namespace vel
