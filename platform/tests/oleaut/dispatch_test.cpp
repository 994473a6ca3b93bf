// IDispatch records and vel::DispatchStub.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "test_objects.h"
#include "vel/com/dispatch.h"

namespace {

// A dual interface as the modules declare them: methods after the seven of IDispatch.
struct IThing : IDispatch {
    static constexpr IID iid = vel::guid("{5A1B9E64-2F0C-4C61-9A0E-3D2B7C9F1E01}");
    virtual HRESULT Get_Count(LONG* count) noexcept = 0;
};

// Thing takes GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke from DispatchStub and
// supplies the IUnknown methods and Get_Count itself; that makes it concrete, while
// DispatchStub<IThing> alone stays abstract, as the static_assert in RecordsAndIdentifiers checks.
class Thing : public vel::DispatchStub<IThing> {
public:
    HRESULT QueryInterface(REFIID, void** ppv) noexcept override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the object lives on the stack and Release never frees it.
    ULONG AddRef() noexcept override { return 2; }
    ULONG Release() noexcept override { return 1; }
    HRESULT Get_Count(LONG* count) noexcept override {
        *count = 3;
        return S_OK;
    }
};

TEST(OleautDispatchStub, PublishesNoTypeInfoAndNoMembers) {
    Thing thing;
    IDispatch* d = &thing;

    // count starts at 7 so the check below shows that the stub writes 0 rather than leaving the
    // value untouched.
    UINT count = 7;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(d->GetTypeInfoCount(nullptr), E_POINTER);

    // info starts non-null so the test can show that GetTypeInfo clears the out pointer even
    // though it fails.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&thing);
    EXPECT_EQ(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);

    OLECHAR name1[] = u"Count";
    OLECHAR name2[] = u"Item";
    LPOLESTR names[] = {name1, name2};
    // Both ids start with other values, and each one must be overwritten with DISPID_UNKNOWN even
    // though the whole call fails.
    DISPID ids[2] = {5, 6};
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(d->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                        nullptr),
              DISP_E_MEMBERNOTFOUND);
    // A failed Invoke leaves the result VARIANT as initialised, VT_EMPTY.
    EXPECT_EQ(result.vt, VT_EMPTY);

    // The interface's own methods are unaffected.
    LONG n = 0;
    EXPECT_EQ(thing.Get_Count(&n), S_OK);
    EXPECT_EQ(n, 3);
}

TEST(OleautDispatch, RecordsAndIdentifiers) {
    EXPECT_EQ(vel::guidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    EXPECT_NE(IThing::iid, IID_IDispatch);
    EXPECT_EQ(DISPID_NEWENUM, -4);
    EXPECT_EQ(DISPID_UNKNOWN, -1);
    EXPECT_EQ(DISPID_VALUE, 0);
    // With 8-byte pointers, DISPPARAMS holds two pointers before cArgs (8 + 8 = 16) and then two
    // UINTs, ending at 24; in EXCEPINFO, two WORDs and padding put bstrSource at 8.
    static_assert(offsetof(DISPPARAMS, cArgs) == 16 && sizeof(DISPPARAMS) == 24);
    static_assert(offsetof(EXCEPINFO, bstrSource) == 8 && offsetof(EXCEPINFO, scode) == 56);
    static_assert(std::is_abstract_v<vel::DispatchStub<IThing>>);
}

}  // namespace
