#include "vel/sim/kc7302_chips.h"

#include <algorithm>
#include <cstring>

#include "vel/clock.h"

namespace vel::sim {

namespace {

constexpr int kControlPage = 60;
constexpr int kFieldPage = 62;
constexpr int kConfigPage = 64;

bool getBit(const uint8_t* bytes, size_t bit) { return (bytes[bit / 8] >> (7 - bit % 8)) & 1; }

void setBit(uint8_t* bytes, size_t bit, bool value) {
    const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if (value)
        bytes[bit / 8] |= mask;
    else
        bytes[bit / 8] &= static_cast<uint8_t>(~mask);
}

uint32_t getField(const uint8_t* bytes, size_t lo, size_t hi) {
    uint32_t v = 0;
    for (size_t i = lo; i <= hi; ++i) v = (v << 1) | (getBit(bytes, i) ? 1u : 0u);
    return v;
}

void setField(uint8_t* bytes, size_t lo, size_t hi, uint32_t value) {
    for (size_t i = hi + 1; i-- > lo;) {
        setBit(bytes, i, value & 1);
        value >>= 1;
    }
}

uint32_t reverse(uint32_t v, int bits) {
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i) out |= ((v >> i) & 1u) << (bits - 1 - i);
    return out;
}

// CRC-8/SMBUS over the bit pairs of the frame's first k bytes, chip bit first.
uint8_t pairCrc(const std::vector<uint8_t>& chip, const std::vector<uint8_t>& host, size_t k) {
    uint8_t crc = 0;
    auto update = [&](uint8_t byte) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    };
    for (size_t i = 0; i < k; ++i) {
        uint16_t word = 0;
        for (int b = 7; b >= 0; --b)
            word = static_cast<uint16_t>((word << 2) | (((chip[i] >> b) & 1) << 1) | ((host[i] >> b) & 1));
        update(static_cast<uint8_t>(word >> 8));
        update(static_cast<uint8_t>(word & 0xFF));
    }
    return crc;
}

bool headerIs(const std::vector<uint8_t>& h, uint8_t b0, uint8_t b1) { return h[0] == b0 && h[1] == b1 && h[2] == 0x7D; }

}  // namespace

SimKc7302::SimKc7302() = default;

void SimKc7302::setBank(int bank) {
    std::lock_guard lock(m_);
    bank_ = bank;
}
void SimKc7302::setCrcMode(bool on) {
    std::lock_guard lock(m_);
    crc_ = on;
    setBit(reg_[kConfigPage].data(), 175, on);
}
void SimKc7302::setExtraStatus(uint8_t bits) {
    std::lock_guard lock(m_);
    extraStatus_ = bits;
}
void SimKc7302::setConfigField(uint32_t f) {
    std::lock_guard lock(m_);
    setField(nv_[kFieldPage].data(), 48, 56, f);
}
void SimKc7302::setConfigIdentity(uint8_t id) {
    std::lock_guard lock(m_);
    configId_ = id;
}
void SimKc7302::setIdentity(uint32_t hybrid, uint32_t man, uint32_t library, uint32_t product, uint32_t serial) {
    std::lock_guard lock(m_);
    uint8_t* p = nv_[kControlPage].data();
    setField(p, 0, 7, hybrid);
    setField(p, 8, 17, man);
    setField(p, 18, 25, library & 0xFF);
    setField(p, 26, 33, product);
    setField(p, 34, 65, serial);
    setField(p, 66, 73, (library >> 8) & 0xFF);
}
void SimKc7302::setActiveMemory(int memory) {
    std::lock_guard lock(m_);
    active_ = memory;
}
void SimKc7302::setBitRate(uint32_t rate) {
    std::lock_guard lock(m_);
    bitRate_ = rate;
}
void SimKc7302::setStuckBit(std::optional<int> bit, bool value) {
    std::lock_guard lock(m_);
    stuckBit_ = bit;
    stuckValue_ = value;
}
void SimKc7302::corruptNextCrcs(int frames) {
    std::lock_guard lock(m_);
    corruptCrcs_ = frames;
}
void SimKc7302::answerAsFamily(uint8_t second) {
    std::lock_guard lock(m_);
    family_ = second;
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
Page SimKc7302::buffer() const {
    std::lock_guard lock(m_);
    return buffer_;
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
bool SimKc7302::crcMode() const {
    std::lock_guard lock(m_);
    return crc_;
}
uint32_t SimKc7302::speedCode() const {
    std::lock_guard lock(m_);
    auto it = reg_.find(kConfigPage);
    return it == reg_.end() ? 0 : getField(it->second.data(), 14, 17);
}
uint8_t SimKc7302::status() const {
    std::lock_guard lock(m_);
    return statusLocked();
}
uint8_t SimKc7302::statusLocked() const {
    return static_cast<uint8_t>((bank_ == 0 ? 0x80 : 0) | (crc_ ? 0x20 : 0) | extraStatus_);
}
std::vector<ChipCommand> SimKc7302::log() const {
    std::lock_guard lock(m_);
    return log_;
}
void SimKc7302::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}

bool SimKc7302::Answers() { return true; }
uint32_t SimKc7302::BitRate() {
    std::lock_guard lock(m_);
    return bitRate_;
}
void SimKc7302::SetTiming(int32_t, int32_t) {}

void SimKc7302::writeNv(int page, const uint8_t* data, size_t n) {
    Page& p = nv_[page];
    std::memcpy(p.data(), data, std::min(n, p.size()));
    if (stuckBit_) setBit(p.data(), static_cast<size_t>(*stuckBit_), stuckValue_);
}

std::vector<uint8_t> SimKc7302::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    const size_t slots = frame.slots;
    const size_t nbytes = (slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    host.resize(std::max<size_t>(nbytes, 3) + 2, 0);
    std::vector<uint8_t> reply(host.size(), 0);
    // In CRC mode the CRC follows the chip's reply (at least the acknowledge and status) two
    // slots after it; a frame too short for it carries none.
    const size_t k = crc_ && slots >= 34 ? (slots - 10) / 8 : slots / 8;
    const bool crcFrame = crc_ && slots >= 34;

    reply[0] = 0xD2;
    reply[1] = family_;
    reply[2] = statusLocked();

    ChipCommand cmd;
    cmd.atMs = vel::ProcessClock().nowMs();
    cmd.header = {host[0], host[1], host[2]};
    cmd.crc = crcFrame;
    cmd.c = static_cast<uint8_t>(host[0] >> 2);
    cmd.a = reverse(((host[0] & 3u) << 8) | host[1], 10);
    if (k > 3) cmd.data.assign(host.begin() + 3, host.begin() + static_cast<ptrdiff_t>(k));
    const uint8_t* data = host.data() + 3;
    const size_t n = k > 3 ? k - 3 : 0;

    // How many bytes the host drove: reads send the header only.
    size_t driven = k;
    if (headerIs(host, 0xA0, 0x00)) {
        driven = 3;
    } else if (headerIs(host, 0xFC, 0x00)) {
        buffer_ = Page{};
        buffer_[0] = configId_;
        driven = 3;
    } else if (host[0] == 0xFA && host[2] == 0x7D) {
        buffer_ = trimmers_[reverse(host[1], 8) & 3];
        driven = 3;
    } else if (host[0] == 0x31 && host[2] == 0x7D) {
        Page& p = trimmers_[reverse(host[1], 8) & 3];
        std::memcpy(p.data(), data, std::min(n, p.size()));
        if (stuckBit_) setBit(p.data(), static_cast<size_t>(*stuckBit_), stuckValue_);
    } else if (headerIs(host, 0x3E, 0x00)) {
        std::memcpy(working_.data(), data, std::min(n, working_.size()));
    } else if (headerIs(host, 0xF8, 0x00)) {
        buffer_ = Page{};
        buffer_[0] = static_cast<uint8_t>(active_ & 3);
        driven = 3;
    } else if (host[0] == 0xF4 && host[2] == 0x7D) {
        active_ = ((host[1] >> 7) & 1) | ((host[1] >> 5) & 2);
    } else if (host[2] == 0x7D) {
        uint8_t c = cmd.c;
        if (bank_ == 8) c &= static_cast<uint8_t>(~0x08);
        const int page = static_cast<int>(cmd.a >> 1);
        if (c == 0x20 && cmd.a == 0) {
            for (size_t i = 0; i < 32 && 3 + i < k; ++i) reply[3 + i] = buffer_[i];
            driven = 3;
        } else if (!(c & 0x10)) {
            if (c & 1) writeNv(page, data, n);
            if (c & 2) {
                Page& p = reg_[page];
                std::memcpy(p.data(), data, std::min(n, p.size()));
                if (page == kConfigPage && !getBit(p.data(), 175)) crc_ = false;
            }
        } else if ((c & 0x30) == 0x30) {
            buffer_ = (cmd.a & 1) ? reg_[page] : nv_[page];
            driven = 3;
        } else {
            driven = std::min<size_t>(k, 3);  // a strobe
        }
    }

    if (crcFrame) {
        std::vector<uint8_t> hostHalf(k);
        for (size_t i = 0; i < k; ++i) hostHalf[i] = i < driven ? host[i] : reply[i];
        uint8_t crc = pairCrc(reply, hostHalf, k);
        if (corruptCrcs_ > 0) {
            --corruptCrcs_;
            crc ^= 0x01;
        }
        for (int b = 0; b < 8; ++b) setBit(reply.data(), 8 * k + 2 + static_cast<size_t>(b), (crc >> (7 - b)) & 1);
    }
    reply.resize(nbytes);
    log_.push_back(std::move(cmd));
    return reply;
}

std::vector<uint8_t> SimKaspFpga::reg(int r) const {
    std::lock_guard lock(m_);
    const size_t bits = static_cast<size_t>(kRegisterBits[r] - 8);
    return std::vector<uint8_t>(regs_[r].begin(), regs_[r].begin() + static_cast<ptrdiff_t>((bits + 7) / 8));
}

void SimKaspFpga::setRegister(int r, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(m_);
    regs_[r] = {};
    const size_t bits = static_cast<size_t>(kRegisterBits[r] - 8);
    for (size_t i = 0; i < bits && i / 8 < bytes.size(); ++i) setBit(regs_[r].data(), i, getBit(bytes.data(), i));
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
    if (frame.host.empty() || frame.host[0] < 0x80 || frame.host[0] > 0x95) return reply;
    const int r = (frame.host[0] - 0x80) / 2;
    const bool read = frame.host[0] & 1;
    const size_t bits = std::min(static_cast<size_t>(kRegisterBits[r] - 8), frame.slots > 8 ? frame.slots - 8 : 0);
    for (size_t i = 0; i < bits; ++i) {
        if (read)
            setBit(reply.data(), 8 + i, getBit(regs_[r].data(), i));
        else if ((8 + i) / 8 < frame.host.size())
            setBit(regs_[r].data(), i, getBit(frame.host.data(), 8 + i));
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
    for (size_t i = 0; i < reply.size() && i < bytes_.size(); ++i) reply[i] = bytes_[i];
    return reply;
}

}  // namespace vel::sim
