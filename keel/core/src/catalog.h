// Catalogs of installed components and their entries. Catalog (from the component categories)
// and Catalog2 (from the mirror keys) share this class; they differ only in how they are built.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/core.h"
#include "vel/module/com_object.h"

namespace keel {

// The core as its catalog entries see it: set while the core lives, cleared by its destructor,
// so an entry that outlives its core creates nothing instead of handing out a freed core.
struct CoreLink {
    std::atomic<ICore*> core{nullptr};
};

struct CatalogEntryFields {
    std::u16string name;
    std::u16string title;
    CLSID clsid{};
    SHORT manId = 0;
    SHORT libraryId = 0;
};

class CatalogEntry final : public vel::ComObject<CatalogEntry, vel::DispatchStub<ICatalogEntry2>,
                                                 SupportErrorInfo<ICatalogEntry, ICatalogEntry2>> {
public:
    CatalogEntry(CatalogEntryFields fields, std::shared_ptr<const CoreLink> link)
        : f_(std::move(fields)), link_(std::move(link)) {}

    void* queryInterfaceMore(REFIID riid) noexcept;

    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_Title(BSTR* result) noexcept override;
    // Creates the component (CLSCTX_ALL, as ISupportsCatalog), hands it the core and returns its
    // IDispatch; the first failing step's HRESULT is returned and nothing is handed out.
    // E_UNEXPECTED once the core is gone.
    HRESULT CreateObject(IDispatch** result) noexcept override;
    HRESULT get_ManID(SHORT* result) noexcept override;
    HRESULT get_LibraryID(SHORT* result) noexcept override;

private:
    CatalogEntryFields f_;
    std::shared_ptr<const CoreLink> link_;
};

class Catalog final : public vel::ComObject<Catalog, vel::DispatchStub<ICatalog>, SupportErrorInfo<ICatalog>> {
public:
    // Appends an entry; it takes its Name's place in the index.
    void add(CatalogEntryFields fields, std::shared_ptr<const CoreLink> link);

    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(VARIANT* index, ICatalogEntry** result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    Collection<ICatalogEntry> entries_;
};

// Catalog of the classes implementing a category, with their `KEEL Catalog Info`. Null when it
// cannot be built; empty when the categories manager is not available. An entry that cannot be
// made ends the enumeration; the catalog keeps the entries before it.
vel::ComPtr<Catalog> buildCategoryCatalog(const CATID& category, const std::shared_ptr<const CoreLink>& link) noexcept;
// Catalog of the mirror keys below HKLM\SOFTWARE\Orvex\KEEL\<keyName>. Null when it cannot be
// built; empty when the key is missing. An entry that cannot be made ends it as above.
vel::ComPtr<Catalog> buildMirrorCatalog(std::string_view keyName, const std::shared_ptr<const CoreLink>& link) noexcept;

}  // namespace keel
