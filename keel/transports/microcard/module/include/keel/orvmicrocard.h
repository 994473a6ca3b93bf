// The OrvMicrocard programmer component: its own interface IOrvMicrocard (dual, derived from
// IProgrammer2) and its identifiers.
#pragma once

#include "keel/common/catalog_registration.h"
#include "keel/programmer.h"

struct IOrvMicrocard : IProgrammer2 {
    static constexpr IID iid = vel::guid("{0EE45323-670C-11D4-8AEA-0050DA1BE4C1}");
    struct Dispid {
        static constexpr DISPID UseExistingMcard32 = 0x60050000;
    };
    // Whether Open may take an mcard32 the library search finds (true at first); false: only the
    // copy in the KEEL folder below the Windows directory. The get gives -1 for true; only -1
    // puts true.
    virtual HRESULT get_UseExistingMcard32(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT put_UseExistingMcard32(VARIANT_BOOL value) noexcept = 0;
};

namespace keel::orvmicrocard {

inline constexpr CLSID CLSID_Programmer = vel::guid("{0EE45325-670C-11D4-8AEA-0050DA1BE4C1}");
inline constexpr GUID LIBID_OrvMicrocard = vel::guid("{0EE45326-670C-11D4-8AEA-0050DA1BE4C1}");
inline constexpr GUID APPID_OrvMicrocard = vel::guid("{0EE45324-670C-11D4-8AEA-0050DA1BE4C1}");
inline constexpr const char* kTypeLibraryHelpString = "Standard Microcard Component 1.0 Type Library";

inline constexpr const char16_t* kName = u"OrvMicrocard";
inline constexpr const char16_t* kTitle = u"Standard Microcard Component";
inline constexpr const char16_t* kVersion = u"3.6.1 [07/22/2008]";

inline const CatalogComponent& component() {
    static const CatalogComponent c{.kind = CatalogKind::Programmer,
                                    .clsid = CLSID_Programmer,
                                    .typeLib = LIBID_OrvMicrocard,
                                    .typeLibHelpString = kTypeLibraryHelpString,
                                    .appId = APPID_OrvMicrocard,
                                    .name = "OrvMicrocard",
                                    .title = "Standard Microcard Component"};
    return c;
}

}  // namespace keel::orvmicrocard
