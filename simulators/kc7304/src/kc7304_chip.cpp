/*
 * Specialises the paged core for a chip that keeps pages, non-volatile registers and working
 * registers in three maps keyed by address. The identity and configuration pages are held apart
 * and reached through fixed aliases in pageAt and registerAt. execute runs from the core's
 * Exchange with m_ held and decodes the command: a load fills buffer_, a write may go through
 * storeNv, and the other codes change rate, active memory or wake state. Its Outcome tells the
 * core how many leading bytes count as host-driven and whether the reply is silenced.
 */
#include "vel/sim/kc7304_chip.h"

#include <algorithm>
#include <cstring>

#include "vel/sim/chip_bits.h"

namespace vel::sim {

namespace {

constexpr SimPagedChip::Family kKc7304Family{0x42, 14, 0x0B, 16};
constexpr uint32_t kValidityPage = 1000;

bool headerIs(const ChipCommand& cmd, uint8_t b0, uint8_t b1, uint8_t b2) {
    return cmd.header[0] == b0 && cmd.header[1] == b1 && cmd.header[2] == b2;
}

}  // namespace

SimKc7304::SimKc7304() : SimPagedChip(kKc7304Family) {
    // Identity fields are bit ranges of the page: serial 154-185, hybrid 186-193, library 194-208,
    // product 209-216, manufacturer 217-224, extra 233-240 and mark 241-248. The constructor
    // writes them without taking m_.
    SetField(identity_.data(), 154, 185, 0x01020304);
    SetField(identity_.data(), 186, 193, 1);
    SetField(identity_.data(), 194, 208, 201);
    SetField(identity_.data(), 209, 216, 7);
    SetField(identity_.data(), 217, 224, 110);
    SetField(identity_.data(), 233, 240, 0x5C);
    SetField(identity_.data(), 241, 248, 0xAD);
    // Memory m is valid when bit 255 - m is set, so this marks memory 0.
    SetBit(pages_[kValidityPage].data(), 255, true);
    setRateLocked(2);
}

void SimKc7304::setRateLocked(uint32_t code) {
    // Masks the code to 0-15 and mirrors it into configuration bits 15-18, but the rate stops at
    // code 8. Code 2 gives 4000 << 2 = 16000 bit/s, and codes 8-15 all give 1024000. Callers hold
    // m_.
    rateCode_ = code & 15;
    SetField(config_.data(), 15, 18, rateCode_);
    bitRate_ = 4000u << std::min<uint32_t>(rateCode_, 8);
}

void SimKc7304::setIdentity(uint32_t serial, uint8_t hybrid, uint8_t man, uint16_t library, uint8_t product) {
    std::lock_guard lock(m_);
    SetField(identity_.data(), 154, 185, serial);
    SetField(identity_.data(), 186, 193, hybrid);
    SetField(identity_.data(), 194, 208, library);
    SetField(identity_.data(), 209, 216, product);
    SetField(identity_.data(), 217, 224, man);
}
void SimKc7304::setHybrid(uint8_t hybrid) {
    std::lock_guard lock(m_);
    SetField(identity_.data(), 186, 193, hybrid);
}
void SimKc7304::setIdentityExtra(uint8_t extra) {
    std::lock_guard lock(m_);
    SetField(identity_.data(), 233, 240, extra);
}
void SimKc7304::setIdentityMark(uint8_t mark) {
    std::lock_guard lock(m_);
    SetField(identity_.data(), 241, 248, mark);
}
void SimKc7304::setControllerVersion(uint8_t version) {
    std::lock_guard lock(m_);
    version_ = version & 15;
}
void SimKc7304::setValid(int memory, bool valid) {
    std::lock_guard lock(m_);
    SetBit(pages_[kValidityPage].data(), static_cast<size_t>(255 - (memory & 3)), valid);
}
void SimKc7304::setRateCode(uint32_t code) {
    std::lock_guard lock(m_);
    setRateLocked(code);
}
void SimKc7304::setActiveMemory(int memory) {
    std::lock_guard lock(m_);
    active_ = memory & 3;
}
void SimKc7304::setPage(uint32_t address, const Page& bytes) {
    std::lock_guard lock(m_);
    *pageAt(address) = bytes;
}
void SimKc7304::setCrcMode(bool on) {
    std::lock_guard lock(m_);
    crc_ = on;
    // Turning CRC on here also sets configuration bit 33. A later configuration write then leaves
    // CRC on only if it keeps that bit set.
    SetBit(config_.data(), 33, on);
}

Page SimKc7304::identityPage() const {
    std::lock_guard lock(m_);
    return identity_;
}
Page SimKc7304::validityPage() const { return page(kValidityPage); }
Page SimKc7304::configPage() const {
    std::lock_guard lock(m_);
    return config_;
}
Page SimKc7304::page(uint32_t address) const {
    std::lock_guard lock(m_);
    // Page addresses 2024 and 0x568 read the identity page. Any other missing address reads as
    // zeros and creates no entry.
    if (address == 2024 || address == 0x568) return identity_;
    auto it = pages_.find(address);
    return it == pages_.end() ? Page{} : it->second;
}
Page SimKc7304::nvRegister(uint32_t address) const {
    std::lock_guard lock(m_);
    if (address == 16 || address == 20 || address == 0x7F6) return identity_;
    auto it = nvRegisters_.find(address);
    return it == nvRegisters_.end() ? Page{} : it->second;
}
Page SimKc7304::workingRegister(uint32_t address) const {
    std::lock_guard lock(m_);
    if (address == 16 || address == 17) return config_;
    auto it = workingRegisters_.find(address);
    return it == workingRegisters_.end() ? Page{} : it->second;
}
int SimKc7304::activeMemory() const {
    std::lock_guard lock(m_);
    return active_;
}
bool SimKc7304::awake() const {
    std::lock_guard lock(m_);
    return awake_;
}
uint32_t SimKc7304::rateCode() const {
    std::lock_guard lock(m_);
    return rateCode_;
}

uint8_t SimKc7304::statusLocked() const {
    // The controller version fills bits 3-0 reversed: version 3 becomes 0x0C, so the default
    // status (bank 0, no CRC) is 0x8C.
    return static_cast<uint8_t>(SimPagedChip::statusLocked() | ReverseBits(version_, 4));
}

void SimKc7304::snapshotLocked(std::vector<uint8_t>& out) const {
    auto append = [&](const std::map<uint32_t, Page>& pages) {
        // Each entry adds a two-byte big-endian key and its page, and 0xFF ends each map. Zero
        // pages created by loads or writes at new addresses appear here too.
        for (const auto& [key, page] : pages) {
            out.push_back(static_cast<uint8_t>(key >> 8));
            out.push_back(static_cast<uint8_t>(key));
            out.insert(out.end(), page.begin(), page.end());
        }
        out.push_back(0xFF);
    };
    append(pages_);
    append(nvRegisters_);
    append(workingRegisters_);
    out.insert(out.end(), identity_.begin(), identity_.end());
    out.insert(out.end(), config_.begin(), config_.end());
    out.push_back(static_cast<uint8_t>(rateCode_));
    out.push_back(static_cast<uint8_t>(active_));
    out.push_back(awake_);
}

Page* SimKc7304::pageAt(uint32_t address) {
    if (address == 2024 || address == 0x568) return &identity_;
    // operator[] creates a zeroed page for a new address, so loads add entries as well as writes.
    return &pages_[address];
}

Page* SimKc7304::registerAt(bool nonVolatile, uint32_t address) {
    if (nonVolatile) {
        if (address == 16 || address == 20 || address == 0x7F6) return &identity_;
        return &nvRegisters_[address];
    }
    if (address == 16 || address == 17) return &config_;
    return &workingRegisters_[address];
}

SimPagedChip::Outcome SimKc7304::execute(const ChipCommand& cmd, const uint8_t* data, size_t n, size_t k,
                                         std::vector<uint8_t>& reply) {
    // Header A0 00 0B changes nothing; like a load, only its three header bytes count as
    // host-driven.
    if (headerIs(cmd, 0xA0, 0x00, 0x0B)) return {3};
    // These are matched first because their code, 0x7B >> 2 = 30, would otherwise be taken as a
    // memory switch.
    if (headerIs(cmd, 0x7B, 0x00, 0x1B) || headerIs(cmd, 0x7B, 0x00, 0x0B)) {
        awake_ = cmd.header[2] == 0x1B;
        return {k};
    }
    if ((cmd.header[2] & 0x0F) != 0x0B) {
        // An all-zero header passes quietly. Any other header without 0xB in its low nibble is
        // refused, and neither changes state.
        if (std::any_of(cmd.header.begin(), cmd.header.end(), [](uint8_t b) { return b != 0; }))
            refuse(cmd, "not a KC7304 command");
        return {k};
    }
    const uint32_t a = cmd.a;
    // The rate and switch commands carry no bank.
    if (cmd.c == 29) {
        // Any a from 17 to 24 gives code 2, which is 16000 bit/s.
        setRateLocked((a - 1) / 8);
        return {3};
    }
    if (cmd.c == 30) {
        // a = 1028 selects memory 2. An a below 4 wraps to a huge m and is refused like any a not
        // equal to m x 512 + 4.
        const uint32_t m = (a - 4) / 512;
        if (m <= 3 && (a - 4) % 512 == 0)
            active_ = static_cast<int>(m);
        else
            refuse(cmd, "switch to no memory");
        return {3};
    }
    uint8_t c = cmd.c;
    // Only when bank_ is 8 is bit 3 of the code cleared before decoding.
    if (bank_ == 8) c &= static_cast<uint8_t>(~0x08);
    if (c == 0x20 && a == 0) {
        // Code 0x20 at address 0 copies the buffer into the reply after the header.
        readBuffer(k, reply);
        return {3};
    }
    if ((c & 0x30) == 0x30) {
        // A failing load leaves buffer_ unchanged, and its silent outcome makes the core zero the
        // whole reply.
        if (loadFails()) return {3, true};
        if (c & 4)
            buffer_ = *pageAt(a);
        else if (c & 3)
            buffer_ = *registerAt(c & 1, a);
        else
            refuse(cmd, "load of no space");
        return {3};
    }
    if ((c & 0x30) == 0) {
        Page* target = nullptr;
        bool nonVolatile = false;
        if (c & 4) {
            target = pageAt(a);
            // Page 0x20 is stored through storeNv, while page 0x30, with bit 4 set, is a plain
            // copy.
            nonVolatile = !(a & 0x10);
        } else if (c & 3) {
            nonVolatile = c & 1;
            target = registerAt(nonVolatile, a);
        }
        if (!target) {
            refuse(cmd, "write to no space");
            return {k};
        }
        if (nonVolatile)
            storeNv(*target, data, n);
        else
            std::memcpy(target->data(), data, std::min(n, target->size()));
        if (target == &config_) {
            // A configuration write re-derives the rate code from bits 15-18 and ends CRC mode
            // when bit 33 is clear. A set bit 33 does not turn CRC mode on.
            setRateLocked(GetField(config_.data(), 15, 18));
            if (!GetBit(config_.data(), 33)) crc_ = false;
        }
        return {k};
    }
    // Strobes.
    if (c == 0x14 && (a == 338 || a == 346)) awake_ = a == 338;
    return {3};
}

}  // namespace vel::sim
