/*
 * Provides the shared core of the paged simulated chips. Knob setters and inspection getters each
 * take the mutex m_, and Exchange holds it for the whole frame, so the hooks it calls (execute,
 * statusLocked, snapshotLocked) and the helpers loadFails, storeNv, refuse and readBuffer run
 * already locked. Exchange decodes the header into a ChipCommand and lets the subclass execute it
 * into the reply. It then appends the CRC when the frame carries one and logs the command whether
 * or not it was refused.
 */
#include "vel/sim/paged_chip.h"

#include <algorithm>
#include <cstring>

#include "vel/clock.h"
#include "vel/sim/chip_bits.h"

namespace vel::sim {

void SimPagedChip::setBank(int bank) {
    std::lock_guard lock(m_);
    bank_ = bank;
}
void SimPagedChip::setCrcMode(bool on) {
    std::lock_guard lock(m_);
    crc_ = on;
}
void SimPagedChip::setExtraStatus(uint8_t bits) {
    std::lock_guard lock(m_);
    extraStatus_ = bits;
}
void SimPagedChip::setBitRate(uint32_t rate) {
    std::lock_guard lock(m_);
    bitRate_ = rate;
}
void SimPagedChip::setStuckBit(std::optional<int> bit, bool value) {
    std::lock_guard lock(m_);
    stuckBit_ = bit;
    stuckValue_ = value;
}
void SimPagedChip::corruptNextCrcs(int frames) {
    std::lock_guard lock(m_);
    corruptCrcs_ = frames;
}
void SimPagedChip::answerAsFamily(uint8_t second) {
    std::lock_guard lock(m_);
    answerFamily_ = second;
}
void SimPagedChip::failNextLoads(int loads, int after) {
    std::lock_guard lock(m_);
    failLoads_ = loads;
    goodLoads_ = after;
}

Page SimPagedChip::buffer() const {
    std::lock_guard lock(m_);
    return buffer_;
}
bool SimPagedChip::crcMode() const {
    std::lock_guard lock(m_);
    return crc_;
}
uint8_t SimPagedChip::status() const {
    std::lock_guard lock(m_);
    return statusLocked();
}
// Bit 7 is set for bank 0 and bit 5 in CRC mode. extraStatus_ is ORed in unchanged, so it can also
// set those two bits.
uint8_t SimPagedChip::statusLocked() const {
    return static_cast<uint8_t>((bank_ == 0 ? 0x80 : 0) | (crc_ ? 0x20 : 0) | extraStatus_);
}
std::vector<ChipCommand> SimPagedChip::log() const {
    std::lock_guard lock(m_);
    return log_;
}
void SimPagedChip::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}
std::vector<ChipViolation> SimPagedChip::violations() const {
    std::lock_guard lock(m_);
    return violations_;
}

// Starts with the bank cut to one byte, the CRC flag, and bits 23-16 and 15-8 of the bit rate,
// then lets the subclass append its own state.
std::vector<uint8_t> SimPagedChip::stateSnapshot() const {
    std::lock_guard lock(m_);
    std::vector<uint8_t> out{static_cast<uint8_t>(bank_), crc_, static_cast<uint8_t>(bitRate_ >> 16),
                             static_cast<uint8_t>(bitRate_ >> 8)};
    snapshotLocked(out);
    return out;
}

bool SimPagedChip::Answers() { return true; }
uint32_t SimPagedChip::BitRate() {
    std::lock_guard lock(m_);
    return bitRate_;
}
void SimPagedChip::SetTiming(int32_t, int32_t) {}

// Fails the next failLoads_ loads, but only after goodLoads_ loads have passed. For example,
// failNextLoads(2, 1) lets one load through, fails two, then passes every load.
bool SimPagedChip::loadFails() {
    if (failLoads_ <= 0) return false;
    if (goodLoads_ > 0) {
        --goodLoads_;
        return false;
    }
    --failLoads_;
    return true;
}

// Copies at most the page size, then forces the stuck bit whatever n was, so even a short store
// sets it.
void SimPagedChip::storeNv(Page& p, const uint8_t* data, size_t n) {
    std::memcpy(p.data(), data, std::min(n, p.size()));
    if (stuckBit_) SetBit(p.data(), static_cast<size_t>(*stuckBit_), stuckValue_);
}

void SimPagedChip::refuse(const ChipCommand& cmd, std::string what) {
    violations_.push_back(ChipViolation{vel::ProcessClock().nowMs(), std::move(what), cmd.header});
}

// Fills reply bytes from 3 on with at most 32 buffer bytes, stopping before byte k.
void SimPagedChip::readBuffer(size_t k, std::vector<uint8_t>& reply) const {
    for (size_t i = 0; i < 32 && 3 + i < k; ++i) reply[3 + i] = buffer_[i];
}

std::vector<uint8_t> SimPagedChip::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    const size_t slots = frame.slots;
    const size_t nbytes = (slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    // Padding host to three header bytes plus two spare keeps the header readable on short frames.
    // The matching reply size leaves room for the CRC, whose last bits land in byte k + 1.
    host.resize(std::max<size_t>(nbytes, 3) + 2, 0);
    std::vector<uint8_t> reply(host.size(), 0);
    // In CRC mode the CRC follows the chip's reply (at least the acknowledge and status) two
    // slots after it; a frame too short for it carries none.
    const auto extra = static_cast<size_t>(family_.crcExtraBits);
    const bool crcFrame = crc_ && slots >= 24 + extra;
    // Example with 16 extra bits: a 64-slot frame in CRC mode gives k = (64 - 16) / 8 = 6, so the
    // CRC sits in bits 50-57 of an 8-byte reply. Without CRC mode, k = 8.
    const size_t k = crcFrame ? (slots - extra) / 8 : slots / 8;

    reply[0] = 0xD2;
    reply[1] = answerFamily_ ? answerFamily_ : family_.acknowledge;
    reply[2] = statusLocked();

    ChipCommand cmd;
    cmd.atMs = vel::ProcessClock().nowMs();
    cmd.header = {host[0], host[1], host[2]};
    cmd.crc = crcFrame;
    cmd.programmingVoltage = frame.programmingVoltage;
    cmd.c = static_cast<uint8_t>(host[0] >> 2);
    const int bits = family_.addressBits;
    // Ten address bits take host[0] bits 1-0 and host[1]. Otherwise fourteen bits take those,
    // host[1] and the top nibble of host[2], and ReverseBits over that width gives cmd.a.
    const uint32_t wire = bits == 10 ? ((host[0] & 3u) << 8) | host[1]
                                     : ((host[0] & 3u) << 12) | (static_cast<uint32_t>(host[1]) << 4) | (host[2] >> 4);
    cmd.a = ReverseBits(wire, bits);
    if (k > 3) cmd.data.assign(host.begin() + 3, host.begin() + static_cast<ptrdiff_t>(k));
    const size_t n = k > 3 ? k - 3 : 0;

    const Outcome outcome = execute(cmd, host.data() + 3, n, k, reply);
    if (outcome.silent) {
        std::fill(reply.begin(), reply.end(), 0);
    } else if (crcFrame) {
        std::vector<uint8_t> hostHalf(k);
        // For the first outcome.driven bytes the CRC's host half takes what the host sent; after
        // that it takes the chip's reply bytes. A load returning {3} is therefore covered by the
        // chip's data.
        for (size_t i = 0; i < k; ++i) hostHalf[i] = i < outcome.driven ? host[i] : reply[i];
        uint8_t crc = PairCrc8(reply.data(), hostHalf.data(), k);
        if (corruptCrcs_ > 0) {
            --corruptCrcs_;
            crc ^= 0x01;
        }
        // The eight CRC bits go most significant first into slots 8k + 2 to 8k + 9. A corrupted
        // CRC differs only in its lowest bit.
        for (int b = 0; b < 8; ++b) SetBit(reply.data(), 8 * k + 2 + static_cast<size_t>(b), (crc >> (7 - b)) & 1);
    }
    reply.resize(nbytes);
    log_.push_back(std::move(cmd));
    return reply;
}

}  // namespace vel::sim
