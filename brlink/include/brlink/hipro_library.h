// The HI-PRO driver library of the chip link library: HIP32225.DLL, found as HIP32225.so in the
// program or system folder. Its placeholders fail (GetLastHiProError gives 205); loading gives
// 0x204 when the library is not found and 0x202 when a name is missing.
#pragma once

#include "brlink/driver_library.h"
#include "hip32225/hip32225.h"

namespace brlink {

using HiProLibrary = DriverLibrary<Hip32225Table>;

// The process's library of HIP32225.
HiProLibrary& ProcessHiProLibrary();

// The table of placeholders.
Hip32225Table HiProPlaceholders();

}  // namespace brlink
