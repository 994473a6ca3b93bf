// Errors in the style of the Keel core: a COM error object with a description only (null GUID,
// no source).
#pragma once

#include <string_view>

#include "vel/com/types.h"

namespace keel {

// A malformed array, a refused change of a fixed list, an index VARIANT of another type.
inline constexpr HRESULT KEEL_E_INVALIDCALL = static_cast<HRESULT>(0x800A0005u);

inline constexpr std::string_view kIndexOutOfBounds = "Index out of bounds.";
inline constexpr std::string_view kElementNotFound = "Element not found.";
inline constexpr std::string_view kInvalidStringIndex = "Invalid string index.";

// Sets the thread's error object to description and returns hr (E_FAIL by default).
HRESULT coreError(std::string_view description, HRESULT hr = E_FAIL) noexcept;

}  // namespace keel
