// Registration of a component that the core's catalogs list: a programmer component or a product
// library. Both make the three entries of the catalog contract: the implemented category, the
// `KEEL Catalog Info` key below the class, and the mirror key below HKLM\SOFTWARE\Orvex\KEEL.
#pragma once

#include <string>
#include <string_view>

#include "vel/com/guid.h"
#include "vel/module/registration_script.h"

namespace keel {

enum class CatalogKind { Programmer, Library };

struct CatalogComponent {
    CatalogKind kind = CatalogKind::Programmer;
    CLSID clsid{};
    GUID typeLib{};  // the component's own type library; GUID_NULL: none
    // Its help string; empty: "<Name> 1.0 Type Library". (The braces keep designated
    // initializers that skip it free of -Wmissing-field-initializers.)
    std::string typeLibHelpString{};
    GUID appId{};
    std::string name;   // the catalog Name, also the stem of the ProgIDs and of "<Name>.DLL"
    std::string title;
    DWORD manId = 0;      // libraries only
    DWORD libraryId = 0;  // libraries only
};

// The registry entries of the component:
//  - ProgIDs <Name>.Programmer[.1] (description = Title) or <Name>.Library[.1] ("Library Class");
//  - HKCR\CLSID\{clsid} (replaced whole) with the standard class entries, ThreadingModel "Both",
//    Implemented Categories\{category}, KEEL Catalog Info (Name, Title; ManID and LibraryID for
//    a library);
//  - the mirror key HKLM\SOFTWARE\Orvex\KEEL\Programmers\{clsid} or ...\Libraries\{clsid}
//    (replaced whole; the keys above it are never removed);
//  - HKCR\AppID\{appid} = Title and HKCR\AppID\<Name>.DLL with AppID;
//  - the type library entry (see addTypeLibrary), when typeLib is given.
vel::RegistrationScript catalogComponentScript(const CatalogComponent& component);

// Run the script for the module this code is linked into; throw vel::OleError on failure.
void RegisterCatalogComponent(const CatalogComponent& component);
void UnregisterCatalogComponent(const CatalogComponent& component);

// HKCR\TypeLib\{libid}\1.0 (replaced whole) with the help string and <lcid>\linux naming the
// module, the locale in hexadecimal ("409" for 0x409). A product library's type library has the
// locale 0x409, a programmer component's 0.
void addTypeLibrary(vel::RegistrationScript& script, const GUID& libid, std::string_view helpString, LCID lcid);

}  // namespace keel
