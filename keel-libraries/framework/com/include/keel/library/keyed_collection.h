// KeyedCollection: the Products collection of a library and the Graphs collection of a product.
// Items in the order of addition, also found by exact name (a later item of the same name takes
// the name); Count and Item take no lock (the owner fills the collection once under its own).
#pragma once

#include <mutex>
#include <string>

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/library.h"
#include "vel/module/com_object.h"

namespace keel {

template <class CollectionInterface, class ItemInterface>
class KeyedCollection final
    : public vel::ComObject<KeyedCollection<CollectionInterface, ItemInterface>, vel::DispatchStub<CollectionInterface>,
                            SupportErrorInfo<CollectionInterface>> {
public:
    void add(ItemInterface* item, std::u16string name) {
        std::lock_guard guard(lock_);
        items_.add(item, std::move(name));
    }
    size_t size() const noexcept { return items_.size(); }
    ItemInterface* at(size_t i) const noexcept { return items_.at(i); }

    HRESULT get_Count(LONG* result) noexcept override { return items_.count(result); }
    HRESULT get_Item(VARIANT* index, ItemInterface** result) noexcept override { return items_.item(index, result); }
    HRESULT get__NewEnum(IUnknown** result) noexcept override { return items_.newEnum(result); }

private:
    std::recursive_mutex lock_;
    Collection<ItemInterface> items_;
};

using ProductCollection = KeyedCollection<IProducts, IProduct>;
using GraphCollection = KeyedCollection<IGraphs, IGraph>;

}  // namespace keel
