// Planned failures of serial ports, per device path, for tests and simulators: the n-th write or
// read of a port opened at that path fails with an errno and transfers nothing (a failing write
// sends no byte; a failing read loses the bytes it would have got). The plan counts
// every write and read of the port, so a clean run tells how many there are to fail in turn, and
// the bytes written, so a simulated device can tell which bytes came before a line change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vel {

class PortFaultPlan {
public:
    // The n-th write (read) from the start of the plan, counting from 1, fails with err.
    void failWrite(int n, int err);
    void failRead(int n, int err);
    // Writes and reads seen so far (failed ones included), and the bytes written.
    int writes() const;
    int reads() const;
    uint64_t bytesWritten() const;

    // Called by the port before each write (read): counts it and gives the errno it must fail
    // with, or 0.
    int nextWrite();
    int nextRead();
    // Called by the port after each write with the bytes it wrote.
    void wrote(size_t bytes);

private:
    mutable std::mutex m_;
    int writes_ = 0;
    int reads_ = 0;
    uint64_t bytes_ = 0;
    std::map<int, int> writeFaults_;
    std::map<int, int> readFaults_;
};

// Process-wide table: a port opened at devicePath (exactly as given to open) follows the plan.
void attachPortFaults(const std::string& devicePath, std::shared_ptr<PortFaultPlan> plan);
void detachPortFaults(const std::string& devicePath);
// The attached plan, or null.
std::shared_ptr<PortFaultPlan> attachedPortFaults(const std::string& devicePath);

}  // namespace vel
