// CatalogEntry::CreateObject with the fake programmer and library components.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "keel/testing/expect.h"
#include "keel/testing/fake_component.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;

// SetUp registers the fake component and keeps the path of its module for fakeCanUnload.
class CreateObject : public ::testing::Test {
protected:
    void SetUp() override { fakePath_ = env_.addFakeComponent(); }

    // Looks an entry up by name in the Programmers or Libraries catalog; the checks are EXPECTs,
    // so the result may be null and each caller asserts on it.
    static vel::ComPtr<ICatalogEntry> entry(const vel::ComPtr<ICore3>& core, bool programmer, const char* name) {
        vel::ComPtr<ICatalog> catalog;
        EXPECT_EQ(programmer ? core->get_Programmers(catalog.put()) : core->get_Libraries(catalog.put()), S_OK);
        vel::Variant index(name);
        vel::ComPtr<ICatalogEntry> e;
        if (catalog) {
            EXPECT_EQ(catalog->get_Item(index.ptr(), e.put()), S_OK);
        }
        return e;
    }

    // The fake module's DllCanUnloadNow: S_OK while none of its objects lives (or it is not loaded).
    HRESULT fakeCanUnload() const {
        // RTLD_NOLOAD returns a handle only if the module is already loaded and never loads it;
        // the dlclose drops the extra reference this dlopen took.
        void* handle = ::dlopen(fakePath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return S_OK;
        auto f = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
        HRESULT hr = f ? f() : E_FAIL;
        ::dlclose(handle);
        return hr;
    }

    // Compares objects rather than interface pointers: under COM identity rules the IUnknown a
    // query returns is the same for every interface of one object.
    static vel::ComPtr<IUnknown> identity(IUnknown* p) {
        vel::ComPtr<IUnknown> id;
        if (p) p->QueryInterface(IUnknown::iid, id.putVoid());
        return id;
    }

    KeelTestEnv env_;
    std::filesystem::path fakePath_;
};

TEST_F(CreateObject, HandsTheComponentItsCoreAndReturnsItsDispatch) {
    for (const char16_t* progId : {u"Keel.Core", u"Keel.Core2"}) {
        auto core = env_.createCore(progId);
        for (bool programmer : {true, false}) {
            SCOPED_TRACE(programmer ? "programmer" : "library");
            auto e = entry(core, programmer, programmer ? "KeelFakeProgrammer" : "KeelFakeLibrary");
            ASSERT_TRUE(e);
            vel::ComPtr<IDispatch> object;
            ASSERT_EQ(e->CreateObject(object.put()), S_OK);
            ASSERT_TRUE(object);
            auto fake = object.as<IKeelFakeComponent>();
            ASSERT_TRUE(fake);
            vel::ComPtr<ICore> got;
            ASSERT_EQ(fake->get_Core(got.put()), S_OK);
            // The component must hold the very core object that created the entry, not some other
            // core.
            EXPECT_EQ(identity(got.get()), identity(core.get()));
            LONG connections = 0;
            EXPECT_EQ(fake->get_ConnectionCount(&connections), S_OK);
            EXPECT_EQ(connections, 1);
            if (!programmer) {
                auto e2 = e.as<ICatalogEntry2>();
                SHORT man = 0, lib = 0;
                EXPECT_EQ(e2->get_ManID(&man), S_OK);
                EXPECT_EQ(e2->get_LibraryID(&lib), S_OK);
                EXPECT_EQ(man, 0x6E);
                EXPECT_EQ(lib, 200);
            }
        }
    }
}

// The fake is told to refuse its connection; CreateObject must return that code unchanged with a
// null result and leave the fake's error object in place, and the module reporting S_OK shows the
// refused object was released.
TEST_F(CreateObject, AFailingConnectionIsReturnedAndTheObjectReleased) {
    auto core = env_.createCore();
    auto e = entry(core, true, "KeelFakeProgrammer");
    ASSERT_TRUE(e);
    const HRESULT refusal = static_cast<HRESULT>(0x800405EFu);
    KeelTestEnv::failConnections(refusal, "The programmer refuses this installation.");
    vel::ComPtr<IDispatch> object;
    EXPECT_EQ(e->CreateObject(object.put()), refusal);
    EXPECT_FALSE(object);
    auto error = keel::testing::takeErrorObject();
    EXPECT_EQ(error.description, "The programmer refuses this installation.");
    EXPECT_EQ(error.source, keel::testing::kFakeErrorSource);
    EXPECT_EQ(fakeCanUnload(), S_OK);

    KeelTestEnv::clearConnectionFailure();
    ASSERT_EQ(e->CreateObject(object.put()), S_OK);
    // A live object keeps the module busy, reported as S_FALSE, until its last reference goes.
    EXPECT_EQ(fakeCanUnload(), S_FALSE);
    object = nullptr;
    EXPECT_EQ(fakeCanUnload(), S_OK);
}

// The entry outlives its core: creating through it then fails with E_UNEXPECTED and leaves no
// object alive, while the catalog still serves its items.
TEST_F(CreateObject, AfterTheCoreIsReleasedNothingIsCreated) {
    auto core = env_.createCore();
    vel::ComPtr<ICatalog> catalog;
    ASSERT_EQ(core->get_Programmers(catalog.put()), S_OK);
    auto e = entry(core, true, "KeelFakeProgrammer");
    ASSERT_TRUE(e);
    core = nullptr;

    vel::ComPtr<IDispatch> object;
    EXPECT_EQ(e->CreateObject(object.put()), E_UNEXPECTED);
    EXPECT_FALSE(object);
    EXPECT_EQ(fakeCanUnload(), S_OK);
    // The catalog outlives its core as well.
    vel::Variant zero(0);
    vel::ComPtr<ICatalogEntry> first;
    EXPECT_EQ(catalog->get_Item(zero.ptr(), first.put()), S_OK);
}

}  // namespace
