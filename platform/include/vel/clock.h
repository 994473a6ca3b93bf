// Time for pauses, time-outs and tick counts. Everything that waits asks vel::ProcessClock(), so
// tests can put a ManualClock in its place and never sleep.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vel {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual int64_t nowMs() = 0;
    // Waits ms milliseconds (nothing for ms <= 0).
    virtual void sleepMs(int64_t ms) = 0;
    // 32-bit millisecond counter that wraps after about 49.7 days; callers compare differences.
    uint32_t tickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(nowMs())); }
};

// The real clock: steady_clock and a real sleep.
class SystemClock final : public Clock {
public:
    int64_t nowMs() override;
    void sleepMs(int64_t ms) override;
};

// Time moves only through advance() or sleepMs(). Thread-safe.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}

    int64_t nowMs() override { return now_.load(); }
    // Advances the time by ms, then calls the sleep hook (if any) with the new time.
    void sleepMs(int64_t ms) override;
    void advance(int64_t ms);
    void set(int64_t ms) { now_.store(ms); }

    // Called after every sleepMs with the new time, e.g. to let a simulated peer act.
    void onSleep(std::function<void(int64_t nowMs)> hook);
    // Total milliseconds passed to sleepMs.
    int64_t sleptMs() const { return slept_.load(); }

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> slept_{0};
    std::mutex hookMutex_;
    std::function<void(int64_t)> hook_;
};

// The process-wide clock: a SystemClock until replaced.
Clock& ProcessClock();
// Replaces the process-wide clock (nullptr restores the system clock); returns the previous one.
// The caller keeps the clock alive while it is installed.
Clock* setProcessClock(Clock* clock);

// Installs a clock for the lifetime of the scope, then restores the previous one.
class ScopedProcessClock {
public:
    explicit ScopedProcessClock(Clock& clock) : previous_(setProcessClock(&clock)) {}
    ~ScopedProcessClock() { setProcessClock(previous_); }
    ScopedProcessClock(const ScopedProcessClock&) = delete;
    ScopedProcessClock& operator=(const ScopedProcessClock&) = delete;

private:
    Clock* previous_;
};

}  // namespace vel
