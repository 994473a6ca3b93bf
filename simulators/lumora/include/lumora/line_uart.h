// lumora::LineUart: a Lumora device on the data line of a programming box that clocks bits
// (vel::sim::LineTarget). It decodes the host's asynchronous characters (start bit 0, 8 data bits
// least significant first, stop bit 1; the line idles at 1) into bytes for the device and sends
// the device's answers as characters from the slot after the host's last character. Answers
// that do not fit in the frame are lost: nobody listens to the line between frames.
//
//   lumora::Chip chip(2);
//   auto uart = std::make_shared<lumora::LineUart>(chip);
//   box->attach(1, uart);
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumora/chip.h"
#include "vel/sim/line_target.h"

namespace lumora {

class LineUart : public vel::sim::LineTarget {
public:
    // baud: what BitRate() reports; the characters themselves follow the frame's slots.
    explicit LineUart(Device& device, uint32_t baud = 88888) : device_(device), baud_(baud) {}

    // Every byte the device received, in order.
    std::vector<uint8_t> received() const;
    void clearReceived();
    // Answer bytes the device sent that no frame carried.
    size_t lostBytes() const;
    // Characters that broke off (no stop bit, or cut by the end of the frame).
    std::vector<std::string> violations() const;
    // A silent device: Answers() is false.
    void setSilent(bool silent);

    bool Answers() override;
    uint32_t BitRate() override { return baud_; }
    void SetTiming(int32_t, int32_t) override {}
    std::vector<uint8_t> Exchange(const vel::sim::LineFrame& frame) override;

private:
    mutable std::mutex m_;
    Device& device_;
    uint32_t baud_;
    bool silent_ = false;
    std::vector<uint8_t> received_;
    size_t lost_ = 0;
    std::vector<std::string> violations_;
};

}  // namespace lumora
