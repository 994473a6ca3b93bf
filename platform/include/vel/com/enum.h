// Enumerator interfaces. Next(celt) fills up to celt items at once and returns S_FALSE when it
// gave fewer. The snapshot implementations live in vel/com/snapshot_enum.h.
#pragma once

#include <vector>

#include "vel/com/unknown.h"

struct IEnumGUID : IUnknown {
    static constexpr IID iid = vel::guid("{0002E000-0000-0000-C000-000000000046}");
    virtual HRESULT Next(ULONG celt, GUID* items, ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG celt) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IEnumGUID** out) noexcept = 0;
};
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;

struct IEnumVARIANT : IUnknown {
    static constexpr IID iid = vel::guid("{00020404-0000-0000-C000-000000000046}");
    virtual HRESULT Next(ULONG celt, VARIANT* items, ULONG* fetched) noexcept = 0;
    virtual HRESULT Skip(ULONG celt) noexcept = 0;
    virtual HRESULT Reset() noexcept = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) noexcept = 0;
};

namespace vel {

// Snapshot enumerators over copies of the items.
ComPtr<IEnumGUID> makeGuidEnum(std::vector<GUID> items);
// Copies each VARIANT (VariantCopy); throws OleError when one cannot be copied.
ComPtr<IEnumVARIANT> makeVariantEnum(const VARIANT* items, size_t count);

}  // namespace vel
