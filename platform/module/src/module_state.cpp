/*
 * Counts live objects and LockServer locks in two process-wide atomics; canUnloadNow allows
 * unloading only when both counts read zero.
 */
#include "vel/module/module_state.h"

#include <atomic>

namespace vel::module {

namespace {
std::atomic<LONG> objects{0};
std::atomic<LONG> locks{0};
}  // namespace

void objectCreated() noexcept { objects.fetch_add(1, std::memory_order_relaxed); }
void objectDestroyed() noexcept { objects.fetch_sub(1, std::memory_order_acq_rel); }

void lock() noexcept { locks.fetch_add(1, std::memory_order_relaxed); }

void unlock() noexcept {
    LONG n = locks.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads n after a lost race, so the loop stops at zero and never takes
    // the count below it.
    while (n > 0 && !locks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
}

LONG objectCount() noexcept { return objects.load(std::memory_order_acquire); }
LONG lockCount() noexcept { return locks.load(std::memory_order_acquire); }

HRESULT canUnloadNow() noexcept { return objectCount() == 0 && lockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace vel::module
