/*
 * Turns a CatalogComponent into one registration script that holds the class and ProgIDs, the
 * category, the catalog info, the mirror key, the AppIDs and an optional type library entry. It
 * then runs that script in either direction. catalogComponentScript only builds the script.
 * RegisterCatalogComponent and UnregisterCatalogComponent each rebuild the same script, so
 * registering and unregistering act on the same set of keys.
 */
#include "keel/common/catalog_registration.h"

#include <cstdio>

#include "keel/ids.h"

namespace keel {

void addTypeLibrary(vel::RegistrationScript& script, const GUID& libid, std::string_view helpString, LCID lcid) {
    // ForceRemove replaces the version key whole, so locale subkeys left from an earlier
    // registration do not survive.
    auto version = script.key(vel::RegRoot::HKCR, "TypeLib\\" + vel::guidToString(libid) + "\\1.0",
                              vel::KeyMode::ForceRemove);
    version.value("", helpString);
    char locale[16];
    // The locale is written in lowercase hexadecimal without padding: 0x409 gives "409" and 0
    // gives "0". The test reads the module path that registerServer was given back out of this
    // value.
    std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(lcid));
    version.key(std::string(locale) + "\\linux").value("", "%MODULE%");
    // The parent key is named in the script as well. After unregistration the test finds no
    // TypeLib\{libid} key at all.
    script.key(vel::RegRoot::HKCR, "TypeLib\\" + vel::guidToString(libid));
}

vel::RegistrationScript catalogComponentScript(const CatalogComponent& c) {
    const bool library = c.kind == CatalogKind::Library;
    const std::string clsid = vel::guidToString(c.clsid);
    const std::string stem = c.name + (library ? ".Library" : ".Programmer");

    vel::RegistrationScript script;
    script.addClass({.clsid = c.clsid,
                     .description = library ? std::string("Library Class") : c.title,
                     .threadingModel = "Both",
                     .progId = stem + ".1",
                     .versionIndependentProgId = stem,
                     .typeLib = c.typeLib});

    // Libraries and programmers differ in category, ProgID suffix, class description, mirror
    // subkey and type library locale. Everything else is built the same way.
    const CATID& category = library ? CATID_KeelProductLibraries : CATID_KeelControllerComponents;
    auto cls = script.key(vel::RegRoot::HKCR, "CLSID\\" + clsid);
    cls.key("Implemented Categories\\" + vel::guidToString(category));
    auto info = cls.key("KEEL Catalog Info");
    info.value("Name", c.name).value("Title", c.title);

    auto mirror = script.key(vel::RegRoot::HKLM,
                             std::string("SOFTWARE\\Orvex\\KEEL\\") + (library ? "Libraries\\" : "Programmers\\") + clsid,
                             vel::KeyMode::ForceRemove);
    mirror.value("", c.name).value("Title", c.title);
    // ManID and LibraryID go into both the catalog info and the mirror key, and only for
    // libraries.
    if (library) {
        info.value("ManID", c.manId).value("LibraryID", c.libraryId);
        mirror.value("ManID", c.manId).value("LibraryID", c.libraryId);
    }

    const std::string appId = vel::guidToString(c.appId);
    script.key(vel::RegRoot::HKCR, "AppID\\" + appId).value("", c.title);
    script.key(vel::RegRoot::HKCR, "AppID\\" + c.name + ".DLL").value("AppID", appId);

    // GUID_NULL means no type library. An empty help string falls back to the name, so "Sample"
    // gives "Sample 1.0 Type Library".
    if (c.typeLib != GUID_NULL)
        addTypeLibrary(script, c.typeLib,
                       c.typeLibHelpString.empty() ? c.name + " 1.0 Type Library" : c.typeLibHelpString,
                       library ? 0x409 : 0);
    return script;
}

void RegisterCatalogComponent(const CatalogComponent& component) {
    catalogComponentScript(component).registerServer();
}

void UnregisterCatalogComponent(const CatalogComponent& component) {
    catalogComponentScript(component).unregisterServer();
}

}  // namespace keel
