// SAFEARRAY functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_objects.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"

using oleaut_test::Counter;

namespace {

// Destroys through SafeArrayDestroy and fails the test if it is refused, for example when a test
// still holds a lock on the array.
struct ArrayDeleter {
    void operator()(SAFEARRAY* psa) const { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Builds "element " followed by one digit character, so n must lie between 0 and 9; the tests use
// 0 to 7.
std::u16string text(int n) { return u"element " + std::u16string(1, static_cast<char16_t>(u'0' + n)); }

// A 3 x 4 array of VT_I4: dimension 1 from -1 to 1, dimension 2 from 10 to 13.
class OleautTwoDimensions : public ::testing::Test {
protected:
    // Dimension 1 covers -1..1 (three elements) and dimension 2 covers 10..13 (four elements).
    static constexpr LONG lb1 = -1, lb2 = 10;
    static constexpr ULONG n1 = 3, n2 = 4;
    // Gives every cell a distinct value, e.g. (-1, 10) gives -90 and (1, 13) gives 113.
    static LONG valueAt(LONG i, LONG j) { return i * 100 + j; }
    void SetUp() override {
        // Each SAFEARRAYBOUND is {cElements, lLbound}, and the bounds are passed in dimension
        // order, 1 then 2.
        const SAFEARRAYBOUND bounds[2] = {{n1, lb1}, {n2, lb2}};
        array.reset(SafeArrayCreate(VT_I4, 2, bounds));
        ASSERT_TRUE(array);
    }
    // Writes each cell through SafeArrayPutElement, so the tests that call it depend on PutElement
    // being correct before they check anything else.
    void fill() {
        for (LONG j = lb2; j < lb2 + LONG(n2); ++j)
            for (LONG i = lb1; i < lb1 + LONG(n1); ++i) {
                LONG idx[2] = {i, j};
                LONG v = valueAt(i, j);
                ASSERT_EQ(SafeArrayPutElement(array.get(), idx, &v), S_OK);
            }
    }
    // Owned through ArrayDeleter, so each test ends with a SafeArrayDestroy that must succeed.
    Array array;
};

TEST_F(OleautTwoDimensions, DescribesItself) {
    EXPECT_EQ(SafeArrayGetDim(array.get()), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(array.get()), 4u);
    VARTYPE vt = 0;
    ASSERT_EQ(SafeArrayGetVartype(array.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_TRUE(array->fFeatures & FADF_HAVEVARTYPE);
    // A freshly created array holds no lock.
    EXPECT_EQ(array->cLocks, 0u);

    LONG bound = 0;
    const struct {
        UINT dim;
        LONG lower, upper;
    } dims[] = {{1, lb1, lb1 + LONG(n1) - 1}, {2, lb2, lb2 + LONG(n2) - 1}};
    for (const auto& d : dims) {
        ASSERT_EQ(SafeArrayGetLBound(array.get(), d.dim, &bound), S_OK);
        EXPECT_EQ(bound, d.lower);
        ASSERT_EQ(SafeArrayGetUBound(array.get(), d.dim, &bound), S_OK);
        EXPECT_EQ(bound, d.upper);
    }
    // Dimensions are numbered from 1, so 0 and 3 both lie outside a two-dimensional array.
    for (UINT bad : {0u, 3u}) {
        EXPECT_EQ(SafeArrayGetLBound(array.get(), bad, &bound), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(array.get(), bad, &bound), DISP_E_BADINDEX);
    }
    // The descriptor keeps the bounds in reverse order.
    EXPECT_EQ(array->rgsabound[0].lLbound, lb2);
    // rgsabound[0] describes the last dimension, which SafeArrayRedim is the one to change.
    EXPECT_EQ(array->rgsabound[0].cElements, n2);
    EXPECT_EQ(array->rgsabound[1].lLbound, lb1);
    EXPECT_EQ(array->rgsabound[1].cElements, n1);
}

TEST_F(OleautTwoDimensions, EveryElementRoundTripsAndDimensionOneVariesFastest) {
    fill();
    const LONG* data = nullptr;
    // AccessData takes a lock and exposes the raw block; the matching UnaccessData at the end is
    // needed, or the deleter's SafeArrayDestroy would be refused as locked.
    ASSERT_EQ(SafeArrayAccessData(array.get(), const_cast<void**>(reinterpret_cast<const void**>(&data))), S_OK);
    for (LONG j = lb2; j < lb2 + LONG(n2); ++j)
        for (LONG i = lb1; i < lb1 + LONG(n1); ++i) {
            LONG idx[2] = {i, j};
            LONG v = 0;
            ASSERT_EQ(SafeArrayGetElement(array.get(), idx, &v), S_OK);
            EXPECT_EQ(v, valueAt(i, j));
            // Dimension 1 varies fastest, so (i, j) sits at offset (i - lb1) + (j - lb2) * n1;
            // e.g. (0, 11) gives 1 + 1 * 3 = 4.
            EXPECT_EQ(data[(i - lb1) + (j - lb2) * LONG(n1)], valueAt(i, j));
            void* cell = nullptr;
            ASSERT_EQ(SafeArrayPtrOfIndex(array.get(), idx, &cell), S_OK);
            EXPECT_EQ(cell, &data[(i - lb1) + (j - lb2) * LONG(n1)]);
        }
    ASSERT_EQ(SafeArrayUnaccessData(array.get()), S_OK);
}

TEST_F(OleautTwoDimensions, IndicesOutsideTheBoundsAreRefused) {
    fill();
    // One step past each end of each dimension, plus the most negative and the most positive LONG
    // values.
    const LONG bad[][2] = {{lb1 - 1, lb2}, {lb1 + LONG(n1), lb2}, {lb1, lb2 - 1}, {lb1, lb2 + LONG(n2)},
                           {-2147483647 - 1, lb2}, {lb1, 2147483647}};
    for (const auto& idx : bad) {
        // Labels each failure with the index pair that caused it.
        SCOPED_TRACE(std::to_string(idx[0]) + "," + std::to_string(idx[1]));
        LONG v = 5;
        EXPECT_EQ(SafeArrayGetElement(array.get(), idx, &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(array.get(), idx, &v), DISP_E_BADINDEX);
        void* cell = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(array.get(), idx, &cell), DISP_E_BADINDEX);
    }
    // Refused lookups leave no lock behind.
    EXPECT_EQ(array->cLocks, 0u);
}

TEST_F(OleautTwoDimensions, RedimOfTheLastDimensionKeepsTheData) {
    fill();
    // Keeps lower bound 10 and raises the count to 6, so the new upper bound is 10 + 6 - 1 = 15.
    const SAFEARRAYBOUND grown{n2 + 2, lb2};
    // Only the last dimension changes; it varies slowest in memory, so existing cells keep their
    // offsets and the new columns are appended after them.
    ASSERT_EQ(SafeArrayRedim(array.get(), &grown), S_OK);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(array.get(), 2, &upper), S_OK);
    EXPECT_EQ(upper, lb2 + LONG(n2) + 1);
    ASSERT_EQ(SafeArrayGetUBound(array.get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, lb1 + LONG(n1) - 1);
    for (LONG j = lb2; j <= lb2 + LONG(n2) + 1; ++j)
        for (LONG i = lb1; i < lb1 + LONG(n1); ++i) {
            LONG idx[2] = {i, j};
            LONG v = -1;
            ASSERT_EQ(SafeArrayGetElement(array.get(), idx, &v), S_OK);
            // The added columns j = 14 and 15 read 0 because the new space is zeroed.
            EXPECT_EQ(v, j < lb2 + LONG(n2) ? valueAt(i, j) : 0);
        }

    // One column with lower bound 0: the column kept is the first in memory, the old j = 10, now
    // reached through index 0.
    const SAFEARRAYBOUND shrunk{1, 0};
    ASSERT_EQ(SafeArrayRedim(array.get(), &shrunk), S_OK);
    for (LONG i = lb1; i < lb1 + LONG(n1); ++i) {
        LONG idx[2] = {i, 0};
        LONG v = -1;
        ASSERT_EQ(SafeArrayGetElement(array.get(), idx, &v), S_OK);
        EXPECT_EQ(v, valueAt(i, lb2));  // the first column, now at the new lower bound
        idx[1] = 1;
        // Index 1 now lies past the new upper bound of 0.
        EXPECT_EQ(SafeArrayGetElement(array.get(), idx, &v), DISP_E_BADINDEX);
    }
}

TEST(OleautSafeArray, BstrVectorCopiesDeeply) {
    // Three BSTRs with lower bound 5: indices 5..7 map to pvData offsets 0..2.
    Array array(SafeArrayCreateVector(VT_BSTR, 5, 3));
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->fFeatures & FADF_BSTR);
    EXPECT_EQ(SafeArrayGetElemsize(array.get()), sizeof(BSTR));
    for (LONG i = 5; i < 8; ++i) {
        BSTR source = SysAllocString(text(i).c_str());
        ASSERT_EQ(SafeArrayPutElement(array.get(), &i, source), S_OK);
        // i - 5 turns the index into an offset; the stored pointer differs from source because
        // PutElement stores a copy.
        EXPECT_NE(static_cast<BSTR*>(array->pvData)[i - 5], source);
        SysFreeString(source);  // the array holds its own copy
    }

    LONG i = 6;
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(array.get(), &i, &got), S_OK);
    EXPECT_EQ(vel::bstrView(got), text(6));
    // Writes into the returned copy only; the array's element stays as it was.
    got[0] = u'E';
    SysFreeString(got);

    // Replacing frees the old element; a null BSTR is stored as null.
    ASSERT_EQ(SafeArrayPutElement(array.get(), &i, vel::BStr(std::u16string_view(u"replaced\0x", 10)).get()), S_OK);
    i = 7;
    ASSERT_EQ(SafeArrayPutElement(array.get(), &i, nullptr), S_OK);
    ASSERT_EQ(SafeArrayGetElement(array.get(), &i, &got), S_OK);
    EXPECT_EQ(got, nullptr);

    SAFEARRAY* raw = nullptr;
    // SafeArrayCopy allocates a new descriptor and copies every element; copy then owns the
    // result.
    ASSERT_EQ(SafeArrayCopy(array.get(), &raw), S_OK);
    Array copy(raw);
    VARTYPE vt = 0;
    ASSERT_EQ(SafeArrayGetVartype(copy.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    LONG lower = 0;
    ASSERT_EQ(SafeArrayGetLBound(copy.get(), 1, &lower), S_OK);
    EXPECT_EQ(lower, 5);
    auto* original = static_cast<BSTR*>(array->pvData);
    auto* copied = static_cast<BSTR*>(copy->pvData);
    // Distinct pointers show each BSTR was copied, not shared.
    EXPECT_NE(copied[0], original[0]);
    EXPECT_EQ(vel::bstrView(copied[0]), text(5));
    EXPECT_EQ(SysStringLen(copied[1]), 10u);
    // The null element at index 7 stays null in the copy.
    EXPECT_EQ(copied[2], nullptr);
    // Writing into the copy leaves the original element unchanged, proving the two arrays hold
    // separate allocations.
    copied[0][0] = u'X';
    EXPECT_EQ(vel::bstrView(original[0]), text(5));

    // none starts as the live array pointer, so the check shows that a null source sets the out
    // pointer to null; the array itself stays owned by the Array wrapper.
    SAFEARRAY* none = array.get();
    ASSERT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(OleautSafeArray, InterfaceAndVariantElementsHoldReferences) {
    // Each Counter starts with one reference, its own.
    Counter a, b;
    {
        Array objects(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
        Array variants(SafeArrayCreateVector(VT_VARIANT, 0, 2));
        ASSERT_TRUE(objects && variants);
        EXPECT_EQ(SafeArrayGetElemsize(variants.get()), sizeof(VARIANT));
        LONG i = 0;
        ASSERT_EQ(SafeArrayPutElement(objects.get(), &i, static_cast<IUnknown*>(&a)), S_OK);
        // Storing an interface AddRefs it: 1 becomes 2.
        EXPECT_EQ(a.refs.load(), 2u);
        ASSERT_EQ(SafeArrayPutElement(objects.get(), &i, static_cast<IUnknown*>(&b)), S_OK);
        // Replacing element 0 releases a (2 back to 1) and AddRefs b.
        EXPECT_EQ(a.refs.load(), 1u);
        EXPECT_EQ(b.refs.load(), 2u);

        IUnknown* got = nullptr;
        ASSERT_EQ(SafeArrayGetElement(objects.get(), &i, &got), S_OK);
        EXPECT_EQ(got, &b);
        // GetElement hands out its own reference, which is released at once.
        EXPECT_EQ(b.refs.load(), 3u);
        got->Release();

        // holder adds one reference to a; storing a copy of its VARIANT in the array adds another,
        // giving 3.
        vel::Variant holder(static_cast<IUnknown*>(&a));
        vel::Variant words("some words");
        ASSERT_EQ(SafeArrayPutElement(variants.get(), &i, holder.ptr()), S_OK);
        i = 1;
        ASSERT_EQ(SafeArrayPutElement(variants.get(), &i, words.ptr()), S_OK);
        EXPECT_EQ(a.refs.load(), 3u);

        VARIANT v;
        v.vt = VT_BSTR;  // garbage: the out value is treated as uninitialised
        v.bstrVal = reinterpret_cast<BSTR>(0x1);
        ASSERT_EQ(SafeArrayGetElement(variants.get(), &i, &v), S_OK);
        // attach takes over the returned copy so it is freed when owned is destroyed.
        vel::Variant owned = vel::Variant::attach(v);
        EXPECT_NE(owned.get().bstrVal, words.get().bstrVal);
        EXPECT_EQ(owned.toUtf8(), "some words");

        SAFEARRAY* raw = nullptr;
        ASSERT_EQ(SafeArrayCopy(variants.get(), &raw), S_OK);
        Array copy(raw);
        ASSERT_EQ(SafeArrayCopy(objects.get(), &raw), S_OK);
        Array copy2(raw);
        // Copying the variant array adds a reference to a through the VARIANT element (3 to 4);
        // copying the object array adds one to b (2 to 3).
        EXPECT_EQ(a.refs.load(), 4u);
        EXPECT_EQ(b.refs.load(), 3u);
    }
    // Leaving the block destroys the wrappers, both arrays and both copies, releasing every
    // reference taken inside, so both counts return to 1.
    EXPECT_EQ(a.refs.load(), 1u);
    EXPECT_EQ(b.refs.load(), 1u);
}

TEST(OleautSafeArray, LockedArrayIsNotDestroyed) {
    // A raw pointer rather than Array, because this test expects refused destroys and destroys the
    // array by hand at the end.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_TRUE(array);
    LONG i = 0;
    // The temporary BStr is freed after PutElement has stored its own copy.
    ASSERT_EQ(SafeArrayPutElement(array, &i, vel::BStr("kept").get()), S_OK);

    ASSERT_EQ(SafeArrayLock(array), S_OK);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);  // a second lock
    EXPECT_EQ(data, array->pvData);
    // SafeArrayLock and SafeArrayAccessData each add to the same cLocks count.
    EXPECT_EQ(array->cLocks, 2u);
    // With two locks held, Destroy is refused and leaves the array whole.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    const SAFEARRAYBOUND bigger{4, 0};
    // Redim is refused for the same reason.
    EXPECT_EQ(SafeArrayRedim(array, &bigger), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
    // One lock remains after UnaccessData, so Destroy is still refused.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);

    // Still whole and usable while locked.
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(array, &i, &got), S_OK);
    EXPECT_EQ(vel::bstrView(got), u"kept");
    SysFreeString(got);
    i = 1;
    ASSERT_EQ(SafeArrayPutElement(array, &i, vel::BStr("also").get()), S_OK);

    ASSERT_EQ(SafeArrayUnlock(array), S_OK);
    // Unlocking at a count of 0 fails with E_UNEXPECTED and the count stays at 0.
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(array->cLocks, 0u);
    // Once no lock is held, Redim and the final Destroy both succeed.
    ASSERT_EQ(SafeArrayRedim(array, &bigger), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(OleautSafeArray, RedimFreesDroppedStringsAndZeroesNewOnes) {
    Array array(SafeArrayCreateVector(VT_BSTR, 0, 4));
    // Each temporary BStr is copied into the array and then freed.
    for (LONG i = 0; i < 4; ++i) ASSERT_EQ(SafeArrayPutElement(array.get(), &i, vel::BStr(text(i)).get()), S_OK);

    const SAFEARRAYBOUND shrunk{2, 0};
    ASSERT_EQ(SafeArrayRedim(array.get(), &shrunk), S_OK);  // elements 2 and 3 freed (checked by ASan)
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(array.get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, 1);

    // Five elements with lower bound 1: the two kept strings stay at offsets 0 and 1 (now indices
    // 1 and 2), and offsets 2..4 start out null.
    const SAFEARRAYBOUND grown{5, 1};
    ASSERT_EQ(SafeArrayRedim(array.get(), &grown), S_OK);
    auto* data = static_cast<BSTR*>(array->pvData);
    EXPECT_EQ(vel::bstrView(data[0]), text(0));
    EXPECT_EQ(vel::bstrView(data[1]), text(1));
    for (int k = 2; k < 5; ++k) EXPECT_EQ(data[k], nullptr);

    // With zero elements the upper bound is lower - 1 = -1, so every index is out of range.
    const SAFEARRAYBOUND empty{0, 0};
    ASSERT_EQ(SafeArrayRedim(array.get(), &empty), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array.get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
    LONG i = 0;
    BSTR got = nullptr;
    EXPECT_EQ(SafeArrayGetElement(array.get(), &i, &got), DISP_E_BADINDEX);

    // Variant elements are cleared too.
    Counter object;
    Array variants(SafeArrayCreateVector(VT_VARIANT, 0, 2));
    i = 1;
    vel::Variant held(static_cast<IUnknown*>(&object));
    ASSERT_EQ(SafeArrayPutElement(variants.get(), &i, held.ptr()), S_OK);
    // Clearing the wrapper drops its reference; the array's copy still holds one, so the count is
    // 2.
    held.clear();
    EXPECT_EQ(object.refs.load(), 2u);
    const SAFEARRAYBOUND one{1, 0};
    // Shrinking to one element clears the VARIANT at index 1 and releases its reference.
    ASSERT_EQ(SafeArrayRedim(variants.get(), &one), S_OK);
    EXPECT_EQ(object.refs.load(), 1u);

    // A fixed-size array keeps its size.
    array->fFeatures |= FADF_FIXEDSIZE;
    EXPECT_EQ(SafeArrayRedim(array.get(), &grown), E_INVALIDARG);
}

TEST(OleautSafeArray, CreationLimits) {
    const SAFEARRAYBOUND bound{2, 0};
    // Refused element types: VT_EMPTY, VT_NULL, a type carrying VT_ARRAY, and the raw numbers 6
    // and 0x7F.
    for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(6), VARTYPE(VT_I4 | VT_ARRAY), VARTYPE(0x7F)})
        EXPECT_EQ(SafeArrayCreate(vt, 1, &bound), nullptr) << vt;
    // Zero dimensions or a null bounds pointer also give null.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    // 0x10000 cubed is 2^48 elements of 8 bytes, 2^51 bytes in all; creation returns null instead
    // of allocating.
    const SAFEARRAYBOUND huge[3] = {{0x10000, 0}, {0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_R8, 3, huge), nullptr);

    const struct {
        VARTYPE vt;
        UINT size;
    } sizes[] = {{VT_UI1, 1}, {VT_I2, 2}, {VT_BOOL, 2},  {VT_I4, 4},          {VT_R4, 4},
                 {VT_ERROR, 4}, {VT_R8, 8}, {VT_DATE, 8}, {VT_DISPATCH, sizeof(void*)}, {VT_VARIANT, 24}};
    for (const auto& s : sizes) {
        // Zero elements from lower bound -3, so the upper bound is -3 + 0 - 1 = -4 and no data
        // block is needed.
        Array a(SafeArrayCreateVector(s.vt, -3, 0));
        ASSERT_TRUE(a) << s.vt;
        EXPECT_EQ(SafeArrayGetElemsize(a.get()), s.size);
        VARTYPE vt = 0;
        ASSERT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
        EXPECT_EQ(vt, s.vt);
        LONG upper = 0;
        ASSERT_EQ(SafeArrayGetUBound(a.get(), 1, &upper), S_OK);
        EXPECT_EQ(upper, -4);
    }
    // Destroying a null array is reported as success.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(OleautSafeArray, TwoStepCreation) {
    SAFEARRAY* psa = nullptr;
    // Two-step creation: the descriptor is made first with its VARTYPE kept, the caller fills in
    // the bounds, then SafeArrayAllocData sizes the block from them.
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &psa), S_OK);
    // Three elements from lower bound 1, so index 3 lands at offset 2.
    psa->rgsabound[0] = {3, 1};
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    LONG i = 3;
    double v = 2.5;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
    EXPECT_EQ(static_cast<double*>(psa->pvData)[2], 2.5);
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);

    // A descriptor without a kept VARTYPE tells the type by its features only.
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
    VARTYPE vt = 0;
    // A descriptor made without a VARTYPE and without type features reports DISP_E_BADVARTYPE.
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), DISP_E_BADVARTYPE);
    // The caller must set features, element size and bounds before SafeArrayAllocData; FADF_BSTR
    // is what lets GetVartype answer VT_BSTR.
    psa->fFeatures = FADF_BSTR;
    psa->cbElements = sizeof(BSTR);
    psa->rgsabound[0] = {1, 0};
    ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    i = 0;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, vel::BStr("x").get()), S_OK);
    // DestroyData frees the stored BSTR and the block and leaves the descriptor for
    // SafeArrayDestroyDescriptor.
    ASSERT_EQ(SafeArrayDestroyData(psa), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    ASSERT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);

    // A refused VARTYPE leaves the out pointer null.
    EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_EMPTY, 1, &psa), DISP_E_BADVARTYPE);
    EXPECT_EQ(psa, nullptr);
    // Zero dimensions are refused.
    EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
}

}  // namespace
