// The module's own counts behind DllCanUnloadNow: live objects and class-factory locks.
#pragma once

#include "vel/com/types.h"

namespace vel::module {

void objectCreated() noexcept;
void objectDestroyed() noexcept;
// LockServer(TRUE) / LockServer(FALSE); an unlock without a lock is ignored.
void lock() noexcept;
void unlock() noexcept;

LONG objectCount() noexcept;
LONG lockCount() noexcept;
// S_OK when no object is alive and no lock is held, else S_FALSE.
HRESULT canUnloadNow() noexcept;

}  // namespace vel::module
