// End to end: vel_testserver copied into a temporary installation, registered by the real
// vel-regsvr in a child process, then used through activation in this process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

#include "testserver.h"
#include "vel/com/activation.h"
#include "vel/com/bstr.h"
#include "vel/com/comcat.h"
#include "vel/com/errorinfo.h"
#include "vel/registry.h"
#include "vel/testing/temp_installation.h"

namespace {

using namespace veltest;
using vel::RegKey;
using vel::RegRoot;

// Reads a string from HKCR and returns "<no key>" or "<no value>" instead of failing, so a failed
// EXPECT_EQ shows which step was missing. An empty name reads the key's default value.
std::string str(const std::string& path, const std::string& name = "") {
    RegKey k;
    if (RegKey::open(RegRoot::HKCR, path, k) != ERROR_SUCCESS) return "<no key>";
    std::string v;
    if (k.getString(name, v) != ERROR_SUCCESS) return "<no value>";
    return v;
}

// Opening the key is the whole check; the RegKey closes it on return.
bool keyExists(const std::string& path) {
    RegKey k;
    return RegKey::open(RegRoot::HKCR, path, k) == ERROR_SUCCESS;
}

std::string clsidKey(const CLSID& clsid) { return "CLSID\\" + vel::guidToString(clsid); }

// Collects the classes that the component categories manager reports as implementing
// CATID_TestServers, as read from the temporary registry this process uses.
std::set<GUID> classesOfTestCategory() {
    vel::ComPtr<ICatInformation> info;
    EXPECT_EQ(vel::createInstance(CLSID_StdComponentCategoriesMgr, info), S_OK);
    if (!info) return {};
    vel::ComPtr<IEnumGUID> classes;
    const CATID catid = CATID_TestServers;
    // One implemented category is passed. A required-category count of (ULONG)-1 tells the manager
    // not to filter by required categories.
    EXPECT_EQ(info->EnumClassesOfCategories(1, &catid, static_cast<ULONG>(-1), nullptr, classes.put()), S_OK);
    std::set<GUID> out;
    GUID items[8];
    ULONG fetched = 0;
    // A single Next reads at most eight GUIDs; the sets compared in these tests hold one or two
    // classes.
    classes->Next(8, items, &fetched);
    out.insert(items, items + fetched);
    return out;
}

// Each test gets its own installation with the server already registered. inst must stay declared
// before server, because members are initialized in declaration order and server's initializer
// calls inst.addModule.
class TestServer : public ::testing::Test {
protected:
    vel::testing::TempInstallation inst;
    std::filesystem::path server = inst.addModule(VEL_TESTSERVER_PATH);
};

TEST_F(TestServer, RegistrationWritesTheDeclaredEntries) {
    struct Class {
        CLSID clsid;
        const char* threadingModel;
        const char* progId;
        const char* versionIndependentProgId;
    };
    const Class classes[] = {
        {CLSID_TestApartment, "Apartment", kApartmentProgId, kApartmentVersionIndependentProgId},
        {CLSID_TestBoth, "Both", kBothProgId, kBothVersionIndependentProgId},
    };
    // Registration stores the resolved real path in InprocServer32, so the expected text is
    // canonicalized the same way.
    const std::string realPath = std::filesystem::canonical(server).string();
    for (const Class& c : classes) {
        const std::string key = clsidKey(c.clsid);
        const std::string clsidText = vel::guidToString(c.clsid);
        EXPECT_EQ(str(key + "\\InprocServer32"), realPath);
        EXPECT_EQ(str(key + "\\InprocServer32", "ThreadingModel"), c.threadingModel);
        EXPECT_EQ(str(key + "\\ProgID"), c.progId);
        EXPECT_EQ(str(key + "\\VersionIndependentProgID"), c.versionIndependentProgId);
        // Both ProgIDs lead back to the CLSID, and the version-independent one names the versioned
        // one through CurVer.
        EXPECT_EQ(str(std::string(c.progId) + "\\CLSID"), clsidText);
        EXPECT_EQ(str(std::string(c.versionIndependentProgId) + "\\CLSID"), clsidText);
        EXPECT_EQ(str(std::string(c.versionIndependentProgId) + "\\CurVer"), c.progId);
        EXPECT_TRUE(keyExists(key + "\\Implemented Categories\\" + vel::guidToString(CATID_TestServers)));
    }
    // Set equality means exactly these two classes implement the category, and no others.
    EXPECT_EQ(classesOfTestCategory(), (std::set<GUID>{CLSID_TestApartment, CLSID_TestBoth}));
}

TEST_F(TestServer, CreationByClsidAndProgIdGivesDistinctWorkingObjects) {
    struct Way {
        const char16_t* progId;  // null: by CLSID
        CLSID clsid;
        const char* className;
    };
    // Four activations, two per class, mixing direct CLSIDs with a versioned and a
    // version-independent ProgID.
    const Way ways[] = {
        {nullptr, CLSID_TestApartment, "Apartment"},
        {u"VelTest.Apartment", CLSID_TestApartment, "Apartment"},  // through CurVer
        {u"VelTest.Both.1", CLSID_TestBoth, "Both"},
        {nullptr, CLSID_TestBoth, "Both"},
    };
    // Every object stays alive until the end, so the four ids collected below belong to four
    // objects that exist at the same time.
    std::vector<vel::ComPtr<ITestCalc>> objects;
    std::set<LONG> ids;
    for (const Way& w : ways) {
        CLSID clsid = w.clsid;
        if (w.progId) {
            ASSERT_EQ(CLSIDFromProgID(w.progId, &clsid), S_OK);
            EXPECT_EQ(clsid, w.clsid);
        }
        vel::ComPtr<ITestCalc> calc;
        ASSERT_EQ(vel::createInstance(clsid, calc), S_OK) << w.className;
        LONG sum = 0;
        EXPECT_EQ(calc->Add(40, 2, &sum), S_OK);
        EXPECT_EQ(sum, 42);
        vel::BStr name;
        EXPECT_EQ(calc->get_ClassName(name.put()), S_OK);
        EXPECT_EQ(name.utf8(), w.className);
        LONG id = 0;
        calc->get_InstanceId(&id);
        ids.insert(id);
        // IDispatch is the default interface; one identity across interfaces.
        EXPECT_EQ(static_cast<void*>(calc.as<IDispatch>().get()), static_cast<void*>(calc.get()));
        EXPECT_EQ(calc.as<IUnknown>().get(), static_cast<IUnknown*>(calc.get()));
        vel::ComPtr<ITestExtra> extra = calc.as<ITestExtra>();
        // Only the Both class answers ITestExtra, and the IUnknown reached from it must match the
        // one reached from ITestCalc.
        EXPECT_EQ(static_cast<bool>(extra), clsid == CLSID_TestBoth);
        if (extra) {
            LONG twice = 0;
            EXPECT_EQ(extra->Twice(21, &twice), S_OK);
            EXPECT_EQ(twice, 42);
            EXPECT_EQ(extra.as<IUnknown>().get(), calc.as<IUnknown>().get());
        }
        objects.push_back(calc);
    }
    // Ids come from a module-wide counter. Four objects must give four different ids; a repeated
    // id would shrink the set below four.
    EXPECT_EQ(ids.size(), objects.size());
}

// Registers a foreign class into the same category and writes its InprocServer32 by hand. After
// unregistration only the test server's own classes, ProgIDs and category links may be gone; the
// foreign entries and the category description must remain.
TEST_F(TestServer, UnregistrationRemovesOnlyItsOwnEntries) {
    // Another class in the same category, registered by someone else.
    constexpr CLSID other = vel::guid("{DDB3BE1B-CCC8-421E-A322-2B5D242280D6}");
    {
        vel::ComPtr<ICatRegister> reg;
        ASSERT_EQ(vel::createInstance(CLSID_StdComponentCategoriesMgr, reg), S_OK);
        CATID catid = CATID_TestServers;
        ASSERT_EQ(reg->RegisterClassImplCategories(other, 1, &catid), S_OK);
        RegKey k;
        ASSERT_EQ(RegKey::create(RegRoot::HKCR, clsidKey(other) + "\\InprocServer32", k), ERROR_SUCCESS);
        ASSERT_EQ(k.setString("", "/opt/other.so"), ERROR_SUCCESS);
    }
    inst.registerModule(server, /*unregister=*/true);

    EXPECT_EQ(classesOfTestCategory(), std::set<GUID>{other});
    for (const CLSID& clsid : {CLSID_TestApartment, CLSID_TestBoth}) {
        vel::ComPtr<ITestCalc> calc;
        // Activation now fails with REGDB_E_CLASSNOTREG, and the whole CLSID key is gone, not just
        // InprocServer32.
        EXPECT_EQ(vel::createInstance(clsid, calc), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(keyExists(clsidKey(clsid)));
    }
    CLSID clsid{};
    // An unknown ProgID yields CO_E_CLASSSTRING.
    EXPECT_EQ(CLSIDFromProgID(u"VelTest.Apartment", &clsid), CO_E_CLASSSTRING);
    for (const char* progId : {kApartmentProgId, kApartmentVersionIndependentProgId, kBothProgId,
                               kBothVersionIndependentProgId})
        EXPECT_FALSE(keyExists(progId)) << progId;
    // The category description, which registerServer writes for lcid 0x800, stays for the other
    // servers in the category.
    EXPECT_EQ(str("Component Categories\\" + vel::guidToString(CATID_TestServers), "800"), kCategoryDescription);
    EXPECT_EQ(str(clsidKey(other) + "\\InprocServer32"), "/opt/other.so");
    EXPECT_TRUE(keyExists(clsidKey(other) + "\\Implemented Categories\\" + vel::guidToString(CATID_TestServers)));
}

// hklmText is the text of the HKLM hive file. Registering again must leave it byte for byte equal,
// and an unregister followed by a register must rebuild the same bytes, so the order and form of
// the written entries are stable.
TEST_F(TestServer, RegisteringAgainChangesNoByte) {
    const std::string once = inst.hklmText();
    ASSERT_FALSE(once.empty());
    inst.registerModule(server);
    EXPECT_EQ(inst.hklmText(), once);
    inst.registerModule(server, /*unregister=*/true);
    inst.registerModule(server);
    EXPECT_EQ(inst.hklmText(), once);
}

// Gets a handle to the test server only if this process already loaded it, because RTLD_NOLOAD
// never loads. The path is canonicalized to match the real path activation loaded, and the
// destructor's dlclose balances the successful dlopen.
class ModuleEntry {
public:
    explicit ModuleEntry(const std::filesystem::path& path)
        : handle_(::dlopen(std::filesystem::canonical(path).c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~ModuleEntry() {
        if (handle_) ::dlclose(handle_);
    }
    // Calls the module's exported DllCanUnloadNow, or gives E_UNEXPECTED if the symbol is not
    // found.
    HRESULT canUnloadNow() const {
        auto f = reinterpret_cast<HRESULT (*)()>(::dlsym(handle_, "DllCanUnloadNow"));
        return f ? f() : E_UNEXPECTED;
    }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void* handle_;
};

// Walks the module's count down. The result is S_FALSE while an object or a server lock exists and
// S_OK once both are gone, and objects the module keeps for itself count too.
TEST_F(TestServer, CanUnloadOnlyWithoutObjectsAndLocks) {
    vel::ComPtr<IClassFactory> factory;
    // Fetching the class object loads the module, which ModuleEntry needs because it never loads
    // on its own.
    ASSERT_EQ(CoGetClassObject(CLSID_TestBoth, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    ModuleEntry module(server);  // loaded by the activation above
    ASSERT_TRUE(module);

    vel::ComPtr<ITestCalc> calc;
    ASSERT_EQ(factory->CreateInstance(nullptr, ITestCalc::iid, calc.putVoid()), S_OK);
    // The lock outlives the factory: once factory is released, only calc and the lock hold the
    // module.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);  // object and lock
    calc = nullptr;
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);  // lock
    // LockServer(FALSE) needs a factory, so one is fetched again and released before the check.
    ASSERT_EQ(CoGetClassObject(CLSID_TestBoth, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.putVoid()),
              S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(module.canUnloadNow(), S_OK);

    // An object the module keeps for itself counts as well.
    ASSERT_EQ(vel::createInstance(CLSID_TestApartment, calc), S_OK);
    // The module now holds the object's identity in its kept list, so the caller's release leaves
    // that object alive.
    ASSERT_EQ(calc->KeepAlive(), S_OK);
    calc = nullptr;
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    ASSERT_EQ(vel::createInstance(CLSID_TestBoth, calc), S_OK);
    // Any object may release the kept ones. The Both object itself still counts until calc is
    // cleared.
    ASSERT_EQ(calc->ReleaseKept(), S_OK);
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    calc = nullptr;
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST_F(TestServer, AggregationIsRefused) {
    vel::ComPtr<ITestCalc> outer;
    ASSERT_EQ(vel::createInstance(CLSID_TestBoth, outer), S_OK);
    // p starts as a non-null value so the test can see that the failed call writes nullptr into
    // it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestApartment, outer.get(), CLSCTX_INPROC_SERVER, IUnknown::iid, &p),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
}

TEST_F(TestServer, AThrowingMethodReturnsItsHresultWithErrorInfo) {
    vel::ComPtr<ITestCalc> calc;
    ASSERT_EQ(vel::createInstance(CLSID_TestApartment, calc), S_OK);
    // A custom failure code with the severity bit set, facility ITF and code 0x321.
    constexpr HRESULT custom = MAKE_HRESULT(1, FACILITY_ITF, 0x0321);
    vel::BStr description("Gain out of range: 130 dB");

    // Clears any error info left on this thread, so the info read next can only come from Fail.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(calc->Fail(custom, description.get()), custom);
    vel::ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    vel::BStr source, text;
    info->GetSource(source.put());
    info->GetDescription(text.put());
    EXPECT_EQ(source.utf8(), "VelTestServer");
    EXPECT_EQ(text.utf8(), "Gain out of range: 130 dB");

    try {
        // OleCheck turns a failing HRESULT into vel::OleError, which carries the code together
        // with the source and description from the error info the server set.
        vel::OleCheck(calc->Fail(custom, description.get()));
        ADD_FAILURE() << "no OleError";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.hr, custom);
        EXPECT_EQ(e.source, "VelTestServer");
        EXPECT_EQ(e.description, "Gain out of range: 130 dB");
    }

    // A plain C++ exception becomes E_FAIL with its text.
    vel::BStr plain("no such memory");
    // The runtime_error's text arrives as the description even though the server never built an
    // OleError.
    try {
        vel::OleCheck(calc->FailPlain(plain.get()));
        ADD_FAILURE() << "no OleError";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.hr, E_FAIL);
        EXPECT_EQ(e.description, "no such memory");
    }
}

}  // namespace
