/*
 * Connects the device to a pseudo-terminal. A background thread waits on the master side, logs and
 * meters each chunk it reads, passes the chunk to the device and writes the device's answer back,
 * while another process opens the raw slave path. The log, the meter pointer and device calls
 * share mutex_, and waitForReceived sleeps on cv_, which run notifies after each chunk. The
 * destructor stops the thread through a pipe before closing any descriptor.
 */
#include "lumora/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <vel/sim/line_meter.h>

namespace lumora {

PtyPeer::PtyPeer(Device& device) : device_(device) {
    char name[256];
    // The slave is put in raw mode so bytes pass without line editing or echo.
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    slavePath_ = name;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
    // One byte on the stop pipe wakes the poll in run; the thread is joined before the descriptors
    // it polls are closed.
    const char c = 0;
    (void)::write(stopPipe_[1], &c, 1);
    thread_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    ::close(master_);
    ::close(slave_);
}

termios PtyPeer::attrs() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

// The speed is read from the slave's current attributes, as set by whoever opened it.
speed_t PtyPeer::speed() const {
    const termios t = attrs();
    return ::cfgetospeed(&t);
}

std::vector<uint8_t> PtyPeer::received() {
    std::lock_guard l(mutex_);
    return log_;
}

void PtyPeer::clearReceived() {
    std::lock_guard l(mutex_);
    log_.clear();
}

bool PtyPeer::waitForReceived(size_t n, int timeoutMs) {
    std::unique_lock l(mutex_);
    // Returns false if fewer than n bytes have been logged when the timeout ends.
    return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return log_.size() >= n; });
}

void PtyPeer::send(std::span<const uint8_t> bytes) { writeAll(std::vector<uint8_t>(bytes.begin(), bytes.end())); }

void PtyPeer::meterLine(vel::sim::LineMeter* meter) {
    std::lock_guard l(mutex_);
    meter_ = meter;
}

namespace {
// Any speed not listed here is metered at 0 baud.
uint32_t baudOf(speed_t s) {
    switch (s) {
    case B115200: return 115200;
    case B57600: return 57600;
    case B38400: return 38400;
    case B19200: return 19200;
    case B9600: return 9600;
    default: return 0;
    }
}
}  // namespace

// Holds mutex_.
void PtyPeer::meter(size_t bytes) {
    // With no meter set, or an empty chunk, nothing is recorded.
    if (meter_ && bytes > 0) meter_->characters(bytes, baudOf(speed()));
}

void PtyPeer::writeAll(const std::vector<uint8_t>& out) {
    // Partial writes continue from where they stopped and EINTR retries; any other error drops the
    // rest without a report.
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t k = ::write(master_, out.data() + done, out.size() - done);
        if (k > 0)
            done += static_cast<size_t>(k);
        else if (k < 0 && errno != EINTR)
            return;
    }
}

void PtyPeer::run() {
    uint8_t buf[4096];
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // A poll error other than EINTR, or a byte on the stop pipe, ends the thread.
        if (r < 0 || (p[1].revents & POLLIN)) return;
        if (!(p[0].revents & POLLIN)) continue;
        const ssize_t k = ::read(master_, buf, sizeof buf);
        if (k <= 0) continue;
        std::vector<uint8_t> out;
        {
            std::lock_guard l(mutex_);
            log_.insert(log_.end(), buf, buf + k);
            // Both the chunk read and the device's answer are metered under the same lock as the
            // log.
            meter(static_cast<size_t>(k));
            device_.receive({buf, static_cast<size_t>(k)}, out);
            meter(out.size());
        }
        // The notify happens after the lock is released, and the answer is also written outside
        // the lock.
        cv_.notify_all();
        if (!out.empty()) writeAll(out);
    }
}

}  // namespace lumora
