/*
 * Catalog entries describe one registered component and can create it on demand. CreateObject
 * binds each new instance to the core that listed it, reached through a shared CoreLink.
 * Catalog::add builds each entry from its fields and files it under its name. The catalog's Count,
 * Item and enumeration calls forward to that collection. The entry's getters only read fields
 * fixed at construction.
 */
#include "catalog.h"

#include "out_params.h"
#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"

namespace keel {

void* CatalogEntry::queryInterfaceMore(REFIID riid) noexcept {
    // Requests for the older ICatalogEntry get the ICatalogEntry2 pointer; other IIDs yield null
    // here.
    if (riid == ICatalogEntry::iid) return static_cast<ICatalogEntry2*>(this);
    return nullptr;
}

HRESULT CatalogEntry::get_Name(BSTR* result) noexcept { return copyText(f_.name, result); }
HRESULT CatalogEntry::get_Title(BSTR* result) noexcept { return copyText(f_.title, result); }
HRESULT CatalogEntry::get_ManID(SHORT* result) noexcept { return copyValue(f_.manId, result); }
HRESULT CatalogEntry::get_LibraryID(SHORT* result) noexcept { return copyValue(f_.libraryId, result); }

HRESULT CatalogEntry::CreateObject(IDispatch** result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    // Acquire pairs with the release stores in the core's constructor and destructor, so a null
    // here means the core is gone even though the entry lives on.
    ICore* core = link_->core.load(std::memory_order_acquire);
    if (!core) {
        vel::setErrorInfo(GUID_NULL, {}, "The core of this catalog has been released.");
        return E_UNEXPECTED;
    }
    vel::ComPtr<ISupportsCatalog> component;
    HRESULT hr = CoCreateInstance(f_.clsid, nullptr, CLSCTX_ALL, ISupportsCatalog::iid, component.putVoid());
    if (FAILED(hr)) return hr;
    // The component gets the core before the caller sees it; if this or the IDispatch query fails,
    // the ComPtr releases the instance and *result stays null.
    if (hr = component->SetCoreConnection(core); FAILED(hr)) return hr;
    return component->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(result));
}

void Catalog::add(CatalogEntryFields fields, std::shared_ptr<const CoreLink> link) {
    // The name is copied first because fields is moved into the entry on the next line, and the
    // name is still needed as the collection key.
    std::u16string name = fields.name;
    auto entry = vel::make<CatalogEntry>(std::move(fields), std::move(link));
    entries_.add(static_cast<ICatalogEntry2*>(entry.get()), std::move(name));
}

HRESULT Catalog::get_Count(LONG* result) noexcept { return entries_.count(result); }
HRESULT Catalog::get_Item(VARIANT* index, ICatalogEntry** result) noexcept { return entries_.item(index, result); }
HRESULT Catalog::get__NewEnum(IUnknown** result) noexcept { return entries_.newEnum(result); }

}  // namespace keel
