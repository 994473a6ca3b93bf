/*
 * Implements KC7302 commands on the paged core, plus two standalone line targets. execute runs
 * with the core's lock held and first matches whole headers for the special loads and stores:
 * configuration identity, trimmer pages, working trimmer page and active memory. It then decodes
 * 0x7D-tailed commands by the bits of C into buffer reads, page writes, page loads and strobes.
 * SimKaspFpga keeps eleven bit registers selected by the command byte, and SimIdentityChip replays
 * fixed bytes while counting frames.
 */
#include "vel/sim/kc7302_chips.h"

#include <algorithm>
#include <cstring>

#include "vel/clock.h"
#include "vel/sim/chip_bits.h"

namespace vel::sim {

namespace {

constexpr int kControlPage = 60;
constexpr int kFieldPage = 62;
constexpr int kConfigPage = 64;

// Acknowledge 0x82, 10 address bits, the whole-byte tail 0x7D and 10 extra CRC slots.
constexpr SimPagedChip::Family kKc7302Family{0x82, 10, 0x7D, 10};

bool headerIs(const ChipCommand& cmd, uint8_t b0, uint8_t b1) {
    return cmd.header[0] == b0 && cmd.header[1] == b1 && cmd.header[2] == 0x7D;
}

}  // namespace

SimKc7302::SimKc7302() : SimPagedChip(kKc7302Family) {}

void SimKc7302::setCrcMode(bool on) {
    std::lock_guard lock(m_);
    crc_ = on;
    // Keeps bit 175 in step with crc_, because a later page write leaving it clear ends CRC mode.
    SetBit(reg_[kConfigPage].data(), 175, on);
}
void SimKc7302::setConfigField(uint32_t f) {
    std::lock_guard lock(m_);
    SetField(nv_[kFieldPage].data(), 48, 56, f);
}
void SimKc7302::setConfigIdentity(uint8_t id) {
    std::lock_guard lock(m_);
    configId_ = id;
}
void SimKc7302::setIdentity(uint32_t hybrid, uint32_t man, uint32_t library, uint32_t product, uint32_t serial) {
    std::lock_guard lock(m_);
    uint8_t* p = nv_[kControlPage].data();
    SetField(p, 0, 7, hybrid);
    SetField(p, 8, 17, man);
    // The library is split: low byte at bits 18-25, high byte at bits 66-73, e.g. 0x01C9 gives
    // 0xC9 and 0x01.
    SetField(p, 18, 25, library & 0xFF);
    SetField(p, 26, 33, product);
    SetField(p, 34, 65, serial);
    SetField(p, 66, 73, (library >> 8) & 0xFF);
}
void SimKc7302::setActiveMemory(int memory) {
    std::lock_guard lock(m_);
    active_ = memory;
}

Page SimKc7302::nvPage(int page) const {
    std::lock_guard lock(m_);
    auto it = nv_.find(page);
    return it == nv_.end() ? Page{} : it->second;
}
Page SimKc7302::registerPage(int page) const {
    std::lock_guard lock(m_);
    auto it = reg_.find(page);
    return it == reg_.end() ? Page{} : it->second;
}
Page SimKc7302::trimmerPage(int memory) const {
    std::lock_guard lock(m_);
    return trimmers_[memory & 3];
}
Page SimKc7302::workingTrimmerPage() const {
    std::lock_guard lock(m_);
    return working_;
}
void SimKc7302::setTrimmerPage(int memory, const Page& page) {
    std::lock_guard lock(m_);
    trimmers_[memory & 3] = page;
}
void SimKc7302::setNvPage(int page, const Page& bytes) {
    std::lock_guard lock(m_);
    nv_[page] = bytes;
}
void SimKc7302::setRegisterPage(int page, const Page& bytes) {
    std::lock_guard lock(m_);
    reg_[page] = bytes;
}
int SimKc7302::activeMemory() const {
    std::lock_guard lock(m_);
    return active_;
}
uint32_t SimKc7302::speedCode() const {
    std::lock_guard lock(m_);
    auto it = reg_.find(kConfigPage);
    return it == reg_.end() ? 0 : GetField(it->second.data(), 14, 17);
}

namespace {
void appendPages(std::vector<uint8_t>& out, const std::map<int, Page>& pages) {
    for (const auto& [key, page] : pages) {
        out.push_back(static_cast<uint8_t>(key >> 8));
        out.push_back(static_cast<uint8_t>(key));
        out.insert(out.end(), page.begin(), page.end());
    }
}
}  // namespace

// Active memory, then the non-volatile pages as a two-byte key plus 32 bytes, 0xFF, the register
// pages likewise, then the four trimmer pages and the working page.
void SimKc7302::snapshotLocked(std::vector<uint8_t>& out) const {
    out.push_back(static_cast<uint8_t>(active_));
    appendPages(out, nv_);
    out.push_back(0xFF);
    appendPages(out, reg_);
    for (const Page& p : trimmers_) out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), working_.begin(), working_.end());
}

SimPagedChip::Outcome SimKc7302::execute(const ChipCommand& cmd, const uint8_t* data, size_t n, size_t k,
                                         std::vector<uint8_t>& reply) {
    // Loads and reads: the host drives the header only.
    if (headerIs(cmd, 0xA0, 0x00)) return {3};
    if (headerIs(cmd, 0xFC, 0x00)) {
        if (loadFails()) return {3, true};
        buffer_ = Page{};
        buffer_[0] = configId_;
        return {3};
    }
    if (cmd.header[0] == 0xFA && cmd.header[2] == 0x7D) {
        if (loadFails()) return {3, true};
        // The memory number travels reversed: header byte 1 = 0x80 selects trimmer page 1.
        buffer_ = trimmers_[ReverseBits(cmd.header[1], 8) & 3];
        return {3};
    }
    if (cmd.header[0] == 0x31 && cmd.header[2] == 0x7D) {
        storeNv(trimmers_[ReverseBits(cmd.header[1], 8) & 3], data, n);
        return {k};
    }
    if (headerIs(cmd, 0x3E, 0x00)) {
        // No stuck bit here; bytes past n keep their old values.
        std::memcpy(working_.data(), data, std::min(n, working_.size()));
        return {k};
    }
    if (headerIs(cmd, 0xF8, 0x00)) {
        if (loadFails()) return {3, true};
        buffer_ = Page{};
        buffer_[0] = static_cast<uint8_t>(active_ & 3);
        return {3};
    }
    if (cmd.header[0] == 0xF4 && cmd.header[2] == 0x7D) {
        // Header bit 7 becomes bit 0 and bit 6 becomes bit 1, e.g. 0x40 selects memory 2.
        active_ = ((cmd.header[1] >> 7) & 1) | ((cmd.header[1] >> 5) & 2);
        return {k};
    }
    if (cmd.header[2] != 0x7D) return {k};
    uint8_t c = cmd.c;
    if (bank_ == 8) c &= static_cast<uint8_t>(~0x08);
    const int page = static_cast<int>(cmd.a >> 1);
    // Tested before the write branch, which 0x20 would otherwise enter since its bit 4 is clear.
    if (c == 0x20 && cmd.a == 0) {
        readBuffer(k, reply);
        return {3};
    }
    // Bit 0 stores the non-volatile page with the stuck bit, and bit 1 copies into the register
    // page; one command may do both. A missing page is created zeroed.
    if (!(c & 0x10)) {
        if (c & 1) storeNv(nv_[page], data, n);
        if (c & 2) {
            Page& p = reg_[page];
            std::memcpy(p.data(), data, std::min(n, p.size()));
            if (page == kConfigPage && !GetBit(p.data(), 175)) crc_ = false;
        }
        return {k};
    }
    if ((c & 0x30) == 0x30) {
        if (loadFails()) return {3, true};
        // Odd addresses load the register copy, even ones the non-volatile page. Loading an absent
        // page inserts a zero page, which then shows in stateSnapshot.
        buffer_ = (cmd.a & 1) ? reg_[page] : nv_[page];
        return {3};
    }
    // Bit 4 set with bit 5 clear changes nothing.
    return {std::min<size_t>(k, 3)};  // a strobe
}

std::vector<uint8_t> SimKaspFpga::reg(int r) const {
    std::lock_guard lock(m_);
    // The command byte is not stored, e.g. register 9 keeps 37 bits in 5 bytes.
    const size_t bits = static_cast<size_t>(kRegisterBits[r] - 8);
    return std::vector<uint8_t>(regs_[r].begin(), regs_[r].begin() + static_cast<ptrdiff_t>((bits + 7) / 8));
}

void SimKaspFpga::setRegister(int r, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(m_);
    regs_[r] = {};
    const size_t bits = static_cast<size_t>(kRegisterBits[r] - 8);
    for (size_t i = 0; i < bits && i / 8 < bytes.size(); ++i) SetBit(regs_[r].data(), i, GetBit(bytes.data(), i));
}

std::vector<LineFrame> SimKaspFpga::frames() const {
    std::lock_guard lock(m_);
    return frames_;
}

std::vector<uint8_t> SimKaspFpga::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    frames_.push_back(frame);
    const size_t nbytes = (frame.slots + 7) / 8;
    std::vector<uint8_t> reply(nbytes, 0);
    // Only 0x80-0x95 address registers 0-10; any other frame is recorded and answered with zeros.
    if (frame.host.empty() || frame.host[0] < 0x80 || frame.host[0] > 0x95) return reply;
    const int r = (frame.host[0] - 0x80) / 2;
    const bool read = frame.host[0] & 1;
    // Transfers slots after the command byte up to the register's length; a write changes only the
    // bits the host bytes reach.
    const size_t bits = std::min(static_cast<size_t>(kRegisterBits[r] - 8), frame.slots > 8 ? frame.slots - 8 : 0);
    for (size_t i = 0; i < bits; ++i) {
        if (read)
            SetBit(reply.data(), 8 + i, GetBit(regs_[r].data(), i));
        else if ((8 + i) / 8 < frame.host.size())
            SetBit(regs_[r].data(), i, GetBit(frame.host.data(), 8 + i));
    }
    return reply;
}

size_t SimIdentityChip::frameCount() const {
    std::lock_guard lock(m_);
    return frames_;
}

std::vector<uint8_t> SimIdentityChip::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    ++frames_;
    std::vector<uint8_t> reply((frame.slots + 7) / 8, 0);
    // The reply is as long as the frame: extra identity bytes are cut off and missing ones read as
    // zeros.
    for (size_t i = 0; i < reply.size() && i < bytes_.size(); ++i) reply[i] = bytes_[i];
    return reply;
}

}  // namespace vel::sim
