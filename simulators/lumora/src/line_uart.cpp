/*
 * Converts a frame of line slots to bytes and back. Exchange decodes the host's characters from
 * the slot bits, passes them to the device, and encodes the device's answers into the slots after
 * the host's last character. Received bytes, lost answers, violations and the silent flag share
 * m_, which is also held across the device call, and the getters return copies.
 */
#include "lumora/line_uart.h"

namespace lumora {

namespace {

bool bitAt(const std::vector<uint8_t>& bytes, size_t i) {
    // Bits are packed most significant first within each byte; slots past the buffer read as 0.
    return i / 8 < bytes.size() && (bytes[i / 8] >> (7 - i % 8)) & 1;
}

void putBit(std::vector<uint8_t>& bytes, size_t i, bool v) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
    if (v)
        bytes[i / 8] |= mask;
    else
        bytes[i / 8] &= static_cast<uint8_t>(~mask);
}

}  // namespace

std::vector<uint8_t> LineUart::received() const {
    std::lock_guard lock(m_);
    return received_;
}

void LineUart::clearReceived() {
    std::lock_guard lock(m_);
    received_.clear();
}

size_t LineUart::lostBytes() const {
    std::lock_guard lock(m_);
    return lost_;
}

std::vector<std::string> LineUart::violations() const {
    std::lock_guard lock(m_);
    return violations_;
}

void LineUart::setSilent(bool silent) {
    std::lock_guard lock(m_);
    silent_ = silent;
}

bool LineUart::Answers() {
    std::lock_guard lock(m_);
    return !silent_;
}

std::vector<uint8_t> LineUart::Exchange(const vel::sim::LineFrame& frame) {
    std::lock_guard lock(m_);
    const size_t slots = frame.slots;
    std::vector<uint8_t> bytes;
    size_t i = 0, end = 0;  // end: the slot after the host's last character
    // An idle slot is high. A low slot starts a ten-slot character: the start bit, eight data bits
    // with the least significant first, and the stop bit at i + 9. Decoding stops at the first
    // broken character, keeping the bytes already taken.
    while (i < slots) {
        if (bitAt(frame.host, i)) {
            ++i;
            continue;
        }
        if (i + 10 > slots) {
            violations_.push_back("character cut off at slot " + std::to_string(i));
            break;
        }
        if (!bitAt(frame.host, i + 9)) {
            violations_.push_back("no stop bit at slot " + std::to_string(i + 9));
            break;
        }
        uint8_t b = 0;
        for (size_t k = 0; k < 8; ++k) b |= static_cast<uint8_t>(bitAt(frame.host, i + 1 + k) << k);
        bytes.push_back(b);
        i += 10;
        end = i;
    }
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> answers;
    if (!bytes.empty()) device_.receive(bytes, answers);

    // Unused slots stay 1 for an idle line, and pad bits past slots are cleared.
    std::vector<uint8_t> reply((slots + 7) / 8, 0xFF);
    size_t at = end;
    // Answers that do not fit are counted in lost_ and dropped. Example: with 20 slots and one
    // host character at 0–9, one answer fits at 10–19 and the next is lost.
    for (uint8_t b : answers) {
        if (at + 10 > slots) {
            ++lost_;
            continue;
        }
        putBit(reply, at, false);
        for (size_t k = 0; k < 8; ++k) putBit(reply, at + 1 + k, (b >> k) & 1);
        putBit(reply, at + 9, true);
        at += 10;
    }
    for (size_t k = slots; k < reply.size() * 8; ++k) putBit(reply, k, false);
    return reply;
}

}  // namespace lumora
