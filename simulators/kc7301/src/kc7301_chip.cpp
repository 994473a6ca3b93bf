/*
 * Simulates the KC7301 on the line. Exchange decodes each frame's 24-bit header into a code and an
 * address, acts on it, and answers with D2 and the family byte. The setters and getters shape and
 * inspect the same state under one mutex. nv_ holds raw bit-reversed bytes, and its control bytes
 * 0, 1 and 15 are mirrored in the working copies, which syncWorking reloads and writes to blocks 3
 * and 1 change on their own. Register blocks live in maps keyed by block and address. Every frame
 * goes to the log and every refused one to the violations.
 */
#include "vel/sim/kc7301_chip.h"

#include <algorithm>

#include "vel/clock.h"
#include "vel/sim/chip_bits.h"

namespace vel::sim {

namespace {

constexpr uint32_t kSpace = 16384;
// Indexed by block number, where a zero marks a block the chip lacks. Only the zero entries are
// consulted here, so blocks 1, 5 and 9 are reached only through their special writes and the
// bypass-off read.
constexpr size_t kBlockSize[16] = {8, 0, 8, 4, 32, 0, 32, 1, 16, 0, 16, 4, 64, 0, 64, 1};
// Raw marker written by setValid when the controller version is 1; kMarker below serves every
// other version.
constexpr uint8_t kMarkerV1[16] = {0xD1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80,
                                   0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kMarker[16] = {0xB1, 0xC0, 0x40, 0x40, 0xC0, 0x00, 0x80, 0x80,
                                 0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};

// Reverses all eight bits, converting between register form and the raw form bytes travel and are
// stored in; it is its own inverse.
uint8_t flip(uint8_t b) { return static_cast<uint8_t>(ReverseBits(b, 8)); }

// True for blocks 0, 4, 8 and 12, the views of the non-volatile space.
bool nonVolatile(int block) { return (block & 3) == 0; }

}  // namespace

SimKc7301::SimKc7301() {
    ControlBlock c{};
    // 0x54: CurrentTrim in register bits 4-7 and rate code 2 in bits 1-3, so BitRate starts at
    // 4000 << 2 = 16000. setValid below sees the default version_ 2 and writes kMarker.
    c[0] = 5 << 4 | 2 << 1;  // CurrentTrim 5, BaudRate 2
    c[1] = 2 << 5;           // BatteryTrim 2
    c[3] = 0x01, c[4] = 0x02, c[5] = 0x03, c[6] = 0x04;
    c[7] = 2;
    c[8] = 110;
    c[9] = 0, c[10] = 201;
    c[11] = 0, c[12] = 3;
    c[13] = 0, c[14] = 7;
    c[15] = 5;
    setControlBlock(c);
    setValid(0, true);
    setControlByte(0x10);
}

// Runs with the lock held and overwrites whatever Exchange last wrote to the working copies of
// blocks 3 and 1.
void SimKc7301::syncWorking() {
    working_ = {nv_[0], nv_[1]};
    working15_ = nv_[15];
}

void SimKc7301::setControlBlock(const ControlBlock& block) {
    std::lock_guard lock(m_);
    for (size_t i = 0; i < block.size(); ++i) nv_[i] = flip(block[i]);
    syncWorking();
}

void SimKc7301::setIdentity(uint32_t serial, uint8_t hybrid, uint8_t man, uint16_t library, uint16_t libraryVer,
                            uint16_t product) {
    std::lock_guard lock(m_);
    const uint8_t r[12] = {static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16),
                           static_cast<uint8_t>(serial >> 8),  static_cast<uint8_t>(serial),
                           hybrid,                             man,
                           static_cast<uint8_t>(library >> 8), static_cast<uint8_t>(library),
                           static_cast<uint8_t>(libraryVer >> 8), static_cast<uint8_t>(libraryVer),
                           static_cast<uint8_t>(product >> 8), static_cast<uint8_t>(product)};
    // Register bytes 3-14: serial most significant first, hybrid, manufacturer, then library,
    // library version and product as big-endian pairs. None is a working-copy byte, so no sync
    // follows.
    for (size_t i = 0; i < 12; ++i) nv_[3 + i] = flip(r[i]);
}

void SimKc7301::setHybrid(uint8_t hybrid) {
    std::lock_guard lock(m_);
    nv_[7] = flip(hybrid);
}

void SimKc7301::setControllerVersion(uint8_t version) {
    std::lock_guard lock(m_);
    // Five bits, the width of the version field in working byte 3. A marker already written by
    // setValid is not rewritten.
    version_ = version & 31;
}

void SimKc7301::setStaticMode(bool on) {
    std::lock_guard lock(m_);
    // Static mode is register bit 0 of control byte 0. It is set separately in nv_ and in the
    // working copy, so the working copy keeps its own other bits.
    const auto r0 = static_cast<uint8_t>((flip(nv_[0]) & ~1) | (on ? 1 : 0));
    nv_[0] = flip(r0);
    working_[0] = flip(static_cast<uint8_t>((flip(working_[0]) & ~1) | (on ? 1 : 0)));
}

void SimKc7301::setValid(int memory, bool valid) {
    std::lock_guard lock(m_);
    // The marker sits 32 bytes into each 2048-byte memory, e.g. memory 2 at 4128; clearing writes
    // 16 zeros.
    const uint32_t at = static_cast<uint32_t>(memory & 3) * 2048 + 32;
    for (size_t i = 0; i < 16; ++i) nv_[at + i] = valid ? (version_ == 1 ? kMarkerV1[i] : kMarker[i]) : 0;
}

void SimKc7301::setBaudRate(int code) {
    std::lock_guard lock(m_);
    // The code goes into register bits 1-3 with the rest kept; e.g. code 3 gives 4000 << 3 = 32000
    // bit/s.
    nv_[0] = flip(static_cast<uint8_t>((flip(nv_[0]) & ~0x0E) | (code & 7) << 1));
    working_[0] = flip(static_cast<uint8_t>((flip(working_[0]) & ~0x0E) | (code & 7) << 1));
}

void SimKc7301::setControlByte(uint8_t value) {
    std::lock_guard lock(m_);
    registers_[{7, 0}] = {flip(value)};
}

void SimKc7301::setActiveMemory(int memory) {
    std::lock_guard lock(m_);
    active_ = memory & 3;
}

void SimKc7301::setNv(uint32_t address, const std::vector<uint8_t>& raw) {
    std::lock_guard lock(m_);
    // Raw bytes wrap past 16383. A write starting below 16 may reach control bytes 0, 1 or 15, so
    // the working copies are reloaded.
    for (size_t i = 0; i < raw.size(); ++i) nv_[(address + i) % kSpace] = raw[i];
    if (address < 16) syncWorking();
}

void SimKc7301::setStuckBit(std::optional<int> bit, bool value) {
    std::lock_guard lock(m_);
    stuckBit_ = bit;
    stuckValue_ = value;
}

void SimKc7301::answerAsFamily(uint8_t second) {
    std::lock_guard lock(m_);
    family_ = second;
}

void SimKc7301::failNextLoads(int loads) {
    std::lock_guard lock(m_);
    // Replaces any remaining count. Exchange counts it down only on reads that pass the
    // invalid-block test.
    failLoads_ = loads;
}

std::vector<uint8_t> SimKc7301::nv(uint32_t address, size_t n) const {
    std::lock_guard lock(m_);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = nv_[(address + i) % kSpace];
    return out;
}

SimKc7301::ControlBlock SimKc7301::controlBlock() const {
    std::lock_guard lock(m_);
    ControlBlock c{};
    for (size_t i = 0; i < c.size(); ++i) c[i] = flip(nv_[i]);
    return c;
}

std::vector<uint8_t> SimKc7301::marker(int memory) const {
    return nv(static_cast<uint32_t>(memory & 3) * 2048 + 32, 16);
}

std::vector<uint8_t> SimKc7301::registerBlock(int block, uint32_t address) const {
    std::lock_guard lock(m_);
    auto it = registers_.find({block, address});
    return it == registers_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<uint8_t> SimKc7301::burntRegister(int block, uint32_t address) const {
    std::lock_guard lock(m_);
    auto it = burnt_.find({block, address});
    return it == burnt_.end() ? std::vector<uint8_t>{} : it->second;
}

std::array<uint8_t, 4> SimKc7301::workingCopy() const {
    std::lock_guard lock(m_);
    // Bytes 2 and 3 are built on demand from active_ and version_ << 3, flipped to raw; Exchange
    // builds the same four bytes for a read of block 3 at 0.
    return {working_[0], working_[1], flip(static_cast<uint8_t>(active_)), flip(static_cast<uint8_t>(version_ << 3))};
}

uint8_t SimKc7301::workingByte15() const {
    std::lock_guard lock(m_);
    return flip(working15_);
}

uint8_t SimKc7301::controlByte() const {
    std::lock_guard lock(m_);
    auto it = registers_.find({7, 0});
    // Zero when block 7 at 0 was never written or was last written with no data bytes.
    return it == registers_.end() || it->second.empty() ? 0 : flip(it->second[0]);
}

int SimKc7301::activeMemory() const {
    std::lock_guard lock(m_);
    return active_;
}

bool SimKc7301::bypass() const {
    std::lock_guard lock(m_);
    return bypass_;
}

int SimKc7301::rateCode() const {
    std::lock_guard lock(m_);
    return (flip(working_[0]) >> 1) & 7;
}

std::vector<ChipCommand> SimKc7301::log() const {
    std::lock_guard lock(m_);
    return log_;
}

void SimKc7301::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}

std::vector<ChipViolation> SimKc7301::violations() const {
    std::lock_guard lock(m_);
    return violations_;
}

std::vector<uint8_t> SimKc7301::stateSnapshot() const {
    std::lock_guard lock(m_);
    // Layout: the raw space, then each map's entries in key order as block, address high byte,
    // address low byte and data, each map closed by 0xFF, then the working bytes, active memory,
    // bypass and window. version_, the family byte and the fault settings are not included.
    std::vector<uint8_t> out = nv_;
    for (const auto* map : {&registers_, &burnt_}) {
        for (const auto& [key, bytes] : *map) {
            out.push_back(static_cast<uint8_t>(key.first));
            out.push_back(static_cast<uint8_t>(key.second >> 8));
            out.push_back(static_cast<uint8_t>(key.second));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        out.push_back(0xFF);
    }
    out.insert(out.end(), {working_[0], working_[1], working15_, static_cast<uint8_t>(active_), bypass_, window_});
    return out;
}

uint32_t SimKc7301::BitRate() {
    std::lock_guard lock(m_);
    // Uses the working copy, so a write to block 3 at 0 changes the rate at once, but a burn of
    // control byte 0 does not.
    return 4000u << ((flip(working_[0]) >> 1) & 7);
}

void SimKc7301::refuse(const ChipCommand& cmd, const char* what) {
    // Runs with the lock held by Exchange; the frame is still answered and logged.
    violations_.push_back(ChipViolation{vel::ProcessClock().nowMs(), what, cmd.header});
}

void SimKc7301::storeNv(uint32_t address, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        // The stuck bit counts from this store's first data byte, bit 0 being bit 7 of byte 0. For
        // example, bit 10 forces mask 0x20 of the second byte, whatever the address.
        if (stuckBit_ && static_cast<size_t>(*stuckBit_) / 8 == i) {
            const auto mask = static_cast<uint8_t>(0x80 >> (*stuckBit_ % 8));
            b = stuckValue_ ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
        }
        nv_[(address + i) % kSpace] = b;
    }
}

std::vector<uint8_t> SimKc7301::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    // Frame length in bytes, e.g. 40 slots give 5: the header and n = 2 data bytes.
    const size_t k = (frame.slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    // Host and reply are padded to 3 bytes so short frames can be parsed and acknowledged. The
    // reply is cut back to k at the end, so a 16-slot frame gets only D2 and the family byte.
    host.resize(std::max<size_t>(k, 3), 0);
    std::vector<uint8_t> reply(std::max<size_t>(k, 3), 0);
    reply[0] = 0xD2;
    reply[1] = family_;
    reply[2] = family_;

    ChipCommand cmd;
    cmd.atMs = vel::ProcessClock().nowMs();
    cmd.header = {host[0], host[1], host[2]};
    cmd.programmingVoltage = frame.programmingVoltage;
    cmd.c = static_cast<uint8_t>(host[0] >> 2);
    // The address spans the two low bits of byte 0, byte 1 and the high nibble of byte 2, least
    // significant first, so it is reversed; host[0] bit 1 alone gives a = 1.
    cmd.a = ReverseBits(((host[0] & 3u) << 12) | (static_cast<uint32_t>(host[1]) << 4) | (host[2] >> 4), 14);
    const size_t n = k > 3 ? k - 3 : 0;
    if (n) cmd.data.assign(host.begin() + 3, host.begin() + static_cast<ptrdiff_t>(k));
    const uint8_t* data = host.data() + 3;

    const int block = cmd.c & 0x0F;
    const bool write = cmd.c & 0x20;
    const bool burn = cmd.c & 0x10;
    const uint32_t a = cmd.a;
    bool silent = false;
    // Frames without the 1101 tail are still acknowledged and logged; only nonzero ones are
    // refused.
    if ((host[2] & 0x0F) != 0x0D) {
        // Not a command: identity reads carry none.
        if (std::any_of(host.begin(), host.begin() + static_cast<ptrdiff_t>(k), [](uint8_t b) { return b != 0; }))
            refuse(cmd, "not a KC7301 command");
    } else if (write && burn) {
        // Only code 0x3F switches memory. In static mode the switch is dropped without a
        // violation. E.g. version 2 with a = 10240 gives base 5 and target 1.
        if (block != 15) {
            refuse(cmd, "write and burn together");
        } else if (!(flip(working_[0]) & 1)) {
            const int base = static_cast<int>(a / 2048);
            const int target = version_ == 1 ? base : base - 4;
            if (target >= 0 && target <= 3)
                active_ = target;
            else
                refuse(cmd, "switch to no memory");
        }
    } else if (write) {
        if (nonVolatile(block)) {
            refuse(cmd, "write to a burn-only block");
        } else if (block == 3 && a == 0) {
            // Only the two control bytes are writable; bytes 2 and 3 of the copy come from active_
            // and version_.
            for (size_t i = 0; i < std::min<size_t>(n, 2); ++i) working_[i] = data[i];
        } else if (block == 1 && a == 0) {
            if (n) working15_ = data[0];
        } else if (block == 5 && a == 13) {
            bypass_ = true;
        } else if (block == 9 && a == 0) {
            // Each (0x29, 0) toggles, so on version 1 burns are taken between the first such
            // command and the next.
            window_ = !window_;
        } else if (kBlockSize[block] == 0) {
            refuse(cmd, "invalid block");
        } else {
            registers_[{block, a}].assign(data, data + n);
        }
    } else if (burn) {
        // The window is tested first, so on version 1 even an invalid block is refused as outside
        // the window.
        if (version_ == 1 && !window_) {
            refuse(cmd, "burn outside the programming window");
        } else if (kBlockSize[block] == 0) {
            refuse(cmd, "invalid block");
        } else if (nonVolatile(block)) {
            // Goes straight to nv_ with the stuck bit; the working copies are not reloaded.
            storeNv(a, data, n);
        } else {
            std::vector<uint8_t> stored(data, data + n);
            // The stuck bit applies only when it falls inside the burnt data. The same bytes then
            // become both the current value and the burnt copy.
            if (stuckBit_ && static_cast<size_t>(*stuckBit_) / 8 < stored.size()) {
                const auto mask = static_cast<uint8_t>(0x80 >> (*stuckBit_ % 8));
                uint8_t& b = stored[static_cast<size_t>(*stuckBit_) / 8];
                b = stuckValue_ ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
            }
            registers_[{block, a}] = stored;
            burnt_[{block, a}] = stored;
        }
    } else if (block == 5 && a == 13) {
        bypass_ = false;
    } else if (kBlockSize[block] == 0) {
        refuse(cmd, "invalid block");
    } else if (failLoads_ > 0) {
        --failLoads_;
        silent = true;
    } else if (nonVolatile(block)) {
        // Returns n raw bytes from a, wrapping past 16383; the block's size does not limit it.
        for (size_t i = 0; i < n; ++i) reply[3 + i] = nv_[(a + i) % kSpace];
    } else if (block == 3 && a == 0) {
        const uint8_t copy[4] = {working_[0], working_[1], flip(static_cast<uint8_t>(active_)),
                                 flip(static_cast<uint8_t>(version_ << 3))};
        for (size_t i = 0; i < std::min<size_t>(n, 4); ++i) reply[3 + i] = copy[i];
    } else {
        // An unwritten register, or bytes past its last write, read as zeros.
        auto it = registers_.find({block, a});
        if (it != registers_.end())
            for (size_t i = 0; i < n && i < it->second.size(); ++i) reply[3 + i] = it->second[i];
    }
    if (silent) std::fill(reply.begin(), reply.end(), 0);
    reply.resize(k);
    log_.push_back(std::move(cmd));
    return reply;
}

}  // namespace vel::sim
