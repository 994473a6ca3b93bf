/*
 * Tests the standard component categories manager against the per-test registry. It covers
 * category descriptions stored per locale under Component Categories, implemented and required
 * lists under each CLSID, filtered class enumeration, name-sorted paging, identity of the two
 * interfaces, and failure on an unparsable hive. The fixture creates the manager through
 * ICatRegister and queries ICatInformation from the same object. Helpers wrap description lookup,
 * class enumeration drained into a vector, and registering a class as implementing a single
 * category.
 */
#include <algorithm>
#include <fstream>
#include <vector>

#include "com_fixture.h"
#include "vel/com/comcat.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace {

using vel::ComPtr;
using vel::RegKey;
using vel::RegRoot;

constexpr CATID kPlugins = vel::guid("{0B5E2C71-7D1A-4C55-9B0E-3F2A1C4D5E61}");
constexpr CATID kOther = vel::guid("{0B5E2C71-7D1A-4C55-9B0E-3F2A1C4D5E62}");
constexpr CATID kRequired = vel::guid("{0B5E2C71-7D1A-4C55-9B0E-3F2A1C4D5E63}");
// kClassA is written in lower case and kClassB in upper case, so tests can check that stored key
// names come out upper case either way.
constexpr CLSID kClassA = vel::guid("{a0000000-0000-0000-0000-0000000000aa}");
constexpr CLSID kClassB = vel::guid("{B0000000-0000-0000-0000-0000000000BB}");

CATEGORYINFO info(const CATID& catid, LCID lcid, std::u16string_view text) {
    CATEGORYINFO ci{};
    ci.catid = catid;
    ci.lcid = lcid;
    // At most 127 units are copied into the zeroed struct, so the description always keeps its
    // terminator and longer text is cut.
    std::copy_n(text.data(), std::min<size_t>(text.size(), 127), ci.szDescription);
    return ci;
}

std::vector<GUID> drain(IEnumGUID* e) {
    std::vector<GUID> out;
    GUID buf[7];
    ULONG n = 0;
    HRESULT hr;
    do {
        // Reads in chunks of 7, appending whatever count each call reports, and stops at the first
        // result other than S_OK. For example, 10 GUIDs arrive as 7, then 3 with S_FALSE.
        hr = e->Next(7, buf, &n);
        out.insert(out.end(), buf, buf + n);
    } while (hr == S_OK);
    return out;
}

class Categories : public vel::comtest::ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        ASSERT_EQ(vel::createInstance(CLSID_StdComponentCategoriesMgr, reg_), S_OK);
        info_ = reg_.as<ICatInformation>();
        ASSERT_TRUE(info_);
    }

    // Gives an empty string when no text comes back; the HRESULT goes to hr when asked for.
    std::string description(const CATID& catid, LCID lcid, HRESULT* hr = nullptr) {
        LPOLESTR text = nullptr;
        HRESULT r = info_->GetCategoryDesc(catid, lcid, &text);
        if (hr) *hr = r;
        std::string s = text ? vel::toUtf8(text) : std::string();
        CoTaskMemFree(text);
        return s;
    }

    std::vector<GUID> classesOf(ULONG cImpl, const CATID* impl, ULONG cReq, const CATID* req) {
        ComPtr<IEnumGUID> e;
        EXPECT_EQ(info_->EnumClassesOfCategories(cImpl, impl, cReq, req, e.put()), S_OK);
        // On failure the EXPECT records it and an empty list is returned.
        return e ? drain(e.get()) : std::vector<GUID>{};
    }

    // An ASSERT_ failure here returns only from the helper.
    void implement(const CLSID& clsid, CATID catid) { ASSERT_EQ(reg_->RegisterClassImplCategories(clsid, 1, &catid), S_OK); }

    ComPtr<ICatRegister> reg_;
    ComPtr<ICatInformation> info_;
};

TEST_F(Categories, DescriptionPerLocaleRewrittenOnReRegistration) {
    CATEGORYINFO ci = info(kPlugins, 0x800, u"DSPDriver Plugins");
    ASSERT_EQ(reg_->RegisterCategories(1, &ci), S_OK);
    RegKey key;
    ASSERT_EQ(RegKey::open(RegRoot::HKCR, "Component Categories\\" + vel::guidToString(kPlugins), key), ERROR_SUCCESS);
    std::string stored;
    // The value name is the locale in hex without a prefix, so 0x800 is stored as "800".
    ASSERT_EQ(key.getString("800", stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, "DSPDriver Plugins");

    ci = info(kPlugins, 0x800, u"Renamed");
    ASSERT_EQ(reg_->RegisterCategories(1, &ci), S_OK);
    EXPECT_EQ(description(kPlugins, 0x800), "Renamed");
    // A locale that has no value of its own falls back to the first value stored.
    EXPECT_EQ(description(kPlugins, 0x409), "Renamed") << "another locale falls back to the first value";

    ci = info(kPlugins, 0x409, u"English");
    ASSERT_EQ(reg_->RegisterCategories(1, &ci), S_OK);
    EXPECT_EQ(description(kPlugins, 0x409), "English");
    // Adding a value for 0x409 leaves the 0x800 text untouched.
    EXPECT_EQ(description(kPlugins, 0x800), "Renamed");

    HRESULT hr = S_OK;
    description(kOther, 0x409, &hr);
    EXPECT_EQ(hr, CAT_E_CATIDNOEXIST);
    ASSERT_EQ(RegKey::create(RegRoot::HKCR, "Component Categories\\" + vel::guidToString(kOther), key), ERROR_SUCCESS);
    description(kOther, 0x409, &hr);
    // A category key with no values gives CAT_E_NODESCRIPTION, while a missing key gives
    // CAT_E_CATIDNOEXIST.
    EXPECT_EQ(hr, CAT_E_NODESCRIPTION);
}

TEST_F(Categories, EnumCategoriesTruncatesTo127Characters) {
    const std::u16string longText(200, u'x');
    CATEGORYINFO ci{};
    ci.catid = kOther;
    ci.lcid = 0x409;
    std::copy_n(longText.data(), 128, ci.szDescription);  // no terminator at all
    CATEGORYINFO plugins = info(kPlugins, 0x800, u"DSPDriver Plugins");
    ASSERT_EQ(reg_->RegisterCategories(1, &ci), S_OK);
    ASSERT_EQ(reg_->RegisterCategories(1, &plugins), S_OK);
    // The stored description is cut to 127 characters.
    EXPECT_EQ(description(kOther, 0x409), std::string(127, 'x'));

    ComPtr<IEnumCATEGORYINFO> e;
    // Asking for 0x800 still lists kOther, which has only a 0x409 text, reported with its own
    // locale.
    ASSERT_EQ(info_->EnumCategories(0x800, e.put()), S_OK);
    CATEGORYINFO got[3];
    ULONG n = 0;
    // Asking for 3 when only 2 exist gives S_FALSE with n set to 2.
    ASSERT_EQ(e->Next(3, got, &n), S_FALSE);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(got[0].catid, kPlugins);  // sorted by name
    EXPECT_EQ(got[0].lcid, 0x800u);
    EXPECT_EQ(std::u16string(got[0].szDescription), u"DSPDriver Plugins");
    EXPECT_EQ(got[1].catid, kOther);
    EXPECT_EQ(got[1].lcid, 0x409u);
    EXPECT_EQ(std::u16string(got[1].szDescription), std::u16string(127, u'x'));

    // const_cast is needed only because this method takes a non-const pointer.
    ASSERT_EQ(reg_->UnRegisterCategories(1, const_cast<CATID*>(&kOther)), S_OK);
    HRESULT hr = S_OK;
    description(kOther, 0x409, &hr);
    EXPECT_EQ(hr, CAT_E_CATIDNOEXIST);
}

TEST_F(Categories, ImplementedCategoriesAddAndRemove) {
    CATID both[] = {kPlugins, kOther};
    ASSERT_EQ(reg_->RegisterClassImplCategories(kClassA, 2, both), S_OK);

    // Written in upper case whatever the caller's GUID text would be.
    RegKey cls;
    ASSERT_EQ(RegKey::open(RegRoot::HKCR, "CLSID", cls), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(cls.enumKeys(names), ERROR_SUCCESS);
    // The registry is fresh per test, so this is the only class key present.
    ASSERT_EQ(names, std::vector<std::string>{"{A0000000-0000-0000-0000-0000000000AA}"});

    ComPtr<IEnumGUID> e;
    ASSERT_EQ(info_->EnumImplCategoriesOfClass(kClassA, e.put()), S_OK);
    EXPECT_EQ(drain(e.get()).size(), 2u);
    // A required count of -1 turns off the required-category filter.
    EXPECT_EQ(info_->IsClassOfCategories(kClassA, 1, &kOther, static_cast<ULONG>(-1), nullptr), S_OK);

    ASSERT_EQ(reg_->UnRegisterClassImplCategories(kClassA, 1, &both[1]), S_OK);
    EXPECT_EQ(info_->IsClassOfCategories(kClassA, 1, &kOther, static_cast<ULONG>(-1), nullptr), S_FALSE);
    EXPECT_EQ(info_->IsClassOfCategories(kClassA, 1, &kPlugins, static_cast<ULONG>(-1), nullptr), S_OK);

    RegKey classKey;
    ASSERT_EQ(RegKey::open(RegRoot::HKCR, "CLSID\\{A0000000-0000-0000-0000-0000000000AA}", classKey), ERROR_SUCCESS);
    // deleteKey refuses a key that still has subkeys, and kPlugins remains under it.
    EXPECT_EQ(classKey.deleteKey("Implemented Categories"), ERROR_ACCESS_DENIED) << "a foreign CATID remains";
    ASSERT_EQ(reg_->UnRegisterClassImplCategories(kClassA, 1, &both[0]), S_OK);
    // Unregistering a category that is already absent still succeeds.
    EXPECT_EQ(reg_->UnRegisterClassImplCategories(kClassA, 1, &both[0]), S_OK) << "already gone";
    RegKey emptied;
    // Removing the last category leaves an empty Implemented Categories key, which can then be
    // deleted.
    ASSERT_EQ(classKey.openSubKey("Implemented Categories", emptied), ERROR_SUCCESS) << "the parent key stays";
    EXPECT_EQ(classKey.deleteKey("Implemented Categories"), ERROR_SUCCESS);
}

TEST_F(Categories, RequiredCategoriesFilter) {
    implement(kClassA, kPlugins);
    implement(kClassB, kPlugins);
    CATID req = kRequired;
    ASSERT_EQ(reg_->RegisterClassReqCategories(kClassB, 1, &req), S_OK);
    implement(vel::guid("{C0000000-0000-0000-0000-0000000000CC}"), kOther);

    const ULONG all = static_cast<ULONG>(-1);
    // A required count of 0 admits only classes that require nothing, so kClassB, which requires
    // kRequired, drops out. A listed set admits classes whose required categories all appear in
    // it.
    EXPECT_EQ(classesOf(1, &kPlugins, 0, nullptr), std::vector<GUID>{kClassA}) << "cRequired 0: requiring nothing";
    EXPECT_EQ(classesOf(1, &kPlugins, all, nullptr), (std::vector<GUID>{kClassA, kClassB})) << "-1: no filter";
    EXPECT_EQ(classesOf(1, &kPlugins, 1, &kRequired), (std::vector<GUID>{kClassA, kClassB}));
    EXPECT_EQ(classesOf(1, &kPlugins, 1, &kOther), std::vector<GUID>{kClassA});
    ComPtr<IEnumGUID> none;
    // A null implemented list is accepted only with the count -1, which lists all three classes.
    EXPECT_EQ(info_->EnumClassesOfCategories(0, nullptr, all, nullptr, none.put()), E_INVALIDARG);
    EXPECT_EQ(info_->EnumClassesOfCategories(1, nullptr, all, nullptr, none.put()), E_INVALIDARG);
    EXPECT_EQ(classesOf(all, nullptr, all, nullptr).size(), 3u);

    EXPECT_EQ(info_->IsClassOfCategories(kClassB, 1, &kPlugins, 0, nullptr), S_FALSE);
    EXPECT_EQ(info_->IsClassOfCategories(kClassB, 1, &kPlugins, 1, &kRequired), S_OK);
    // A class that is not registered gives S_FALSE rather than an error.
    EXPECT_EQ(info_->IsClassOfCategories(vel::guid("{D0000000-0000-0000-0000-0000000000DD}"), 1, &kPlugins, all,
                                         nullptr),
              S_FALSE);
    ASSERT_EQ(reg_->UnRegisterClassReqCategories(kClassB, 1, &req), S_OK);
    EXPECT_EQ(classesOf(1, &kPlugins, 0, nullptr), (std::vector<GUID>{kClassA, kClassB}));
}

TEST_F(Categories, LowerCaseRegistryNamesAreFound) {
    RegKey key;
    // Keys written directly in lower case are still found by lookups and removed by unregistering.
    ASSERT_EQ(RegKey::create(RegRoot::HKCR,
                             "CLSID\\{b0000000-0000-0000-0000-0000000000bb}\\Implemented Categories\\"
                             "{0b5e2c71-7d1a-4c55-9b0e-3f2a1c4d5e61}",
                             key),
              ERROR_SUCCESS);
    EXPECT_EQ(classesOf(1, &kPlugins, 0, nullptr), std::vector<GUID>{kClassB});
    EXPECT_EQ(info_->IsClassOfCategories(kClassB, 1, &kPlugins, 0, nullptr), S_OK);
    ASSERT_EQ(reg_->UnRegisterClassImplCategories(kClassB, 1, const_cast<CATID*>(&kPlugins)), S_OK);
    EXPECT_EQ(classesOf(1, &kPlugins, 0, nullptr), std::vector<GUID>{});
}

TEST_F(Categories, SixtyClassesGiveFiftyThenTenInNameOrder) {
    std::vector<GUID> expected;
    for (uint32_t i = 0; i < 60; ++i) {
        // Reverse creation order and mixed high digits: the listing is sorted by name.
        GUID g = kClassA;
        // Data1 falls as i grows, so creation order is the reverse of sorted order: i=0 gives
        // F0000000, i=1 gives EEFFFFFF, and i=59 gives B4FFFFC5.
        g.Data1 = 0xF0000000u - i * 0x01000001u;
        implement(g, kPlugins);
        expected.push_back(g);
    }
    // The expected order compares the GUID text without regard to case, the order the enumerator
    // is checked against.
    std::sort(expected.begin(), expected.end(),
              [](const GUID& a, const GUID& b) { return vel::asciiILess(vel::guidToString(a), vel::guidToString(b)); });

    ComPtr<IEnumGUID> e;
    ASSERT_EQ(info_->EnumClassesOfCategories(1, &kPlugins, 0, nullptr, e.put()), S_OK);
    ASSERT_EQ(e->Reset(), S_OK);
    std::vector<GUID> got(50);
    ULONG n = 0;
    // The first 50 of 60 fill the request and give S_OK. The next request of 50 gets the remaining
    // 10 with S_FALSE.
    ASSERT_EQ(e->Next(50, got.data(), &n), S_OK);
    EXPECT_EQ(n, 50u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    ASSERT_EQ(e->Next(50, got.data(), &n), S_FALSE);
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, expected.begin() + 50));
}

TEST_F(Categories, ManagerRefusesAggregationAndAnswersBothInterfaces) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_StdComponentCategoriesMgr, CLSCTX_ALL, nullptr, IClassFactory::iid,
                               factory.putVoid()),
              S_OK);
    ComPtr<IUnknown> aggregated;
    // Passing any outer object is refused.
    EXPECT_EQ(factory->CreateInstance(reg_.get(), IID_IUnknown, aggregated.putVoid()), CLASS_E_NOAGGREGATION);
    // Both interfaces come from one object, so querying across them gives back the same pointers
    // and one IUnknown identity.
    EXPECT_EQ(info_.as<ICatRegister>(), reg_);
    EXPECT_EQ(reg_.as<IUnknown>(), info_.as<IUnknown>());
}

TEST_F(Categories, DamagedRegistryFailsWithErrorInfoNamingTheKey) {
    {
        std::ofstream hive(dir_ / "registry" / "HKLM.reg");
        hive << "[HKEY_LOCAL_MACHINE]\n";  // no header line: cannot be parsed
    }
    ::testing::internal::CaptureStderr();
    CATEGORYINFO ci = info(kPlugins, 0x800, u"DSPDriver Plugins");
    const HRESULT registered = reg_->RegisterCategories(1, &ci);
    const std::string registerText = takeErrorDescription();
    ComPtr<IEnumGUID> e;
    const HRESULT listed = info_->EnumClassesOfCategories(1, &kPlugins, 0, nullptr, e.put());
    ComPtr<IUnknown> object;
    const HRESULT created = vel::createInstance(kClassA, object);
    ::testing::internal::GetCapturedStderr();

    // Registration fails with ERROR_BADDB and names the key path. Enumeration also fails and gives
    // no enumerator, and activation reports REGDB_E_READREGDB.
    EXPECT_EQ(registered, HRESULT_FROM_WIN32(ERROR_BADDB));
    EXPECT_NE(registerText.find("HKEY_CLASSES_ROOT\\Component Categories\\" + vel::guidToString(kPlugins)),
              std::string::npos)
        << registerText;
    EXPECT_EQ(listed, HRESULT_FROM_WIN32(ERROR_BADDB));
    EXPECT_FALSE(e);
    EXPECT_EQ(created, REGDB_E_READREGDB);
}

}  // namespace
