// vel::sim::LineMeter: the time a simulated programming interface spends on its line. Slot frames
// count one bit per slot at the rate the chip (or box) is clocked at; asynchronous characters 10
// bits each at the link's speed. Line time is kept in nanoseconds; the part below a millisecond
// is carried over, and the clock given moves on by whole milliseconds (ManualClock::advance, so
// its sleptMs keeps counting the pauses of the code under test only). Prescribed pauses of the
// interface itself are counted apart from the line time.
//
//   vel::sim::LineMeter meter(&clock);
//   bus->meterLine(&meter);              // the simulated box meters each transfer
//   ... run the operation ...
//   double wire = meter.lineMs();
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vel {
class ManualClock;
}

namespace vel::sim {

class LineMeter {
public:
    // clock: advanced by the whole milliseconds of line and pause time (null: count only).
    explicit LineMeter(vel::ManualClock* clock = nullptr) : clock_(clock) {}
    LineMeter(const LineMeter&) = delete;
    LineMeter& operator=(const LineMeter&) = delete;

    // One synchronous frame of slots at bitRate bits per second (a rate of 0 counts nothing).
    void slotFrame(size_t slots, uint32_t bitRate);
    // count asynchronous characters (start, 8 data bits, stop) at baud bits per second.
    void characters(size_t count, uint32_t baud);
    // A pause the interface itself makes, in microseconds.
    void pauseUs(int64_t us);

    int64_t lineNs() const;
    double lineMs() const;
    int64_t pauseNs() const;
    double pauseMs() const;
    size_t frames() const;
    size_t slots() const;
    size_t characterCount() const;
    // Forgets the counts and the carried remainders.
    void reset();

private:
    void lineTime(int64_t ns);

    mutable std::mutex m_;
    vel::ManualClock* clock_;
    int64_t lineNs_ = 0;
    int64_t pauseNs_ = 0;
    int64_t lineCarryNs_ = 0;   // line time not yet given to the clock
    int64_t pauseCarryNs_ = 0;  // pause time not yet given to the clock
    size_t frames_ = 0;
    size_t slots_ = 0;
    size_t characters_ = 0;
};

}  // namespace vel::sim
