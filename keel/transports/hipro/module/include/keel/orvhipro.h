// The OrvHiPro programmer component: its own interfaces IOrvHiPro and IOrvHiPro2 (dual, derived
// from IProgrammer2) and its identifiers.
#pragma once

#include "keel/common/catalog_registration.h"
#include "keel/programmer.h"

struct IOrvHiPro : IProgrammer2 {
    static constexpr IID iid = vel::guid("{3E9C16F1-AE74-11D3-B79C-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID SetPin5Voltage = 0x60050000;
    };
    // The box's programmable voltage supply; refused before Open.
    virtual HRESULT SetPin5Voltage(SHORT voltage) noexcept = 0;
};

struct IOrvHiPro2 : IOrvHiPro {
    static constexpr IID iid = vel::guid("{A2216199-9858-4D0B-8C3A-2932CCF6B42B}");
    struct Dispid {
        static constexpr DISPID SetKR930ProgrammingVoltage = 0x60060000;
        static constexpr DISPID SetKP811ProgrammingVoltage = 0x60060001;
        static constexpr DISPID SetKP812ProgrammingVoltage = 0x60060002;
    };
    // The burn voltage of each analog model, used from the next Open.
    virtual HRESULT SetKR930ProgrammingVoltage(BYTE value) noexcept = 0;
    virtual HRESULT SetKP811ProgrammingVoltage(BYTE value) noexcept = 0;
    virtual HRESULT SetKP812ProgrammingVoltage(BYTE value) noexcept = 0;
};

namespace keel::orvhipro {

inline constexpr CLSID CLSID_Programmer = vel::guid("{D6C95BB1-C38B-11D3-B7A1-00104B6EFA25}");
inline constexpr GUID LIBID_OrvHiPro = vel::guid("{7B0016C0-A347-11D3-B796-00104B6EFA25}");
inline constexpr GUID APPID_OrvHiPro = vel::guid("{699406F0-A34A-11D3-B796-00104B6EFA25}");
inline constexpr const char* kTypeLibraryHelpString = "Standard HiPro Component 1.0 Type Library";

inline constexpr const char16_t* kName = u"OrvHiPro";
inline constexpr const char16_t* kTitle = u"Standard HiPro Component";
inline constexpr const char16_t* kVersion = u"4.4.1 [07/22/2008]";

// The driver library the component imports.
inline constexpr const char* kDriverLibrary = "HIP32225.DLL";

inline const CatalogComponent& component() {
    static const CatalogComponent c{.kind = CatalogKind::Programmer,
                                    .clsid = CLSID_Programmer,
                                    .typeLib = LIBID_OrvHiPro,
                                    .typeLibHelpString = kTypeLibraryHelpString,
                                    .appId = APPID_OrvHiPro,
                                    .name = "OrvHiPro",
                                    .title = "Standard HiPro Component"};
    return c;
}

}  // namespace keel::orvhipro
