// Snapshot enumerators over the elements of the value and text lists.
#pragma once

#include <string_view>
#include <vector>

#include "vel/com/unknown.h"

namespace keel {

// IEnumVARIANT over VT_R8 copies.
HRESULT makeValueEnum(const double* values, size_t count, IUnknown** out) noexcept;
// IEnumVARIANT over VT_BSTR copies.
HRESULT makeTextEnum(const std::vector<std::u16string_view>& texts, IUnknown** out) noexcept;

}  // namespace keel
