// RegistrationScript against a temporary registry: what registration writes and what
// unregistration takes away, beside entries the script does not own.
#include <gtest/gtest.h>

#include <fstream>

#include "vel/com/errorinfo.h"
#include "vel/module/registration_script.h"
#include "vel/registry.h"
#include "vel/testing/temp_installation.h"

namespace {

using vel::KeyMode;
using vel::RegKey;
using vel::RegRoot;

bool keyExists(RegRoot root, const std::string& path) {
    RegKey k;
    return RegKey::open(root, path, k) == ERROR_SUCCESS;
}

// Same as the HKCR helper in the module test, but it takes the root so HKLM paths can be checked
// too.
std::string str(RegRoot root, const std::string& path, const std::string& name = "") {
    RegKey k;
    if (RegKey::open(root, path, k) != ERROR_SUCCESS) return "<no key>";
    std::string v;
    if (k.getString(name, v) != ERROR_SUCCESS) return "<no value>";
    return v;
}

// Creates the key if needed and sets one string value, for entries that the script does not own.
void put(RegRoot root, const std::string& path, const std::string& name, const std::string& value) {
    RegKey k;
    ASSERT_EQ(RegKey::create(root, path, k), ERROR_SUCCESS);
    ASSERT_EQ(k.setString(name, value), ERROR_SUCCESS);
}

// The module path is only written as text, through %MODULE% and InprocServer32; no file at this
// path is opened.
const std::filesystem::path kModule = "/opt/vel/modules/thing.so";

// Covers the three key modes. NoRemove keeps its key and its values, and ForceRemove drops the
// whole existing tree on registration and again on unregistration. The default mode removes only
// the values and subkeys the script wrote, and deletes the key only when nothing foreign is left
// in it.
TEST(RegistrationScript, KeyModesOnUnregistration) {
    vel::testing::TempInstallation inst;
    vel::RegistrationScript s;
    s.key(RegRoot::HKLM, "SOFTWARE\\Maker", KeyMode::NoRemove).value("Owner", "maker");
    // %MODULE% is replaced by the module path that was given to registerServer.
    s.key(RegRoot::HKLM, "SOFTWARE\\Maker\\Replaced", KeyMode::ForceRemove).value("", "%MODULE%");
    s.key(RegRoot::HKLM, "SOFTWARE\\Maker\\Shared").value("Mine", "1").value("Count", DWORD{5});
    // key("Child") opens a subkey relative to Alone, which also gets a three-byte binary value.
    s.key(RegRoot::HKLM, "SOFTWARE\\Maker\\Alone").binary("Blob", {1, 2, 3}).key("Child").value("", "c");

    // Present before: a foreign subkey inside the ForceRemove key (dropped on registration),
    // a foreign value in the shared key (kept throughout).
    put(RegRoot::HKLM, "SOFTWARE\\Maker\\Replaced\\Old", "", "stale");
    put(RegRoot::HKLM, "SOFTWARE\\Maker\\Shared", "Theirs", "keep");

    s.registerServer(kModule);
    EXPECT_FALSE(keyExists(RegRoot::HKLM, "SOFTWARE\\Maker\\Replaced\\Old"));
    EXPECT_EQ(str(RegRoot::HKLM, "SOFTWARE\\Maker\\Replaced"), kModule.string());
    EXPECT_EQ(str(RegRoot::HKLM, "SOFTWARE\\Maker\\Shared", "Mine"), "1");
    EXPECT_EQ(str(RegRoot::HKLM, "SOFTWARE\\Maker\\Alone\\Child"), "c");
    RegKey shared;
    ASSERT_EQ(RegKey::open(RegRoot::HKLM, "SOFTWARE\\Maker\\Shared", shared), ERROR_SUCCESS);
    DWORD count = 0;
    EXPECT_EQ(shared.getDword("Count", count), ERROR_SUCCESS);
    EXPECT_EQ(count, 5u);

    // Someone adds below the ForceRemove key after registration: its tree still goes.
    put(RegRoot::HKLM, "SOFTWARE\\Maker\\Replaced\\Later", "", "x");
    s.unregisterServer(kModule);
    // ForceRemove also deletes Later, although it was added after registration.
    EXPECT_FALSE(keyExists(RegRoot::HKLM, "SOFTWARE\\Maker\\Replaced"));
    // Alone held only the script's own entries, so the key itself goes.
    EXPECT_FALSE(keyExists(RegRoot::HKLM, "SOFTWARE\\Maker\\Alone"));
    EXPECT_EQ(str(RegRoot::HKLM, "SOFTWARE\\Maker\\Shared", "Theirs"), "keep");
    EXPECT_EQ(str(RegRoot::HKLM, "SOFTWARE\\Maker\\Shared", "Mine"), "<no value>");
    // NoRemove keeps even the value the script wrote.
    EXPECT_EQ(str(RegRoot::HKLM, "SOFTWARE\\Maker", "Owner"), "maker");

    // Unregistering again finds nothing to do and does not fail.
    EXPECT_NO_THROW(s.unregisterServer(kModule));
    // SOFTWARE, which lies above every key of the script, must survive both unregistrations.
    EXPECT_TRUE(keyExists(RegRoot::HKLM, "SOFTWARE"));
}

// In the default mode the script's own default value and CLSID subkey are removed, but the key
// stays because a foreign subkey is still in it.
TEST(RegistrationScript, DefaultKeyStaysWhileAForeignSubkeyRemains) {
    vel::testing::TempInstallation inst;
    vel::RegistrationScript s;
    s.key(RegRoot::HKCR, "Thing.Kind").value("", "Thing").key("CLSID").value("", "{X}");
    s.registerServer(kModule);
    put(RegRoot::HKCR, "Thing.Kind\\Foreign", "", "f");
    s.unregisterServer(kModule);
    EXPECT_FALSE(keyExists(RegRoot::HKCR, "Thing.Kind\\CLSID"));
    EXPECT_EQ(str(RegRoot::HKCR, "Thing.Kind"), "<no value>");
    EXPECT_EQ(str(RegRoot::HKCR, "Thing.Kind\\Foreign"), "f");
}

TEST(RegistrationScript, ClassEntriesAndVariables) {
    vel::testing::TempInstallation inst;
    constexpr CLSID clsid = vel::guid("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");
    constexpr GUID typeLib = vel::guid("{11112222-3333-4444-5555-666677778888}");
    vel::RegistrationScript s;
    // Variables are referenced as %NAME% inside descriptions and values.
    s.define("VERSION", "2.1");
    s.addClass({.clsid = clsid,
                .description = "Thing %VERSION%",
                .threadingModel = "Both",
                .progId = "Maker.Thing.1",
                .versionIndependentProgId = "Maker.Thing",
                .typeLib = typeLib});
    // Only defined variables are replaced: "100% %UNKNOWN% %VERSION%" becomes "100% %UNKNOWN%
    // 2.1", and the lone percent sign and the unknown name stay as written.
    s.key(RegRoot::HKCR, "Maker.Thing").value("Note", "100% %UNKNOWN% %VERSION%");
    s.registerServer(kModule);

    // The CLSID is written in upper case although it was given in lower case.
    const std::string key = "CLSID\\{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
    struct Expect {
        std::string path, name, value;
    };
    const Expect expected[] = {
        {key, "", "Thing 2.1"},
        {key + "\\InprocServer32", "", kModule.string()},
        {key + "\\InprocServer32", "ThreadingModel", "Both"},
        {key + "\\ProgID", "", "Maker.Thing.1"},
        {key + "\\VersionIndependentProgID", "", "Maker.Thing"},
        {key + "\\TypeLib", "", "{11112222-3333-4444-5555-666677778888}"},
        {"Maker.Thing.1", "", "Thing 2.1"},
        {"Maker.Thing.1\\CLSID", "", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"},
        {"Maker.Thing", "", "Thing 2.1"},
        {"Maker.Thing\\CLSID", "", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"},
        {"Maker.Thing\\CurVer", "", "Maker.Thing.1"},
        {"Maker.Thing", "Note", "100% %UNKNOWN% 2.1"},
    };
    for (const Expect& e : expected) EXPECT_EQ(str(RegRoot::HKCR, e.path, e.name), e.value) << e.path << " " << e.name;
    // addClass also creates a Programmable key under the class.
    EXPECT_TRUE(keyExists(RegRoot::HKCR, key + "\\Programmable"));
    // HKCR is HKLM\Software\Classes.
    EXPECT_EQ(str(RegRoot::HKLM, "Software\\Classes\\" + key), "Thing 2.1");

    s.unregisterServer(kModule);
    // Unregistration takes both ProgID trees and the class key but leaves the shared CLSID parent.
    for (const char* gone : {"Maker.Thing", "Maker.Thing.1"}) EXPECT_FALSE(keyExists(RegRoot::HKCR, gone)) << gone;
    EXPECT_FALSE(keyExists(RegRoot::HKCR, key));
    EXPECT_TRUE(keyExists(RegRoot::HKCR, "CLSID"));
}

// An empty threadingModel writes no ThreadingModel value, and a ProgID equal to the
// version-independent one gets no CurVer. An empty description still writes an empty default
// value, which is different from having no value.
TEST(RegistrationScript, AClassWithoutThreadingModelOrVersionedProgId) {
    vel::testing::TempInstallation inst;
    constexpr CLSID clsid = vel::guid("{4F7B6431-03D8-4505-A305-587563553761}");
    vel::RegistrationScript s;
    s.addClass({.clsid = clsid, .description = "", .threadingModel = "", .progId = "Lib.Thing", .versionIndependentProgId = "Lib.Thing"});
    s.registerServer(kModule);
    const std::string key = "CLSID\\" + vel::guidToString(clsid);
    EXPECT_EQ(str(RegRoot::HKCR, key), "");
    EXPECT_EQ(str(RegRoot::HKCR, key + "\\InprocServer32", "ThreadingModel"), "<no value>");
    EXPECT_FALSE(keyExists(RegRoot::HKCR, "Lib.Thing\\CurVer"));
    EXPECT_EQ(str(RegRoot::HKCR, "Lib.Thing\\CLSID"), vel::guidToString(clsid));
}

// Registering into an unparsable HKLM hive must throw OleError with
// HRESULT_FROM_WIN32(ERROR_BADDB). The error names the key with its full root name and uses the
// module's file name as its source.
TEST(RegistrationScript, AWriteFailureNamesTheKey) {
    vel::testing::TempInstallation inst;
    // A hive that cannot be parsed is never written.
    std::ofstream(inst.registryDir() / "HKLM.reg") << "this is no hive\n";
    vel::RegistrationScript s;
    // HKCR lies in the HKLM hive, which is why the broken HKLM.reg makes this write fail.
    s.key(RegRoot::HKCR, "Thing.Kind").value("", "Thing");
    try {
        s.registerServer(kModule);
        ADD_FAILURE() << "registration succeeded";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.hr, HRESULT_FROM_WIN32(ERROR_BADDB));
        EXPECT_NE(e.description.find("HKEY_CLASSES_ROOT\\Thing.Kind"), std::string::npos) << e.description;
        EXPECT_EQ(e.source, "thing.so");
    }
    EXPECT_EQ(inst.hklmText(), "this is no hive\n");
}

}  // namespace
