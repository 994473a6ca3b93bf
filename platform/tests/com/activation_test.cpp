/*
 * Tests in-process COM activation against a per-test temporary registry. They cover which module
 * file gets loaded for a registered class, which paths and files are refused with what HRESULT and
 * error text, how classes registered at run time take precedence, per-thread initialisation
 * counting, and ProgID lookup through CurVer. The Activation fixture copies a built test module
 * into the test folder with chosen permissions and writes the InprocServer32 key for a class. A
 * table of refusal cases drives one parameterised test: each case prepares files and registry
 * entries, then a shared attempt checks the HRESULT, the error description and that the refused
 * file never got loaded.
 */
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "com_fixture.h"
#include "test_tag.h"
#include "vel/com/snapshot_enum.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace {

using vel::ComPtr;
using vel::RegKey;
using vel::RegRoot;
using vel::comtest::isLoaded;
namespace fs = std::filesystem;

// A class id for which the test module gives no class object. Tests only register it at run time
// or leave it unregistered.
constexpr CLSID kOtherClass = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E11}");

// Answers Tag with the value fixed at construction, so a test can tell which factory made an
// object.
class TaggedThing final : public vel::detail::SimpleObject<ITestTag> {
public:
    explicit TaggedThing(LONG tag) : tag_(tag) {}
    HRESULT Tag(LONG* value) noexcept override {
        *value = tag_;
        return S_OK;
    }

private:
    LONG tag_;
};

// A class factory registered in-process; remembers the outer object it was given.
class TagFactory final : public vel::detail::SimpleObject<IClassFactory> {
public:
    explicit TagFactory(LONG tag) : tag_(tag) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override {
        // The outer object is recorded without a reference, only for comparison. It is not
        // refused, so aggregation requests go through.
        lastOuter = outer;
        auto* thing = new TaggedThing(tag_);
        HRESULT hr = thing->QueryInterface(riid, ppv);
        // Release drops the reference held since construction, leaving the one QueryInterface gave
        // the caller. If QueryInterface fails, nothing keeps the object alive.
        thing->Release();
        return hr;
    }
    // Lock requests are accepted and ignored.
    HRESULT LockServer(BOOL) noexcept override { return S_OK; }
    IUnknown* lastOuter = nullptr;

private:
    LONG tag_;
};

class Activation : public vel::comtest::ComTest {
protected:
    // A copy of a built module at dir_/<folder>/<name> with the given modes.
    fs::path install(const char* built, const std::string& folder, const std::string& name,
                     fs::perms fileMode = fs::perms(0755), fs::perms folderMode = fs::perms(0755)) {
        // Modes are set after creation so a test can make a folder 0777 or a file group-writable
        // regardless of the umask. overwrite_existing allows reinstalling the same name.
        const fs::path dir = dir_ / folder;
        fs::create_directories(dir);
        fs::permissions(dir, folderMode);
        const fs::path file = dir / name;
        fs::copy_file(built, file, fs::copy_options::overwrite_existing);
        fs::permissions(file, fileMode);
        return file;
    }

    // ASSERT_ failures in a void helper return only from the helper, not from the test body. The
    // key's default value is the module path, with ThreadingModel Both.
    static void registerServer(const CLSID& clsid, const std::string& path) {
        RegKey key;
        ASSERT_EQ(RegKey::create(RegRoot::HKCR, "CLSID\\" + vel::guidToString(clsid) + "\\InprocServer32", key),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.setString("", path), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("ThreadingModel", "Both"), ERROR_SUCCESS);
    }

    // Gives -1 when creation fails, because Tag is then never called. The creation HRESULT goes to
    // hr when the caller asks for it.
    static LONG tagOf(const CLSID& clsid, HRESULT* hr = nullptr) {
        ComPtr<ITestTag> thing;
        HRESULT r = vel::createInstance(clsid, thing, CLSCTX_ALL);
        if (hr) *hr = r;
        LONG tag = -1;
        if (thing) thing->Tag(&tag);
        return tag;
    }
};

TEST_F(Activation, LoadsTheRegisteredModuleOnceThroughItsRealPath) {
    const fs::path module = install(COMTEST_MODULE, "mods", "thing.so");
    // The registered path is a symbolic link in another folder; the real file is what gets loaded.
    fs::create_directories(dir_ / "links");
    fs::create_symlink(module, dir_ / "links" / "alias.so");
    registerServer(CLSID_ModuleThing, (dir_ / "links" / "alias.so").string());

    HRESULT hr = E_FAIL;
    EXPECT_EQ(tagOf(CLSID_ModuleThing, &hr), kModuleTag);
    EXPECT_EQ(hr, S_OK);
    // Checked with the real file's path, so this passes only if the loader resolved the symbolic
    // link.
    EXPECT_TRUE(isLoaded(module));
    void* first = nullptr;
    void* second = nullptr;
    // Both calls must give the same handle, showing that the link and the real path name one
    // loaded module.
    ASSERT_EQ(vel::loadModule(module, &first), S_OK);
    ASSERT_EQ(vel::loadModule(dir_ / "links" / "alias.so", &second), S_OK);
    EXPECT_EQ(first, second);

    for (DWORD context : {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_HANDLER, CLSCTX_ALL, DWORD{0x17}}) {
        ComPtr<ITestTag> thing;
        EXPECT_EQ(CoCreateInstance(CLSID_ModuleThing, nullptr, context, ITestTag::iid, thing.putVoid()), S_OK);
    }
    // Only InprocServer32 was written, so asking for local or remote servers alone finds no
    // registration.
    ComPtr<ITestTag> remote;
    EXPECT_EQ(CoCreateInstance(CLSID_ModuleThing, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, ITestTag::iid,
                               remote.putVoid()),
              REGDB_E_CLASSNOTREG);
}

// Declared early so RefusalCase's prepare can take a reference to it; the class itself needs
// RefusalCase for WithParamInterface.
class ActivationRefusal;

// The start of the error text for a module of CLSID_ModuleThing.
std::string refused(const std::string& path, const std::string& reason) {
    // Tests only require the description to contain this text. For NotAModule the loader's own
    // message follows the colon.
    return path + " of class " + vel::guidToString(CLSID_ModuleThing) + " is refused: " + reason;
}

struct RefusalCase {
    const char* name;
    HRESULT expected;
    // Prepares the files, registers CLSID_ModuleThing or kOtherClass and gives the file that must
    // not be loaded (empty when the file is loaded legitimately) and the text the error names.
    std::function<void(ActivationRefusal&, CLSID&, fs::path& notLoaded, std::string& named)> prepare;
    // When set, the attempt runs on a fresh thread on which COM was never initialised.
    bool withoutCom = false;
};

// Lets gtest show a case by its name in failure messages instead of raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Re-exports the protected helpers so the table's lambdas, which are not members, can call them.
class ActivationRefusal : public Activation, public ::testing::WithParamInterface<RefusalCase> {
public:
    using Activation::install;
    using Activation::registerServer;
    fs::path dir() const { return dir_; }
};

TEST_P(ActivationRefusal, FailsWithItsHresultAndNamesTheReason) {
    const RefusalCase& c = GetParam();
    CLSID clsid = CLSID_ModuleThing;
    fs::path notLoaded;
    std::string named;
    // prepare may replace clsid, as ClassNotServed and NotRegistered do with kOtherClass.
    c.prepare(*this, clsid, notLoaded, named);

    HRESULT hr = S_OK;
    std::string description;
    auto attempt = [&] {
        ComPtr<ITestTag> thing;
        hr = vel::createInstance(clsid, thing);
        // Every refusal must leave the out pointer empty. The description is taken inside attempt
        // so it is read on the thread where the call failed.
        EXPECT_FALSE(thing);
        description = takeErrorDescription();
    };
    if (c.withoutCom)
        std::thread(attempt).join();
    else
        attempt();

    EXPECT_EQ(hr, c.expected) << vel::hresultText(hr) << ": " << description;
    EXPECT_NE(description.find(named), std::string::npos) << description;
    // Only cases that point at an existing module check the loader; MissingFile, for example,
    // leaves notLoaded empty.
    if (!notLoaded.empty()) {
        EXPECT_FALSE(isLoaded(notLoaded)) << notLoaded;
    }
}

const RefusalCase kRefusals[] = {
    {"RelativePath", E_ACCESSDENIED,
     [](ActivationRefusal& t, CLSID&, fs::path& notLoaded, std::string& named) {
         notLoaded = t.install(COMTEST_MODULE, "mods", "relative.so");
         // After chdir the relative name resolves to a real file, so the refusal has to come from
         // the path being relative, not from a missing file.
         ASSERT_EQ(::chdir((t.dir() / "mods").c_str()), 0);
         t.registerServer(CLSID_ModuleThing, "relative.so");
         named = refused("relative.so", "the path is not absolute");
     }},
    {"MissingFile", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
     [](ActivationRefusal& t, CLSID&, fs::path&, std::string& named) {
         const std::string path = (t.dir() / "mods" / "missing.so").string();
         t.registerServer(CLSID_ModuleThing, path);
         named = refused(path, "the file does not exist");
     }},
    {"GroupWritableFile", E_ACCESSDENIED,
     [](ActivationRefusal& t, CLSID&, fs::path& notLoaded, std::string& named) {
         // File mode 0775 makes the module writable by its group.
         notLoaded = t.install(COMTEST_MODULE, "mods", "groupwritable.so", fs::perms(0775));
         t.registerServer(CLSID_ModuleThing, notLoaded.string());
         named = refused(notLoaded.string(), "the file is writable by group or others");
     }},
    {"WorldWritableFolder", E_ACCESSDENIED,
     [](ActivationRefusal& t, CLSID&, fs::path& notLoaded, std::string& named) {
         // The file itself is 0755 but its folder is 0777, so the folder check must refuse it.
         notLoaded = t.install(COMTEST_MODULE, "open", "inopen.so", fs::perms(0755), fs::perms(0777));
         t.registerServer(CLSID_ModuleThing, notLoaded.string());
         named = refused(notLoaded.string(), "the folder " + (t.dir() / "open").string() + " is writable by group or others");
     }},
    {"LinkIntoWorldWritableFolder", E_ACCESSDENIED,
     [](ActivationRefusal& t, CLSID&, fs::path& notLoaded, std::string& named) {
         // The link sits in an ordinary folder while its target sits in a 0777 one. The error
         // names the registered link path together with the target's folder.
         notLoaded = t.install(COMTEST_MODULE, "open", "behindlink.so", fs::perms(0755), fs::perms(0777));
         fs::create_directories(t.dir() / "safe");
         fs::create_symlink(notLoaded, t.dir() / "safe" / "link.so");
         t.registerServer(CLSID_ModuleThing, (t.dir() / "safe" / "link.so").string());
         named = refused((t.dir() / "safe" / "link.so").string(),
                         "the folder " + (t.dir() / "open").string() + " is writable by group or others");
     }},
    {"NotAModule", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
     [](ActivationRefusal& t, CLSID&, fs::path&, std::string& named) {
         const fs::path file = t.dir() / "mods" / "text.so";
         fs::create_directories(file.parent_path());
         // A text file with mode 0755 passes the permission checks, so the refusal has to come
         // from the loader.
         std::ofstream(file) << "not a shared object\n";
         fs::permissions(file, fs::perms(0755));
         t.registerServer(CLSID_ModuleThing, file.string());
         named = refused(file.string(), "the file cannot be loaded: ");
     }},
    {"NoDllGetClassObject", CO_E_ERRORINDLL,
     [](ActivationRefusal& t, CLSID&, fs::path&, std::string& named) {
         // The refusal text here has no "is refused" wording, so it is written out in full instead
         // of built with refused().
         fs::path file = t.install(COMTEST_NOEXPORT, "mods", "noexport.so");
         t.registerServer(CLSID_ModuleThing, file.string());
         named = file.string() + " of class " + vel::guidToString(CLSID_ModuleThing) + " does not export DllGetClassObject";
     }},
    {"ClassNotServed", CLASS_E_CLASSNOTAVAILABLE,
     [](ActivationRefusal& t, CLSID& clsid, fs::path&, std::string& named) {
         // This module loads but gives no class object for kOtherClass.
         fs::path file = t.install(COMTEST_MODULE, "mods", "other.so");
         clsid = kOtherClass;
         t.registerServer(kOtherClass, file.string());
         named = file.string() + " of class " + vel::guidToString(kOtherClass) + " gives no class object";
     }},
    {"NotRegistered", REGDB_E_CLASSNOTREG,
     [](ActivationRefusal&, CLSID& clsid, fs::path&, std::string& named) {
         // Nothing is registered under kOtherClass, so no module is loaded at all.
         clsid = kOtherClass;
         named = vel::guidToString(kOtherClass) + " is not registered";
     }},
    {"ThreadWithoutCom", CO_E_NOTINITIALIZED,
     [](ActivationRefusal& t, CLSID&, fs::path& notLoaded, std::string& named) {
         // The registration is valid; only the missing initialisation on the calling thread makes
         // this fail, and the module must not even be loaded.
         notLoaded = t.install(COMTEST_MODULE, "mods", "fine.so");
         t.registerServer(CLSID_ModuleThing, notLoaded.string());
         named = "not initialised";
     },
     true},
};

// Names each instance after its case, so a failure reads as
// Table/ActivationRefusal.FailsWithItsHresultAndNamesTheReason/RelativePath.
INSTANTIATE_TEST_SUITE_P(Table, ActivationRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(Activation, CheckModulePathTable) {
    const fs::path good = install(COMTEST_MODULE, "mods", "check.so");
    // Mode 0757 makes the file writable by others but not by its group.
    const fs::path otherWritable = install(COMTEST_MODULE, "mods", "otherwritable.so", fs::perms(0757));
    // A folder with a module's name exists but is not a regular file, so it is denied rather than
    // reported as not found.
    fs::create_directories(dir_ / "notafile.so");
    // Relative and empty paths are denied. A missing file is not found whether or not its folder
    // exists.
    struct Case {
        fs::path path;
        HRESULT expected;
    } cases[] = {
        {good, S_OK},
        {"mods/check.so", E_ACCESSDENIED},
        {"", E_ACCESSDENIED},
        {otherWritable, E_ACCESSDENIED},
        {dir_ / "notafile.so", E_ACCESSDENIED},
        {dir_ / "mods" / "absent.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {dir_ / "absent" / "x.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(vel::checkModulePath(c.path, &reason), c.expected) << c.path << ": " << reason;
        // A reason must be filled in exactly when the check fails.
        EXPECT_EQ(reason.empty(), c.expected == S_OK) << c.path;
    }
}

TEST_F(Activation, RegisteredClassObjectWinsOverTheRegistryUntilRevoked) {
    registerServer(CLSID_ModuleThing, install(COMTEST_MODULE, "mods", "thing.so").string());
    // attach adopts the construction reference without adding one.
    auto factory = ComPtr<TagFactory>::attach(new TagFactory(7));
    DWORD cookie = 0;
    // While registered, this factory serves the class even though the registry names a module for
    // it.
    ASSERT_EQ(CoRegisterClassObject(CLSID_ModuleThing, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EXPECT_EQ(tagOf(CLSID_ModuleThing), 7);
    // A multiple-use registration serves repeated activations.
    EXPECT_EQ(tagOf(CLSID_ModuleThing), 7);

    // The outer object goes to the factory as it is.
    ComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateInstance(CLSID_ModuleThing, factory.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.putVoid()),
              S_OK);
    // Here the factory itself is passed as the outer object.
    EXPECT_EQ(factory->lastOuter, factory.get());

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Revoking the same cookie a second time fails.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    // Once revoked, activation falls back to the module named in the registry.
    EXPECT_EQ(tagOf(CLSID_ModuleThing), kModuleTag);

    // The module's own factory refuses aggregation.
    ComPtr<IUnknown> aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_ModuleThing, factory.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               aggregated.putVoid()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(Activation, SingleUseRegistrationServesOnce) {
    auto factory = ComPtr<TagFactory>::attach(new TagFactory(9));
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kOtherClass, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
    EXPECT_EQ(tagOf(kOtherClass), 9);
    HRESULT hr = S_OK;
    // A single-use registration is spent by its first activation, yet its cookie can still be
    // revoked afterwards.
    tagOf(kOtherClass, &hr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(Activation, RegistrationNeedsCom) {
    auto factory = ComPtr<TagFactory>::attach(new TagFactory(1));
    HRESULT hr = S_OK;
    DWORD cookie = 5;
    // On a thread without COM, registration fails and the cookie is overwritten with 0, replacing
    // the earlier 5.
    std::thread([&] { hr = CoRegisterClassObject(kOtherClass, factory.get(), CLSCTX_INPROC_SERVER, 1, &cookie); }).join();
    EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
    EXPECT_EQ(cookie, 0u);
}

TEST_F(Activation, ClassObjectNeedsCom) {
    const fs::path module = install(COMTEST_MODULE, "mods", "nocom.so");
    registerServer(CLSID_ModuleThing, module.string());
    HRESULT hr = S_OK;
    // A nonzero start value shows that the out pointer is cleared on failure.
    void* factory = reinterpret_cast<void*>(1);
    std::thread([&] {
        hr = CoGetClassObject(CLSID_ModuleThing, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, &factory);
    }).join();
    EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
    EXPECT_EQ(factory, nullptr);
    EXPECT_FALSE(isLoaded(module));
}

// Initialisation is counted per thread. A repeat call gives S_FALSE, asking for another model
// gives RPC_E_CHANGED_MODE, another thread is independent, and once the count reaches zero a
// different model is accepted.
TEST(ComInit, CountsPerThreadAndKeepsTheModel) {
    std::thread([] {
        EXPECT_FALSE(vel::comInitialized());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        std::thread([] { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }).join();
        CoUninitialize();
        EXPECT_TRUE(vel::comInitialized());
        CoUninitialize();
        EXPECT_FALSE(vel::comInitialized());
        CoUninitialize();  // unbalanced: no effect
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();
}

// Following CurVer is one hop only. Test.Thing resolves to Test.Thing.2's v2 without going on to
// .3, while looking up test.thing.2 directly follows its own CurVer to v3. Names and stored GUID
// text match regardless of case. A CurVer naming a missing ProgID falls back to the entry's own
// CLSID, and a name containing a backslash is rejected rather than read as a key path.
TEST_F(Activation, ProgIdsFollowCurVerOnce) {
    const CLSID v1 = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E31}");
    const CLSID v2 = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E32}");
    const CLSID v3 = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E33}");
    auto put = [](const std::string& key, const std::string& value) {
        RegKey k;
        ASSERT_EQ(RegKey::create(RegRoot::HKCR, key, k), ERROR_SUCCESS);
        ASSERT_EQ(k.setString("", value), ERROR_SUCCESS);
    };
    put("Test.Thing\\CLSID", vel::guidToString(v1));
    put("Test.Thing\\CurVer", "Test.Thing.2");
    put("Test.Thing.2\\CLSID", vel::asciiToLower(vel::guidToString(v2)));
    put("Test.Thing.2\\CurVer", "Test.Thing.3");  // not followed from Test.Thing
    put("Test.Thing.3\\CLSID", vel::guidToString(v3));
    put("Test.Stale\\CLSID", vel::guidToString(v1));
    put("Test.Stale\\CurVer", "Test.Gone");
    // Only v2 maps back to a ProgID, so asking for v1 fails and leaves progId null.
    put("CLSID\\" + vel::guidToString(v2) + "\\ProgID", "Test.Thing.2");

    struct Case {
        std::u16string progId;
        HRESULT expected;
        CLSID clsid;
    } cases[] = {
        {u"Test.Thing", S_OK, v2},
        {u"test.thing.2", S_OK, v3},
        {u"Test.Thing.3", S_OK, v3},
        {u"Test.Stale", S_OK, v1},
        {u"Test.Unknown", CO_E_CLASSSTRING, GUID_NULL},
        {u"Test.Thing\\CurVer", CO_E_CLASSSTRING, GUID_NULL},
        {u"", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const Case& c : cases) {
        CLSID got = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgID(c.progId.c_str(), &got), c.expected) << vel::toUtf8(c.progId);
        EXPECT_EQ(got, c.clsid) << vel::toUtf8(c.progId);
    }

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(v2, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Thing.2");
    // The returned string belongs to the caller and is freed with CoTaskMemFree.
    CoTaskMemFree(progId);
    EXPECT_EQ(ProgIDFromCLSID(v1, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

}  // namespace
