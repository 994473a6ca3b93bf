// A pseudo-terminal whose far side is a simulated device: the host opens slavePath() as a
// serial port; a thread feeds what it writes to the device and writes the answers back.
#pragma once

#include <termios.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lumora/chip.h"

namespace vel::sim {
class LineMeter;
}

namespace lumora {

class PtyPeer {
public:
    explicit PtyPeer(Device& device);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // Line settings as the host left them.
    termios attrs() const;
    speed_t speed() const;

    // Hold while touching the device's state from the test.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
    // Every byte the host sent, in order.
    std::vector<uint8_t> received();
    void clearReceived();
    // Waits until at least n bytes have been received, for at most timeoutMs of real I/O.
    bool waitForReceived(size_t n, int timeoutMs = 5000);
    // Sends bytes to the host as if the device had sent them.
    void send(std::span<const uint8_t> bytes);
    // Every byte of either direction goes to meter as one character at the port's speed, as
    // the host set it (null: no metering, the default).
    void meterLine(vel::sim::LineMeter* meter);

private:
    void run();
    void writeAll(const std::vector<uint8_t>& out);
    void meter(size_t bytes);

    Device& device_;
    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string slavePath_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<uint8_t> log_;
    vel::sim::LineMeter* meter_ = nullptr;
    std::thread thread_;
};

}  // namespace lumora
