// The HI-PRO driver library of the chip link library: loaded by name (HIP32225.DLL, found as
// HIP32225.so in the program or system folder) and bound into one table of functions for the
// process. While it is not loaded, or when a name is missing, every entry is a placeholder that
// fails (GetLastHiProError gives 205). Freeing puts the placeholders back; the module itself stays
// mapped, and the next load binds again.
#pragma once

#include "hip32225/hip32225.h"

namespace brlink {

class HiProLibrary {
public:
    virtual ~HiProLibrary() = default;
    // Nothing when loaded; else loads and binds names: 0 on success, else the error number
    // (0x204 library not found, 0x202 a name is missing).
    virtual int Load(const char* const* names, int count) = 0;
    // Placeholders back (only when loaded).
    virtual void Free() = 0;
    virtual bool Loaded() const = 0;
    virtual const Hip32225Table& Functions() const = 0;
};

// The process's library of HIP32225.
HiProLibrary& ProcessHiProLibrary();

// The table of placeholders.
Hip32225Table HiProPlaceholders();

}  // namespace brlink
