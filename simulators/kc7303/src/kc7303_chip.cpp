/*
 * Simulates a chip whose memory is a map of 64-byte rows keyed by (Address, memory, row). A
 * missing key reads as zeros, while store and the setters create rows through operator[]. Exchange
 * first answers the data phase of a pending read, passes short or all-zero frames, and otherwise
 * checks the frame's CRC-16 and acts on its kind. A read arms pending_, a switch changes active_,
 * a write sets the rate, the programming window or a row, and a burn lands in Address 0 only while
 * window_ is set. Every frame is logged, and refusals also go to violations_.
 */
#include "vel/sim/kc7303_chip.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vel/clock.h"
#include "vel/sim/chip_bits.h"

namespace vel::sim {

namespace {

constexpr int kIdentityRow = 288;
constexpr int kStaticRow = 346;

// Rows written through an Address other than 0 and where the chip keeps them.
constexpr std::pair<int, int> kBackRows[] = {
    {0xB2, 0x00}, {0x9E, 0x04}, {0xB0, 0x0A}, {0xAC, 0x11}, {0xB6, 0x16}, {0xB8, 0x19}, {0xAE, 0x1C},
    {0xA0, 0x20}, {0xA2, 0x2A}, {0xA4, 0x34}, {0xA6, 0x40}, {0xA8, 0x4A}, {0xAA, 0x54}, {0x9C, 0x60},
    {0x90, 0x70}, {0x91, 0x70}, {0x8C, 0x70}, {0x8D, 0x70}, {0x92, 0x71}, {0x93, 0x71}, {0x8E, 0x71},
    {0x8F, 0x71}, {0x94, 0x72}, {0x95, 0x72}, {0x01, 0x80}, {0x05, 0xA0}, {0x03, 0xB6}, {0x04, 0xB7},
    {0x06, 0xC0}, {0x07, 0xE0}};

// Linear search where the written row alone decides, so rows 0x90, 0x91, 0x8C and 0x8D all land at
// 0x70.
std::optional<int> backRow(int row) {
    for (auto [written, kept] : kBackRows)
        if (written == row) return kept;
    return std::nullopt;
}

}  // namespace

SimKc7303::SimKc7303() {
    setIdentity(0x01020304, 2, 110, 201, 3, 7);
    setAlgorithmVersion(0x0102);
    setValid(0, true);
}

void SimKc7303::setIdentity(uint32_t serial, uint8_t hybrid, uint8_t man, uint16_t library, uint16_t libraryVer,
                            uint16_t product) {
    std::lock_guard lock(m_);
    // The twelve identity values go big-endian into the row's first twelve bytes. The rest of the
    // row is left as it was.
    Row& r = rows_[{0, 3, kIdentityRow}];
    const uint8_t id[12] = {static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16),
                            static_cast<uint8_t>(serial >> 8),  static_cast<uint8_t>(serial),
                            hybrid,                             man,
                            static_cast<uint8_t>(library >> 8), static_cast<uint8_t>(library),
                            static_cast<uint8_t>(libraryVer >> 8), static_cast<uint8_t>(libraryVer),
                            static_cast<uint8_t>(product >> 8), static_cast<uint8_t>(product)};
    std::copy(id, id + 12, r.begin());
}
void SimKc7303::setAlgorithmVersion(uint16_t version) {
    std::lock_guard lock(m_);
    Row& r = rows_[{2, 0, 9}];
    r[0] = static_cast<uint8_t>(version >> 8);
    r[1] = static_cast<uint8_t>(version);
}
void SimKc7303::setValid(int memory, bool valid) {
    std::lock_guard lock(m_);
    // The whole of byte 1 becomes 1 or 0, and memory is masked to 0-3.
    rows_[{0, memory & 3, 63}][1] = valid ? 1 : 0;
}
void SimKc7303::setStaticMode(bool on) {
    std::lock_guard lock(m_);
    uint8_t& b = rows_[{0, 3, kStaticRow}][1];
    b = on ? static_cast<uint8_t>(b | 0x10) : static_cast<uint8_t>(b & ~0x10);
}
void SimKc7303::setActiveMemory(int memory) {
    std::lock_guard lock(m_);
    active_ = memory & 3;
}
void SimKc7303::setRow(int address, int memory, int row, const Row& bytes) {
    std::lock_guard lock(m_);
    rows_[{address, memory, row}] = bytes;
}
void SimKc7303::setBitRate(uint32_t rate) {
    std::lock_guard lock(m_);
    bitRate_ = rate;
}
void SimKc7303::setStuckBit(std::optional<int> bit, bool value) {
    std::lock_guard lock(m_);
    stuckBit_ = bit;
    stuckValue_ = value;
}
void SimKc7303::corruptNextCrcs(int frames) {
    std::lock_guard lock(m_);
    corruptCrcs_ = frames;
}
void SimKc7303::answerAsFamily(uint8_t second) {
    std::lock_guard lock(m_);
    family_ = second;
}
void SimKc7303::failNextLoads(int loads) {
    std::lock_guard lock(m_);
    failLoads_ = loads;
}

// Looks up with find, so reading creates no row.
SimKc7303::Row SimKc7303::row(int address, int memory, int row) const {
    std::lock_guard lock(m_);
    auto it = rows_.find({address, memory, row});
    return it == rows_.end() ? Row{} : it->second;
}
std::array<uint8_t, 16> SimKc7303::identityBlock() const {
    const Row r = row(0, 3, kIdentityRow);
    std::array<uint8_t, 16> out{};
    std::copy_n(r.begin(), 16, out.begin());
    return out;
}
// Calls row(), which locks m_ itself, so this must not run with m_ held.
bool SimKc7303::valid(int memory) const { return row(0, memory & 3, 63)[1] & 1; }
int SimKc7303::activeMemory() const {
    std::lock_guard lock(m_);
    return active_;
}
bool SimKc7303::programmingWindow() const {
    std::lock_guard lock(m_);
    return window_;
}
std::vector<ChipCommand> SimKc7303::log() const {
    std::lock_guard lock(m_);
    return log_;
}
void SimKc7303::clearLog() {
    std::lock_guard lock(m_);
    log_.clear();
}
std::vector<ChipViolation> SimKc7303::violations() const {
    std::lock_guard lock(m_);
    return violations_;
}
// For each non-zero row it writes Address, memory, the row as two big-endian bytes and the 64 data
// bytes, in map order. The tail holds active_, window_ and bits 23-16 of bitRate_.
std::vector<uint8_t> SimKc7303::stateSnapshot() const {
    std::lock_guard lock(m_);
    std::vector<uint8_t> out;
    for (const auto& [key, row] : rows_) {
        // Rows never written read as zeros: they are no state of their own.
        if (std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0; })) continue;
        out.push_back(static_cast<uint8_t>(std::get<0>(key)));
        out.push_back(static_cast<uint8_t>(std::get<1>(key)));
        out.push_back(static_cast<uint8_t>(std::get<2>(key) >> 8));
        out.push_back(static_cast<uint8_t>(std::get<2>(key)));
        out.insert(out.end(), row.begin(), row.end());
    }
    out.insert(out.end(), {static_cast<uint8_t>(active_), window_, static_cast<uint8_t>(bitRate_ >> 16)});
    return out;
}

uint32_t SimKc7303::BitRate() {
    std::lock_guard lock(m_);
    return bitRate_;
}

void SimKc7303::refuse(const ChipCommand& cmd, const char* what) {
    violations_.push_back(ChipViolation{vel::ProcessClock().nowMs(), what, cmd.header});
}

// Copies at most 64 bytes. The stuck bit applies only to non-volatile stores and only inside the
// bytes copied, so with n = 2 only bits 0-15 can stick.
void SimKc7303::store(const Key& key, const uint8_t* data, size_t n, bool nonVolatile) {
    Row& r = rows_[key];
    std::copy_n(data, std::min(n, r.size()), r.begin());
    if (nonVolatile && stuckBit_ && static_cast<size_t>(*stuckBit_) < 8 * std::min(n, r.size()))
        SetBit(r.data(), static_cast<size_t>(*stuckBit_), stuckValue_);
}

// Writes the CRC-16 of bytes 0 to n - 1 big-endian at n and n + 1. Only corruptible calls use up
// corruptCrcs_.
void SimKc7303::putCrc(std::vector<uint8_t>& reply, size_t n, bool corruptible) {
    uint16_t crc = Crc16(reply.data(), n);
    if (corruptible && corruptCrcs_ > 0) {
        --corruptCrcs_;
        crc ^= 1;
    }
    reply[n] = static_cast<uint8_t>(crc >> 8);
    reply[n + 1] = static_cast<uint8_t>(crc);
}

std::vector<uint8_t> SimKc7303::Exchange(const LineFrame& frame) {
    std::lock_guard lock(m_);
    const size_t k = (frame.slots + 7) / 8;
    std::vector<uint8_t> host = frame.host;
    // Pads host to at least five bytes, the header plus a CRC, so the checks below stay inside it.
    // reply is trimmed back to k before it is returned.
    host.resize(std::max<size_t>(k, 5), 0);
    std::vector<uint8_t> reply(std::max<size_t>(k, 5) + 2, 0);
    reply[0] = 0xD2;
    reply[1] = family_;
    reply[2] = 0x00;

    ChipCommand cmd;
    cmd.atMs = vel::ProcessClock().nowMs();
    cmd.header = {host[0], host[1], host[2]};
    cmd.programmingVoltage = frame.programmingVoltage;
    cmd.c = static_cast<uint8_t>(host[0] >> 2);
    // Fifteen address bits come from host[0] bits 1-0, host[1] and the top five bits of host[2].
    // Example: header 9C 00 40 gives c = 0x27 (Address 2, burn, memory 3) and a = 8, which is row
    // 0 with 8 words: the identity burn.
    cmd.a = ((host[0] & 3u) << 13) | (static_cast<uint32_t>(host[1]) << 5) | (host[2] >> 3);
    const int address = (cmd.c >> 4) & 3;
    const int memory = cmd.c & 3;
    const int row = static_cast<int>(cmd.a >> 6);
    const size_t words = cmd.a & 0x3F;
    const uint8_t kind = cmd.c & 0x0C;

    // A data phase must repeat the pending read's Address and memory bits with both kind bits set
    // and the same a. Anything else falls through as an ordinary command.
    const bool dataPhase = kind == 0x0C && pending_ && pending_->first == (cmd.c & 0x33) && pending_->second == cmd.a;
    if (dataPhase) {
        pending_.reset();
        // The layout is three header bytes, n word bytes and two CRC bytes, so the answer's CRC
        // fills bytes k - 2 and k - 1. The host's bytes are not checked here.
        const size_t n = k >= 5 ? k - 5 : 0;
        if (failLoads_ > 0) {
            --failLoads_;
            // A failing load answers zeros in every byte, acknowledge included, and still uses up
            // the pending read.
            std::fill(reply.begin(), reply.end(), 0);
        } else {
            auto it = rows_.find({address, memory, row});
            for (size_t i = 0; i < n && i < 64; ++i) reply[3 + i] = it == rows_.end() ? 0 : it->second[i];
            putCrc(reply, n + 3, true);
        }
        reply.resize(k);
        log_.push_back(std::move(cmd));
        return reply;
    }
    // A frame shorter than five bytes, or one that is all zeros, gets the acknowledge and status
    // with no CRC.
    if (k < 5 || std::all_of(host.begin(), host.begin() + static_cast<ptrdiff_t>(k), [](uint8_t b) { return b == 0; })) {
        // Identity reads carry no command.
        reply.resize(k);
        log_.push_back(std::move(cmd));
        return reply;
    }
    const size_t n = k - 5;
    cmd.data.assign(host.begin() + 3, host.begin() + static_cast<ptrdiff_t>(k));  // the CRC included
    cmd.crc = true;
    putCrc(reply, 3, false);
    // A checking CRC-16 over all k bytes, the host's CRC included, gives 0. A refused frame keeps
    // the acknowledge CRC written just before.
    if (Crc16(host.data(), k) != 0) {
        refuse(cmd, "bad CRC");
    } else if (kind == 0) {
        // Only the latest read is kept, and a second read replaces it.
        pending_ = std::make_pair(cmd.c, cmd.a);
    } else if (kind == 0x0C) {
        if (address == 3 && cmd.a == 0) {
            // rows_[] creates the static-mode row if it is missing, which stateSnapshot skips
            // while it is zero. In static mode the switch is dropped without a refusal.
            if (!(rows_[{0, 3, kStaticRow}][1] & 0x10)) active_ = memory;
        } else {
            refuse(cmd, "data phase without a read");
        }
    } else if (kind == 0x08) {
        if (address == 0) {
            refuse(cmd, "write to a burn-only row");
        } else if (address == 2 && memory == 0 && row == 2 && n >= 2) {
            const uint8_t v = host[4];
            if (v == 0 || v == 12 || v == 24)
                bitRate_ = v == 0 ? 32000 : v == 12 ? 64000 : 256000;
            else
                refuse(cmd, "unknown rate value");
        } else if (address == 1 && memory == 0 && row == 1 && n >= 4) {
            const uint8_t* w = host.data() + 3;
            // Only the first four data bytes are compared against the opening and closing words.
            if (w[0] == 0 && w[1] == 6 && w[2] == 0 && w[3] == 0)
                window_ = true;
            else if (w[0] == 0 && w[1] == 6 && w[2] == 0x0C && w[3] == 0)
                window_ = false;
            else
                refuse(cmd, "unknown programming word");
        } else if (n) {
            // Volatile store of the first n bytes, so no stuck bit applies; an empty write changes
            // nothing.
            store({address, memory, row}, host.data() + 3, n, false);
        }
        (void)words;
    } else {  // a burn
        if (!window_) {
            refuse(cmd, "burn outside the programming window");
        } else if (address == 0) {
            // In memories 0-2, rows 5-7 of Address 0 are refused, while memory 3 may burn them.
            if (memory != 3 && row >= 5 && row <= 7)
                refuse(cmd, "burn to a reserved row");
            else
                store({0, memory, row}, host.data() + 3, n, true);
        } else if (address == 2 && memory == 3 && row == 0) {
            store({0, 3, kIdentityRow}, host.data() + 3, n, true);
        } else if (std::optional<int> kept = backRow(row)) {
            // The burn keeps its memory bits. For example, row 0xB6 burned through Address 1 lands
            // at (0, memory, 0x16).
            store({0, memory, *kept}, host.data() + 3, n, true);
        } else {
            refuse(cmd, "burn to a row without a place");
        }
    }
    reply.resize(k);
    log_.push_back(std::move(cmd));
    return reply;
}

}  // namespace vel::sim
