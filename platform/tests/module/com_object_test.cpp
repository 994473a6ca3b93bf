// ComObject, ClassFactory and the export helpers, linked into the test program itself.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "vel/com/errorinfo.h"
#include "vel/module/module.h"

namespace {

// Because IAlpha derives from IDispatch and is Thing's first, stub-wrapped interface, IDispatch
// queries on Thing land on it.
struct IAlpha : IDispatch {
    static constexpr IID iid = vel::guid("{6B0C2E31-3F0A-4C52-9A8E-1D6A0B7F4C01}");
    virtual LONG alpha() noexcept = 0;
};
struct IBeta : IUnknown {
    static constexpr IID iid = vel::guid("{6B0C2E31-3F0A-4C52-9A8E-1D6A0B7F4C02}");
    virtual LONG beta() noexcept = 0;
};
struct IGamma : IUnknown {
    static constexpr IID iid = vel::guid("{6B0C2E31-3F0A-4C52-9A8E-1D6A0B7F4C03}");
};

// Counts how many times Thing's destructor has run.
int destroyed = 0;

// beta returns the negated value, so tests can tell which interface answered.
class Thing final : public vel::ComObject<Thing, vel::DispatchStub<IAlpha>, IBeta> {
public:
    explicit Thing(LONG value = 7) : value_(value) {}
    ~Thing() override { ++destroyed; }
    LONG alpha() noexcept override { return value_; }
    LONG beta() noexcept override { return -value_; }

private:
    LONG value_;
};

// A class with no IDispatch in its default interface.
class Plain final : public vel::ComObject<Plain, IBeta> {
public:
    LONG beta() noexcept override { return 1; }
};

// The constructor always throws, to check how the factory reports constructor failures.
class Refusing final : public vel::ComObject<Refusing, IBeta> {
public:
    Refusing() { throw vel::OleError(E_ACCESSDENIED, "Refusing", "not today"); }
    LONG beta() noexcept override { return 0; }
};

TEST(ComObject, AnswersItsInterfacesWithOneIdentity) {
    {
        vel::ComPtr<Thing> thing = vel::make<Thing>();
        vel::ComPtr<IAlpha> alpha = thing.as<IAlpha>();
        vel::ComPtr<IBeta> beta = thing.as<IBeta>();
        ASSERT_TRUE(alpha && beta);
        EXPECT_EQ(alpha->alpha(), 7);
        EXPECT_EQ(beta->beta(), -7);
        // Both interfaces give the same IUnknown pointer, which is the object's identity.
        EXPECT_EQ(alpha.as<IUnknown>().get(), beta.as<IUnknown>().get());
        // IDispatch is the default interface.
        vel::ComPtr<IDispatch> dispatch = beta.as<IDispatch>();
        // The IDispatch query, even when made through IBeta, returns the IAlpha pointer.
        EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(alpha.get()));

        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(thing->QueryInterface(IGamma::iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(thing->QueryInterface(IGamma::iid, nullptr), E_POINTER);
        // The temporary Plain is released at the end of this statement, so only the Thing is
        // counted on the next line.
        EXPECT_FALSE(vel::make<Plain>().as<IDispatch>());
        EXPECT_EQ(vel::module::objectCount(), 1);
    }
    // Leaving the scope releases the last pointers, bringing the count back to 0.
    EXPECT_EQ(vel::module::objectCount(), 0);
}

TEST(ComObject, LastReleaseDeletesAndUncounts) {
    destroyed = 0;
    // A raw new counts the object at once but holds no reference yet, as the first AddRef
    // returning 1 shows.
    Thing* raw = new Thing(3);
    EXPECT_EQ(vel::module::objectCount(), 1);
    EXPECT_EQ(raw->AddRef(), 1u);
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    // With the object deleted and no locks held, the module reports it can unload.
    EXPECT_EQ(vel::module::canUnloadNow(), S_OK);
}

TEST(ClassFactory, RefusesAggregationAndReportsConstructorFailures) {
    // The IAlpha and IBeta interface IDs double as the class IDs in this table.
    const vel::ModuleClass classes[] = {vel::moduleClass<Thing>(IAlpha::iid), vel::moduleClass<Refusing>(IBeta::iid)};
    vel::ComPtr<IClassFactory> factory;
    ASSERT_EQ(vel::module::getClassObject(classes, IAlpha::iid, IClassFactory::iid, factory.putVoid()), S_OK);

    vel::ComPtr<Thing> outer = vel::make<Thing>();
    void* p = reinterpret_cast<void*>(1);
    // Any non-null outer object is refused, and the out pointer is reset to null.
    EXPECT_EQ(factory->CreateInstance(outer.get()->identity(), IUnknown::iid, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);

    vel::ComPtr<IBeta> a, b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IBeta::iid, a.putVoid()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IBeta::iid, b.putVoid()), S_OK);
    // Each CreateInstance call makes a new object.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(factory->CreateInstance(nullptr, IGamma::iid, &p), E_NOINTERFACE);
    a = nullptr;
    b = nullptr;
    outer = nullptr;

    vel::ComPtr<IClassFactory> refusing;
    ASSERT_EQ(vel::module::getClassObject(classes, IBeta::iid, IClassFactory::iid, refusing.putVoid()), S_OK);
    // The constructor's OleError becomes its HRESULT plus error info, which OleCheck below reads
    // back.
    EXPECT_EQ(refusing->CreateInstance(nullptr, IBeta::iid, &p), E_ACCESSDENIED);
    try {
        vel::OleCheck(E_ACCESSDENIED);
        ADD_FAILURE() << "no OleError";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.description, "not today");
    }

    EXPECT_EQ(vel::module::getClassObject(classes, IGamma::iid, IClassFactory::iid, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);

    // Only the two class objects remain; a lock outlives them.
    EXPECT_EQ(vel::module::objectCount(), 2);
    // The lock keeps canUnloadNow at S_FALSE after both class objects are released, until unlock
    // drops it.
    factory->LockServer(TRUE);
    factory = nullptr;
    refusing = nullptr;
    EXPECT_EQ(vel::module::canUnloadNow(), S_FALSE);
    vel::module::unlock();
    EXPECT_EQ(vel::module::canUnloadNow(), S_OK);
    vel::module::unlock();  // an unlock too many is ignored
    // The extra unlock leaves the count at 0 instead of going below it.
    EXPECT_EQ(vel::module::lockCount(), 0);
}

// These helpers mix HRESULT and void returns, since runRegistration accepts both kinds of
// function.
HRESULT oleFailure() { throw vel::OleError(REGDB_E_WRITEREGDB, "Reg", "cannot write"); }
HRESULT outOfMemory() { throw std::bad_alloc(); }
void plainFailure() { throw std::logic_error("broken rule"); }
void fine() {}
HRESULT returnsFalse() { return S_FALSE; }
void throwsInt() { throw 42; }

TEST(ModuleExports, RegistrationNeverLetsAnExceptionOut) {
    struct Case {
        HRESULT (*run)();
        HRESULT expected;
        const char* description;  // expected error info; null: none
    };
    const Case cases[] = {
        {[] { return vel::module::runRegistration(oleFailure); }, REGDB_E_WRITEREGDB, "cannot write"},
        {[] { return vel::module::runRegistration(outOfMemory); }, E_OUTOFMEMORY, nullptr},
        {[] { return vel::module::runRegistration(plainFailure); }, E_FAIL, "broken rule"},
        {[] { return vel::module::runRegistration(throwsInt); }, E_FAIL, nullptr},
        {[] { return vel::module::runRegistration(fine); }, S_OK, nullptr},
        {[] { return vel::module::runRegistration(returnsFalse); }, S_FALSE, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty slot, so any error info found was set by that run.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(c.run(), c.expected);
        vel::ComPtr<IErrorInfo> info;
        HRESULT got = GetErrorInfo(0, info.put());
        // Cases with a null description are checked only on their HRESULT.
        if (c.description) {
            ASSERT_EQ(got, S_OK);
            vel::BStr text;
            info->GetDescription(text.put());
            EXPECT_EQ(text.utf8(), c.description);
        }
    }
}

}  // namespace
