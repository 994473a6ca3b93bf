// The installation rule of the Keel module's class objects.
#pragma once

#include "vel/com/types.h"

namespace keel {

// S_OK when HKLM\SOFTWARE\Orvex\KEEL\AnyLocation reads 1 (a DWORD, or a 4-byte binary, little
// endian), or when the module lies in the System directory (ASCII letters folded). Otherwise
// writes the complaint to standard error and returns E_FAIL. Nothing is cached.
HRESULT checkInstallation() noexcept;

}  // namespace keel
