/*
 * Implements the VARIANT lifetime and conversion functions and the vel::Variant wrapper built on
 * them. A conversion runs from VariantChangeTypeEx through dereference, which removes up to two
 * levels of VT_BYREF without taking ownership. It then goes into convert, which picks an object,
 * text or numeric path; numeric sources are first read into a Number that holds either an integer
 * or a double. VariantCopy, VariantCopyInd and VariantChangeTypeEx build the result in a scratch
 * VARIANT and clear and replace the destination only once that succeeds, so on failure the
 * destination keeps its old value. vel::Variant keeps one VARIANT in v_ and releases it through
 * VariantClear.
 */
#include "vel/com/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "vel/com/safearray.h"
#include "vel/text/utf.h"

namespace {

// These types are allowed as a plain value, or with VT_ARRAY or VT_BYREF; VT_EMPTY and VT_NULL are
// only valid on their own.
bool isScalarKind(VARTYPE t) {
    switch (t) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI1: return true;
    default: return false;
    }
}

bool isObject(VARTYPE t) { return t == VT_UNKNOWN || t == VT_DISPATCH; }

// VT_DISPATCH reads pdispVal and every other type reads punkVal, so callers check isObject first.
IUnknown* objectOf(const VARIANT& v) {
    return v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
}

// The value a VT_BYREF variant points at, as a VARIANT that owns nothing.
HRESULT dereference(const VARIANT& src, VARIANT& out) {
    // out starts as a shallow copy, so for non-BYREF input it shares src's BSTR, array or object;
    // nothing is AddRef'd or duplicated.
    out = src;
    if (!(src.vt & VT_BYREF)) return S_OK;
    if (!src.byref) return E_INVALIDARG;
    out.vt = src.vt & ~VT_BYREF;
    // A BYREF VARIANT is followed once more. An inner BYREF VARIANT is refused, so at most two
    // levels are followed, and an inner BYREF scalar is then read through.
    if (out.vt == VT_VARIANT) {
        const VARIANT& inner = *src.pvarVal;
        if (!vel::isValidVariantType(inner.vt)) return DISP_E_BADVARTYPE;
        if (inner.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return dereference(inner, out);
    }
    if (out.vt & VT_ARRAY) {
        // An array by reference yields the SAFEARRAY pointer that the reference holds.
        out.parray = *src.pparray;
        return S_OK;
    }
    switch (out.vt) {
    case VT_I2: out.iVal = *src.piVal; break;
    case VT_I4: out.lVal = *src.plVal; break;
    case VT_R4: out.fltVal = *src.pfltVal; break;
    case VT_R8: out.dblVal = *src.pdblVal; break;
    case VT_DATE: out.date = *src.pdate; break;
    case VT_BSTR: out.bstrVal = *src.pbstrVal; break;
    case VT_DISPATCH: out.pdispVal = *src.ppdispVal; break;
    case VT_ERROR: out.scode = *src.pscode; break;
    case VT_BOOL: out.boolVal = *src.pboolVal; break;
    case VT_UNKNOWN: out.punkVal = *src.ppunkVal; break;
    case VT_UI1: out.bVal = *src.pbVal; break;
    default: return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

// ---- numbers ----

struct Number {
    // When integral is true, i holds the value; otherwise d holds it. real() gives either one as a
    // double.
    bool integral;
    int64_t i;
    double d;
    double real() const { return integral ? static_cast<double>(i) : d; }
};

// Rounds half to even, as automation does when a floating value becomes an integer.
double roundHalfEven(double x) {
    // Examples: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 because the floor -3 is odd, and 2.4 gives
    // 2.
    double f = std::floor(x);
    double diff = x - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// The number as an integer in [lo, hi].
HRESULT toInteger(const Number& n, int64_t lo, int64_t hi, int64_t& out) {
    // Integers are range-checked exactly, while doubles are rounded first: 32767.4 fits VT_I2, but
    // 32767.5 rounds to 32768 and overflows. NaN and the infinities end up out of range.
    if (n.integral) {
        if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
        out = n.i;
        return S_OK;
    }
    if (std::isnan(n.d)) return DISP_E_OVERFLOW;
    double r = roundHalfEven(n.d);
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(r);
    return S_OK;
}

// Only spaces and tabs are trimmed.
std::u16string_view trimmed(BSTR s) {
    std::u16string_view v = vel::bstrView(s);
    while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == u' ' || v.back() == u'\t')) v.remove_suffix(1);
    return v;
}

// A decimal number with "." as separator and an optional exponent; "True"/"False" when
// booleans are accepted.
HRESULT parseNumber(BSTR text, bool acceptBoolWords, Number& out) {
    std::u16string_view t = trimmed(text);
    // The bool words give -1 for true, matching VARIANT_TRUE, and are accepted only when the
    // target is VT_BOOL.
    if (acceptBoolWords && (vel::asciiIEquals(t, u"true") || vel::asciiIEquals(t, u"false"))) {
        out = {true, vel::asciiIEquals(t, u"true") ? -1 : 0, 0};
        return S_OK;
    }
    std::string narrow;
    for (char16_t c : t) {
        // Any non-ASCII character is a type mismatch.
        if (c > 0x7F) return DISP_E_TYPEMISMATCH;
        narrow.push_back(static_cast<char>(c));
    }
    std::string_view s = narrow;
    bool negative = false;
    // The sign is removed by hand because from_chars accepts a leading minus but not a plus.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Requiring a digit or '.' first stops from_chars from accepting words such as inf or nan.
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return DISP_E_TYPEMISMATCH;
    double d = 0;
    // The whole remaining text must be consumed: " -1.5E3 " gives -1500, while "12abc", "1,5" and
    // hex text are type mismatches.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || end != s.data() + s.size()) return DISP_E_TYPEMISMATCH;
    out = {false, 0, negative ? -d : d};
    return S_OK;
}

HRESULT readNumber(const VARIANT& v, VARTYPE target, Number& out) {
    switch (v.vt) {
    // VT_EMPTY reads as the integer 0, VT_BOOL as 0 or -1, and VT_DATE as its day number in a
    // double.
    case VT_EMPTY: out = {true, 0, 0}; return S_OK;
    case VT_I2: out = {true, v.iVal, 0}; return S_OK;
    case VT_I4: out = {true, v.lVal, 0}; return S_OK;
    case VT_UI1: out = {true, v.bVal, 0}; return S_OK;
    case VT_BOOL: out = {true, v.boolVal, 0}; return S_OK;
    case VT_R4: out = {false, 0, v.fltVal}; return S_OK;
    case VT_R8: out = {false, 0, v.dblVal}; return S_OK;
    case VT_DATE: out = {false, 0, v.date}; return S_OK;
    case VT_BSTR:
        if (target == VT_DATE) return DISP_E_TYPEMISMATCH;  // date texts are not parsed
        return parseNumber(v.bstrVal, target == VT_BOOL, out);
    default: return DISP_E_TYPEMISMATCH;
    }
}

std::u16string widen(std::string_view s) { return {s.begin(), s.end()}; }

// R4 values print with 7 significant digits through float, so 0.1f shows as 0.1; R8 values print
// with 15. The exponent letter is upper-cased, so 1e20 becomes 1E+20.
std::string formatReal(double x, int precision, bool single) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(x), std::chars_format::general, precision)
                    : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

// VT_EMPTY becomes an empty BSTR. VT_BOOL gives True or False only with VARIANT_ALPHABOOL, and -1
// or 0 otherwise.
HRESULT toText(const VARIANT& v, USHORT flags, VARIANT& out) {
    std::string s;
    switch (v.vt) {
    case VT_EMPTY: break;
    case VT_I2: s = std::to_string(v.iVal); break;
    case VT_I4: s = std::to_string(v.lVal); break;
    case VT_UI1: s = std::to_string(v.bVal); break;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL) s = v.boolVal ? "True" : "False";
        else s = v.boolVal ? "-1" : "0";
        break;
    case VT_R4: s = formatReal(v.fltVal, 7, true); break;
    case VT_R8: s = formatReal(v.dblVal, 15, false); break;
    default: return DISP_E_TYPEMISMATCH;  // dates are not formatted
    }
    // The text here is plain ASCII, so widening each byte gives its UTF-16 form.
    std::u16string w = widen(s);
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    if (!b) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = b;
    return S_OK;
}

HRESULT convert(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out);

// Converts an object through its value property.
HRESULT convertObject(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out) {
    // VARIANT_NOVALUEPROP lets callers forbid the property call, and it also stops recursion: the
    // inner convert receives the flag, so a value property that returns another object is not
    // followed again.
    if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
    IUnknown* object = objectOf(v);
    if (!object) return DISP_E_TYPEMISMATCH;
    vel::ComPtr<IDispatch> dispatch;
    if (v.vt == VT_DISPATCH) dispatch = vel::ComPtr<IDispatch>(v.pdispVal);
    else if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.putVoid())) || !dispatch)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    vel::Variant value;
    HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  value.ptr(), nullptr, nullptr);
    // An object without a value property is a type mismatch; other Invoke failures are passed
    // through.
    if (hr == DISP_E_MEMBERNOTFOUND) return DISP_E_TYPEMISMATCH;
    if (FAILED(hr)) return hr;
    if (!vel::isValidVariantType(value.vt())) return DISP_E_BADVARTYPE;
    VARIANT inner;
    // value keeps ownership of the property result. inner is a non-owning view, and convert copies
    // what it needs into out before value is released.
    if (HRESULT d = dereference(value.get(), inner); FAILED(d)) return d;
    return convert(inner, flags | VARIANT_NOVALUEPROP, vt, out);
}

// v is not VT_BYREF; out is VT_EMPTY and receives an owned value.
HRESULT convert(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& out) {
    const VARTYPE from = v.vt;
    // out is VT_EMPTY, so VariantCopy has nothing to clear and produces a deep copy.
    if (from == vt) return VariantCopy(&out, &v);
    if (vt == VT_EMPTY) return S_OK;
    // Arrays convert only to the identical array type, which is handled above.
    if ((from | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    // VT_NULL and VT_ERROR neither convert to nor receive other types.
    if (from == VT_NULL || vt == VT_NULL || from == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

    if (isObject(vt)) {
        if (!isObject(from)) return DISP_E_TYPEMISMATCH;
        IUnknown* object = objectOf(v);
        void* p = nullptr;
        // A null object converts to a null pointer of the target type. Otherwise QueryInterface
        // returns a new reference, which out then owns.
        if (object) {
            HRESULT hr = object->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
            if (hr == E_NOINTERFACE) return DISP_E_TYPEMISMATCH;
            if (FAILED(hr)) return hr;
        }
        out.vt = vt;
        if (vt == VT_UNKNOWN) out.punkVal = static_cast<IUnknown*>(p);
        else out.pdispVal = static_cast<IDispatch*>(p);
        return S_OK;
    }
    if (isObject(from)) return convertObject(v, flags, vt, out);

    if (vt == VT_BSTR) return toText(v, flags, out);

    Number n{};
    if (HRESULT hr = readNumber(v, vt, n); FAILED(hr)) return hr;
    int64_t i = 0;
    HRESULT hr = S_OK;
    // The integer cases write into out even when the range check fails, but out.vt is set only on
    // success, so a failed out is still VT_EMPTY and holds nothing.
    switch (vt) {
    case VT_I2:
        hr = toInteger(n, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), i);
        out.iVal = static_cast<SHORT>(i);
        break;
    case VT_I4:
        hr = toInteger(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), i);
        out.lVal = static_cast<LONG>(i);
        break;
    case VT_UI1:
        hr = toInteger(n, 0, 255, i);
        out.bVal = static_cast<BYTE>(i);
        break;
    // Any nonzero value, including 0.5, is true.
    case VT_BOOL: out.boolVal = (n.integral ? n.i != 0 : n.d != 0.0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: {
        double x = n.real();
        // Only finite values beyond float range overflow; NaN and the infinities carry over.
        if (std::isfinite(x) && std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
            hr = DISP_E_OVERFLOW;
        else out.fltVal = static_cast<float>(x);
        break;
    }
    case VT_R8: out.dblVal = n.real(); break;
    case VT_DATE: {
        // 1 January 100 to 31 December 9999.
        double x = n.real();
        // The upper bound is exclusive so the whole last day fits. NaN fails the comparison and
        // overflows.
        if (!(x >= -657434.0 && x < 2958466.0)) hr = DISP_E_OVERFLOW;
        else out.date = x;
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    out.vt = vt;
    return S_OK;
}

}  // namespace

namespace vel {

// The base type must be valid, and the modifier bits must be exactly VT_ARRAY, VT_BYREF or both.
// For example, VT_ARRAY|VT_I4 and VT_BYREF|VT_VARIANT pass, while a bare VT_VARIANT or
// VT_ARRAY|VT_EMPTY does not.
bool isValidVariantType(VARTYPE vt) noexcept {
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE modifiers = vt & ~VT_TYPEMASK;
    if (modifiers == 0) return base == VT_EMPTY || base == VT_NULL || isScalarKind(base);
    if (modifiers == VT_ARRAY || modifiers == VT_BYREF || modifiers == (VT_ARRAY | VT_BYREF))
        return isScalarKind(base) || base == VT_VARIANT;
    return false;
}

}  // namespace vel

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->record = {nullptr, nullptr};
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!vel::isValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
    // The old value is copied first because VariantInit resets v before its BSTR or object is
    // released. If destroying the array fails, for example because it is locked, v is returned
    // unchanged.
    const VARIANT old = *v;
    if ((old.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
        if (HRESULT hr = SafeArrayDestroy(old.parray); FAILED(hr)) return hr;
    }
    VariantInit(v);
    // BYREF variants own nothing, so only direct BSTRs, objects and arrays are released.
    if (old.vt == VT_BSTR) SysFreeString(old.bstrVal);
    else if (isObject(old.vt))
        if (IUnknown* p = objectOf(old)) p->Release();
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    // Without this check, dest would be cleared and its resources freed while copy still pointed
    // at them.
    if (dest == src) return S_OK;
    if (!vel::isValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy = *src;
    copy.wReserved1 = copy.wReserved2 = copy.wReserved3 = 0;
    // BYREF variants are copied shallowly, so the copy points at the same storage.
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            if (HRESULT hr = SafeArrayCopy(src->parray, &copy.parray); FAILED(hr)) return hr;
        } else if (src->vt == VT_BSTR && src->bstrVal) {
            copy.bstrVal =
                SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if (isObject(src->vt)) {
            if (IUnknown* p = objectOf(*src)) p->AddRef();
        }
    }
    // dest is cleared only after the copy is complete, so any failure leaves dest holding its old
    // value.
    if (HRESULT hr = VariantClear(dest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!vel::isValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    VARIANT value;
    // value is a non-owning view of what the reference points at; VariantCopy then makes the owned
    // copy.
    if (HRESULT hr = dereference(*src, value); FAILED(hr)) return hr;
    VARIANT copy;
    VariantInit(&copy);
    if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
    if (HRESULT hr = VariantClear(dest); FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

// The locale argument is ignored, so parsing and formatting always use the same fixed formats.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (!vel::isValidVariantType(src->vt) || !vel::isValidVariantType(vt)) return DISP_E_BADVARTYPE;
    // Conversion only produces owned values, so BYREF targets are a type mismatch.
    if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    if (HRESULT hr = dereference(*src, value); FAILED(hr)) return hr;
    VARIANT out;
    VariantInit(&out);
    HRESULT hr;
    // convert builds std::string and vel::Variant values whose allocation may throw; that is
    // reported as E_OUTOFMEMORY.
    try {
        hr = convert(value, flags, vt, out);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    // dest is replaced only after out is complete. dest may equal src, because out no longer
    // depends on src's storage.
    if (hr = VariantClear(dest); FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    *dest = out;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

namespace vel {

Variant::Variant(std::string_view utf8) : Variant() {
    v_.bstrVal = allocBstr(utf8);
    v_.vt = VT_BSTR;
}

Variant::Variant(std::u16string_view text) : Variant() {
    v_.bstrVal = allocBstr(text);
    v_.vt = VT_BSTR;
}

// The Variant takes its own reference, and the caller keeps theirs.
Variant::Variant(IUnknown* object) noexcept : Variant() {
    v_.vt = VT_UNKNOWN;
    v_.punkVal = object;
    if (object) object->AddRef();
}

Variant::Variant(IDispatch* object) noexcept : Variant() {
    v_.vt = VT_DISPATCH;
    v_.pdispVal = object;
    if (object) object->AddRef();
}

Variant Variant::error(SCODE code) noexcept {
    Variant v;
    v.v_.vt = VT_ERROR;
    v.v_.scode = code;
    return v;
}

// Takes ownership of array. If its element type cannot be found, the array is destroyed and the
// result is VT_EMPTY.
Variant Variant::adoptArray(SAFEARRAY* array) noexcept {
    Variant v;
    VARTYPE element = VT_EMPTY;
    if (array && SUCCEEDED(SafeArrayGetVartype(array, &element))) {
        v.v_.vt = VT_ARRAY | element;
        v.v_.parray = array;
    } else if (array) {
        SafeArrayDestroy(array);
    }
    return v;
}

// Ownership moves out of v, which is reset to VT_EMPTY so it is not released twice.
Variant Variant::attach(VARIANT& v) noexcept {
    Variant out;
    out.v_ = v;
    VariantInit(&v);
    return out;
}

Variant::Variant(const Variant& o) : Variant() {
    // Every copy failure, including a bad variant type, is thrown as bad_alloc.
    if (HRESULT hr = VariantCopy(&v_, &o.v_); FAILED(hr)) throw std::bad_alloc();
}

Variant::Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // The copy is made first and then moved in, so a failed copy leaves *this unchanged.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
    if (this != &o) {
        VariantClear(&v_);
        v_ = o.v_;
        VariantInit(&o.v_);
    }
    return *this;
}

VARIANT Variant::detach() noexcept {
    VARIANT out = v_;
    VariantInit(&v_);
    return out;
}

// The old value is cleared so that a callee writing through the pointer does not leak it.
VARIANT* Variant::put() noexcept {
    VariantClear(&v_);
    return &v_;
}

HRESULT Variant::copyTo(VARIANT* out) const noexcept {
    if (!out) return E_POINTER;
    // out is initialised first so that VariantCopy does not try to clear whatever it held; any
    // earlier value there is overwritten, not released.
    VariantInit(out);
    return VariantCopy(out, &v_);
}

// out is changed only when the conversion succeeds.
HRESULT Variant::changeType(VARTYPE vt, Variant& out, USHORT flags) const noexcept {
    Variant result;
    HRESULT hr = VariantChangeType(result.ptr(), &v_, flags, vt);
    if (SUCCEEDED(hr)) out = std::move(result);
    return hr;
}

std::optional<int32_t> Variant::toInt32() const noexcept {
    Variant r;
    if (FAILED(changeType(VT_I4, r))) return std::nullopt;
    return r.v_.lVal;
}

std::optional<int16_t> Variant::toInt16() const noexcept {
    Variant r;
    if (FAILED(changeType(VT_I2, r))) return std::nullopt;
    return r.v_.iVal;
}

std::optional<double> Variant::toDouble() const noexcept {
    Variant r;
    if (FAILED(changeType(VT_R8, r))) return std::nullopt;
    return r.v_.dblVal;
}

std::optional<bool> Variant::toBool() const noexcept {
    Variant r;
    if (FAILED(changeType(VT_BOOL, r))) return std::nullopt;
    // Any nonzero boolVal counts as true.
    return r.v_.boolVal != VARIANT_FALSE;
}

std::optional<std::u16string> Variant::toU16String() const {
    Variant r;
    // Only out-of-memory is thrown. Other failures, such as a date or an object without a value
    // property, give nullopt.
    if (HRESULT hr = changeType(VT_BSTR, r); FAILED(hr)) {
        if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
        return std::nullopt;
    }
    return std::u16string(bstrView(r.v_.bstrVal));
}

std::optional<std::string> Variant::toUtf8() const {
    auto s = toU16String();
    if (!s) return std::nullopt;
    return vel::toUtf8(*s);
}

// Looks through BYREF. The pointer is borrowed, with no AddRef, and stays valid only while this
// Variant keeps its value.
IUnknown* Variant::objectPointer() const noexcept {
    VARIANT value;
    if (FAILED(dereference(v_, value)) || !isObject(value.vt)) return nullptr;
    return objectOf(value);
}

}  // namespace vel
