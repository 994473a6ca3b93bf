// SAFEARRAY: self-describing arrays of automation values.
//
// Dimensions. SafeArrayCreate takes the bounds in dimension order (rgsabound[0] is dimension 1).
// The descriptor keeps them reversed, as Windows does: psa->rgsabound[0] is the last dimension,
// psa->rgsabound[cDims - 1] dimension 1. SafeArrayGetLBound/UBound(psa, nDim) count dimensions
// from 1 in creation order. An index vector rgIndices has one entry per dimension in creation
// order (rgIndices[0] is dimension 1). Dimension 1 varies fastest in memory (column-major), so
// SafeArrayRedim, which changes the last dimension only, keeps the data as it stands.
//
// Element types: I2, I4, R4, R8, DATE, BSTR, DISPATCH, ERROR, BOOL, VARIANT, UNKNOWN, UI1.
// Elements start zeroed (0, null BSTR, null interface, VT_EMPTY).
#pragma once

#include "vel/com/types.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

inline constexpr USHORT FADF_AUTO = 0x0001;      // on the stack: never freed
inline constexpr USHORT FADF_STATIC = 0x0002;    // static data: never freed
inline constexpr USHORT FADF_EMBEDDED = 0x0004;  // inside a structure: never freed
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;  // may not be resized
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;  // the element VARTYPE is kept with the descriptor
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_RESERVED = 0xF008;

// Null for an unsupported element type, no dimensions or too large a size.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements' BSTRs, interface references and VARIANT contents, the data and the
// descriptor. DISP_E_ARRAYISLOCKED while locked (nothing changes). Null is S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);

// Two-step creation as in Windows: a descriptor (cbElements and bounds set by the caller, or by
// the Ex form for vt), then its zeroed data.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
// Frees the elements' contents and (unless FADF_AUTO/STATIC/EMBEDDED) the data.
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);

HRESULT SafeArrayLock(SAFEARRAY* psa);
// E_UNEXPECTED when not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks and gives pvData.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1 in creation order; DISP_E_BADINDEX outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);

// Gives the last dimension new bounds; the elements that drop out are freed, new ones zeroed.
// DISP_E_ARRAYISLOCKED while locked, E_INVALIDARG for a fixed-size array.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew);

// Copies element rgIndices into the uninitialised *pv: a BSTR is copied, an interface AddRef'd,
// a VARIANT deep-copied (free them with SysFreeString / Release / VariantClear).
// DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// Stores a copy of the value. For BSTR, UNKNOWN and DISPATCH pv is the BSTR or interface pointer
// itself, for the other types a pointer to the value. The old element is freed.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// Address of an element inside the data (no copy).
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData);
// Deep copy with the same bounds and element type. A null psa gives null.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
