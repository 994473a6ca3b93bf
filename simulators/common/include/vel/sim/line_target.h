// vel::sim::LineTarget: a simulated instrument on one side of a programming interface, seen from
// the line. One frame is one bit-serial exchange: in every slot the host drives one bit (its
// bytes in the first slots, zeros after) and the chip returns one bit, from slot 0 on; both are
// packed most significant bit first. hostSlots tells how many slots the host drove with its
// output stream (a half-duplex read: its command only; a duplex transfer: every slot): chips
// whose reads and writes share a command code (the analog ones) tell them apart by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace vel::sim {

struct LineFrame {
    size_t slots = 0;
    std::vector<uint8_t> host;  // ceil(slots/8) bytes
    bool programmingVoltage = false;
    size_t hostSlots = 0;  // slots driven by the host's output stream; 0 for a pure read
};

class LineTarget {
public:
    virtual ~LineTarget() = default;
    // Whether an instrument is connected and answers.
    virtual bool Answers() = 0;
    // Its bit clock in bits per second.
    virtual uint32_t BitRate() = 0;
    // The timing pair the interface set for it.
    virtual void SetTiming(int32_t a, int32_t b) = 0;
    // The chip's bits of one frame: ceil(frame.slots/8) bytes.
    virtual std::vector<uint8_t> Exchange(const LineFrame& frame) = 0;
};

// A target that answers with queued replies (zeros when none) and records every frame.
class ScriptedTarget : public LineTarget {
public:
    explicit ScriptedTarget(uint32_t bitRate = 4000, bool answers = true) : bitRate_(bitRate), answers_(answers) {}

    bool Answers() override {
        std::lock_guard lock(m_);
        return answers_;
    }
    uint32_t BitRate() override {
        std::lock_guard lock(m_);
        return bitRate_;
    }
    void SetTiming(int32_t a, int32_t b) override {
        std::lock_guard lock(m_);
        timings_.emplace_back(a, b);
    }
    std::vector<uint8_t> Exchange(const LineFrame& frame) override {
        std::lock_guard lock(m_);
        frames_.push_back(frame);
        std::vector<uint8_t> out;
        if (!replies_.empty()) {
            out = std::move(replies_.front());
            replies_.pop_front();
        }
        out.resize((frame.slots + 7) / 8, 0);
        return out;
    }

    void setAnswers(bool answers) {
        std::lock_guard lock(m_);
        answers_ = answers;
    }
    void setBitRate(uint32_t rate) {
        std::lock_guard lock(m_);
        bitRate_ = rate;
    }
    void queueReply(std::vector<uint8_t> bits) {
        std::lock_guard lock(m_);
        replies_.push_back(std::move(bits));
    }
    std::vector<LineFrame> frames() {
        std::lock_guard lock(m_);
        return frames_;
    }
    std::vector<std::pair<int32_t, int32_t>> timings() {
        std::lock_guard lock(m_);
        return timings_;
    }

private:
    std::mutex m_;
    uint32_t bitRate_;
    bool answers_;
    std::deque<std::vector<uint8_t>> replies_;
    std::vector<LineFrame> frames_;
    std::vector<std::pair<int32_t, int32_t>> timings_;
};

}  // namespace vel::sim
