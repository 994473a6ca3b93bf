// The OrvUSB programmer component: its own interface IOrvUSB (dual, derived from IProgrammer2)
// and its identifiers.
#pragma once

#include "keel/common/catalog_registration.h"
#include "keel/programmer.h"

struct IOrvUSB : IProgrammer2 {
    static constexpr IID iid = vel::guid("{3910B6C2-D366-49B0-8D49-A0E0B8C6310A}");
    struct Dispid {
        static constexpr DISPID ConnectedProgrammers = 0x60050000;
        static constexpr DISPID SelectedProgrammer = 0x60050001;
    };
    // The identities of the connected boxes (as floating-point values).
    virtual HRESULT get_ConnectedProgrammers(IValueList** result) noexcept = 0;
    // The box chosen for Open; -1: the first one found.
    virtual HRESULT get_SelectedProgrammer(INT* result) noexcept = 0;
    virtual HRESULT put_SelectedProgrammer(INT value) noexcept = 0;
};

namespace keel::orvusb {

inline constexpr CLSID CLSID_Programmer = vel::guid("{9761E90A-6898-4C64-BF0E-DF310F725500}");
inline constexpr GUID LIBID_OrvUSB = vel::guid("{73A4DB1E-E1A9-41CE-9741-B4A7891C436E}");
inline constexpr GUID APPID_OrvUSB = vel::guid("{D8DC7143-1CDD-420D-B325-D58AF8C43019}");
inline constexpr const char* kTypeLibraryHelpString = "Standard USB Component 1.0 Type Library";

inline constexpr const char16_t* kName = u"OrvUSB";
inline constexpr const char16_t* kTitle = u"Standard USB Component";
inline constexpr const char16_t* kVersion = u"4.4.1 [07/22/2008]";

inline const CatalogComponent& component() {
    static const CatalogComponent c{.kind = CatalogKind::Programmer,
                                    .clsid = CLSID_Programmer,
                                    .typeLib = LIBID_OrvUSB,
                                    .typeLibHelpString = kTypeLibraryHelpString,
                                    .appId = APPID_OrvUSB,
                                    .name = "OrvUSB",
                                    .title = "Standard USB Component"};
    return c;
}

}  // namespace keel::orvusb
