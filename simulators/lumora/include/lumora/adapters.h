// Serial adapters between a host port and chips: modem-line doubles wired to chips. Attach
// one to the port's device path with vel::attachModemLines; serve it with a PtyPeer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <mutex>
#include <vector>

#include <vel/serial/modem_lines.h>
#include <vel/serial/port_faults.h>

#include "lumora/chip.h"

namespace lumora {

// Powered from the port: the chip is there only while DTR is on and RTS off.
class IsolatedAdapter : public Device, public vel::ModemLines {
public:
    explicit IsolatedAdapter(Chip& chip) : chip_(chip) {}
    void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    int raise(int fd, int bits) override;
    int lower(int fd, int bits) override;
    int get(int fd, int* bits) override;
    bool powered() const;
    // errno returned by the next raising of DTR (0: none).
    std::atomic<int> failDtrRaise{0};

private:
    Chip& chip_;
    std::atomic<int> lines_{0};
};

// Two ears: RTS on talks to the left chip and shows DSR on, RTS off to the right chip with DSR
// off. holdDsrOff makes the adapter deaf on DSR.
//
// A pseudo-terminal hands the host's bytes over a little later than the host writes them, so a
// switch of RTS could overtake bytes written before it. With followWrites, a switch takes effect
// for the bytes from the host's byte count at the time of the switch (the port's fault plan
// counts them), in order with the data.
class AvrAdapter : public Device, public vel::ModemLines {
public:
    AvrAdapter(Chip& left, Chip& right) : left_(left), right_(right) {}
    void followWrites(std::shared_ptr<vel::PortFaultPlan> plan);
    void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    int raise(int fd, int bits) override;
    int lower(int fd, int bits) override;
    int get(int fd, int* bits) override;
    bool leftSelected() const;
    std::atomic<bool> holdDsrOff{false};
    // Process-clock times of the DSR reads.
    std::vector<int64_t> dsrReads();

private:
    void switched(int lines);

    Chip& left_;
    Chip& right_;
    std::atomic<int> lines_{0};
    std::mutex readsMutex_;
    std::vector<int64_t> dsrReads_;
    // Line states waiting for their byte position, and the state of the byte stream.
    std::mutex switchMutex_;
    std::shared_ptr<vel::PortFaultPlan> plan_;
    std::deque<std::pair<uint64_t, int>> switches_;
    int streamLines_ = 0;
    uint64_t received_ = 0;
};

}  // namespace lumora
