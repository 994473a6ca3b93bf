/*
 * Implements the SAFEARRAY descriptor and element functions on the C heap. The descriptor sits 16
 * bytes into a calloc'd block so the element VARTYPE can be kept just before it, while the
 * elements live in a separate block in pvData. Creation runs SafeArrayAllocDescriptorEx, then
 * stores the bounds, then SafeArrayAllocData. Destruction runs SafeArrayDestroyData, which
 * releases element resources and frees the data, before SafeArrayDestroyDescriptor. The feature
 * flags decide how elements are copied and released: as BSTRs, interface pointers, VARIANTs or raw
 * bytes. The lock count in cLocks is shared by Lock, Unlock, AccessData and the element accessors,
 * and destroy and redim refuse to run while it is nonzero.
 */
#include "vel/com/safearray.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "vel/com/bstr.h"
#include "vel/com/variant.h"

namespace {

// The descriptor is allocated after a header; its last four bytes hold the element VARTYPE
// (FADF_HAVEVARTYPE), as in Windows.
constexpr size_t kHeader = 16;

// SAFEARRAY already holds one bound, so only cDims - 1 extra bounds are added; for example, cDims
// 3 adds two SAFEARRAYBOUND entries.
size_t descriptorSize(UINT cDims) { return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }

VARTYPE* storedVartype(SAFEARRAY* psa) {
    // The VARTYPE slot is the last DWORD of the header, so this is only meaningful for descriptors
    // made by SafeArrayAllocDescriptor.
    return reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - sizeof(DWORD));
}

// Element size of a supported element type, 0 otherwise.
ULONG elementSize(VARTYPE vt) {
    // The pointer-like types take the platform pointer size. Unlisted types, including VT_EMPTY
    // and VT_NULL, give 0, which SafeArrayAllocDescriptorEx reports as DISP_E_BADVARTYPE.
    switch (vt) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Only element types that own resources get a flag. releaseCells and copyCells choose deep copy
// and release from these flags, not from the stored VARTYPE.
USHORT featuresOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
    }
}

// Bounds of dimension nDim (1-based, creation order).
SAFEARRAYBOUND& boundOf(SAFEARRAY* psa, UINT nDim) { return psa->rgsabound[psa->cDims - nDim]; }

// Number of elements, or false when it (times the element size) does not fit a size_t.
bool cellCount(const SAFEARRAY* psa, size_t& count) {
    // Each product is checked against 32 bits, so the 64-bit running value cannot wrap; for
    // example, dimensions of 65536 and 65537 elements give 4295032832, which fails. The second
    // check keeps count * cbElements below half of size_t, so byte sizes computed from the count
    // later do not overflow.
    uint64_t n = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        n *= psa->rgsabound[d].cElements;
        if (n > std::numeric_limits<uint32_t>::max()) return false;
    }
    if (psa->cbElements && n > std::numeric_limits<size_t>::max() / 2 / psa->cbElements) return false;
    count = static_cast<size_t>(n);
    return true;
}

// Used where an oversized array should simply be treated as having no elements, such as when
// releasing cells.
size_t cellCountOrZero(const SAFEARRAY* psa) {
    size_t n = 0;
    return cellCount(psa, n) ? n : 0;
}

// Arrays flagged auto, static or embedded do not own their memory, so the destroy functions
// release element resources but leave the data and descriptor blocks alone.
bool freesData(const SAFEARRAY* psa) { return !(psa->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)); }

// Offset in elements of rgIndices; false when an index is out of bounds.
bool cellOffset(SAFEARRAY* psa, const LONG* rgIndices, size_t& offset) {
    // Index k selects dimension k+1, which varies fastest. For example, with bounds of 3 elements
    // from 0 and 4 elements from 1, indices {2, 3} give 2*1 + (3-1)*3 = 8. The difference is taken
    // in 64 bits, so lower bounds near the LONG limits cannot overflow.
    size_t cell = 0;
    size_t stride = 1;
    for (UINT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& b = boundOf(psa, k + 1);
        int64_t rel = static_cast<int64_t>(rgIndices[k]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return false;
        cell += static_cast<size_t>(rel) * stride;
        stride *= b.cElements;
    }
    offset = cell;
    return true;
}

// Frees the resources of count elements at data (not the memory itself) and zeroes them.
void releaseCells(SAFEARRAY* psa, void* data, size_t count) {
    // Cells are nulled as they are released, so releasing the same range again frees nothing
    // twice. Raw-byte element types need no work.
    if (!data || count == 0) return;
    if (psa->fFeatures & FADF_BSTR) {
        auto* p = static_cast<BSTR*>(data);
        for (size_t i = 0; i < count; ++i) SysFreeString(std::exchange(p[i], nullptr));
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown**>(data);
        for (size_t i = 0; i < count; ++i)
            if (IUnknown* u = std::exchange(p[i], nullptr)) u->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* p = static_cast<VARIANT*>(data);
        for (size_t i = 0; i < count; ++i) VariantClear(&p[i]);
        // VariantClear leaves each cell VT_EMPTY, and the memset then zeroes every byte so the
        // cells match freshly calloc'd storage.
        std::memset(data, 0, count * sizeof(VARIANT));
    }
}

// Copies count elements from src into zeroed dst, deep as the features say.
HRESULT copyCells(const SAFEARRAY* psa, const void* src, void* dst, size_t count) {
    // dst must be zeroed, because VariantCopy clears its destination first and null BSTRs or
    // pointers are left as they are. If a copy fails part way, the cells already copied stay in
    // dst for the caller to release, which SafeArrayCopy does by destroying the copy.
    if (count == 0) return S_OK;
    if (psa->fFeatures & FADF_BSTR) {
        auto* s = static_cast<const BSTR*>(src);
        auto* d = static_cast<BSTR*>(dst);
        for (size_t i = 0; i < count; ++i) {
            if (!s[i]) continue;
            // Copied by byte length, so embedded nulls and odd byte lengths are kept.
            d[i] = SysAllocStringByteLen(reinterpret_cast<const char*>(s[i]), SysStringByteLen(s[i]));
            if (!d[i]) return E_OUTOFMEMORY;
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* s = static_cast<IUnknown* const*>(src);
        auto* d = static_cast<IUnknown**>(dst);
        for (size_t i = 0; i < count; ++i)
            if ((d[i] = s[i])) d[i]->AddRef();
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* s = static_cast<const VARIANT*>(src);
        auto* d = static_cast<VARIANT*>(dst);
        for (size_t i = 0; i < count; ++i)
            if (HRESULT hr = VariantCopy(&d[i], &s[i]); FAILED(hr)) return hr;
    } else {
        std::memcpy(dst, src, count * psa->cbElements);
    }
    return S_OK;
}

// cLocks is a plain field; atomic_ref lets the lock counters update it atomically without changing
// the SAFEARRAY layout.
std::atomic_ref<ULONG> locks(SAFEARRAY* psa) { return std::atomic_ref<ULONG>(psa->cLocks); }

// Holds a lock on psa while an element is read or written.
class LockGuard {
public:
    // The count rises without the 0xFFFF cap of SafeArrayLock. It is held for the whole get or
    // put, so destroy and redim, which test for a nonzero count, refuse in the meantime.
    explicit LockGuard(SAFEARRAY* psa) : psa_(psa) { locks(psa_).fetch_add(1); }
    ~LockGuard() { locks(psa_).fetch_sub(1); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    SAFEARRAY* psa_;
};

}  // namespace

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_POINTER;
    *ppsaOut = nullptr;
    // cDims is stored in a USHORT, so counts above 0xFFFF are refused rather than truncated.
    if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
    // calloc leaves the features, element size, bounds and pvData all zero; the caller fills them
    // in.
    void* block = std::calloc(1, kHeader + descriptorSize(cDims));
    if (!block) return E_OUTOFMEMORY;
    auto* psa = reinterpret_cast<SAFEARRAY*>(static_cast<char*>(block) + kHeader);
    psa->cDims = static_cast<USHORT>(cDims);
    *ppsaOut = psa;
    return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
    // The element type is checked before anything is allocated, so an unsupported type leaves
    // nothing to free.
    ULONG size = elementSize(vt);
    if (size == 0) {
        if (ppsaOut) *ppsaOut = nullptr;
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = *ppsaOut;
    psa->cbElements = size;
    // FADF_HAVEVARTYPE marks the header slot as valid for SafeArrayGetVartype and SafeArrayCopy.
    psa->fFeatures = FADF_HAVEVARTYPE | featuresOf(vt);
    *storedVartype(psa) = vt;
    return S_OK;
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    size_t count;
    // An element count that fails cellCount is reported as out of memory. A zero-size array still
    // gets a one-byte block, so pvData is non-null after success.
    if (!cellCount(psa, count)) return E_OUTOFMEMORY;
    size_t bytes = count * psa->cbElements;
    void* data = std::calloc(bytes ? bytes : 1, 1);
    if (!data) return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    if (!rgsabound) return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
    // The caller's bounds are in creation order, and boundOf stores the first of them at the end
    // of rgsabound.
    for (UINT k = 0; k < cDims; ++k) boundOf(psa, k + 1) = rgsabound[k];
    if (FAILED(SafeArrayAllocData(psa))) {
        // No data was allocated, so only the descriptor is freed.
        SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    // SAFEARRAYBOUND lists the element count before the lower bound.
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // Refuses while any lock is held, including locks taken by SafeArrayAccessData.
    if (locks(psa).load() > 0) return DISP_E_ARRAYISLOCKED;
    // Element resources are released even for auto, static or embedded arrays; only freeing the
    // memory depends on ownership.
    releaseCells(psa, psa->pvData, cellCountOrZero(psa));
    if (freesData(psa)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (locks(psa).load() > 0) return DISP_E_ARRAYISLOCKED;
    if (freesData(psa)) std::free(reinterpret_cast<char*>(psa) - kHeader);
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    // A null array counts as success here, unlike in the two halves, which return E_INVALIDARG. If
    // the data is locked, the descriptor is kept as well.
    if (!psa) return S_OK;
    if (HRESULT hr = SafeArrayDestroyData(psa); FAILED(hr)) return hr;
    return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    auto l = locks(psa);
    ULONG n = l.load();
    // compare_exchange_weak reloads n when it fails, so the cap is checked again on every retry
    // and the count stops at 0xFFFF.
    do {
        if (n == 0xFFFF) return E_UNEXPECTED;
    } while (!l.compare_exchange_weak(n, n + 1));
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    auto l = locks(psa);
    ULONG n = l.load();
    do {
        // Unlocking an unlocked array fails instead of wrapping the counter.
        if (n == 0) return E_UNEXPECTED;
    } while (!l.compare_exchange_weak(n, n - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) {
        *ppvData = nullptr;
        return hr;
    }
    *ppvData = psa->pvData;
    return S_OK;
}

// Pairs with each successful SafeArrayAccessData.
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = boundOf(psa, nDim).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = boundOf(psa, nDim);
    *plUbound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    // Without a stored type, the type is inferred from the feature flags; raw-byte arrays without
    // one give DISP_E_BADVARTYPE.
    if (psa->fFeatures & FADF_HAVEVARTYPE) *pvt = *storedVartype(psa);
    else if (psa->fFeatures & FADF_BSTR) *pvt = VT_BSTR;
    else if (psa->fFeatures & FADF_UNKNOWN) *pvt = VT_UNKNOWN;
    else if (psa->fFeatures & FADF_DISPATCH) *pvt = VT_DISPATCH;
    else if (psa->fFeatures & FADF_VARIANT) *pvt = VT_VARIANT;
    else return DISP_E_BADVARTYPE;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew) return E_INVALIDARG;
    if (locks(psa).load() > 0) return DISP_E_ARRAYISLOCKED;
    // Only arrays that own their data and are not fixed-size can be resized.
    if (psa->fFeatures & (FADF_FIXEDSIZE | FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)) return E_INVALIDARG;

    size_t oldCount;
    if (!cellCount(psa, oldCount)) return E_UNEXPECTED;
    // Only rgsabound[0] changes, which is the last dimension in creation order. Because that
    // dimension varies slowest, resizing adds or drops whole cells at the end of pvData while
    // existing cells keep their offsets. The old bound is restored on each failure.
    SAFEARRAYBOUND& last = psa->rgsabound[0];
    const SAFEARRAYBOUND saved = last;
    last = *psaboundNew;
    size_t newCount;
    if (!cellCount(psa, newCount)) {
        last = saved;
        return E_OUTOFMEMORY;
    }
    const size_t cb = psa->cbElements;
    // The same element count needs no reallocation, even if the lower bound moved.
    if (newCount == oldCount) return S_OK;
    if (newCount > oldCount) {
        void* data = std::realloc(psa->pvData, std::max<size_t>(newCount * cb, 1));
        if (!data) {
            last = saved;
            return E_OUTOFMEMORY;
        }
        // New cells are zeroed so that copy and release treat them as empty.
        std::memset(static_cast<char*>(data) + oldCount * cb, 0, (newCount - oldCount) * cb);
        psa->pvData = data;
        return S_OK;
    }
    // Dropped cells are released before the block shrinks. If the shrinking realloc fails, the
    // larger block is kept, and the array still works with it.
    releaseCells(psa, static_cast<char*>(psa->pvData) + newCount * cb, oldCount - newCount);
    if (void* data = std::realloc(psa->pvData, std::max<size_t>(newCount * cb, 1))) psa->pvData = data;
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) {
    if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
    size_t offset;
    // No lock is taken here; the returned pointer stays valid only while the array is not resized
    // or destroyed, which a held lock prevents.
    if (!cellOffset(psa, rgIndices, offset)) return DISP_E_BADINDEX;
    *ppvData = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices || !pv) return E_INVALIDARG;
    LockGuard lock(psa);
    void* cell;
    if (HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell); FAILED(hr)) return hr;
    // The destination is made to look empty so that copyCells can write into it. The caller then
    // owns the copied BSTR, reference or VARIANT.
    if (psa->fFeatures & FADF_VARIANT) VariantInit(static_cast<VARIANT*>(pv));
    else if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) std::memset(pv, 0, psa->cbElements);
    return copyCells(psa, cell, pv, 1);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    // For BSTR and interface arrays, pv is the value itself, so null is allowed and stores a null
    // element. Other types need pv to point at the value.
    const bool byValue = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
    if (!pv && !byValue) return E_INVALIDARG;
    LockGuard lock(psa);
    void* cell;
    if (HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell); FAILED(hr)) return hr;

    if (psa->fFeatures & FADF_VARIANT) {
        // The copy is made before the old value is cleared, so a failed copy leaves the element
        // unchanged.
        VARIANT copy;
        VariantInit(&copy);
        if (HRESULT hr = VariantCopy(&copy, static_cast<const VARIANT*>(pv)); FAILED(hr)) return hr;
        auto* target = static_cast<VARIANT*>(cell);
        if (HRESULT hr = VariantClear(target); FAILED(hr)) {
            VariantClear(&copy);
            return hr;
        }
        *target = copy;
    } else if (psa->fFeatures & FADF_BSTR) {
        BSTR source = static_cast<BSTR>(pv);
        BSTR copy = nullptr;
        if (source) {
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
            if (!copy) return E_OUTOFMEMORY;
        }
        SysFreeString(std::exchange(*static_cast<BSTR*>(cell), copy));
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* object = static_cast<IUnknown*>(pv);
        // The new object is AddRef'd before the old reference is released, so storing the object
        // already in the cell never drops its count to zero.
        if (object) object->AddRef();
        if (IUnknown* old = std::exchange(*static_cast<IUnknown**>(cell), object)) old->Release();
    } else {
        std::memcpy(cell, pv, psa->cbElements);
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    SAFEARRAY* copy = nullptr;
    if (HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy); FAILED(hr)) return hr;
    // The copy always owns its memory, so the ownership flags are dropped.
    copy->fFeatures = psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED);
    copy->cbElements = psa->cbElements;
    if (psa->fFeatures & FADF_HAVEVARTYPE) *storedVartype(copy) = *storedVartype(psa);
    for (UINT d = 0; d < psa->cDims; ++d) copy->rgsabound[d] = psa->rgsabound[d];
    HRESULT hr = SafeArrayAllocData(copy);
    // The source data may be null, for example after SafeArrayDestroyData; the copy then keeps its
    // zeroed block.
    if (SUCCEEDED(hr) && psa->pvData) hr = copyCells(psa, psa->pvData, copy->pvData, cellCountOrZero(psa));
    if (FAILED(hr)) {
        // Cells copied before the failure are released by destroying the copy.
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}
