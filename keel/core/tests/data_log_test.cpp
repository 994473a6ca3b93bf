// DataLog and DataLogEntry, created by ProgID.
#include <gtest/gtest.h>

#include "keel/testing/expect.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/activation.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;

// Resolves the ProgID and creates the object; the checks are EXPECTs, so the result may be null
// and each test asserts on it.
template <class I>
vel::ComPtr<I> create(const char16_t* progId) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    vel::ComPtr<I> out;
    EXPECT_EQ(vel::createInstance(clsid, out), S_OK);
    return out;
}

// A fresh entry reads zero everywhere, and stored values come back exactly as given, including a
// negative timestamp and a battery level of 130, so no range is applied.
TEST(KeelDataLog, EntriesStartAtZeroAndStoreWhatIsGiven) {
    KeelTestEnv env;
    auto entry = create<IDataLogEntry>(u"Keel.DataLogEntry");
    ASSERT_TRUE(entry);
    LONG l = -1;
    INT i = -1;
    double d = -1;
    EXPECT_EQ(entry->get_TimeStamp(&l), S_OK);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(entry->get_LogBattLevel(&l), S_OK);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(entry->get_LogMemory(&i), S_OK);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(entry->get_LogVC(&d), S_OK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(entry->get_LogLEQ(&l), S_OK);
    EXPECT_EQ(l, 0);

    EXPECT_EQ(entry->put_TimeStamp(-7), S_OK);
    EXPECT_EQ(entry->put_LogBattLevel(130), S_OK);
    EXPECT_EQ(entry->put_LogMemory(3), S_OK);
    EXPECT_EQ(entry->put_LogVC(-2.25), S_OK);
    EXPECT_EQ(entry->put_LogLEQ(81), S_OK);
    entry->get_TimeStamp(&l);
    EXPECT_EQ(l, -7);
    entry->get_LogBattLevel(&l);
    EXPECT_EQ(l, 130);
    entry->get_LogMemory(&i);
    EXPECT_EQ(i, 3);
    entry->get_LogVC(&d);
    EXPECT_EQ(d, -2.25);
    entry->get_LogLEQ(&l);
    EXPECT_EQ(l, 81);
    EXPECT_EQ(entry->get_LogVC(nullptr), E_POINTER);
}

// The same entry added twice counts twice and is returned at both positions; a null entry is
// refused and not counted.
TEST(KeelDataLog, HoldsEntriesByReferenceInOrder) {
    KeelTestEnv env;
    auto log = create<IDataLog>(u"Keel.DataLog");
    auto entry = create<IDataLogEntry>(u"Keel.DataLogEntry");
    ASSERT_TRUE(log && entry);
    EXPECT_EQ(log->Add(entry.get()), S_OK);
    EXPECT_EQ(log->Add(entry.get()), S_OK);
    EXPECT_EQ(log->Add(nullptr), E_POINTER);
    LONG count = 0;
    EXPECT_EQ(log->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    for (LONG i : {0, 1}) {
        vel::ComPtr<IDataLogEntry> got;
        EXPECT_EQ(log->get_Item(i, got.put()), S_OK);
        EXPECT_EQ(got.get(), entry.get());
    }
    vel::ComPtr<IDataLogEntry> none;
    keel::testing::expectCoreError(log->get_Item(2, none.put()), "Index out of bounds.");
    keel::testing::expectCoreError(log->get_Item(-1, none.put()), "Index out of bounds.");
    EXPECT_EQ(log->get_Item(0, nullptr), E_POINTER);

    vel::ComPtr<IUnknown> unk;
    ASSERT_EQ(log->get__NewEnum(unk.put()), S_OK);
    auto e = unk.as<IEnumVARIANT>();
    ULONG fetched = 0;
    VARIANT items[3];
    // Asking for three items when the log holds two returns S_FALSE with two fetched.
    EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(items[i].vt, VT_DISPATCH);
        // Clearing releases the references the enumerator handed out, which would otherwise raise
        // the count measured below.
        VariantClear(&items[i]);
    }

    // Clear releases the log's two references to the entry.
    e = nullptr;
    unk = nullptr;
    // Release returns the new reference count, so AddRef followed by Release reads the current
    // count without changing it.
    auto references = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    const ULONG held = references(entry.get());
    EXPECT_EQ(log->Clear(), S_OK);
    EXPECT_EQ(log->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // Clear must drop exactly the log's two references, one for each Add.
    EXPECT_EQ(references(entry.get()), held - 2);
}

}  // namespace
