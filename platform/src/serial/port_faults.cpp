/*
 * Keeps a process-wide table, keyed by device path, of plans that make numbered serial reads or
 * writes fail. Each plan counts its own reads and writes under its own mutex and returns the errno
 * planned for the current call number, or 0 when none is planned. The table has a separate mutex,
 * so attaching, detaching and lookup can run from any thread. SerialPort looks its plan up once,
 * at open, so a plan attached later only affects ports opened after that.
 */
#include "vel/serial/port_faults.h"

namespace vel {

namespace {

std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<PortFaultPlan>>& table() {
    static std::map<std::string, std::shared_ptr<PortFaultPlan>> t;
    return t;
}

// A call number with nothing planned gives 0, which callers treat as success.
int planned(const std::map<int, int>& faults, int n) {
    auto it = faults.find(n);
    return it == faults.end() ? 0 : it->second;
}

}  // namespace

// Planning the same call number again replaces the earlier errno.
void PortFaultPlan::failWrite(int n, int err) {
    std::lock_guard lock(m_);
    writeFaults_[n] = err;
}

void PortFaultPlan::failRead(int n, int err) {
    std::lock_guard lock(m_);
    readFaults_[n] = err;
}

int PortFaultPlan::writes() const {
    std::lock_guard lock(m_);
    return writes_;
}

int PortFaultPlan::reads() const {
    std::lock_guard lock(m_);
    return reads_;
}

uint64_t PortFaultPlan::bytesWritten() const {
    std::lock_guard lock(m_);
    return bytes_;
}

void PortFaultPlan::wrote(size_t bytes) {
    std::lock_guard lock(m_);
    bytes_ += bytes;
}

// The counter is bumped before the lookup, so numbering starts at 1: failWrite(1, EIO) fails the
// very first write.
int PortFaultPlan::nextWrite() {
    std::lock_guard lock(m_);
    return planned(writeFaults_, ++writes_);
}

int PortFaultPlan::nextRead() {
    std::lock_guard lock(m_);
    return planned(readFaults_, ++reads_);
}

void attachPortFaults(const std::string& devicePath, std::shared_ptr<PortFaultPlan> plan) {
    std::lock_guard lock(tableMutex());
    // An existing plan for the same path is replaced, not merged.
    table()[devicePath] = std::move(plan);
}

void detachPortFaults(const std::string& devicePath) {
    std::lock_guard lock(tableMutex());
    table().erase(devicePath);
}

std::shared_ptr<PortFaultPlan> attachedPortFaults(const std::string& devicePath) {
    std::lock_guard lock(tableMutex());
    auto it = table().find(devicePath);
    return it == table().end() ? nullptr : it->second;
}

}  // namespace vel
