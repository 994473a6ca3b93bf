// A serial port over termios: raw 8N1 line, exclusive use, poll-based reads.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vel/serial/modem_lines.h"
#include "vel/serial/port_faults.h"

namespace vel {

class SerialPort {
public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    virtual ~SerialPort();

    // Opens a terminal for exclusive use (flock and TIOCEXCL), saves its settings and sets a raw
    // 8N1 line at baud (115200, 57600 or 9600) without flow control; flushes both queues.
    // Returns 0 or an errno value (ENOTTY for a file that is not a terminal, EWOULDBLOCK when
    // another holder has it locked, EINVAL for an unsupported speed).
    virtual int open(const std::string& path, int baud);
    // Restores the saved settings and releases the port. 0 or the errno of the restore; the
    // port is closed either way. Closing a closed port does nothing.
    virtual int close();
    virtual bool isOpen() const { return fd_ >= 0; }

    // Writes all n bytes, looping over partial writes and EINTR. 0, or the errno of the
    // failing write with *written telling how far it got. A fault plan attached to the path
    // (vel::attachPortFaults) is followed: a planned failure writes nothing.
    virtual int write(const uint8_t* data, size_t n, size_t* written);
    // Waits up to timeoutMs (-1: without limit, 0: not at all) for input, then reads what is
    // there, up to n bytes. 0 with *got = 0 when nothing came in time; EIO on hang-up. A planned
    // failure reads as usual, then drops what it got and returns its errno.
    virtual int read(uint8_t* data, size_t n, int timeoutMs, size_t* got);
    virtual int purgeInput();   // tcflush(TCIFLUSH)
    virtual int drain();        // tcdrain
    virtual int raiseLines(int bits);
    virtual int lowerLines(int bits);
    virtual int getLines(int* bits);

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }

private:
    ModemLines& lines();
    int readNow(uint8_t* data, size_t n, int timeoutMs, size_t* got);
    int fd_ = -1;
    std::string path_;
    termios saved_{};
    std::shared_ptr<ModemLines> attached_;
    std::shared_ptr<PortFaultPlan> faults_;
};

}  // namespace vel
