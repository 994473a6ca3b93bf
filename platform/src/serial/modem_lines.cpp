/*
 * Provides ModemLines access: the system instance calls the terminal modem-control ioctls, and a
 * table keyed by device path lets another implementation be attached for a device. The mutex
 * guards the table. Lookups return a shared_ptr copy, so the object outlives a detach made
 * meanwhile.
 */
#include "vel/serial/modem_lines.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace vel {

namespace {

class IoctlModemLines final : public ModemLines {
public:
    // Each call returns 0 on success or the errno the ioctl left. TIOCMBIS sets and TIOCMBIC
    // clears the given line bits.
    int raise(int fd, int bits) override { return ::ioctl(fd, TIOCMBIS, &bits) == 0 ? 0 : errno; }
    int lower(int fd, int bits) override { return ::ioctl(fd, TIOCMBIC, &bits) == 0 ? 0 : errno; }
    int get(int fd, int* bits) override { return ::ioctl(fd, TIOCMGET, bits) == 0 ? 0 : errno; }
};

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<ModemLines>>& table() {
    static std::map<std::string, std::shared_ptr<ModemLines>> t;
    return t;
}

}  // namespace

ModemLines& systemModemLines() {
    static IoctlModemLines lines;
    return lines;
}

void attachModemLines(const std::string& devicePath, std::shared_ptr<ModemLines> lines) {
    std::lock_guard lock(tableMutex());
    // Attaching again for the same path replaces the earlier implementation.
    table()[devicePath] = std::move(lines);
}

void detachModemLines(const std::string& devicePath) {
    std::lock_guard lock(tableMutex());
    table().erase(devicePath);
}

std::shared_ptr<ModemLines> attachedModemLines(const std::string& devicePath) {
    std::lock_guard lock(tableMutex());
    auto it = table().find(devicePath);
    return it == table().end() ? nullptr : it->second;
}

}  // namespace vel
