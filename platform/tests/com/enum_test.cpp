/*
 * Tests snapshot enumerators. makeGuidEnum and makeVariantEnum build enumerators over a copied
 * list, and SnapshotEnum is also instantiated directly with a copy policy and a clear policy. The
 * tests drive Next, Skip, Reset and Clone, checking return codes, fetched counts and positions.
 * They also show that a clone shares the snapshot but keeps its own cursor. The ownership test
 * tracks live items through a shared counter: Next hands out copies the caller must clear, and the
 * snapshot's own items are cleared only when the last enumerator holding it is released.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vel/com/enum.h"
#include "vel/com/snapshot_enum.h"
#include "vel/com/variant.h"

namespace {

std::vector<GUID> numbered(uint32_t n) {
    std::vector<GUID> v(n);
    // Data1 is set to i + 1, so the item at index k reads k + 1 and tests can tell positions
    // apart; numbered(60) gives 1 through 60.
    for (uint32_t i = 0; i < n; ++i) v[i].Data1 = i + 1;
    return v;
}

TEST(SnapshotEnum, NextFillsUpToCeltAndSaysWhenFewer) {
    vel::ComPtr<IEnumGUID> e = vel::makeGuidEnum(numbered(60));
    GUID items[50];
    // fetched starts at 99 so the checks prove that Next overwrites it.
    ULONG fetched = 99;
    ASSERT_EQ(e->Next(50, items, &fetched), S_OK);
    EXPECT_EQ(fetched, 50u);
    EXPECT_EQ(items[0].Data1, 1u);
    EXPECT_EQ(items[49].Data1, 50u);
    // Only 10 of the 60 items remain, so 10 slots are filled and S_FALSE reports fewer than celt;
    // items[9] then holds the 60th item.
    ASSERT_EQ(e->Next(50, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 10u);
    EXPECT_EQ(items[9].Data1, 60u);
    EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // An exhausted enumerator still answers S_FALSE when no fetched pointer is given.
    EXPECT_EQ(e->Next(1, items, nullptr), S_FALSE);
}

TEST(SnapshotEnum, SkipResetAndCloneKeepOwnPositions) {
    vel::ComPtr<IEnumGUID> e = vel::makeGuidEnum(numbered(5));
    EXPECT_EQ(e->Skip(3), S_OK);
    vel::ComPtr<IEnumGUID> clone;
    // The clone is taken after Skip(3), so its cursor sits at index 3, and the following Skip on e
    // does not move it.
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(e->Skip(5), S_FALSE);  // only 2 left

    GUID g{};
    ULONG fetched = 0;
    ASSERT_EQ(clone->Next(1, &g, &fetched), S_OK);
    EXPECT_EQ(g.Data1, 4u) << "a clone starts where its source was";
    e.reset();  // the clone keeps the shared snapshot alive
    // Reset rewinds only the clone, back to the first item.
    ASSERT_EQ(clone->Reset(), S_OK);
    ASSERT_EQ(clone->Next(1, &g, &fetched), S_OK);
    EXPECT_EQ(g.Data1, 1u);
}

// Items with ownership: copies made by Next are the caller's, the snapshot's are cleared once.
struct Counted {
    int* live;
};
int g_live = 0;
struct CountedCopy {
    // Each copy raises the shared counter, so g_live counts every Counted value still alive.
    static HRESULT copy(Counted& to, const Counted& from) noexcept {
        to = from;
        ++*to.live;
        return S_OK;
    }
};
struct CountedClear {
    static void clear(Counted& c) noexcept { --*c.live; }
};
struct IEnumCounted : IUnknown {
    static constexpr IID iid = vel::guid("{5B0F6C1E-2D7A-4E1B-9C3D-0A1B2C3D4E20}");
    virtual HRESULT Next(ULONG celt, Counted* items, ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG celt) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IEnumCounted** out) noexcept = 0;
};

TEST(SnapshotEnum, CopiesOutAndClearsTheSnapshotWithTheLastClone) {
    // Starts at 3 to account for the three items held by the snapshot.
    g_live = 3;
    using Enum = vel::SnapshotEnum<IEnumCounted, Counted, CountedCopy, CountedClear>;
    vel::ComPtr<IEnumCounted> e = Enum::create({{&g_live}, {&g_live}, {&g_live}});
    vel::ComPtr<IEnumCounted> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    Counted out[3];
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(3, out, &fetched), S_OK);
    // Next copied all three items out: 3 + 3 = 6.
    EXPECT_EQ(g_live, 6);
    // The caller owns the copies and clears them itself, bringing the count back to 3.
    for (Counted& c : out) CountedClear::clear(c);
    e.reset();
    // The clone still holds the snapshot, so its three items are not cleared yet.
    EXPECT_EQ(g_live, 3);
    clone.reset();
    // The last holder is gone, so the snapshot's three items are cleared: 3 - 3 = 0.
    EXPECT_EQ(g_live, 0);
}

}  // namespace

namespace {

TEST(VariantEnum, HandsOutDeepCopiesOfASnapshot) {
    vel::Variant source[] = {vel::Variant(u"first"), vel::Variant(int32_t{2}), vel::Variant(u"third")};
    // The raw VARIANTs only borrow the strings owned by source; the enumerator must make its own
    // copies.
    VARIANT raw[3] = {source[0].get(), source[1].get(), source[2].get()};
    vel::ComPtr<IEnumVARIANT> e = vel::makeVariantEnum(raw, 3);
    source[0] = vel::Variant(u"changed");  // the snapshot keeps its own copy

    VARIANT out[2];
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, out, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    // attach takes ownership of the copies Next handed out, so they are freed when a and b go out
    // of scope.
    vel::Variant a = vel::Variant::attach(out[0]), b = vel::Variant::attach(out[1]);
    ASSERT_EQ(a.vt(), VT_BSTR);
    EXPECT_EQ(vel::bstrView(a.get().bstrVal), u"first");
    EXPECT_EQ(b.get().lVal, 2);

    vel::ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    e.reset();
    // The clone was taken after two items, so its cursor is at the third; with one item left,
    // Next(2) gives S_FALSE and 1 fetched, even after e is released.
    ASSERT_EQ(clone->Next(2, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    vel::Variant c = vel::Variant::attach(out[0]);
    EXPECT_EQ(vel::bstrView(c.get().bstrVal), u"third");
    // A different BSTR pointer shows the item is a deep copy, not the string the caller passed in.
    EXPECT_NE(c.get().bstrVal, raw[2].bstrVal);
}

}  // namespace
