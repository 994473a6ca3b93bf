// Serial adapters between a host port and chips: modem-line doubles wired to chips. Attach
// one to the port's device path with vel::attachModemLines; serve it with a PtyPeer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <vel/serial/modem_lines.h>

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
class AvrAdapter : public Device, public vel::ModemLines {
public:
    AvrAdapter(Chip& left, Chip& right) : left_(left), right_(right) {}
    void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    int raise(int fd, int bits) override;
    int lower(int fd, int bits) override;
    int get(int fd, int* bits) override;
    bool leftSelected() const;
    std::atomic<bool> holdDsrOff{false};
    // Process-clock times of the DSR reads.
    std::vector<int64_t> dsrReads();

private:
    Chip& left_;
    Chip& right_;
    std::atomic<int> lines_{0};
    std::mutex readsMutex_;
    std::vector<int64_t> dsrReads_;
};

}  // namespace lumora
