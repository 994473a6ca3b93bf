// VARIANT functions and vel::Variant.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "test_objects.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"

using namespace std::string_literals;
using oleaut_test::Counter;
using oleaut_test::ValueObject;

namespace {

// Sets only vt, for kinds that carry no payload or for kinds meant to be invalid.
vel::Variant ofKind(VARTYPE vt) {
    vel::Variant v;
    v.ptr()->vt = vt;
    return v;
}

// Fills the raw VT_DATE fields directly on a fresh wrapper.
vel::Variant date(double day) {
    vel::Variant v;
    v.ptr()->vt = VT_DATE;
    v.ptr()->date = day;
    return v;
}

// Pins the integer width so the overload chosen gives VT_I2 or VT_UI1.
vel::Variant i2(int16_t v) { return vel::Variant(v); }
vel::Variant ui1(uint8_t v) { return vel::Variant(v); }

// Same kind and same value (text by content, objects by identity).
::testing::AssertionResult sameValue(const VARIANT& a, const VARIANT& b) {
    // Compares the kind first; R4 and R8 count two NaNs as equal, BSTRs compare by content
    // including embedded NULs, and every other kind compares the raw pointer.
    if (a.vt != b.vt) return ::testing::AssertionFailure() << "vt " << a.vt << " vs " << b.vt;
    bool same = true;
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I2: same = a.iVal == b.iVal; break;
    case VT_I4: same = a.lVal == b.lVal; break;
    case VT_UI1: same = a.bVal == b.bVal; break;
    case VT_BOOL: same = a.boolVal == b.boolVal; break;
    case VT_ERROR: same = a.scode == b.scode; break;
    case VT_R4: same = a.fltVal == b.fltVal || (std::isnan(a.fltVal) && std::isnan(b.fltVal)); break;
    case VT_R8: same = a.dblVal == b.dblVal || (std::isnan(a.dblVal) && std::isnan(b.dblVal)); break;
    case VT_DATE: same = a.date == b.date; break;
    case VT_BSTR: same = vel::bstrView(a.bstrVal) == vel::bstrView(b.bstrVal); break;
    default: same = a.byref == b.byref; break;
    }
    if (same) return ::testing::AssertionSuccess();
    // On a mismatch both sides are turned into text for the message; value_or covers kinds that do
    // not convert.
    vel::Variant ta, tb;
    VariantChangeType(ta.ptr(), &a, 0, VT_BSTR);
    VariantChangeType(tb.ptr(), &b, 0, VT_BSTR);
    return ::testing::AssertionFailure() << "value " << ta.toUtf8().value_or("?") << " vs "
                                         << tb.toUtf8().value_or("?");
}

TEST(OleautVariant, InitClearAndBadKinds) {
    VARIANT v;
    v.vt = VT_BSTR;  // garbage before init
    // VariantInit sets VT_EMPTY over garbage without trying to free it.
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&v), S_OK);

    // Raw numbers, VT_VARIANT without BYREF or ARRAY, EMPTY or NULL with a modifier, and unknown
    // high bits.
    for (VARTYPE bad : {VARTYPE(6), VARTYPE(0x7F), VARTYPE(VT_VARIANT), VARTYPE(VT_EMPTY | VT_BYREF),
                        VARTYPE(VT_NULL | VT_ARRAY), VARTYPE(VT_I4 | 0x1000), VARTYPE(VT_I4 | 0x8000)}) {
        SCOPED_TRACE(bad);
        VARIANT b;
        VariantInit(&b);
        b.vt = bad;
        EXPECT_EQ(VariantClear(&b), DISP_E_BADVARTYPE);
        // A refused clear leaves vt as it was.
        EXPECT_EQ(b.vt, bad);
        vel::Variant target(1);
        EXPECT_EQ(VariantCopy(target.ptr(), &b), DISP_E_BADVARTYPE);
        EXPECT_EQ(VariantChangeType(target.ptr(), &b, 0, VT_I4), DISP_E_BADVARTYPE);
        // A bad target kind is refused as well as a bad source, and target keeps its value 1 in
        // each case.
        EXPECT_EQ(VariantChangeType(target.ptr(), target.ptr(), 0, bad), DISP_E_BADVARTYPE);
        EXPECT_TRUE(sameValue(target.get(), vel::Variant(1).get()));
    }
    // VT_VARIANT is valid combined with VT_ARRAY or VT_BYREF, and BYREF and ARRAY may be combined.
    EXPECT_TRUE(vel::isValidVariantType(VT_ARRAY | VT_VARIANT));
    EXPECT_TRUE(vel::isValidVariantType(VT_BYREF | VT_VARIANT));
    EXPECT_TRUE(vel::isValidVariantType(VT_BYREF | VT_ARRAY | VT_BSTR));
}

TEST(OleautVariant, CopyOfTextIsDeep) {
    // The s suffix keeps the embedded NUL, giving 5 characters.
    vel::Variant original(u"ab\0cd"s);
    vel::Variant copy;
    ASSERT_EQ(VariantCopy(copy.ptr(), &original.get()), S_OK);
    ASSERT_EQ(copy.vt(), VT_BSTR);
    EXPECT_NE(copy.get().bstrVal, original.get().bstrVal);
    EXPECT_EQ(SysStringLen(copy.get().bstrVal), 5u);
    copy.ptr()->bstrVal[0] = u'X';
    EXPECT_EQ(vel::bstrView(original.get().bstrVal), u"ab\0cd"s);

    // The destination's old content is freed (the sanitizer build reports a leak otherwise).
    vel::Variant target("old text");
    ASSERT_EQ(VariantCopy(target.ptr(), &original.get()), S_OK);
    EXPECT_EQ(vel::bstrView(target.get().bstrVal), u"ab\0cd"s);

    // Copying onto itself changes nothing.
    EXPECT_EQ(VariantCopy(target.ptr(), &target.get()), S_OK);
    EXPECT_EQ(vel::bstrView(target.get().bstrVal), u"ab\0cd"s);

    // A null BSTR stays null.
    VARIANT nullText;
    VariantInit(&nullText);
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    // A null BSTR copies as VT_BSTR with a null pointer.
    ASSERT_EQ(VariantCopy(copy.ptr(), &nullText), S_OK);
    EXPECT_EQ(copy.vt(), VT_BSTR);
    EXPECT_EQ(copy.get().bstrVal, nullptr);
}

TEST(OleautVariant, CopyAndClearCountReferences) {
    Counter object;
    ValueObject automation;
    {
        // Wrapping an interface AddRefs it: each count goes from 1 to 2.
        vel::Variant unknown(static_cast<IUnknown*>(&object));
        vel::Variant dispatch(static_cast<IDispatch*>(&automation));
        EXPECT_EQ(object.refs.load(), 2u);
        EXPECT_EQ(automation.refs.load(), 2u);
        // Copy construction AddRefs again, giving 3.
        vel::Variant copy1 = unknown;
        vel::Variant copy2 = dispatch;
        EXPECT_EQ(copy1.vt(), VT_UNKNOWN);
        EXPECT_EQ(copy2.vt(), VT_DISPATCH);
        EXPECT_EQ(object.refs.load(), 3u);
        EXPECT_EQ(automation.refs.load(), 3u);
        // VariantClear releases the copy's reference.
        EXPECT_EQ(VariantClear(copy1.ptr()), S_OK);
        EXPECT_EQ(object.refs.load(), 2u);
        copy2 = vel::Variant(5);  // assignment releases the old object
        EXPECT_EQ(automation.refs.load(), 2u);

        // By reference: neither copy nor clear touches the count.
        IUnknown* slot = &object;
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_UNKNOWN;
        ref.ppunkVal = &slot;
        vel::Variant refCopy;
        ASSERT_EQ(VariantCopy(refCopy.ptr(), &ref), S_OK);
        EXPECT_EQ(refCopy.get().ppunkVal, &slot);
        EXPECT_EQ(object.refs.load(), 2u);
    }
    // Leaving the block destroys every wrapper and returns each count to 1.
    EXPECT_EQ(object.refs.load(), 1u);
    EXPECT_EQ(automation.refs.load(), 1u);

    // A null interface pointer is a valid value.
    vel::Variant none(static_cast<IUnknown*>(nullptr));
    vel::Variant noneCopy = none;
    EXPECT_EQ(noneCopy.vt(), VT_UNKNOWN);
    EXPECT_EQ(noneCopy.get().punkVal, nullptr);
}

TEST(OleautVariant, CopyOfArrayIsDeep) {
    Counter object;
    // Lower bound 1, so index 1 is offset 0.
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 1, 2);
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(texts, &i, vel::BStr("one").get()), S_OK);
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    i = 0;
    ASSERT_EQ(SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&object)), S_OK);
    {
        // adoptArray takes ownership, so texts and objects are destroyed with a and b and must not
        // be used after the block.
        vel::Variant a = vel::Variant::adoptArray(texts);
        vel::Variant b = vel::Variant::adoptArray(objects);
        EXPECT_EQ(a.vt(), VT_ARRAY | VT_BSTR);
        EXPECT_EQ(b.vt(), VT_ARRAY | VT_UNKNOWN);
        // Copying deep-copies both arrays: object has its own reference, the original array's and
        // the copy's, so 3.
        vel::Variant ac = a, bc = b;
        EXPECT_NE(ac.get().parray, texts);
        EXPECT_EQ(object.refs.load(), 3u);
        BSTR* data = nullptr;
        // AccessData locks the copy; it is unaccessed before ac is destroyed, since a locked array
        // would block clearing it.
        ASSERT_EQ(SafeArrayAccessData(ac.get().parray, reinterpret_cast<void**>(&data)), S_OK);
        EXPECT_NE(data[0], static_cast<BSTR*>(texts->pvData)[0]);
        EXPECT_EQ(vel::bstrView(data[0]), u"one");
        data[0][0] = u'O';
        SafeArrayUnaccessData(ac.get().parray);
        // Writing into the copy leaves the original's string unchanged.
        EXPECT_EQ(vel::bstrView(static_cast<BSTR*>(texts->pvData)[0]), u"one");
    }
    EXPECT_EQ(object.refs.load(), 1u);
}

TEST(OleautVariant, ClearOfLockedArrayIsRefused) {
    vel::Variant v = vel::Variant::adoptArray(SafeArrayCreateVector(VT_BSTR, 0, 3));
    SAFEARRAY* array = v.get().parray;
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    // A locked array makes VariantClear refuse and leave the VARIANT unchanged.
    EXPECT_EQ(VariantClear(v.ptr()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_BSTR);
    EXPECT_EQ(v.get().parray, array);
    ASSERT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(VariantClear(v.ptr()), S_OK);
    EXPECT_EQ(v.vt(), VT_EMPTY);
}

// VariantCopyInd follows a reference and stores an owned copy of the value it points to.
TEST(OleautVariant, CopyIndirectGivesOwnedValues) {
    Counter object;
    LONG number = 42;
    BSTR text = SysAllocString(u"by reference");
    IUnknown* unknown = &object;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    vel::Variant inner("inside");

    struct Case {
        const char* name;
        VARTYPE vt;
        void* pointer;
        vel::Variant expected;
    };
    const Case cases[] = {
        {"I4", VT_BYREF | VT_I4, &number, vel::Variant(42)},
        {"BSTR", VT_BYREF | VT_BSTR, &text, vel::Variant("by reference")},
        {"UNKNOWN", VT_BYREF | VT_UNKNOWN, &unknown, vel::Variant(static_cast<IUnknown*>(&object))},
        {"VARIANT", VT_BYREF | VT_VARIANT, inner.ptr(), vel::Variant("inside")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = c.vt;
        ref.byref = c.pointer;
        // out starts with a string so each copy must free and replace it.
        vel::Variant out("to be replaced");
        ASSERT_EQ(VariantCopyInd(out.ptr(), &ref), S_OK);
        EXPECT_TRUE(sameValue(out.get(), c.expected.get()));
        if (out.vt() == VT_BSTR) {
            // The BSTR results are new allocations, not the referenced strings.
            EXPECT_NE(out.get().bstrVal, text);
            EXPECT_NE(out.get().bstrVal, inner.get().bstrVal);
        }
        // In place: the reference becomes the value.
        ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
        EXPECT_TRUE(sameValue(ref, c.expected.get()));
        // After the in-place copy ref owns its value, so it must be cleared.
        VariantClear(&ref);
    }
    EXPECT_EQ(object.refs.load(), 2u);  // the expected value of the UNKNOWN case holds one

    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_ARRAY | VT_I4;
    // pparray points at the local variable, so the copy reads the array through it.
    ref.pparray = &array;
    vel::Variant out;
    ASSERT_EQ(VariantCopyInd(out.ptr(), &ref), S_OK);
    EXPECT_EQ(out.vt(), VT_ARRAY | VT_I4);
    // The array is copied, not shared.
    EXPECT_NE(out.get().parray, array);

    // A reference to a reference of a VARIANT is refused; a null reference too.
    VARIANT middle;
    VariantInit(&middle);
    middle.vt = VT_BYREF | VT_VARIANT;
    middle.pvarVal = inner.ptr();
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &middle;
    EXPECT_EQ(VariantCopyInd(out.ptr(), &ref), E_INVALIDARG);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = nullptr;
    // A null referent is refused as well.
    EXPECT_EQ(VariantCopyInd(out.ptr(), &ref), E_INVALIDARG);

    // Not by reference: a plain copy.
    ASSERT_EQ(VariantCopyInd(out.ptr(), &inner.get()), S_OK);
    EXPECT_TRUE(sameValue(out.get(), inner.get()));

    // The referenced string and array stayed owned by the test through every copy, so they are
    // freed here.
    SysFreeString(text);
    SafeArrayDestroy(array);
}

// expected and flags have defaults; expected is read only when hr is S_OK.
struct ChangeCase {
    const char* name;
    vel::Variant from;
    VARTYPE to;
    HRESULT hr;
    vel::Variant expected = {};
    USHORT flags = 0;
};

TEST(OleautVariant, ChangeTypeTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rounding is half to even (2.5 gives 2, 3.5 gives 4, -2.5 gives -2); BOOL true is -1, which
    // is why it overflows UI1 but converts to -1 and to the text -1.
    const ChangeCase cases[] = {
        // integers
        {"I4 to I2 in range", vel::Variant(-32768), VT_I2, S_OK, i2(-32768)},
        {"I4 to I2 overflow", vel::Variant(70000), VT_I2, DISP_E_OVERFLOW},
        {"I2 to UI1 negative", i2(-1), VT_UI1, DISP_E_OVERFLOW},
        {"I4 to UI1 255", vel::Variant(255), VT_UI1, S_OK, ui1(255)},
        {"I4 to UI1 256", vel::Variant(256), VT_UI1, DISP_E_OVERFLOW},
        {"UI1 to I4", ui1(200), VT_I4, S_OK, vel::Variant(200)},
        {"I4 to R8", vel::Variant(-7), VT_R8, S_OK, vel::Variant(-7.0)},
        // floating to integer: half to even
        {"2.5 to I4", vel::Variant(2.5), VT_I4, S_OK, vel::Variant(2)},
        {"3.5 to I4", vel::Variant(3.5), VT_I4, S_OK, vel::Variant(4)},
        {"-2.5 to I4", vel::Variant(-2.5), VT_I4, S_OK, vel::Variant(-2)},
        {"2.4999 to I4", vel::Variant(2.4999), VT_I4, S_OK, vel::Variant(2)},
        {"-0.6 to I2", vel::Variant(-0.6f), VT_I2, S_OK, i2(-1)},
        {"I4 max + 0.4", vel::Variant(2147483647.4), VT_I4, S_OK, vel::Variant(2147483647)},
        {"I4 max + 1", vel::Variant(2147483648.0), VT_I4, DISP_E_OVERFLOW},
        {"I4 min - 0.5 rounds to even", vel::Variant(-2147483648.5), VT_I4, S_OK,
         vel::Variant(std::numeric_limits<int32_t>::min())},
        {"I4 min - 1", vel::Variant(-2147483649.0), VT_I4, DISP_E_OVERFLOW},
        {"255.5 to UI1", vel::Variant(255.5), VT_UI1, DISP_E_OVERFLOW},
        {"NaN to I4", vel::Variant(nan), VT_I4, DISP_E_OVERFLOW},
        {"infinity to I2", vel::Variant(inf), VT_I2, DISP_E_OVERFLOW},
        // floating
        {"R8 to R4 overflow", vel::Variant(1e300), VT_R4, DISP_E_OVERFLOW},
        {"R8 to R4", vel::Variant(0.5), VT_R4, S_OK, vel::Variant(0.5f)},
        {"R8 infinity to R4", vel::Variant(-inf), VT_R4, S_OK, vel::Variant(-std::numeric_limits<float>::infinity())},
        {"R4 to R8", vel::Variant(0.25f), VT_R8, S_OK, vel::Variant(0.25)},
        {"R8 to DATE", vel::Variant(45000.5), VT_DATE, S_OK, date(45000.5)},
        {"DATE to R8", date(-1.25), VT_R8, S_OK, vel::Variant(-1.25)},
        {"R8 to DATE overflow", vel::Variant(1e7), VT_DATE, DISP_E_OVERFLOW},
        // BOOL
        {"true to I4", vel::Variant(true), VT_I4, S_OK, vel::Variant(-1)},
        {"false to R8", vel::Variant(false), VT_R8, S_OK, vel::Variant(0.0)},
        {"true to UI1", vel::Variant(true), VT_UI1, DISP_E_OVERFLOW},
        {"5 to BOOL", vel::Variant(5), VT_BOOL, S_OK, vel::Variant(true)},
        {"0 to BOOL", i2(0), VT_BOOL, S_OK, vel::Variant(false)},
        {"0.001 to BOOL", vel::Variant(0.001), VT_BOOL, S_OK, vel::Variant(true)},
        {"-0.0 to BOOL", vel::Variant(-0.0), VT_BOOL, S_OK, vel::Variant(false)},
        // EMPTY
        {"EMPTY to I4", vel::Variant(), VT_I4, S_OK, vel::Variant(0)},
        {"EMPTY to BOOL", vel::Variant(), VT_BOOL, S_OK, vel::Variant(false)},
        {"EMPTY to BSTR", vel::Variant(), VT_BSTR, S_OK, vel::Variant("")},
        {"anything to EMPTY", vel::Variant("x"), VT_EMPTY, S_OK, vel::Variant()},
        // numbers to text
        {"I4 to BSTR", vel::Variant(-42), VT_BSTR, S_OK, vel::Variant("-42")},
        {"UI1 to BSTR", ui1(255), VT_BSTR, S_OK, vel::Variant("255")},
        {"R8 0.1 to BSTR", vel::Variant(0.1), VT_BSTR, S_OK, vel::Variant("0.1")},
        {"R8 sum to BSTR", vel::Variant(0.1 + 0.2), VT_BSTR, S_OK, vel::Variant("0.3")},
        {"R8 third to BSTR", vel::Variant(1.0 / 3), VT_BSTR, S_OK, vel::Variant("0.333333333333333")},
        {"R8 large to BSTR", vel::Variant(1e20), VT_BSTR, S_OK, vel::Variant("1E+20")},
        {"R8 small to BSTR", vel::Variant(-1.5e-7), VT_BSTR, S_OK, vel::Variant("-1.5E-07")},
        {"R8 whole to BSTR", vel::Variant(95.0), VT_BSTR, S_OK, vel::Variant("95")},
        {"R4 to BSTR", vel::Variant(0.1f), VT_BSTR, S_OK, vel::Variant("0.1")},
        {"true to BSTR", vel::Variant(true), VT_BSTR, S_OK, vel::Variant("-1")},
        {"false to BSTR", vel::Variant(false), VT_BSTR, S_OK, vel::Variant("0")},
        {"true to BSTR alpha", vel::Variant(true), VT_BSTR, S_OK, vel::Variant("True"), VARIANT_ALPHABOOL},
        {"false to BSTR alpha", vel::Variant(false), VT_BSTR, S_OK, vel::Variant("False"), VARIANT_ALPHABOOL},
        {"DATE to BSTR", date(1), VT_BSTR, DISP_E_TYPEMISMATCH},
        // text to numbers
        {"text to R8", vel::Variant(" 12.5\t"), VT_R8, S_OK, vel::Variant(12.5)},
        {"text to I4 rounds", vel::Variant("2.5"), VT_I4, S_OK, vel::Variant(2)},
        {"text with exponent", vel::Variant("-1e3"), VT_I4, S_OK, vel::Variant(-1000)},
        {"text with plus", vel::Variant("+7"), VT_I2, S_OK, i2(7)},
        {"text leading point", vel::Variant(".5"), VT_R4, S_OK, vel::Variant(0.5f)},
        {"text with comma", vel::Variant("1,5"), VT_R8, DISP_E_TYPEMISMATCH},
        {"text not a number", vel::Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH},
        {"text empty", vel::Variant(""), VT_I4, DISP_E_TYPEMISMATCH},
        {"text two signs", vel::Variant("+-1"), VT_I4, DISP_E_TYPEMISMATCH},
        {"text nan", vel::Variant("nan"), VT_R8, DISP_E_TYPEMISMATCH},
        {"text inner space", vel::Variant("1 2"), VT_I4, DISP_E_TYPEMISMATCH},
        {"text non-ASCII digit", vel::Variant(u"\u0661"), VT_I4, DISP_E_TYPEMISMATCH},
        {"text I2 overflow", vel::Variant("99999"), VT_I2, DISP_E_OVERFLOW},
        {"text R8 overflow", vel::Variant("1e999"), VT_R8, DISP_E_OVERFLOW},
        {"text True to BOOL", vel::Variant("True"), VT_BOOL, S_OK, vel::Variant(true)},
        {"text false to BOOL", vel::Variant(" false "), VT_BOOL, S_OK, vel::Variant(false)},
        {"text number to BOOL", vel::Variant("0.0"), VT_BOOL, S_OK, vel::Variant(false)},
        {"text true to I4", vel::Variant("True"), VT_I4, DISP_E_TYPEMISMATCH},
        {"text to DATE", vel::Variant("1"), VT_DATE, DISP_E_TYPEMISMATCH},
        // kinds that do not convert
        {"ERROR to I4", vel::Variant::error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH},
        {"ERROR to ERROR", vel::Variant::error(E_FAIL), VT_ERROR, S_OK, vel::Variant::error(E_FAIL)},
        {"I4 to ERROR", vel::Variant(1), VT_ERROR, DISP_E_TYPEMISMATCH},
        {"NULL to I4", ofKind(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH},
        {"I4 to NULL", vel::Variant(1), VT_NULL, DISP_E_TYPEMISMATCH},
        {"I4 to array", vel::Variant(1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH},
        {"I4 to UNKNOWN", vel::Variant(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH},
        {"I4 to reference", vel::Variant(1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH},
        {"I4 to VARIANT", vel::Variant(1), VT_VARIANT, DISP_E_BADVARTYPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // out starts at 77 so a failure can be shown to leave the destination untouched.
        vel::Variant out(77);
        EXPECT_EQ(VariantChangeType(out.ptr(), &c.from.get(), c.flags, c.to), c.hr);
        if (c.hr == S_OK) EXPECT_TRUE(sameValue(out.get(), c.expected.get()));
        else EXPECT_TRUE(sameValue(out.get(), vel::Variant(77).get())) << "failure changed the destination";

        // The same conversion in place.
        vel::Variant inPlace = c.from;
        EXPECT_EQ(VariantChangeTypeEx(inPlace.ptr(), &inPlace.get(), 0x0407, c.flags, c.to), c.hr);
        if (c.hr == S_OK) EXPECT_TRUE(sameValue(inPlace.get(), c.expected.get()));
        else EXPECT_TRUE(sameValue(inPlace.get(), c.from.get()));
    }
}

TEST(OleautVariant, ChangeTypeIgnoresTheProcessLocale) {
    // Two common spellings are tried; the test is skipped if neither locale can be set.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(vel::Variant(2.5).toUtf8(), "2.5");
    // Printed without digit grouping or exponent.
    EXPECT_EQ(vel::Variant(1234567.0f).toUtf8(), "1234567");
    EXPECT_EQ(vel::Variant("2.25").toDouble(), 2.25);
    // With the comma locale active, the comma text is still refused.
    EXPECT_EQ(vel::Variant("2,25").toDouble(), std::nullopt);
    // Restores the C locale for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

TEST(OleautVariant, ChangeTypeReadsThroughReferences) {
    double number = 2.5;
    BSTR text = SysAllocString(u"12");
    vel::Variant inner(int16_t(9));
    VARIANT ref;
    VariantInit(&ref);

    ref.vt = VT_BYREF | VT_R8;
    ref.pdblVal = &number;
    vel::Variant out;
    // 2.5 read through the reference rounds half to even, giving 2.
    ASSERT_EQ(VariantChangeType(out.ptr(), &ref, 0, VT_I4), S_OK);
    EXPECT_TRUE(sameValue(out.get(), vel::Variant(2).get()));
    ASSERT_EQ(VariantChangeType(out.ptr(), &ref, 0, VT_R8), S_OK);  // same kind: a copy of the value
    EXPECT_TRUE(sameValue(out.get(), vel::Variant(2.5).get()));

    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &text;
    ASSERT_EQ(VariantChangeType(out.ptr(), &ref, 0, VT_BSTR), S_OK);
    // Same kind still yields a copy of the string, not the referenced BSTR.
    EXPECT_NE(out.get().bstrVal, text);
    EXPECT_EQ(vel::bstrView(out.get().bstrVal), u"12");
    // In place, ref is overwritten with an owned I2 while the referenced text stays untouched and
    // owned by the test.
    ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I2), S_OK);  // in place: the referent stays
    EXPECT_TRUE(sameValue(ref, i2(12).get()));
    EXPECT_EQ(vel::bstrView(text), u"12");

    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = inner.ptr();
    // Through a VARIANT reference, the I2 9 becomes the R4 9.0.
    ASSERT_EQ(VariantChangeType(out.ptr(), &ref, 0, VT_R4), S_OK);
    EXPECT_TRUE(sameValue(out.get(), vel::Variant(9.0f).get()));
    SysFreeString(text);
}

TEST(OleautVariant, ObjectsConvertThroughTheirValueProperty) {
    ValueObject automation;
    // The value property returns text; 41.5 converted to I4 rounds half to even, giving 42.
    automation.value = vel::Variant("41.5");
    Counter plain;
    {
        vel::Variant object(static_cast<IDispatch*>(&automation));
        vel::Variant out;
        ASSERT_EQ(VariantChangeType(out.ptr(), &object.get(), 0, VT_I4), S_OK);
        EXPECT_TRUE(sameValue(out.get(), vel::Variant(42).get()));
        // VARIANT_NOVALUEPROP stops the value property from being read, so the object does not
        // convert.
        EXPECT_EQ(VariantChangeType(out.ptr(), &object.get(), VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);

        // VT_UNKNOWN that offers IDispatch, too.
        vel::Variant asUnknown(static_cast<IUnknown*>(&automation));
        // A VT_UNKNOWN is queried for IDispatch and then read the same way; the text comes out
        // unchanged.
        ASSERT_EQ(VariantChangeType(out.ptr(), &asUnknown.get(), 0, VT_BSTR), S_OK);
        EXPECT_EQ(vel::bstrView(out.get().bstrVal), u"41.5");

        // An object whose value is itself an object does not recurse.
        ValueObject outer;
        // outer.value holds a dispatch copy that adds a reference to automation; it is cleared
        // before the block ends so the counts balance.
        outer.value = object;
        vel::Variant nested(static_cast<IDispatch*>(&outer));
        EXPECT_EQ(VariantChangeType(out.ptr(), &nested.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
        outer.value.clear();

        // Without the property, Invoke reports the member missing and the conversion fails as a
        // type mismatch.
        automation.hasValue = false;
        EXPECT_EQ(VariantChangeType(out.ptr(), &object.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);

        vel::Variant noDispatch(static_cast<IUnknown*>(&plain));
        // Counter answers only IUnknown, so neither the value path nor the IDispatch query can
        // succeed.
        EXPECT_EQ(VariantChangeType(out.ptr(), &noDispatch.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(VariantChangeType(out.ptr(), &noDispatch.get(), 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);

        // Between object kinds: QueryInterface, a new reference.
        ASSERT_EQ(VariantChangeType(out.ptr(), &asUnknown.get(), 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(out.get().pdispVal, static_cast<IDispatch*>(&automation));
        // Four references: automation's own, object, asUnknown and out.
        EXPECT_EQ(automation.refs.load(), 4u);
        ASSERT_EQ(VariantChangeType(out.ptr(), &object.get(), 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(out.vt(), VT_UNKNOWN);
        // The conversion replaces out's dispatch reference with an unknown one, so the count stays
        // at 4.
        EXPECT_EQ(automation.refs.load(), 4u);
        // The pointer query returns is a temporary, released at once.
        EXPECT_EQ(out.query<IDispatch>().get(), static_cast<IDispatch*>(&automation));
    }
    // All wrappers are gone, so both objects are back to their single reference.
    EXPECT_EQ(automation.refs.load(), 1u);
    EXPECT_EQ(plain.refs.load(), 1u);
}

TEST(OleautVariantWrapper, ConstructorsGiveTheirKinds) {
    Counter object;
    ValueObject automation;
    const struct {
        vel::Variant v;
        VARTYPE vt;
    } cases[] = {
        {vel::Variant(), VT_EMPTY},
        {vel::Variant(int32_t(1)), VT_I4},
        {vel::Variant(int16_t(1)), VT_I2},
        {vel::Variant(uint8_t(1)), VT_UI1},
        {vel::Variant(1.0f), VT_R4},
        {vel::Variant(1.0), VT_R8},
        {vel::Variant(true), VT_BOOL},
        {vel::Variant("text"), VT_BSTR},
        {vel::Variant(u"text"), VT_BSTR},
        {vel::Variant(vel::BStr("text")), VT_BSTR},
        {vel::Variant(static_cast<IUnknown*>(&object)), VT_UNKNOWN},
        {vel::Variant(static_cast<IDispatch*>(&automation)), VT_DISPATCH},
        {vel::Variant::error(DISP_E_PARAMNOTFOUND), VT_ERROR},
        {vel::Variant::adoptArray(SafeArrayCreateVector(VT_VARIANT, 0, 1)), VT_ARRAY | VT_VARIANT},
        {vel::Variant::adoptArray(nullptr), VT_EMPTY},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.vt(), c.vt);
    // A pointer to a class picks the interface overload.
    EXPECT_EQ(vel::Variant(&object).vt(), VT_UNKNOWN);       // a class pointer picks its interface
    EXPECT_EQ(vel::Variant(&automation).vt(), VT_DISPATCH);  // the most derived one
    static_assert(!std::is_constructible_v<vel::Variant, SAFEARRAY*>, "would become VT_BOOL");
    static_assert(!std::is_constructible_v<vel::Variant, const int*>, "would become VT_BOOL");
    EXPECT_EQ(vel::Variant(true).get().boolVal, VARIANT_TRUE);
    EXPECT_EQ(vel::Variant(false).get().boolVal, VARIANT_FALSE);
    EXPECT_EQ(vel::bstrView(vel::Variant("Gr\xC3\xBC\xC3\x9F\x65").get().bstrVal), u"Grüße");
}

TEST(OleautVariantWrapper, OwnershipTransfers) {
    vel::Variant a("text");
    BSTR held = a.get().bstrVal;

    vel::Variant moved = std::move(a);
    // Moving leaves the source empty and hands over the same BSTR without copying.
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(moved.get().bstrVal, held);

    VARIANT raw = moved.detach();
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(raw.bstrVal, held);
    vel::Variant back = vel::Variant::attach(raw);
    // attach empties the VARIANT it takes, so it cannot be cleared twice.
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(back.get().bstrVal, held);

    // put() frees the old value and hands out an empty slot.
    VARIANT* slot = back.put();
    EXPECT_EQ(slot->vt, VT_EMPTY);
    slot->vt = VT_I4;
    slot->lVal = 3;
    // The readers return an optional, here holding 3.
    EXPECT_EQ(back.toInt32(), 3);

    // copyTo fills an uninitialised out parameter with a deep copy.
    vel::Variant text("abc");
    VARIANT out;
    out.vt = 0xFFFF;  // garbage
    // copyTo writes over the garbage without freeing it and stores a new string.
    ASSERT_EQ(text.copyTo(&out), S_OK);
    EXPECT_NE(out.bstrVal, text.get().bstrVal);
    VariantClear(&out);

    vel::Variant copy;
    copy = text;
    // Copy assignment allocates a separate string.
    EXPECT_NE(copy.get().bstrVal, text.get().bstrVal);
    const vel::Variant& same = copy;
    copy = same;  // self-assignment keeps the value
    EXPECT_EQ(copy.toUtf8(), "abc");
}

TEST(OleautVariantWrapper, Readers) {
    EXPECT_EQ(vel::Variant("12").toInt32(), 12);
    // 40000 is past the I2 maximum 32767, so the reader gives nullopt.
    EXPECT_EQ(vel::Variant(40000).toInt16(), std::nullopt);
    EXPECT_EQ(vel::Variant(int16_t(-3)).toInt16(), -3);
    // BOOL true reads as -1.
    EXPECT_EQ(vel::Variant(true).toDouble(), -1.0);
    EXPECT_EQ(vel::Variant(2).toBool(), true);
    EXPECT_EQ(vel::Variant(0.0).toBool(), false);
    // Text other than a number or a boolean word does not read as a bool.
    EXPECT_EQ(vel::Variant("x").toBool(), std::nullopt);
    EXPECT_EQ(vel::Variant(2.5).toUtf8(), "2.5");
    EXPECT_EQ(vel::Variant(u"\u00E4").toUtf8(), "\xC3\xA4");
    EXPECT_EQ(vel::Variant(7).toU16String(), u"7");
    // An error value does not convert to text.
    EXPECT_EQ(vel::Variant::error(E_FAIL).toUtf8(), std::nullopt);
    // A non-object value yields an empty pointer from query.
    EXPECT_FALSE(vel::Variant(1).query<IUnknown>());

    vel::Variant target;
    // 1e9 exceeds 32767, so the change overflows and target stays empty.
    EXPECT_EQ(vel::Variant("1e9").changeType(VT_I2, target), DISP_E_OVERFLOW);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(vel::Variant("1e9").changeType(VT_I4, target), S_OK);
    // The same text fits in I4 and is stored as 1000000000.
    EXPECT_EQ(target.get().lVal, 1000000000);
}

}  // namespace
