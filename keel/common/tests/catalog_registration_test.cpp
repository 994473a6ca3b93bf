// The type library entry of a catalog component: its help string, default or given.
#include <gtest/gtest.h>

#include <string>

#include "keel/common/catalog_registration.h"
#include "vel/registry.h"
#include "vel/testing/temp_installation.h"

namespace {

// One type library GUID is shared by every case, so each case inspects the same TypeLib key.
constexpr GUID kLibId = vel::guid("{5B7F2C91-3E0A-4D8B-9F61-2A4C8E0D7B13}");

TEST(CatalogRegistration, TypeLibraryHelpStringDefaultsToTheName) {
    struct Case {
        const char* what;
        keel::CatalogKind kind;
        GUID typeLib;
        std::string helpString;
        const char* expected;  // null: no type library entry
        const char* locale;    // the locale key below 1.0
    };
    // The cases cover the default help string, a given one, no type library (GUID_NULL, where the
    // given help string is ignored) and a product library, whose locale key is 409 instead of 0.
    const Case cases[] = {
        {"default", keel::CatalogKind::Programmer, kLibId, "", "Sample 1.0 Type Library", "0"},
        {"given", keel::CatalogKind::Programmer, kLibId, "Sample Component 1.0 Type Library",
         "Sample Component 1.0 Type Library", "0"},
        {"no library", keel::CatalogKind::Programmer, GUID_NULL, "Ignored", nullptr, nullptr},
        {"product library", keel::CatalogKind::Library, kLibId, "", "Sample 1.0 Type Library", "409"},
    };
    const std::string typeLibKey = "TypeLib\\" + vel::guidToString(kLibId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // It is constructed inside the loop, so each case gets its own installation.
        vel::testing::TempInstallation installation;
        const keel::CatalogComponent component{.kind = c.kind,
                                               .clsid = vel::guid("{0C4E9A27-61D5-4B3F-8E2A-7D90B1C6F458}"),
                                               .typeLib = c.typeLib,
                                               .typeLibHelpString = c.helpString,
                                               .appId = vel::guid("{E2B81D64-9A3C-4F07-B5D2-3C6A0F9E8172}"),
                                               .name = "Sample",
                                               .title = "Sample Component"};
        const vel::RegistrationScript script = keel::catalogComponentScript(component);
        // Registering with an explicit module path lets the test compare the linux subkey's
        // default value against that exact path.
        script.registerServer("/opt/sample/Sample.so");

        vel::RegKey key;
        // Without a type library no TypeLib key may exist. continue skips the unregistration check
        // for that case.
        if (!c.expected) {
            EXPECT_NE(vel::RegKey::open(vel::RegRoot::HKCR, typeLibKey, key), ERROR_SUCCESS);
            continue;
        }
        std::string text;
        // The help string is the default value of the 1.0 key, and the locale subkey sits below
        // it.
        ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, typeLibKey + "\\1.0", key), ERROR_SUCCESS);
        ASSERT_EQ(key.getString("", text), ERROR_SUCCESS);
        EXPECT_EQ(text, c.expected);
        ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, typeLibKey + "\\1.0\\" + c.locale + "\\linux", key),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.getString("", text), ERROR_SUCCESS);
        EXPECT_EQ(text, "/opt/sample/Sample.so");

        // Unregistration must remove the whole TypeLib\{libid} key, not just its 1.0 version.
        script.unregisterServer("/opt/sample/Sample.so");
        EXPECT_NE(vel::RegKey::open(vel::RegRoot::HKCR, typeLibKey, key), ERROR_SUCCESS);
    }
}

}  // namespace
