/*
 * Turns frames and characters into nanoseconds of line time and keeps the interface's pauses apart
 * from it. Whole milliseconds of each go to the clock through release, and the sub-millisecond
 * rest waits in a separate carry. Because the two carries never combine, 0.6 ms of line time plus
 * 0.6 ms of pause advance the clock by nothing.
 */
#include "vel/sim/line_meter.h"

#include "vel/clock.h"

namespace vel::sim {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;

int64_t bitsNs(uint64_t bits, uint32_t rate) {
    // Multiplies before dividing, in 64 bits, and truncates: 44 slots at 4000 bit/s give
    // 11,000,000 ns. Callers return before a zero rate.
    return static_cast<int64_t>(bits * static_cast<uint64_t>(kNsPerSecond) / rate);
}

// Moves whole milliseconds of carry to the clock; the rest stays carried.
void release(vel::ManualClock* clock, int64_t& carry) {
    // A carry of 2,500,000 ns advances the clock 2 ms and keeps 500,000 ns. Without a clock, whole
    // milliseconds are still taken out of the carry.
    const int64_t whole = carry / kNsPerMs;
    carry -= whole * kNsPerMs;
    if (clock && whole > 0) clock->advance(whole);
}

}  // namespace

void LineMeter::lineTime(int64_t ns) {
    lineNs_ += ns;
    lineCarryNs_ += ns;
    release(clock_, lineCarryNs_);
}

void LineMeter::slotFrame(size_t slots, uint32_t bitRate) {
    std::lock_guard lock(m_);
    // Frames and slots are counted even at rate 0, which adds no time.
    ++frames_;
    slots_ += slots;
    if (bitRate == 0) return;
    lineTime(bitsNs(slots, bitRate));
}

void LineMeter::characters(size_t count, uint32_t baud) {
    std::lock_guard lock(m_);
    characters_ += count;
    if (baud == 0) return;
    lineTime(bitsNs(10 * static_cast<uint64_t>(count), baud));
}

void LineMeter::pauseUs(int64_t us) {
    // Zero or negative pauses are neither counted nor timed.
    if (us <= 0) return;
    std::lock_guard lock(m_);
    pauseNs_ += us * 1000;
    pauseCarryNs_ += us * 1000;
    release(clock_, pauseCarryNs_);
}

int64_t LineMeter::lineNs() const {
    std::lock_guard lock(m_);
    return lineNs_;
}

double LineMeter::lineMs() const { return static_cast<double>(lineNs()) / kNsPerMs; }

int64_t LineMeter::pauseNs() const {
    std::lock_guard lock(m_);
    return pauseNs_;
}

double LineMeter::pauseMs() const { return static_cast<double>(pauseNs()) / kNsPerMs; }

size_t LineMeter::frames() const {
    std::lock_guard lock(m_);
    return frames_;
}

size_t LineMeter::slots() const {
    std::lock_guard lock(m_);
    return slots_;
}

size_t LineMeter::characterCount() const {
    std::lock_guard lock(m_);
    return characters_;
}

void LineMeter::reset() {
    std::lock_guard lock(m_);
    // Clearing the carries drops time not yet given to the clock, and the clock is not moved back.
    lineNs_ = pauseNs_ = lineCarryNs_ = pauseCarryNs_ = 0;
    frames_ = slots_ = characters_ = 0;
}

}  // namespace vel::sim
