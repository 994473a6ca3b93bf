/*
 * Carries out the three simulated analog chips. Each Exchange takes the shared lock, decodes the
 * command byte from the host's bits, builds the chip's reply, and logs the frame as command()
 * understood it. The base class holds the memories, the active set and the fault settings.
 * Exchange calls load for reads and write for writes and burns, both with the lock already held,
 * and refuse records a violation. The knob and inspection methods take the same mutex as Exchange.
 * Replies are padded to at least five or six bytes while being built, then cut back to the frame's
 * ceil(slots/8) bytes.
 */
#include "vel/sim/analog_chips.h"

#include <algorithm>

#include "vel/clock.h"
#include "vel/sim/chip_bits.h"

namespace vel::sim {

namespace {

// True when the host drove any nonzero bit. A foreign command in an all-zero frame is treated as
// an idle line and is not refused.
bool anyBit(const LineFrame& frame) {
    return std::any_of(frame.host.begin(), frame.host.end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

SimAnalogChip::SimAnalogChip(std::vector<std::vector<uint8_t>> memories, uint32_t bitRate)
    : memories_(std::move(memories)), bitRate_(bitRate) {
    // The active set starts as a copy of memory 0, so memories_ must not be empty.
    active_ = memories_[0];
}

void SimAnalogChip::setMemory(int memory, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(m_);
    // at() throws std::out_of_range for a memory the chip lacks. Each memory keeps its fixed size:
    // three bytes given to a five-byte memory leave its last two bytes zero, and extra bytes are
    // dropped.
    std::vector<uint8_t>& m = memories_.at(static_cast<size_t>(memory));
    std::fill(m.begin(), m.end(), 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m.size()), m.begin());
}
void SimAnalogChip::setActiveMemory(int memory) {
    std::lock_guard lock(m_);
    activeMemory_ = memory;
    // Sets the active set straight from stored memory, with no pending load failure consumed and
    // no log entry.
    active_ = memories_.at(static_cast<size_t>(memory));
}
void SimAnalogChip::setBitRate(uint32_t rate) {
    std::lock_guard lock(m_);
    bitRate_ = rate;
}
void SimAnalogChip::setStuckBit(std::optional<int> bit, bool value) {
    std::lock_guard lock(m_);
    stuckBit_ = bit;
    stuckValue_ = value;
}
void SimAnalogChip::answerAs(uint8_t identity) {
    std::lock_guard lock(m_);
    answerAs_ = identity;
}
void SimAnalogChip::failNextLoads(int loads) {
    std::lock_guard lock(m_);
    // While this is positive each read answers all zeros, the identity byte included.
    failLoads_ = loads;
}
std::vector<uint8_t> SimAnalogChip::memory(int memory) const {
    std::lock_guard lock(m_);
    return memories_.at(static_cast<size_t>(memory));
}
std::vector<uint8_t> SimAnalogChip::activeSet() const {
    std::lock_guard lock(m_);
    return active_;
}
int SimAnalogChip::activeMemory() const {
    std::lock_guard lock(m_);
    return activeMemory_;
}
std::vector<ChipCommand> SimAnalogChip::log() const {
    std::lock_guard lock(m_);
    return log_;
}
void SimAnalogChip::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}
std::vector<ChipViolation> SimAnalogChip::violations() const {
    std::lock_guard lock(m_);
    return violations_;
}
std::vector<uint8_t> SimAnalogChip::stateSnapshot() const {
    std::lock_guard lock(m_);
    std::vector<uint8_t> out;
    // Lays out every memory, then the active set, then the active memory number as one byte. The
    // layout follows the memory sizes, so only snapshots of chips of the same type line up.
    for (const auto& m : memories_) out.insert(out.end(), m.begin(), m.end());
    out.insert(out.end(), active_.begin(), active_.end());
    out.push_back(static_cast<uint8_t>(activeMemory_));
    return out;
}

uint32_t SimAnalogChip::BitRate() {
    std::lock_guard lock(m_);
    return bitRate_;
}

// Caller holds m_. A pending failure is consumed instead of loading, and the active set and
// activeMemory_ are left unchanged.
bool SimAnalogChip::load(int memory) {
    if (failLoads_ > 0) {
        --failLoads_;
        return false;
    }
    activeMemory_ = memory;
    active_ = memories_[static_cast<size_t>(memory)];
    return true;
}

// Caller holds m_, and bytes must have at least the memory's size readable. The active set always
// takes the new bits, but activeMemory_ is left unchanged. Stored memory changes only for a burn
// with the programming voltage, and only the stored copy gets the stuck bit, so the fault shows in
// activeSet() only after the next read.
void SimAnalogChip::write(int memory, const uint8_t* bytes, bool burn, const LineFrame& frame,
                          const ChipCommand& cmd) {
    std::vector<uint8_t>& stored = memories_[static_cast<size_t>(memory)];
    std::vector<uint8_t> data(bytes, bytes + stored.size());
    active_ = data;
    if (!burn) return;
    if (!frame.programmingVoltage) {
        refuse(cmd, "burn without the programming voltage");
        return;
    }
    // A stuck bit past the memory is ignored. For example, bit 40 of a five-byte KP812 memory
    // (bits 0-39) does nothing.
    if (stuckBit_ && static_cast<size_t>(*stuckBit_) < 8 * data.size())
        SetBit(data.data(), static_cast<size_t>(*stuckBit_), stuckValue_);
    stored = data;
}

void SimAnalogChip::refuse(const ChipCommand& cmd, const char* what) {
    violations_.push_back(ChipViolation{vel::ProcessClock().nowMs(), what, cmd.header});
}

ChipCommand SimAnalogChip::command(const LineFrame& frame) const {
    ChipCommand cmd;
    cmd.atMs = vel::ProcessClock().nowMs();
    // Header bytes past a short frame stay zero. data is every host byte after the first, so it
    // also holds header bytes 1-2. a and crc keep their defaults.
    for (size_t i = 0; i < 3 && i < frame.host.size(); ++i) cmd.header[i] = frame.host[i];
    cmd.c = cmd.header[0];
    cmd.programmingVoltage = frame.programmingVoltage;
    if (frame.host.size() > 1) cmd.data.assign(frame.host.begin() + 1, frame.host.end());
    return cmd;
}

// ---- KP812 ----

SimKp812::SimKp812()
    : SimAnalogChip({{0x00, 0x00, 0x00, 0x00, 0x10},
                     {0, 0, 0, 0, 0},
                     {0, 0, 0, 0, 0},
                     {0, 0, 0, 0, 0},
                     {0x15, 0x18, 0x24, 0x68, 0xB0},
                     {0x12, 0x34, 0x54, 0x32, 0x10}},
                    4000) {}

std::vector<uint8_t> SimKp812::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    // k is the frame's byte count, rounded up: 44 slots give 6 bytes.
    const size_t k = (frame.slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    // Six bytes let the command and five memory bytes be indexed even for a short frame.
    host.resize(std::max<size_t>(k, 6), 0);
    std::vector<uint8_t> reply(std::max<size_t>(k, 6), 0);
    reply[0] = answerAs_.value_or(0x35);
    const ChipCommand cmd = command(frame);
    const uint8_t c = host[0];
    // A command with a low nibble other than 0xA is foreign. Bits 4-6 give the memory in reverse
    // order: 0x2A holds 010, which is memory 2, and 0x1A holds 001, reversed 100, which is memory
    // 4.
    if ((c & 0x0F) != 0x0A) {
        if (anyBit(frame)) refuse(cmd, "not a KP812 command");
    } else {
        const int m = static_cast<int>(ReverseBits((c >> 4) & 7, 3));
        // The host drove more than the 8 command slots, so this frame is a write.
        const bool writing = frame.hostSlots > 8;
        // A read of memory 6 or 7 is not refused and answers the identity followed by zeros.
        if (m > 5) {
            if (writing) refuse(cmd, "no such memory");
        } else if (writing && frame.slots < 44) {
            refuse(cmd, "frame shorter than the memory");
        } else if (writing) {
            // Clears the fifth memory byte's low four bits, which lie past the 36 memory bits.
            host[5] &= 0xF0;
            write(m, host.data() + 1, c & 0x80, frame, cmd);
        } else if (load(m)) {
            // The memory's five bytes follow the identity. A read frame shorter than 48 slots gets
            // only its leading bits, since the reply is cut to k.
            std::copy(active_.begin(), active_.end(), reply.begin() + 1);
        } else {
            std::fill(reply.begin(), reply.end(), 0);
        }
    }
    reply.resize(k);
    log_.push_back(cmd);
    return reply;
}

// ---- KP811 ----

SimKp811::SimKp811() : SimAnalogChip({{0x55, 0x5A}, {0x80, 0x00, 0x00, 0x00, 0x00}}, 4000) {}

std::vector<uint8_t> SimKp811::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    const size_t k = (frame.slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    host.resize(std::max<size_t>(k, 6), 0);
    std::vector<uint8_t> reply(std::max<size_t>(k, 6), 0);
    reply[0] = answerAs_.value_or(0x09);
    const ChipCommand cmd = command(frame);
    const uint8_t c = host[0];
    // Bits 4-5 name the memory directly: 0x06 reads memory 0, 0x16 reads memory 1, 0x96 writes
    // memory 1 and 0xD6 writes and burns it.
    const int m = (c >> 4) & 3;
    if ((c & 0x0F) != 0x06 || m > 1) {
        if (anyBit(frame)) refuse(cmd, "not a KP811 command");
    } else if ((c & 0x80) && frame.slots < (m == 0 ? 23u : 42u)) {
        refuse(cmd, "frame shorter than the memory");
    } else if (c & 0x80) {
        // Memory 0 carries 15 bits, memory 1 34.
        if (m == 0)
            host[2] &= 0xFE;
        else
            host[5] &= 0xC0;
        write(m, host.data() + 1, c & 0x40, frame, cmd);
    } else if (c & 0x40) {
        // Bit 6 without bit 7 asks for a burn with no data, so nothing is stored or read.
        refuse(cmd, "burn without write");
    } else if (load(m)) {
        std::copy(active_.begin(), active_.end(), reply.begin() + 1);
    } else {
        std::fill(reply.begin(), reply.end(), 0);
    }
    reply.resize(k);
    log_.push_back(cmd);
    return reply;
}

// ---- KR930 ----

SimKr930::SimKr930()
    : SimAnalogChip({{0x00, 0x00, 0x00, 0x01},
                     {0, 0, 0, 0},
                     {0, 0, 0, 0},
                     {0, 0, 0, 0},
                     {0x00, 0x34, 0x2C, 0x49}},
                    4000) {}

// Reads stored memory 4, not the active set. Caller holds m_.
uint8_t SimKr930::identityLocked() const { return memories_[4][1]; }

uint8_t SimKr930::identity() const {
    std::lock_guard lock(m_);
    return identityLocked();
}

uint32_t SimKr930::BitRate() {
    std::lock_guard lock(m_);
    // The shift is memory 4's byte 0 under mask 0x0C, reversed. 0x04 gives 01, reversed 10, so
    // 4000 << 2 = 16000 bit/s. Only a burn of memory 4 changes it.
    return 4000u << ReverseBits((memories_[4][0] >> 2) & 3, 2);
}

std::vector<uint8_t> SimKr930::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    const size_t k = (frame.slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    // Five bytes hold the two command bytes and a write's 28 memory bits.
    host.resize(std::max<size_t>(k, 5), 0);
    std::vector<uint8_t> reply(std::max<size_t>(k, 5), 0);
    const ChipCommand cmd = command(frame);
    const uint8_t I = identityLocked();
    const bool memory4 = (host[0] & 0x7F) == 0x17 && (host[1] >> 4) == 0x0F;
    const int m = memory4 ? 4 : static_cast<int>(ReverseBits((host[0] >> 4) & 7, 3));
    // The key joins byte 0's low nibble with byte 1's high nibble. With I = 0x34, reading memory 0
    // is 0x03, 0x40.
    const auto key = static_cast<uint8_t>((host[0] & 0x0F) << 4 | host[1] >> 4);
    // answerAs overrides what slots 4-11 echo.
    uint8_t echoed = answerAs_.value_or(memory4 ? 0x80 : I);
    reply[0] = 0x70;
    bool answered = false;
    // A reversed memory number of 4-7 without the exact memory-4 pattern is refused like a wrong
    // key.
    if (!memory4 && (m > 3 || key != I)) {
        if (anyBit(frame)) refuse(cmd, "wrong key");
    } else if (frame.hostSlots > 16 && frame.slots < 40) {  // more than the command's two bytes
        refuse(cmd, "frame shorter than the memory");
    } else if (frame.hostSlots > 16) {
        // Byte 1's low nibble holds the memory's first 4 bits, stored as memory byte 0.
        const uint8_t data[4] = {static_cast<uint8_t>(host[1] & 0x0F), host[2], host[3], host[4]};
        // A burn of memory 4 changes I, and so changes the key the other memories need and the
        // rate BitRate reports.
        write(m, data, host[0] & 0x80, frame, cmd);
        answered = true;
    } else if (load(m)) {
        answered = true;
        // Stored byte 0 fills slots 12-15, and the other three bytes follow from slot 16.
        reply[1] = active_[0];
        std::copy(active_.begin() + 1, active_.end(), reply.begin() + 2);
    } else {
        // A failed load answers all zeros, even without the 0111.
        reply[0] = 0;
    }
    if (answered) {
        // Puts 0111 in slots 0-3 and the echo in slots 4-11, keeping the memory nibble. A write
        // answers with zero memory bits.
        reply[0] = static_cast<uint8_t>(0x70 | echoed >> 4);
        reply[1] = static_cast<uint8_t>((echoed & 0x0F) << 4 | (reply[1] & 0x0F));
    }
    reply.resize(k);
    log_.push_back(cmd);
    return reply;
}

}  // namespace vel::sim
