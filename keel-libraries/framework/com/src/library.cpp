/*
 * Implements the library object a core connects to. It reports fixed identity from its
 * LibraryDefinition and, once connected, builds the shared value and text lists and the product
 * collection. SetCoreConnection is the step that fills get_Products. It requires ICore2, builds
 * product lists and then control lists, and creates each product with both. The free functions at
 * the end register or unregister the catalog component and set the identity used in pal error
 * reports.
 */
#include "keel/library/library.h"

#include <new>

#include "keel/library/keyed_collection.h"
#include "keel/pal/pal_errors.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"

namespace keel {
namespace {

constexpr const char* kOldCoreText = "This library is not compatible with 1.x versions of the KEEL Core Component.";

// Returns E_OUTOFMEMORY when the allocation yields null.
HRESULT copyText(std::u16string_view text, BSTR* result) {
    if (!result) return E_POINTER;
    *result = vel::allocBstr(text);
    return *result ? S_OK : E_OUTOFMEMORY;
}

// Widens each byte to one UTF-16 unit, so only ASCII text converts correctly.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

HRESULT BuildSharedLists(ICore2* core, const SharedListTables& tables, SharedLists& out) {
    // Lists are built into a local and moved into out only when every creation succeeds, so a
    // failure leaves out unchanged.
    SharedLists built;
    for (const ValueListRow& row : tables.valueLists) {
        vel::ComPtr<IValueList> list;
        if (HRESULT hr = core->CreateFastValueList(row.count, row.values, list.put()); FAILED(hr)) return hr;
        built.valueLists[row.key] = std::move(list);
    }
    for (const TextListRow& row : tables.textLists) {
        vel::ComPtr<ITextList> list;
        if (HRESULT hr = core->CreateFastTextList(row.count, row.texts, list.put()); FAILED(hr)) return hr;
        built.textLists[row.key] = std::move(list);
    }
    // Empty default value and text lists are always built alongside the keyed ones.
    if (HRESULT hr = core->CreateFastValueList(0, nullptr, built.defaultValueList.put()); FAILED(hr)) return hr;
    if (HRESULT hr = core->CreateFastTextList(0, nullptr, built.defaultTextList.put()); FAILED(hr)) return hr;
    out = std::move(built);
    return S_OK;
}

Library::Library(const LibraryDefinition& definition) : definition_(definition) {}

Library::~Library() = default;

void* Library::queryInterfaceMore(REFIID riid) noexcept {
    // Both ILibrary and ISupportsCatalog map to ILibrary2; any other IID yields nullptr.
    if (riid == ILibrary::iid || riid == ISupportsCatalog::iid) return static_cast<ILibrary2*>(this);
    return nullptr;
}

HRESULT Library::get_Name(BSTR* result) noexcept {
    // safecall turns an exception thrown while widening or copying into E_OUTOFMEMORY.
    return vel::safecall(E_OUTOFMEMORY, [&] { return copyText(wide(definition_.component.name), result); });
}

HRESULT Library::get_Version(BSTR* result) noexcept { return copyText(definition_.version, result); }

HRESULT Library::get_Title(BSTR* result) noexcept {
    return vel::safecall(E_OUTOFMEMORY, [&] { return copyText(wide(definition_.component.title), result); });
}

HRESULT Library::get_Products(IProducts** result) noexcept {
    if (!result) return E_POINTER;
    std::lock_guard guard(lock_);
    *result = products_.get();
    if (*result) (*result)->AddRef();
    return S_OK;
}

HRESULT Library::get_ManID(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    *result = static_cast<SHORT>(definition_.component.manId);
    return S_OK;
}

HRESULT Library::get_LibraryID(SHORT* result) noexcept {
    if (!result) return E_POINTER;
    *result = static_cast<SHORT>(definition_.component.libraryId);
    return S_OK;
}

HRESULT Library::SetCoreConnection(ICore* coreitf) noexcept {
    vel::ComPtr<ICore2> core;
    // The QueryInterface result is ignored; a core without ICore2 just leaves core null.
    if (coreitf) coreitf->QueryInterface(ICore2::iid, core.putVoid());
    std::lock_guard guard(lock_);
    // core_ is replaced even when the new core is unusable, so a null or incompatible core drops
    // any earlier connection.
    core_ = core;
    if (!core_) {
        // Error info is set before returning KEEL_E_INVALIDCALL so the caller gets a readable
        // reason.
        vel::setErrorInfo(ILibrary::iid, "", kOldCoreText);
        return KEEL_E_INVALIDCALL;
    }
    return vel::safecall(E_OUTOFMEMORY, [&]() -> HRESULT {
        if (HRESULT hr = BuildSharedLists(core_.get(), definition_.productLists, productLists_); FAILED(hr)) return hr;
        if (HRESULT hr = BuildSharedLists(core_.get(), definition_.controlLists, controlLists_); FAILED(hr)) return hr;

        // The old collection is dropped before rebuilding, so a failure while adding products
        // leaves products_ null.
        products_ = nullptr;
        auto collection = vel::make<ProductCollection>();
        for (const ProductEntry& entry : definition_.products) {
            // A product that cannot be made is left out; the others are still listed.
            vel::ComPtr<ProductBase> product;
            try {
                // Only bad_alloc is caught here; the product is then null and skipped.
                product = vel::ComPtr<ProductBase>(entry.create());
            } catch (const std::bad_alloc&) {
            }
            if (!product) continue;
            product->SetIdentity(entry.name, entry.maxOutput, entry.maxGain);
            // ProductInit's result is not checked; the product is listed even if part of its setup
            // failed.
            product->ProductInit(core_.get(), productLists_, controlLists_);
            vel::BStr name;
            if (HRESULT hr = product->get_Name(name.put()); FAILED(hr)) return hr;
            collection->add(static_cast<IProduct*>(product.get()), std::u16string(vel::bstrView(name.get())));
        }
        products_ = vel::ComPtr<IProducts>(collection.get());
        return S_OK;
    });
}

void SetLibraryIdentity(const LibraryDefinition& definition) {
    // The error identity name is the component name with ".Library" appended.
    pal::SetLibraryErrorIdentity(definition.component.clsid, definition.component.name + ".Library");
}

void RegisterLibrary(const LibraryDefinition& definition) { RegisterCatalogComponent(definition.component); }

void UnregisterLibrary(const LibraryDefinition& definition) { UnregisterCatalogComponent(definition.component); }

}  // namespace keel
