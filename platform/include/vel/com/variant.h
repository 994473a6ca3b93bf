// VARIANT: the tagged value of automation, its functions and the owning wrapper vel::Variant.
//
// Kinds: EMPTY, NULL, I2, I4, R4, R8, DATE, BSTR, DISPATCH, ERROR, BOOL, UNKNOWN, UI1, each of them
// (not EMPTY/NULL) also as VT_ARRAY (parray owns a SAFEARRAY) and VT_BYREF (a borrowed pointer);
// VT_VARIANT exists only with VT_ARRAY or VT_BYREF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vel/com/bstr.h"
#include "vel/com/dispatch.h"
#include "vel/com/unknown.h"

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// Flags of VariantChangeType(Ex).
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;  // never ask an object for its value property
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;    // BOOL -> BSTR gives "True"/"False" (else "-1"/"0")

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        // Keeps the union at two pointers, the size of a VARIANT's value on 64-bit Windows.
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, lVal) == 8);

using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// Sets VT_EMPTY.
void VariantInit(VARIANT* v);
// Frees what v owns (BSTR, interface reference, array; nothing for VT_BYREF) and sets VT_EMPTY.
// DISP_E_BADVARTYPE for an unknown kind, DISP_E_ARRAYISLOCKED for a locked array (v unchanged).
HRESULT VariantClear(VARIANT* v);
// Deep copy into an initialised dest (its old value freed): BSTR copied, interfaces AddRef'd,
// arrays copied; a VT_BYREF value copies the pointer. On failure dest is unchanged.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a VT_BYREF source gives a copy of the value it points to. dest may be src.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src (dereferenced when VT_BYREF) to vt into an initialised dest; dest may be src.
// Numbers and BOOL convert among each other (floating to integer rounds half to even; a value
// outside the target's range gives DISP_E_OVERFLOW; BOOL is -1/0, any non-zero number is true);
// BSTR <-> numbers and BOOL use "." whatever the locale (R8 with 15 significant digits, R4 with 7);
// DATE converts as its day number. Objects give their value property (DISPID_VALUE) unless
// VARIANT_NOVALUEPROP. Other pairs: DISP_E_TYPEMISMATCH; unknown kinds: DISP_E_BADVARTYPE.
// On failure dest is unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
// The locale is ignored: conversions are the same in every locale.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

namespace vel {

// True for the kinds listed above (with their VT_ARRAY / VT_BYREF forms).
bool isValidVariantType(VARTYPE vt) noexcept;

// Owning VARIANT. Copies are deep (VariantCopy); a failed copy throws std::bad_alloc.
class Variant {
public:
    Variant() noexcept { VariantInit(&v_); }
    Variant(int32_t value) noexcept : Variant() { v_.vt = VT_I4, v_.lVal = value; }
    Variant(int16_t value) noexcept : Variant() { v_.vt = VT_I2, v_.iVal = value; }
    Variant(uint8_t value) noexcept : Variant() { v_.vt = VT_UI1, v_.bVal = value; }
    Variant(float value) noexcept : Variant() { v_.vt = VT_R4, v_.fltVal = value; }
    Variant(double value) noexcept : Variant() { v_.vt = VT_R8, v_.dblVal = value; }
    // VT_BOOL with VARIANT_TRUE (-1) or VARIANT_FALSE (0).
    Variant(bool value) noexcept : Variant() { v_.vt = VT_BOOL, v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
    // VT_BSTR from UTF-8 or UTF-16.
    Variant(std::string_view utf8);
    Variant(const char* utf8) : Variant(std::string_view(utf8)) {}
    Variant(std::u16string_view text);
    Variant(const char16_t* text) : Variant(std::u16string_view(text)) {}
    Variant(const BStr& text) : Variant(text.view()) {}
    // VT_UNKNOWN / VT_DISPATCH holding a new reference (null allowed).
    Variant(IUnknown* object) noexcept;
    Variant(IDispatch* object) noexcept;
    // Any other pointer would silently become VT_BOOL; arrays go through adoptArray.
    template <class T>
        requires(!std::is_convertible_v<T*, IUnknown*> && !std::is_same_v<std::remove_cv_t<T>, char> &&
                 !std::is_same_v<std::remove_cv_t<T>, char16_t>)
    Variant(T*) = delete;

    // VT_ERROR.
    static Variant error(SCODE code) noexcept;
    // VT_ARRAY | the array's element type; the Variant takes ownership of array (null: VT_EMPTY).
    static Variant adoptArray(SAFEARRAY* array) noexcept;
    // Takes ownership of what v holds; v becomes VT_EMPTY.
    static Variant attach(VARIANT& v) noexcept;

    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;
    ~Variant() { VariantClear(&v_); }

    // Hands over what it holds; the Variant becomes VT_EMPTY.
    VARIANT detach() noexcept;
    // Clears and gives the VARIANT for an out parameter.
    VARIANT* put() noexcept;
    // A deep copy into an uninitialised out parameter.
    HRESULT copyTo(VARIANT* out) const noexcept;
    void clear() noexcept { VariantClear(&v_); }

    const VARIANT& get() const noexcept { return v_; }
    VARIANT* ptr() noexcept { return &v_; }
    VARTYPE vt() const noexcept { return v_.vt; }
    bool isEmpty() const noexcept { return v_.vt == VT_EMPTY; }

    // VariantChangeType into a fresh Variant.
    HRESULT changeType(VARTYPE vt, Variant& out, USHORT flags = 0) const noexcept;
    // The value converted as VariantChangeType does; nullopt when it cannot be.
    std::optional<int32_t> toInt32() const noexcept;
    std::optional<int16_t> toInt16() const noexcept;
    std::optional<double> toDouble() const noexcept;
    std::optional<bool> toBool() const noexcept;
    std::optional<std::u16string> toU16String() const;
    std::optional<std::string> toUtf8() const;
    // The held object's interface I (VT_UNKNOWN or VT_DISPATCH, also by reference); null otherwise.
    template <class I>
    ComPtr<I> query() const noexcept {
        IUnknown* p = objectPointer();
        ComPtr<I> out;
        if (p) p->QueryInterface(I::iid, out.putVoid());
        return out;
    }

private:
    IUnknown* objectPointer() const noexcept;
    VARIANT v_;
};

}  // namespace vel
