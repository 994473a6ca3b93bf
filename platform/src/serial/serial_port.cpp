/*
 * Opens a terminal device in raw 8-bit mode at one of three baud rates and holds it exclusively
 * through both flock and TIOCEXCL. The settings found at open are kept and put back by close.
 * Writes and reads first ask the fault plan attached to the path, if one was found at open, which
 * can fail a call by number. Modem-line calls go to the ModemLines attached for the path, or to
 * the system one. Every call returns 0 or an errno value.
 */
#include "vel/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vel {

namespace {
// Any other rate maps to B0, which open rejects with EINVAL before the device is touched.
speed_t speedCode(int baud) {
    switch (baud) {
    case 115200: return B115200;
    case 57600: return B57600;
    case 9600: return B9600;
    default: return B0;
    }
}
}  // namespace

SerialPort::~SerialPort() { SerialPort::close(); }

int SerialPort::open(const std::string& path, int baud) {
    // Reopening releases the current device and its restored settings first.
    if (fd_ >= 0) close();
    const speed_t speed = speedCode(baud);
    if (speed == B0) return EINVAL;
    // Opening non-blocking keeps open() from waiting on the line; the flag is cleared further down
    // so that write() blocks until the kernel takes the bytes.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    // Failures before TIOCEXCL only need the descriptor closed, and closing it also drops the
    // flock.
    auto giveUp = [fd](int e) {
        ::close(fd);
        return e;
    };
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return giveUp(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return giveUp(errno);
    if (::ioctl(fd, TIOCEXCL) != 0) return giveUp(errno);
    const termios saved = t;
    // Once TIOCEXCL is set, every later failure must clear it again before closing.
    auto undo = [&](int e) {
        ::ioctl(fd, TIOCNXCL);
        return giveUp(e);
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return undo(errno);
    ::cfmakeraw(&t);
    // 8 data bits, no parity, one stop bit and no hardware flow control; CLOCAL ignores the modem
    // lines and CREAD enables the receiver.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // With VMIN and VTIME at 0, read() returns at once with whatever is buffered; readNow waits in
    // poll() instead.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return undo(errno);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return undo(errno);
    // Discards bytes left over from before the open. The new settings are already applied here, so
    // they are rolled back before giving up.
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        const int e = errno;
        ::tcsetattr(fd, TCSANOW, &saved);
        return undo(e);
    }
    fd_ = fd;
    path_ = path;
    saved_ = saved;
    attached_ = attachedModemLines(path);
    faults_ = attachedPortFaults(path);
    return 0;
}

int SerialPort::close() {
    if (fd_ < 0) return 0;
    // The restore error is reported, but the device is released either way.
    const int rc = ::tcsetattr(fd_, TCSANOW, &saved_) == 0 ? 0 : errno;
    // A terminal left exclusive refuses every later open until its last holder closes it.
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    attached_.reset();
    faults_.reset();
    return rc;
}

int SerialPort::write(const uint8_t* data, size_t n, size_t* written) {
    size_t done = 0;
    int rc = 0;
    if (fd_ < 0)
        rc = EBADF;
    else if (faults_)
        rc = faults_->nextWrite();
    // Loops over partial writes and EINTR; a write() that returns 0 becomes EIO so the loop cannot
    // spin.
    while (rc == 0 && done < n) {
        const ssize_t k = ::write(fd_, data + done, n - done);
        if (k > 0) {
            done += static_cast<size_t>(k);
        } else if (k < 0 && errno == EINTR) {
            continue;
        } else {
            rc = k < 0 ? errno : EIO;
        }
    }
    // Bytes actually sent are added to the plan's total even when the write ends in an error.
    if (faults_) faults_->wrote(done);
    if (written) *written = done;
    return rc;
}

// got must not be null, unlike written in write().
int SerialPort::read(uint8_t* data, size_t n, int timeoutMs, size_t* got) {
    *got = 0;
    if (fd_ < 0) return EBADF;
    if (faults_) {
        // A planned failure: the read takes place, but what it got is lost.
        if (const int e = faults_->nextRead()) {
            std::vector<uint8_t> lost(n);
            size_t count = 0;
            readNow(lost.data(), n, timeoutMs, &count);
            // got stays 0 and the planned errno is returned in place of the data.
            return e;
        }
    }
    return readNow(data, n, timeoutMs, got);
}

// Waits up to timeoutMs (negative means forever), then does one read(), so got may be anything
// from 0 up to n. A timeout returns 0 with got still 0.
int SerialPort::readNow(uint8_t* data, size_t n, int timeoutMs, size_t* got) {
    *got = 0;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        break;
    }
    // Woken without POLLIN, for instance by POLLHUP or POLLERR: an invalid descriptor gives EBADF,
    // anything else gives EIO.
    if (!(p.revents & POLLIN)) return (p.revents & POLLNVAL) ? EBADF : EIO;
    for (;;) {
        const ssize_t k = ::read(fd_, data, n);
        if (k > 0) {
            *got = static_cast<size_t>(k);
            return 0;
        }
        if (k < 0 && errno == EINTR) continue;
        // EAGAIN counts as "nothing yet" rather than an error; end of file gives EIO.
        if (k < 0 && errno == EAGAIN) return 0;
        return k == 0 ? EIO : errno;
    }
}

int SerialPort::purgeInput() {
    if (fd_ < 0) return EBADF;
    // Drops received bytes that have not been read yet.
    return ::tcflush(fd_, TCIFLUSH) == 0 ? 0 : errno;
}

int SerialPort::drain() {
    if (fd_ < 0) return EBADF;
    // Blocks until everything written has been transmitted.
    return ::tcdrain(fd_) == 0 ? 0 : errno;
}

ModemLines& SerialPort::lines() { return attached_ ? *attached_ : systemModemLines(); }

int SerialPort::raiseLines(int bits) { return fd_ < 0 ? EBADF : lines().raise(fd_, bits); }
int SerialPort::lowerLines(int bits) { return fd_ < 0 ? EBADF : lines().lower(fd_, bits); }
int SerialPort::getLines(int* bits) { return fd_ < 0 ? EBADF : lines().get(fd_, bits); }

}  // namespace vel
