// Basic COM types and HRESULT values. IDL `long` is 32 bits here; never C++ `long`.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
using SCODE = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;
using DATE = double;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// A VARIANT_BOOL true is -1, all sixteen bits set, unlike the Win32 BOOL TRUE of 1 below; store
// VARIANT_TRUE, never TRUE, in a boolVal.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Declared only, so that headers can pass pointers to these records without including their
// definitions.
struct VARIANT;
struct SAFEARRAY;
struct DISPPARAMS;
struct EXCEPINFO;
struct ITypeInfo;

// The severity is the sign bit, so every HRESULT with bit 31 set fails; S_FALSE (1) still counts
// as success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr uint32_t FACILITY_NULL = 0;
inline constexpr uint32_t FACILITY_RPC = 1;
inline constexpr uint32_t FACILITY_DISPATCH = 2;
inline constexpr uint32_t FACILITY_ITF = 4;
inline constexpr uint32_t FACILITY_WIN32 = 7;

// Example: MAKE_HRESULT(1, FACILITY_WIN32, 5) gives 0x80000000 | 0x00070000 | 5 = 0x80070005,
// which is E_ACCESSDENIED; code is cut to its low 16 bits.
constexpr HRESULT MAKE_HRESULT(uint32_t severity, uint32_t facility, uint32_t code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFF));
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }
// The facility takes bits 16 to 28, hence the shift by 16 and the 13-bit mask 0x1FFF.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }
// A code that reads as zero or negative as a signed value passes through unchanged, so 0 stays
// S_OK and a code that is already a failure HRESULT is kept. Otherwise, for example, 87 becomes
// 0x80070057, which is E_INVALIDARG.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : static_cast<HRESULT>((code & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// The pasted u suffix makes a literal like 0x80004005 unsigned, and the cast then wraps it to the
// negative int32_t value.
#define VEL_HR(name, value) inline constexpr HRESULT name = static_cast<HRESULT>(value##u)
VEL_HR(S_OK, 0x00000000);
VEL_HR(S_FALSE, 0x00000001);
VEL_HR(E_NOTIMPL, 0x80004001);
VEL_HR(E_NOINTERFACE, 0x80004002);
VEL_HR(E_POINTER, 0x80004003);
VEL_HR(E_ABORT, 0x80004004);
VEL_HR(E_FAIL, 0x80004005);
VEL_HR(E_UNEXPECTED, 0x8000FFFF);
VEL_HR(E_BOUNDS, 0x8000000B);
// These three are HRESULT_FROM_WIN32 of the Win32 codes 5, 6 and 87 listed below.
VEL_HR(E_ACCESSDENIED, 0x80070005);
VEL_HR(E_HANDLE, 0x80070006);
VEL_HR(E_OUTOFMEMORY, 0x8007000E);
VEL_HR(E_INVALIDARG, 0x80070057);
VEL_HR(CLASS_E_NOAGGREGATION, 0x80040110);
VEL_HR(CLASS_E_CLASSNOTAVAILABLE, 0x80040111);
VEL_HR(REGDB_E_READREGDB, 0x80040150);
VEL_HR(REGDB_E_WRITEREGDB, 0x80040151);
VEL_HR(REGDB_E_KEYMISSING, 0x80040152);
VEL_HR(REGDB_E_CLASSNOTREG, 0x80040154);
VEL_HR(CAT_E_CATIDNOEXIST, 0x80040160);
VEL_HR(CAT_E_NODESCRIPTION, 0x80040161);
VEL_HR(SELFREG_E_TYPELIB, 0x80040200);
VEL_HR(SELFREG_E_CLASS, 0x80040201);
VEL_HR(CO_E_NOTINITIALIZED, 0x800401F0);
VEL_HR(CO_E_CLASSSTRING, 0x800401F3);
VEL_HR(CO_E_DLLNOTFOUND, 0x800401F8);
VEL_HR(CO_E_ERRORINDLL, 0x800401F9);
VEL_HR(CO_E_OBJNOTREG, 0x800401FB);
VEL_HR(RPC_E_CHANGED_MODE, 0x80010106);
VEL_HR(DISP_E_UNKNOWNINTERFACE, 0x80020001);
VEL_HR(DISP_E_MEMBERNOTFOUND, 0x80020003);
VEL_HR(DISP_E_PARAMNOTFOUND, 0x80020004);
VEL_HR(DISP_E_TYPEMISMATCH, 0x80020005);
VEL_HR(DISP_E_UNKNOWNNAME, 0x80020006);
VEL_HR(DISP_E_BADVARTYPE, 0x80020008);
VEL_HR(DISP_E_EXCEPTION, 0x80020009);
VEL_HR(DISP_E_OVERFLOW, 0x8002000A);
VEL_HR(DISP_E_BADINDEX, 0x8002000B);
VEL_HR(DISP_E_ARRAYISLOCKED, 0x8002000D);
VEL_HR(DISP_E_BADPARAMCOUNT, 0x8002000E);
VEL_HR(TYPE_E_ELEMENTNOTFOUND, 0x8002802B);
#undef VEL_HR

// Win32 error codes used by the registry and the loaders.
inline constexpr LONG ERROR_SUCCESS = 0;
// Win32 codes are positive LONGs and are not HRESULTs; convert them with HRESULT_FROM_WIN32 before
// returning them as one.
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_MORE_DATA = 234;
// Through HRESULT_FROM_WIN32, 259 (0x103) becomes 0x80070103.
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
