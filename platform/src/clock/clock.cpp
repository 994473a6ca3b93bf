/*
 * Supplies time: SystemClock uses the steady clock and sleeps for real, ManualClock moves only
 * when advanced or slept, and ProcessClock returns the installed clock or a shared SystemClock.
 */
#include "vel/clock.h"

#include <chrono>
#include <thread>

namespace vel {

int64_t SystemClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ManualClock::advance(int64_t ms) {
    if (ms > 0) now_.fetch_add(ms);
}

void ManualClock::sleepMs(int64_t ms) {
    if (ms > 0) {
        slept_.fetch_add(ms);
        advance(ms);
    }
    // The hook is copied under the lock and called outside it, so it can call onSleep without
    // deadlocking.
    std::function<void(int64_t)> hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = hook_;
    }
    if (hook) hook(now_.load());
}

void ManualClock::onSleep(std::function<void(int64_t)> hook) {
    std::lock_guard lock(hookMutex_);
    hook_ = std::move(hook);
}

namespace {
SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
std::atomic<Clock*> current{nullptr};
}  // namespace

Clock& ProcessClock() {
    Clock* c = current.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

// Passing null restores the system clock, and a null previous clock is reported as the system
// clock.
Clock* setProcessClock(Clock* clock) {
    Clock* previous = current.exchange(clock, std::memory_order_acq_rel);
    return previous ? previous : &systemClock();
}

}  // namespace vel
