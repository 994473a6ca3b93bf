// Snapshot enumerator of VARIANTs: each item handed out is a deep copy for the caller.
#include "vel/com/enum.h"
#include "vel/com/errorinfo.h"
#include "vel/com/snapshot_enum.h"
#include "vel/com/variant.h"

namespace vel {

namespace {

// VariantInit comes first, so VariantCopy sees an empty destination rather than uninitialised
// stack bytes, which it would otherwise try to clear.
struct VariantItemCopy {
    static HRESULT copy(VARIANT& to, const VARIANT& from) noexcept {
        VariantInit(&to);
        return VariantCopy(&to, &from);
    }
};
struct VariantItemClear {
    static void clear(VARIANT& v) noexcept { VariantClear(&v); }
};

using VariantEnum = SnapshotEnum<IEnumVARIANT, VARIANT, VariantItemCopy, VariantItemClear>;

}  // namespace

ComPtr<IEnumVARIANT> makeVariantEnum(const VARIANT* items, size_t count) {
    std::vector<VARIANT> copies;
    copies.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        VARIANT v;
        HRESULT hr = VariantItemCopy::copy(v, items[i]);
        // Copies made so far are cleared before throwing, because a vector of plain VARIANTs would
        // not release their contents.
        if (FAILED(hr)) {
            for (VARIANT& c : copies) VariantClear(&c);
            throw OleError(hr);
        }
        copies.push_back(v);
    }
    return VariantEnum::create(std::move(copies));
}

}  // namespace vel
