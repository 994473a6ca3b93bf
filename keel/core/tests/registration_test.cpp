// What vel-regsvr writes for the Keel module and for a catalog component, and what it removes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "keel/ids.h"
#include "keel/testing/fake_component.h"
#include "keel/testing/keel_test_env.h"
#include "vel/registry.h"

namespace {

using keel::testing::KeelTestEnv;
using vel::RegRoot;

// Opening fails when the key is absent, and opening does not create the key.
bool keyExists(RegRoot root, const std::string& path) {
    vel::RegKey k;
    return vel::RegKey::open(root, path, k) == ERROR_SUCCESS;
}

// An empty name reads the key's default value. A missing key or value gives nullopt, so comparing
// against the expected text fails instead of reading garbage.
std::optional<std::string> text(RegRoot root, const std::string& path, const std::string& name = "") {
    vel::RegKey k;
    std::string out;
    if (vel::RegKey::open(root, path, k) != ERROR_SUCCESS || k.getString(name, out) != ERROR_SUCCESS)
        return std::nullopt;
    return out;
}

// A missing DWORD gives nullopt, which lets tests check that a value is absent.
std::optional<DWORD> dword(RegRoot root, const std::string& path, const std::string& name) {
    vel::RegKey k;
    DWORD out = 0;
    if (vel::RegKey::open(root, path, k) != ERROR_SUCCESS || k.getDword(name, out) != ERROR_SUCCESS)
        return std::nullopt;
    return out;
}

struct KeelClass {
    CLSID clsid;
    std::string progId;
    std::string description;
};

// Core and Core2 are registered with the same description.
const KeelClass kClasses[] = {
    {keel::CLSID_Core, "Keel.Core", "KEEL Core Class"},
    {keel::CLSID_Core2, "Keel.Core2", "KEEL Core Class"},
    {keel::CLSID_DataLog, "Keel.DataLog", "KEEL DataLog Collection"},
    {keel::CLSID_DataLogEntry, "Keel.DataLogEntry", "KEEL Data Log Entry element"},
};

const std::string kAppId = "AppID\\{1BC285B0-A10E-11d3-B796-00104B6EFA25}";
const std::string kCategory1 = "Component Categories\\{1BC285B1-A10E-11d3-B796-00104B6EFA25}";
const std::string kCategory2 = "Component Categories\\{1BC285B2-A10E-11d3-B796-00104B6EFA25}";
// Built at run time from LIBID_KEEL, so it follows that identifier.
const std::string kTypeLib = "TypeLib\\" + vel::guidToString(keel::LIBID_KEEL);

TEST(KeelRegistration, WritesApplicationCategoriesProgIdsAndClasses) {
    // The default environment registers the module.
    KeelTestEnv env;
    EXPECT_EQ(text(RegRoot::HKCR, kAppId), "KEEL Core");
    EXPECT_EQ(text(RegRoot::HKCR, "AppID\\Keel.DLL", "AppID"), "{1BC285B0-A10E-11d3-B796-00104B6EFA25}");
    EXPECT_EQ(text(RegRoot::HKCR, kCategory1, "409"), "KEEL-compatible Controller Components");
    EXPECT_EQ(text(RegRoot::HKCR, kCategory2, "409"), "KEEL-compatible Product Component Libraries");
    EXPECT_EQ(text(RegRoot::HKCR, kTypeLib + "\\1.0"), "KEEL 1.0 Type Library");
    // The type library is registered for version 1.0 under locale 409 with a platform subkey named
    // "linux", and not under locale 0.
    EXPECT_TRUE(keyExists(RegRoot::HKCR, kTypeLib + "\\1.0\\409\\linux")) << "locale 0x409";
    EXPECT_FALSE(keyExists(RegRoot::HKCR, kTypeLib + "\\1.0\\0"));

    for (const KeelClass& c : kClasses) {
        SCOPED_TRACE(c.progId);
        const std::string clsid = vel::guidToString(c.clsid);
        // The versioned ProgID and the version-independent ProgID both carry the description and
        // the CLSID. CurVer points from the independent ProgID to the versioned one.
        EXPECT_EQ(text(RegRoot::HKCR, c.progId + ".1"), c.description);
        EXPECT_EQ(text(RegRoot::HKCR, c.progId + ".1\\CLSID"), clsid);
        EXPECT_EQ(text(RegRoot::HKCR, c.progId), c.description);
        EXPECT_EQ(text(RegRoot::HKCR, c.progId + "\\CLSID"), clsid);
        EXPECT_EQ(text(RegRoot::HKCR, c.progId + "\\CurVer"), c.progId + ".1");

        const std::string key = "CLSID\\" + clsid;
        EXPECT_EQ(text(RegRoot::HKCR, key), c.description);
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\ProgID"), c.progId + ".1");
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\VersionIndependentProgID"), c.progId);
        EXPECT_TRUE(keyExists(RegRoot::HKCR, key + "\\Programmable"));
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\TypeLib"), vel::guidToString(keel::LIBID_KEEL));
        // The in-process server entry holds the module's path with ThreadingModel "Both".
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\InprocServer32"), env.keelModule().string());
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\InprocServer32", "ThreadingModel"), "Both");
    }
}

TEST(KeelRegistration, ReplacesClassKeysWholeAndUnregistersEverything) {
    KeelTestEnv env(/*registerKeel=*/false, /*anyLocation=*/false);
    const std::string coreKey = "CLSID\\" + vel::guidToString(keel::CLSID_Core);
    vel::RegKey planted;
    // A subkey planted under Core's CLSID key before registration is gone afterwards, so
    // registration replaces the class key whole rather than adding to it.
    ASSERT_EQ(vel::RegKey::create(RegRoot::HKCR, coreKey + "\\Stale", planted), ERROR_SUCCESS);

    // Adding the module to "system" registers it, as the InprocServer32 check shows.
    auto installed = env.installation().addModule(keel::testing::keelModuleBuildPath(), "system");
    EXPECT_FALSE(keyExists(RegRoot::HKCR, coreKey + "\\Stale"));
    EXPECT_TRUE(keyExists(RegRoot::HKCR, coreKey + "\\InprocServer32"));

    // Unregistration removes the class, ProgID, AppID, category and type library keys, but keeps
    // the shared "AppID" and "Component Categories" parents.
    env.installation().registerModule(installed, /*unregister=*/true);
    for (const KeelClass& c : kClasses) {
        SCOPED_TRACE(c.progId);
        EXPECT_FALSE(keyExists(RegRoot::HKCR, "CLSID\\" + vel::guidToString(c.clsid)));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, c.progId));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, c.progId + ".1"));
    }
    EXPECT_FALSE(keyExists(RegRoot::HKCR, kAppId));
    EXPECT_FALSE(keyExists(RegRoot::HKCR, "AppID\\Keel.DLL"));
    EXPECT_FALSE(keyExists(RegRoot::HKCR, kCategory1));
    EXPECT_FALSE(keyExists(RegRoot::HKCR, kCategory2));
    EXPECT_FALSE(keyExists(RegRoot::HKCR, kTypeLib));
    EXPECT_TRUE(keyExists(RegRoot::HKCR, "AppID"));
    EXPECT_TRUE(keyExists(RegRoot::HKCR, "Component Categories"));
}

// The programmer and library schemes of RegisterCatalogComponent, through the fake module.
TEST(KeelRegistration, CatalogComponentsComeAndGoWithTheirMirrorKeys) {
    KeelTestEnv env(/*registerKeel=*/false, /*anyLocation=*/false);
    auto installed = env.addFakeComponent();

    // The ProgID stem, description, implemented category and HKLM mirror path expected for one
    // catalog component.
    struct Scheme {
        const keel::CatalogComponent& c;
        std::string stem;
        std::string description;
        std::string category;
        std::string mirror;
    };
    // Programmers are filed under the controller components category and the Programmers mirror.
    // Libraries are filed under the product libraries category and the Libraries mirror.
    const Scheme schemes[] = {
        {keel::testing::fakeProgrammer(), "KeelFakeProgrammer.Programmer", "Fake Programmer Component",
         vel::guidToString(keel::CATID_KeelControllerComponents), "SOFTWARE\\Orvex\\KEEL\\Programmers\\"},
        {keel::testing::fakeLibrary(), "KeelFakeLibrary.Library", "Library Class",
         vel::guidToString(keel::CATID_KeelProductLibraries), "SOFTWARE\\Orvex\\KEEL\\Libraries\\"},
    };
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.stem);
        const std::string clsid = vel::guidToString(s.c.clsid);
        const std::string key = "CLSID\\" + clsid;
        // Only libraries are expected to carry the ManID and LibraryID values.
        const bool library = s.c.kind == keel::CatalogKind::Library;
        EXPECT_EQ(text(RegRoot::HKCR, s.stem + ".1"), s.description);
        EXPECT_EQ(text(RegRoot::HKCR, s.stem + ".1\\CLSID"), clsid);
        EXPECT_EQ(text(RegRoot::HKCR, s.stem + "\\CurVer"), s.stem + ".1");
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\InprocServer32"), installed.string());
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\InprocServer32", "ThreadingModel"), "Both");
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\TypeLib"), vel::guidToString(s.c.typeLib));
        EXPECT_TRUE(keyExists(RegRoot::HKCR, key + "\\Programmable"));
        EXPECT_TRUE(keyExists(RegRoot::HKCR, key + "\\Implemented Categories\\" + s.category));
        // Name and Title are written twice: under the class key's "KEEL Catalog Info" in HKCR, and
        // under the mirror key in HKLM.
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\KEEL Catalog Info", "Name"), s.c.name);
        EXPECT_EQ(text(RegRoot::HKCR, key + "\\KEEL Catalog Info", "Title"), s.c.title);
        EXPECT_EQ(text(RegRoot::HKLM, s.mirror + clsid), s.c.name);
        EXPECT_EQ(text(RegRoot::HKLM, s.mirror + clsid, "Title"), s.c.title);
        // Each component gets an AppID keyed by its GUID and titled with its title. It also gets a
        // name-based ".DLL" entry that points back to that GUID.
        EXPECT_EQ(text(RegRoot::HKCR, "AppID\\" + vel::guidToString(s.c.appId)), s.c.title);
        EXPECT_EQ(text(RegRoot::HKCR, "AppID\\" + s.c.name + ".DLL", "AppID"), vel::guidToString(s.c.appId));
        // Checks both value locations. The root is HKCR for the "CLSID" path and HKLM for the
        // mirror.
        for (const std::string& values : {"CLSID\\" + clsid + "\\KEEL Catalog Info", s.mirror + clsid}) {
            const RegRoot root = values.starts_with("CLSID") ? RegRoot::HKCR : RegRoot::HKLM;
            if (library) {
                EXPECT_EQ(dword(root, values, "ManID"), s.c.manId);
                EXPECT_EQ(dword(root, values, "LibraryID"), s.c.libraryId);
            } else {
                // A programmer must have no ManID in either place.
                EXPECT_FALSE(dword(root, values, "ManID"));
            }
        }
    }

    // Unregistering removes, for each component, its mirror key, class key, both ProgIDs, both
    // AppID entries and its type library key.
    env.installation().registerModule(installed, /*unregister=*/true);
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.stem);
        const std::string clsid = vel::guidToString(s.c.clsid);
        EXPECT_FALSE(keyExists(RegRoot::HKLM, s.mirror + clsid));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, "CLSID\\" + clsid));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, s.stem));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, s.stem + ".1"));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, "AppID\\" + vel::guidToString(s.c.appId)));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, "AppID\\" + s.c.name + ".DLL"));
        EXPECT_FALSE(keyExists(RegRoot::HKCR, "TypeLib\\" + vel::guidToString(s.c.typeLib)));
    }
    // The mirror parents stay after their last component subkey is removed.
    EXPECT_TRUE(keyExists(RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Programmers"));
    EXPECT_TRUE(keyExists(RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Libraries"));
}

}  // namespace
