// vel::sim::FaultyLine: a LineTarget in front of a chip that spoils the line at one frame. Frames
// are counted from 0 as they pass. flipReplyBit turns one reply bit of frame k; silenceFrom cuts
// the chip off from frame k on: it hears nothing more and the line reads zeros.
//
//   auto line = std::make_shared<vel::sim::FaultyLine>(chip);
//   line->flipReplyBit(5, 3);          // the fourth reply bit of the sixth frame
//   transport.target[fLeft] = line;
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "vel/sim/line_target.h"

namespace vel::sim {

class FaultyLine : public LineTarget {
public:
    explicit FaultyLine(std::shared_ptr<LineTarget> chip) : chip_(std::move(chip)) {}

    // Slot `bit` of frame `frame` reads inverted (a slot beyond the frame changes nothing).
    void flipReplyBit(size_t frame, size_t bit);
    // From frame `frame` on, frames do not reach the chip and read as zeros.
    void silenceFrom(size_t frame);
    // Frames seen so far, and their slot counts in order.
    size_t frames() const;
    std::vector<size_t> frameSlots() const;
    // Whether the planted fault has been met.
    bool faultMet() const;

    bool Answers() override;
    uint32_t BitRate() override;
    void SetTiming(int32_t a, int32_t b) override;
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

private:
    mutable std::mutex m_;
    std::shared_ptr<LineTarget> chip_;
    std::optional<std::pair<size_t, size_t>> flip_;
    std::optional<size_t> silentFrom_;
    std::vector<size_t> slots_;
    bool met_ = false;
};

}  // namespace vel::sim
