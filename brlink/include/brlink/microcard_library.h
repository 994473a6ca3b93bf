// The Microcard driver library of the chip link library: MCard32.dll, found as mcard32.so in the
// program or system folder. Its placeholders are mcard32::Placeholders() ("microcardClose" does
// nothing, "microcardGetVersion" gives an empty text, every other call answers 1000); loading
// gives 0x304 when the library is not found and 0x303 when a name is missing.
#pragma once

#include "brlink/driver_library.h"
#include "mcard32/mcard32.h"

namespace brlink {

using MicrocardLibrary = DriverLibrary<Mcard32Table>;

// The process's library of mcard32.
MicrocardLibrary& ProcessMicrocardLibrary();

}  // namespace brlink
