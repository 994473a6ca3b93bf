/*
 * Wraps a chip. Answers, BitRate and SetTiming pass straight through. Exchange numbers each frame
 * by the length of the slot record, records its slot count, and then either answers zeros or
 * forwards the frame and may invert one reply bit. Frames are counted whether or not they reach
 * the chip.
 */
#include "vel/sim/faulty_line.h"

namespace vel::sim {

void FaultyLine::flipReplyBit(size_t frame, size_t bit) {
    std::lock_guard lock(m_);
    flip_ = std::make_pair(frame, bit);
}

void FaultyLine::silenceFrom(size_t frame) {
    std::lock_guard lock(m_);
    silentFrom_ = frame;
}

size_t FaultyLine::frames() const {
    std::lock_guard lock(m_);
    return slots_.size();
}

std::vector<size_t> FaultyLine::frameSlots() const {
    std::lock_guard lock(m_);
    return slots_;
}

bool FaultyLine::faultMet() const {
    std::lock_guard lock(m_);
    return met_;
}

bool FaultyLine::Answers() { return chip_->Answers(); }
uint32_t FaultyLine::BitRate() { return chip_->BitRate(); }
void FaultyLine::SetTiming(int32_t a, int32_t b) { chip_->SetTiming(a, b); }

std::vector<uint8_t> FaultyLine::Exchange(const LineFrame& frame) {
    size_t index = 0;
    bool silent = false;
    {
        // The lock is released before the chip's Exchange, so the chip's own lock is never taken
        // under this one.
        std::lock_guard lock(m_);
        index = slots_.size();
        slots_.push_back(frame.slots);
        silent = silentFrom_ && index >= *silentFrom_;
        if (silent) met_ = true;
    }
    const size_t n = (frame.slots + 7) / 8;
    // Silenced frames never reach the chip, so its log and state stop before them.
    if (silent) return std::vector<uint8_t>(n, 0);
    std::vector<uint8_t> reply = chip_->Exchange(frame);
    // Pads or cuts the chip's reply to the frame's bytes before any flip.
    reply.resize(n, 0);
    std::lock_guard lock(m_);
    // Bit 11 inverts mask 0x10 of byte 1. A bit at or past the slot count changes neither the
    // reply nor met_.
    if (flip_ && flip_->first == index && flip_->second < frame.slots) {
        reply[flip_->second / 8] ^= static_cast<uint8_t>(0x80 >> (flip_->second % 8));
        met_ = true;
    }
    return reply;
}

}  // namespace vel::sim
