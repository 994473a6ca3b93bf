// Library: the one creatable class of a product-library module (ILibrary, ILibrary2,
// ISupportsCatalog). It is created empty; SetCoreConnection builds the shared lists from the
// library's constant tables and the products in the library's order.
//
// A module describes itself with a LibraryDefinition and exports it, in the same source file:
//
//   const keel::LibraryDefinition kDefinition{...};
//   KEEL_LIBRARY_MODULE(kDefinition)
//
// which gives the four module exports, registers the class with RegisterCatalogComponent (kind
// Library) and reports PAL and PROL errors under the library's class and ProgID.
#pragma once

#include <mutex>
#include <span>
#include <string>

#include "keel/common/catalog_registration.h"
#include "keel/common/error_support.h"
#include "keel/framework/param_defs.h"
#include "keel/library.h"
#include "keel/library/product_base.h"
#include "vel/module/module.h"

namespace keel {

// The tables of one SharedLists set; either part may be empty.
struct SharedListTables {
    std::span<const ValueListRow> valueLists;
    std::span<const TextListRow> textLists;
};

// A product of the library: its name (also its title), maximum output (dB SPL) and maximum gain
// (dB), and how to make it (a new object without references).
struct ProductEntry {
    const char16_t* name;
    double maxOutput;
    double maxGain;
    ProductBase* (*create)();
};

struct LibraryDefinition {
    CatalogComponent component;  // kind Library: names, ids, class, type library, application id
    const char16_t* version;     // "1.0.0.7 [2008-10-07 04:44:50]"
    SharedListTables productLists;
    SharedListTables controlLists;
    std::span<const ProductEntry> products;  // in the library's order
    FrameworkGeneration generation;
};

// Builds one SharedLists set through ICore2's fast lists (a key met twice keeps the last list).
HRESULT BuildSharedLists(ICore2* core, const SharedListTables& tables, SharedLists& out);

class Library : public vel::ComObject<Library, vel::DispatchStub<ILibrary2>, SupportErrorInfo<ILibrary, ILibrary2, ISupportsCatalog>> {
public:
    explicit Library(const LibraryDefinition& definition);

    void* queryInterfaceMore(REFIID riid) noexcept;

    // ILibrary
    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_Version(BSTR* result) noexcept override;
    HRESULT get_Title(BSTR* result) noexcept override;
    // Null before SetCoreConnection.
    HRESULT get_Products(IProducts** result) noexcept override;
    // ILibrary2
    HRESULT get_ManID(SHORT* result) noexcept override;
    HRESULT get_LibraryID(SHORT* result) noexcept override;
    // ISupportsCatalog: a core without ICore2 is refused with 0x800A0005; otherwise the lists
    // and the products are built again.
    HRESULT SetCoreConnection(ICore* coreitf) noexcept override;

    ~Library() override;

private:
    const LibraryDefinition& definition_;
    std::recursive_mutex lock_;
    vel::ComPtr<ICore2> core_;
    vel::ComPtr<IProducts> products_;
    SharedLists productLists_;
    SharedLists controlLists_;
};

// Sets the library's error identity (class and ProgID "<Name>.Library").
void SetLibraryIdentity(const LibraryDefinition& definition);
void RegisterLibrary(const LibraryDefinition& definition);
void UnregisterLibrary(const LibraryDefinition& definition);

}  // namespace keel

#define KEEL_LIBRARY_MODULE(definition)                                                              \
    namespace {                                                                                      \
    class KeelModuleLibrary final : public ::keel::Library {                                         \
    public:                                                                                          \
        KeelModuleLibrary() : Library(definition) { ::keel::SetLibraryIdentity(definition); }        \
    };                                                                                               \
    const ::vel::ModuleClass kKeelLibraryClasses[] = {                                               \
        {(definition).component.clsid, &::vel::ClassFactory<KeelModuleLibrary>::create}};            \
    void keelRegisterLibrary() { ::keel::RegisterLibrary(definition); }                              \
    void keelUnregisterLibrary() { ::keel::UnregisterLibrary(definition); }                          \
    }                                                                                                \
    VEL_MODULE_EXPORTS(kKeelLibraryClasses, keelRegisterLibrary, keelUnregisterLibrary)
