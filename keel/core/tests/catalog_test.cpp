// Catalogs of Core (component categories) and Core2 (mirror keys) from a fixture registry, and
// the Item rule of the collections indexed by VARIANT.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "keel/ids.h"
#include "keel/testing/expect.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"
#include "vel/registry.h"

namespace {

using keel::testing::KeelTestEnv;
using keel::testing::take;

// One fixture component: the two flags choose which of its two optional registry keys
// writeComponent writes, and the ids, when set, go as DWORD values into each key that is written.
struct Component {
    const char* clsid;
    const char* name;
    const char* title;
    bool catalogInfo;  // HKCR\CLSID\{clsid}\KEEL Catalog Info
    bool mirror;       // HKLM\SOFTWARE\Orvex\KEEL\<kind>\{clsid}
    std::optional<DWORD> manId = std::nullopt;
    std::optional<DWORD> libraryId = std::nullopt;
};

// Programmers fixture: two entries share the name Dup so the name index can be tested, and NoInfo
// has only a mirror key, so only Core2 lists it.
const Component kProgrammers[] = {
    {"{0000000A-0000-0000-0000-000000000000}", "Alpha", "Alpha Title", true, true},
    {"{0000000B-0000-0000-0000-000000000000}", "Dup", "Dup First", true, true},
    {"{0000000C-0000-0000-0000-000000000000}", "Dup", "Dup Second", true, true},
    {"{0000000D-0000-0000-0000-000000000000}", "NoInfo", "No Catalog Info", false, true},
};

// LibIds carries ids wider than 16 bits so the low-16-bit rule shows: 0x12345 reads back as 0x2345
// and 0x10007 as 7.
const Component kLibraries[] = {
    {"{0000001A-0000-0000-0000-000000000000}", "LibPlain", "Library without ids", true, true},
    {"{0000001B-0000-0000-0000-000000000000}", "LibIds", "Library with ids", true, true, 0x12345, 0x10007},
};

// Always writes the Implemented Categories key, then the optional catalog info under HKCR and the
// optional mirror key under HKLM, each with the same name, title and ids.
void writeComponent(const Component& c, const CATID& category, const std::string& mirrorKey) {
    vel::RegKey key;
    const std::string cls = std::string("CLSID\\") + c.clsid;
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKCR, cls + "\\Implemented Categories\\" + vel::guidToString(category), key),
              ERROR_SUCCESS);
    // ASSERT_EQ inside this lambda returns only from the lambda, so a failed id write is reported
    // but writeComponent goes on to the next key.
    auto ids = [&](vel::RegKey& k) {
        if (c.manId) {
            ASSERT_EQ(k.setDword("ManID", *c.manId), ERROR_SUCCESS);
        }
        if (c.libraryId) {
            ASSERT_EQ(k.setDword("LibraryID", *c.libraryId), ERROR_SUCCESS);
        }
    };
    if (c.catalogInfo) {
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKCR, cls + "\\KEEL Catalog Info", key), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("Name", c.name), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("Title", c.title), ERROR_SUCCESS);
        ids(key);
    }
    if (c.mirror) {
        // Mirror subkeys are named by the bare class identifier, with the component name as the
        // key's default value.
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, mirrorKey + "\\" + c.clsid, key), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("", c.name), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("Title", c.title), ERROR_SUCCESS);
        ids(key);
    }
}

// Mirror subkeys that are no class identifiers, and ones with a missing value.
void writeOddMirrorKeys() {
    const std::string base = "SOFTWARE\\Orvex\\KEEL\\Programmers\\";
    vel::RegKey key;
    // Each of these names is malformed as a class identifier: no braces or dashes at all, a
    // non-hex digit, a plus in place of a dash, and one digit too many in the last group.
    for (const char* bad : {"NotAGuid", "{0000000A-0000-0000-0000-00000000000G}", "{0000000A+0000-0000-0000-000000000000}",
                            "{0000000A-0000-0000-0000-0000000000000}"}) {
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, base + bad, key), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("", "Odd"), ERROR_SUCCESS);
        ASSERT_EQ(key.setString("Title", "Odd"), ERROR_SUCCESS);
    }
    // NoTitle has a name but no Title value, and LongTitle has both with a 512-character title;
    // neither appears in the Core2 expectation below.
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, base + "{0000000E-0000-0000-0000-000000000000}", key),
              ERROR_SUCCESS);
    ASSERT_EQ(key.setString("", "NoTitle"), ERROR_SUCCESS);
    ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, base + "{0000000F-0000-0000-0000-000000000000}", key),
              ERROR_SUCCESS);
    ASSERT_EQ(key.setString("Title", std::string(512, 't')), ERROR_SUCCESS);
    ASSERT_EQ(key.setString("", "LongTitle"), ERROR_SUCCESS);
}

// Test parameter: the ProgID of the core to create and the programmer names that core must list,
// in list order.
struct CoreKind {
    const char16_t* progId;
    std::vector<std::string> programmers;  // expected names in list order
};

// gtest calls PrintTo to show the parameter in failure messages, so a failure names the ProgID of
// the core under test.
void PrintTo(const CoreKind& kind, std::ostream* os) { *os << vel::BStr(kind.progId).utf8(); }

class Catalogs : public ::testing::TestWithParam<CoreKind> {
protected:
    // The whole fixture registry is written before the core is created and its Programmers catalog
    // fetched, so every test sees the same registry.
    void SetUp() override {
        for (const Component& c : kProgrammers)
            writeComponent(c, keel::CATID_KeelControllerComponents, "SOFTWARE\\Orvex\\KEEL\\Programmers");
        for (const Component& c : kLibraries)
            writeComponent(c, keel::CATID_KeelProductLibraries, "SOFTWARE\\Orvex\\KEEL\\Libraries");
        writeOddMirrorKeys();
        core_ = env_.createCore(GetParam().progId);
        ASSERT_EQ(core_->get_Programmers(programmers_.put()), S_OK);
        ASSERT_TRUE(programmers_);
    }

    // Takes vel::Variant by value so tests can pass an int or a string directly. It uses EXPECT
    // rather than ASSERT because ASSERT only works in functions returning void; on failure the
    // entry comes back null.
    vel::ComPtr<ICatalogEntry> item(vel::Variant index) {
        vel::ComPtr<ICatalogEntry> entry;
        EXPECT_EQ(programmers_->get_Item(index.ptr(), entry.put()), S_OK);
        return entry;
    }
    static std::string name(const vel::ComPtr<ICatalogEntry>& e) {
        BSTR s = nullptr;
        if (!e || FAILED(e->get_Name(&s))) return "<none>";
        return take(s);
    }
    static std::string title(const vel::ComPtr<ICatalogEntry>& e) {
        BSTR s = nullptr;
        if (!e || FAILED(e->get_Title(&s))) return "<none>";
        return take(s);
    }

    KeelTestEnv env_;
    vel::ComPtr<ICore3> core_;
    vel::ComPtr<ICatalog> programmers_;
};

TEST_P(Catalogs, ListsTheRegisteredComponentsInRegistryOrder) {
    const auto& expected = GetParam().programmers;
    LONG count = 0;
    ASSERT_EQ(programmers_->get_Count(&count), S_OK);
    ASSERT_EQ(count, static_cast<LONG>(expected.size()));
    for (LONG i = 0; i < count; ++i) EXPECT_EQ(name(item(i)), expected[static_cast<size_t>(i)]);

    // Two components named "Dup": the index holds the later one, positions keep both.
    EXPECT_EQ(title(item("Dup")), "Dup Second");
    // Positions follow registry order: index 1 is the first Dup written and index 2 the second.
    EXPECT_EQ(title(item(1)), "Dup First");
    EXPECT_EQ(title(item(2)), "Dup Second");

    // The enumerator gives dispatch references in list order.
    vel::ComPtr<IUnknown> unk;
    ASSERT_EQ(programmers_->get__NewEnum(unk.put()), S_OK);
    auto e = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(e);
    std::vector<std::string> names;
    vel::Variant v;
    // Next returns S_FALSE once the list is exhausted, which ends the loop; each element must be a
    // dispatch reference that answers ICatalogEntry.
    while (e->Next(1, v.put(), nullptr) == S_OK) {
        ASSERT_EQ(v.vt(), VT_DISPATCH);
        names.push_back(name(v.query<ICatalogEntry>()));
    }
    EXPECT_EQ(names, expected);
}

// Rows trace the 16-bit rule: LibPlain has no id values and reads 0 and 0; LibIds wrote 0x12345
// and 0x10007, whose low 16 bits are 0x2345 and 7.
TEST_P(Catalogs, LibraryIdsAreTheLow16BitsOrZero) {
    vel::ComPtr<ICatalog> libraries;
    ASSERT_EQ(core_->get_Libraries(libraries.put()), S_OK);
    struct Row {
        const char* name;
        SHORT manId;
        SHORT libraryId;
    };
    for (const Row& row : {Row{"LibPlain", 0, 0}, Row{"LibIds", 0x2345, 7}}) {
        SCOPED_TRACE(row.name);
        vel::Variant index(row.name);
        vel::ComPtr<ICatalogEntry> entry;
        ASSERT_EQ(libraries->get_Item(index.ptr(), entry.put()), S_OK);
        auto entry2 = entry.as<ICatalogEntry2>();
        ASSERT_TRUE(entry2);
        // Starting at -1 means a getter that succeeds without writing its output fails the check.
        SHORT man = -1, lib = -1;
        EXPECT_EQ(entry2->get_ManID(&man), S_OK);
        EXPECT_EQ(entry2->get_LibraryID(&lib), S_OK);
        EXPECT_EQ(man, row.manId);
        EXPECT_EQ(lib, row.libraryId);
    }
}

// One row per index kind. Numbers pick a position by dropping the fraction: 1.7 selects position 1
// and the by-reference 2.5 position 2, both named Dup. Out-of-range numbers, NaN included, fail
// with the index error, an unknown name fails with the not-found error, and unsupported types fail
// with KEEL_E_INVALIDCALL and no error object.
TEST_P(Catalogs, ItemRule) {
    LONG ref4 = 0;
    float refR4 = 2.5f;
    // The rows borrow these two strings without owning them, so the VARIANTs in rows are never
    // cleared and the strings are freed once at the end.
    BSTR refName = SysAllocString(u"Alpha");
    BSTR unknownName = SysAllocString(u"Nobody");
    struct Row {
        const char* label;
        VARIANT index;
        const char* expectedName;  // null: failure
        HRESULT hr;
        const char* text;          // null: no error object
    };
    auto make = [](VARTYPE vt, auto set) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        set(v);
        return v;
    };
    const Row rows[] = {
        {"1.7 truncates", make(VT_R8, [](VARIANT& v) { v.dblVal = 1.7; }), "Dup", S_OK, nullptr},
        {"short 0", make(VT_I2, [](VARIANT& v) { v.iVal = 0; }), "Alpha", S_OK, nullptr},
        {"by-reference long", make(VT_I4 | VT_BYREF, [&](VARIANT& v) { v.plVal = &ref4; }), "Alpha", S_OK, nullptr},
        {"by-reference float", make(VT_R4 | VT_BYREF, [&](VARIANT& v) { v.pfltVal = &refR4; }), "Dup", S_OK, nullptr},
        {"by-reference name", make(VT_BSTR | VT_BYREF, [&](VARIANT& v) { v.pbstrVal = &refName; }), "Alpha", S_OK,
         nullptr},
        {"-1", make(VT_I4, [](VARIANT& v) { v.lVal = -1; }), nullptr, E_FAIL, "Index out of bounds."},
        {"Count", make(VT_I4, [](VARIANT& v) { v.lVal = 100; }), nullptr, E_FAIL, "Index out of bounds."},
        {"NaN", make(VT_R8, [](VARIANT& v) { v.dblVal = std::nan(""); }), nullptr, E_FAIL, "Index out of bounds."},
        {"1e12", make(VT_R8, [](VARIANT& v) { v.dblVal = 1e12; }), nullptr, E_FAIL, "Index out of bounds."},
        {"unknown name", make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = unknownName; }), nullptr, E_FAIL, "Element not found."},
        {"VT_DATE", make(VT_DATE, [](VARIANT& v) { v.date = 1.0; }), nullptr, keel::KEEL_E_INVALIDCALL, nullptr},
        {"VT_BOOL", make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), nullptr, keel::KEEL_E_INVALIDCALL,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Discards any error object left by an earlier row so the checks below see only this
        // call's error.
        keel::testing::takeErrorObject();
        // get_Item takes a non-const pointer, so each call gets a copy and the row itself stays
        // unchanged.
        VARIANT index = row.index;
        vel::ComPtr<ICatalogEntry> entry;
        HRESULT hr = programmers_->get_Item(&index, entry.put());
        // A row is judged by its first non-null field: an expected name means success, a text
        // means a failure with an error object, and neither means a bare failure code.
        if (row.expectedName) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(name(entry), row.expectedName);
        } else if (row.text) {
            keel::testing::expectCoreError(hr, row.text, row.hr);
            EXPECT_FALSE(entry);
        } else {
            keel::testing::expectPlainFailure(hr, row.hr);
            EXPECT_FALSE(entry);
        }
    }
    // Name lookup is case-sensitive: the lower-case spelling of Alpha is not found.
    vel::Variant lower("alpha");
    vel::ComPtr<ICatalogEntry> entry;
    keel::testing::expectCoreError(programmers_->get_Item(lower.ptr(), entry.put()), "Element not found.");
    vel::Variant zero(0);
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(programmers_->get_Item(zero.ptr(), nullptr), E_POINTER);
    SysFreeString(refName);
    SysFreeString(unknownName);
}

// Core lists only components with KEEL Catalog Info; Core2 only the mirror keys that are class
// identifiers with both values.
INSTANTIATE_TEST_SUITE_P(Cores, Catalogs,
                         ::testing::Values(CoreKind{u"Keel.Core", {"Alpha", "Dup", "Dup"}},
                                           CoreKind{u"Keel.Core2", {"Alpha", "Dup", "Dup", "NoInfo"}}),
                         [](const auto& info) { return info.index == 0 ? std::string("Core") : std::string("Core2"); });

// With no fixture keys written, both catalogs of both cores still exist and report a count of zero
// rather than coming back null.
TEST(CatalogsWithoutKeys, AreEmptyNotMissing) {
    KeelTestEnv env;
    for (const char16_t* progId : {u"Keel.Core", u"Keel.Core2"}) {
        auto core = env.createCore(progId);
        for (bool programmers : {true, false}) {
            vel::ComPtr<ICatalog> catalog;
            ASSERT_EQ(programmers ? core->get_Programmers(catalog.put()) : core->get_Libraries(catalog.put()), S_OK);
            ASSERT_TRUE(catalog);
            LONG count = -1;
            EXPECT_EQ(catalog->get_Count(&count), S_OK);
            EXPECT_EQ(count, 0);
        }
    }
}

}  // namespace
