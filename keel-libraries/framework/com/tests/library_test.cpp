// The Library object of a product-library module: registration, creation, connection to a core,
// the Products collection and the shared lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "keel/library/library.h"
#include "keel/testing/keel_library_fixture.h"
#include "vel/com/activation.h"
#include "vel/com/bstr.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"
#include "vel/registry.h"

namespace {

using keel::testing::KeelLibraryFixture;
using keel::testing::takeErrorObject;
using vel::RegRoot;

// This is the class id of the test library's Library object. Its lowercase form appears in the
// expected registry keys below.
constexpr CLSID kTestLibrary = vel::guid("{6A0E2C41-93B7-4D58-A1F6-2C7E9B3D5A10}");
// This code comes back both for a core lacking `ICore2` and for a product index of an unsupported
// variant type.
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x800A0005);

std::string lower(std::string s) {
    // Each char goes through `unsigned char` because passing a negative value to `std::tolower` is
    // undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The key paths of the HKLM hive text, compared case-insensitively.
std::set<std::string> keysOf(const std::string& hive) {
    std::set<std::string> keys;
    std::istringstream lines(hive);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') keys.insert(lower(line.substr(1, line.size() - 2)));
    return keys;
}

// Returns the keys in `after` that are absent from `before`. Keys that were removed are not
// reported.
std::set<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> out;
    for (const std::string& k : after)
        if (!before.count(k)) out.insert(k);
    return out;
}

// Returns "<missing>" when the key cannot be opened. The empty default name reads the key's
// default value.
std::string text(RegRoot root, const std::string& path, const std::string& name = "") {
    vel::RegKey k;
    std::string out = "<missing>";
    if (vel::RegKey::open(root, path, k) == ERROR_SUCCESS) k.getString(name, out);
    return out;
}

// Returns 0xFFFFFFFF when the key cannot be opened.
DWORD dword(RegRoot root, const std::string& path, const std::string& name) {
    vel::RegKey k;
    DWORD out = 0xFFFFFFFF;
    if (vel::RegKey::open(root, path, k) == ERROR_SUCCESS) k.getDword(name, out);
    return out;
}

// A plain fixture, so no library is installed until a test calls `addLibrary`.
class LibraryRegistration : public ::testing::Test {
protected:
    keel::testing::ProgrammerRig rig;
};

// The HKLM hive is snapshotted before and after installing. The set of new keys must match the
// list exactly, with none extra and none missing.
TEST_F(LibraryRegistration, WritesExactlyTheKeysOfItsScripts) {
    const std::set<std::string> before = keysOf(rig.env.installation().hklmText());
    const auto installed = rig.addLibrary(keel::testing::testLibraryBuildPath());
    const std::set<std::string> after = keysOf(rig.env.installation().hklmText());

    const std::string classes = "hkey_local_machine\\software\\classes\\";
    const std::string clsid = classes + "clsid\\{6a0e2c41-93b7-4d58-a1f6-2c7e9b3d5a10}";
    // The type library and AppID GUIDs differ from the class id only in their first group.
    const std::string typeLib = classes + "typelib\\{6a0e2c42-93b7-4d58-a1f6-2c7e9b3d5a10}";
    const std::set<std::string> expected = {
        classes + "keeltestlibrary.library.1",
        classes + "keeltestlibrary.library.1\\clsid",
        classes + "keeltestlibrary.library",
        classes + "keeltestlibrary.library\\clsid",
        classes + "keeltestlibrary.library\\curver",
        clsid,
        clsid + "\\progid",
        clsid + "\\versionindependentprogid",
        clsid + "\\programmable",
        clsid + "\\inprocserver32",
        clsid + "\\typelib",
        clsid + "\\implemented categories",
        clsid + "\\implemented categories\\{1bc285b2-a10e-11d3-b796-00104b6efa25}",
        clsid + "\\keel catalog info",
        "hkey_local_machine\\software\\orvex\\keel\\libraries",
        "hkey_local_machine\\software\\orvex\\keel\\libraries\\{6a0e2c41-93b7-4d58-a1f6-2c7e9b3d5a10}",
        classes + "appid\\{6a0e2c43-93b7-4d58-a1f6-2c7e9b3d5a10}",
        classes + "appid\\keeltestlibrary.dll",
        typeLib,
        typeLib + "\\1.0",
        typeLib + "\\1.0\\409",
        typeLib + "\\1.0\\409\\linux",
    };
    EXPECT_EQ(added(before, after), expected);

    const std::string key = "CLSID\\{6A0E2C41-93B7-4D58-A1F6-2C7E9B3D5A10}";
    EXPECT_EQ(text(RegRoot::HKCR, "KeelTestLibrary.Library.1"), "Library Class");
    EXPECT_EQ(text(RegRoot::HKCR, "KeelTestLibrary.Library"), "Library Class");
    EXPECT_EQ(text(RegRoot::HKCR, "KeelTestLibrary.Library\\CurVer"), "KeelTestLibrary.Library.1");
    EXPECT_EQ(text(RegRoot::HKCR, key), "Library Class");
    // The in-process server's default value is the installed module's path.
    EXPECT_EQ(text(RegRoot::HKCR, key + "\\InprocServer32"), installed.string());
    EXPECT_EQ(text(RegRoot::HKCR, key + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(text(RegRoot::HKCR, key + "\\TypeLib"), "{6A0E2C42-93B7-4D58-A1F6-2C7E9B3D5A10}");
    EXPECT_EQ(text(RegRoot::HKCR, key + "\\KEEL Catalog Info", "Name"), "KeelTestLibrary");
    EXPECT_EQ(text(RegRoot::HKCR, key + "\\KEEL Catalog Info", "Title"), "KeelTestLibrary [Test]");
    EXPECT_EQ(dword(RegRoot::HKCR, key + "\\KEEL Catalog Info", "ManID"), 110u);
    EXPECT_EQ(dword(RegRoot::HKCR, key + "\\KEEL Catalog Info", "LibraryID"), 201u);
    // The catalog mirror under SOFTWARE repeats the name, title and both ids found under "KEEL
    // Catalog Info".
    const std::string mirror = "SOFTWARE\\Orvex\\KEEL\\Libraries\\{6A0E2C41-93B7-4D58-A1F6-2C7E9B3D5A10}";
    EXPECT_EQ(text(RegRoot::HKLM, mirror), "KeelTestLibrary");
    EXPECT_EQ(text(RegRoot::HKLM, mirror, "Title"), "KeelTestLibrary [Test]");
    EXPECT_EQ(dword(RegRoot::HKLM, mirror, "ManID"), 110u);
    EXPECT_EQ(dword(RegRoot::HKLM, mirror, "LibraryID"), 201u);
    EXPECT_EQ(text(RegRoot::HKCR, "AppID\\{6A0E2C43-93B7-4D58-A1F6-2C7E9B3D5A10}"), "KeelTestLibrary [Test]");
    EXPECT_EQ(text(RegRoot::HKCR, "AppID\\KeelTestLibrary.DLL", "AppID"), "{6A0E2C43-93B7-4D58-A1F6-2C7E9B3D5A10}");
    EXPECT_EQ(text(RegRoot::HKCR, "TypeLib\\{6A0E2C42-93B7-4D58-A1F6-2C7E9B3D5A10}\\1.0"),
              "KeelTestLibrary 1.0 Type Library");
}

TEST_F(LibraryRegistration, ListedAndCreatableUntilUnregistered) {
    const auto installed = rig.addLibrary(keel::testing::testLibraryBuildPath());
    vel::ComPtr<ICatalog> catalog;
    ASSERT_EQ(rig.env.core()->get_Libraries(catalog.put()), S_OK);
    LONG count = 0;
    catalog->get_Count(&count);
    EXPECT_EQ(count, 1);
    vel::ComPtr<ILibrary2> library = rig.library(u"KeelTestLibrary");
    SHORT man = 0, id = 0;
    ASSERT_EQ(library->get_ManID(&man), S_OK);
    ASSERT_EQ(library->get_LibraryID(&id), S_OK);
    EXPECT_EQ(man, 110);
    EXPECT_EQ(id, 201);

    // After unregistering, the library count is read from a core created afterwards.
    rig.env.installation().registerModule(installed, /*unregister=*/true);
    vel::ComPtr<ICore3> fresh = rig.env.createCore();
    ASSERT_EQ(fresh->get_Libraries(catalog.put()), S_OK);
    catalog->get_Count(&count);
    EXPECT_EQ(count, 0);
    vel::ComPtr<ILibrary> object;
    EXPECT_TRUE(FAILED(CoCreateInstance(kTestLibrary, nullptr, CLSCTX_INPROC_SERVER, ILibrary::iid, object.putVoid())));
    vel::RegKey above;
    // The shared Libraries key is left in place when the library's own key goes.
    EXPECT_EQ(vel::RegKey::open(RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Libraries", above), ERROR_SUCCESS);
}

// A core that offers ICore only.
class FirstCore final : public vel::DispatchStub<ICore> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override {
        if (riid != IUnknown::iid && riid != IDispatch::iid && riid != ICore::iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ICore*>(this);
        return S_OK;
    }
    // Fixed counts that never reach zero let the object live on the stack without ever deleting
    // itself.
    ULONG AddRef() noexcept override { return 2; }
    ULONG Release() noexcept override { return 1; }
    HRESULT get_Programmers(ICatalog**) noexcept override { return E_NOTIMPL; }
    HRESULT get_Libraries(ICatalog**) noexcept override { return E_NOTIMPL; }
    HRESULT get_Version(BSTR*) noexcept override { return E_NOTIMPL; }
    HRESULT CreateMemory(IControllerInfo*, IParameters*, MemoryConstants, IMemory**) noexcept override { return E_NOTIMPL; }
    HRESULT CreateControllerInfo(BSTR, int32_t, IControllerInfo**) noexcept override { return E_NOTIMPL; }
    HRESULT CreateParameter(BSTR, LONG, LONG, LONG, ParameterConstants, BSTR, ICreateParameter**) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT CreateParameterList(ICreateParameters**) noexcept override { return E_NOTIMPL; }
    HRESULT CreateValueList(IValueList**) noexcept override { return E_NOTIMPL; }
};

class LibraryObject : public KeelLibraryFixture {
protected:
    // Created directly through `CoCreateInstance` rather than `rig.library`, so the object has no
    // core connection.
    vel::ComPtr<ILibrary2> created() {
        vel::ComPtr<ILibrary2> library;
        EXPECT_EQ(CoCreateInstance(kTestLibrary, nullptr, CLSCTX_INPROC_SERVER, ILibrary2::iid, library.putVoid()), S_OK);
        return library;
    }

    // Checks the HRESULT against `expected` and returns whatever product came back, which may be
    // null.
    static vel::ComPtr<IProduct> item(IProducts* products, vel::Variant index, HRESULT expected = S_OK) {
        vel::ComPtr<IProduct> product;
        EXPECT_EQ(products->get_Item(index.ptr(), product.put()), expected);
        return product;
    }

    static std::string nameOf(IProduct* product) {
        vel::BStr name;
        product->get_Name(name.put());
        return name.utf8();
    }
};

TEST_F(LibraryObject, NamesAndNoProductsBeforeTheCore) {
    vel::ComPtr<ILibrary2> library = created();
    vel::BStr text;
    ASSERT_EQ(library->get_Name(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "KeelTestLibrary");
    ASSERT_EQ(library->get_Title(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "KeelTestLibrary [Test]");
    ASSERT_EQ(library->get_Version(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "1.0.0.1 [2024-05-01 12:00:00]");
    EXPECT_EQ(library->get_Name(nullptr), E_POINTER);

    vel::ComPtr<IProducts> products;
    // Before any core connection, `get_Products` succeeds but hands back no collection.
    EXPECT_EQ(library->get_Products(products.put()), S_OK);
    EXPECT_FALSE(products);

    for (const IID& iid : {IUnknown::iid, IDispatch::iid, ILibrary::iid, ILibrary2::iid, ISupportsCatalog::iid,
                           ISupportErrorInfo::iid}) {
        vel::ComPtr<IUnknown> p;
        EXPECT_EQ(library->QueryInterface(iid, p.putVoid()), S_OK) << vel::guidToString(iid);
    }
}

TEST_F(LibraryObject, CoreWithoutCore2IsRefused) {
    vel::ComPtr<ILibrary2> library = created();
    FirstCore old;
    // A core that answers only `ICore` is refused. The error names `ILibrary`, has an empty
    // source, and leaves the library without products.
    EXPECT_EQ(library->SetCoreConnection(&old), kInvalidCall);
    const auto error = takeErrorObject();
    EXPECT_EQ(error.description, "This library is not compatible with 1.x versions of the KEEL Core Component.");
    EXPECT_EQ(error.guid, ILibrary::iid);
    EXPECT_EQ(error.source, "");
    vel::ComPtr<IProducts> products;
    library->get_Products(products.put());
    EXPECT_FALSE(products);
}

TEST_F(LibraryObject, AggregationIsRefused) {
    FirstCore outer;
    vel::ComPtr<IUnknown> object;
    // A non-null outer unknown makes creation fail with `CLASS_E_NOAGGREGATION`.
    EXPECT_EQ(CoCreateInstance(kTestLibrary, &outer, CLSCTX_INPROC_SERVER, IUnknown::iid, object.putVoid()),
              CLASS_E_NOAGGREGATION);
}

TEST_F(LibraryObject, ProductsByNameAndPosition) {
    vel::ComPtr<ILibrary2> library = rig.library(u"KeelTestLibrary");
    vel::ComPtr<IProducts> products;
    ASSERT_EQ(library->get_Products(products.put()), S_OK);
    ASSERT_TRUE(products);
    LONG count = 0;
    products->get_Count(&count);
    EXPECT_EQ(count, 2);
    // Integer positions count from 0.
    EXPECT_EQ(nameOf(item(products.get(), vel::Variant(int32_t{0})).get()), "TestProductA");
    // 1.9 selects position 1, not 2. Position 2 is out of bounds, as checked below.
    EXPECT_EQ(nameOf(item(products.get(), vel::Variant(1.9)).get()), "TestProductB");
    EXPECT_EQ(nameOf(item(products.get(), vel::Variant(u"TestProductB")).get()), "TestProductB");

    item(products.get(), vel::Variant(int32_t{-1}), E_FAIL);
    EXPECT_EQ(takeErrorObject().description, "Index out of bounds.");
    item(products.get(), vel::Variant(int32_t{2}), E_FAIL);
    EXPECT_EQ(takeErrorObject().description, "Index out of bounds.");
    // Name lookup is case-sensitive, so the lowercase name is not found.
    item(products.get(), vel::Variant(u"testproducta"), E_FAIL);
    EXPECT_EQ(takeErrorObject().description, "Element not found.");
    VARIANT other;
    VariantInit(&other);
    other.vt = VT_BOOL;
    vel::ComPtr<IProduct> none;
    // A `VT_BOOL` index is neither a number nor a name and is rejected with `kInvalidCall`.
    EXPECT_EQ(products->get_Item(&other, none.put()), kInvalidCall);

    vel::ComPtr<IUnknown> unknown;
    ASSERT_EQ(products->get__NewEnum(unknown.put()), S_OK);
    vel::ComPtr<IEnumVARIANT> items = unknown.as<IEnumVARIANT>();
    ASSERT_TRUE(items);
    VARIANT got[5];
    for (VARIANT& v : got) VariantInit(&v);
    ULONG fetched = 0;
    // Asking for 5 of 2 products returns `S_FALSE` with `fetched` set to 2.
    EXPECT_EQ(items->Next(5, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].vt, VT_DISPATCH);
    vel::ComPtr<IProduct> second = vel::ComPtr<IDispatch>(got[1].pdispVal).as<IProduct>();
    EXPECT_EQ(nameOf(second.get()), "TestProductB");
    // All five are cleared, including the three left unfetched, which were initialised above.
    for (VARIANT& v : got) VariantClear(&v);
}

// Returns null when the product has no internal parameter of that name.
vel::ComPtr<IValueList> listOf(IProduct* product, const char16_t* name) {
    vel::ComPtr<IParameters> params;
    product->get_IntParameters(params.put());
    vel::ComPtr<IParameter> p;
    params->get_Item(vel::Variant(name).ptr(), p.put());
    vel::ComPtr<IValueList> list;
    if (p) p->get_List(list.put());
    return list;
}

// Both products hand out the very same Threshold1 list. Connecting to the core a second time
// builds a new collection, new products and new lists, while objects taken earlier keep the list
// they had.
TEST_F(LibraryObject, ParametersShareTheLibrarysListsAndASecondConnectionRebuilds) {
    vel::ComPtr<ILibrary2> library = rig.library(u"KeelTestLibrary");
    vel::ComPtr<IProducts> products;
    library->get_Products(products.put());
    vel::ComPtr<IProduct> a = item(products.get(), vel::Variant(u"TestProductA"));
    vel::ComPtr<IProduct> b = item(products.get(), vel::Variant(u"TestProductB"));
    vel::ComPtr<IValueList> listA = listOf(a.get(), u"Threshold1");
    ASSERT_TRUE(listA);
    EXPECT_EQ(listA.get(), listOf(b.get(), u"Threshold1").get());
    LONG n = 0;
    listA->get_Count(&n);
    EXPECT_EQ(n, 11);
    double first = 0;
    listA->get_Item(0, &first);
    EXPECT_EQ(first, 30.0);

    ASSERT_EQ(library->SetCoreConnection(rig.env.core().get()), S_OK);
    vel::ComPtr<IProducts> again;
    library->get_Products(again.put());
    EXPECT_NE(again.get(), products.get());
    vel::ComPtr<IProduct> a2 = item(again.get(), vel::Variant(u"TestProductA"));
    EXPECT_NE(a2.get(), a.get());
    EXPECT_NE(listOf(a2.get(), u"Threshold1").get(), listA.get());
    EXPECT_EQ(listOf(a.get(), u"Threshold1").get(), listA.get());  // the old product keeps its list
}

TEST_F(LibraryObject, AKeyMetTwiceKeepsTheLastList) {
    const double shortList[] = {1.0};
    const double longList[] = {1.0, 2.0, 3.0};
    // Both value rows use key 7, one with 1 value and one with 3. Both text rows use key 2, one
    // with 2 texts and one with 1.
    const keel::ValueListRow rows[] = {{7, 1, shortList}, {7, 3, longList}};
    const OLECHAR* const texts[] = {u"a", u"b"};
    const keel::TextListRow textRows[] = {{2, 2, texts}, {2, 1, texts}};
    keel::SharedLists lists;
    vel::ComPtr<ICore2> core(rig.env.core().get());
    ASSERT_EQ(keel::BuildSharedLists(core.get(), {rows, textRows}, lists), S_OK);
    LONG n = 0;
    lists.valueLists.at(7)->get_Count(&n);
    // The second row for key 7 replaced the first, so the count is 3, not 1.
    EXPECT_EQ(n, 3);
    lists.textLists.at(2)->get_Count(&n);
    EXPECT_EQ(n, 1);
    lists.defaultValueList->get_Count(&n);
    // The default value and text lists are built empty.
    EXPECT_EQ(n, 0);
    lists.defaultTextList->get_Count(&n);
    EXPECT_EQ(n, 0);
}

}  // namespace
