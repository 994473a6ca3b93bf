// Modem control lines of a serial port, replaceable per device path for tests and simulators.
#pragma once

#include <memory>
#include <string>

namespace vel {

// Line bits are those of <sys/ioctl.h>: TIOCM_DTR, TIOCM_RTS, TIOCM_DSR, TIOCM_CTS, ...
class ModemLines {
public:
    virtual ~ModemLines() = default;
    // Each returns 0 or an errno value. fd is the open port's descriptor.
    virtual int raise(int fd, int bits) = 0;  // TIOCMBIS
    virtual int lower(int fd, int bits) = 0;  // TIOCMBIC
    virtual int get(int fd, int* bits) = 0;   // TIOCMGET
};

// The lines of the device itself, through ioctl.
ModemLines& systemModemLines();

// Process-wide table: a port opened at devicePath (the path exactly as given to open) drives
// the attached lines instead of the device's own.
void attachModemLines(const std::string& devicePath, std::shared_ptr<ModemLines> lines);
void detachModemLines(const std::string& devicePath);
// The attached lines, or null when none is attached.
std::shared_ptr<ModemLines> attachedModemLines(const std::string& devicePath);

}  // namespace vel
