// vel::sim::SimKc7303: a simulated KC7303 controller chip on the line. It knows no programming
// interface.
//
// Frames: a 24-bit header (6-bit code C: bits 5-4 the Address, bit 3 write, bit 2 burn, bits 1-0
// the memory; a 15-bit word address, row in bits 14-6, words in bits 5-0, most significant bit
// first; three zero bits). A command frame carries its data and a CRC-16/UMTS over header and
// data; the chip refuses a frame whose CRC does not check. Every frame is answered from slot 0
// with D2 02 and the status byte (0x00); a command frame's reply carries the CRC-16 of those three
// bytes after them. A read command (bits 3-2 clear) is followed by its data phase (C | 0x0C, the
// same address, no CRC from the host), answered with the acknowledge, the words and the CRC-16
// of both. (0x3C | m, 0) without a pending read switches to memory m, not in static mode.
//
// The log keeps a command frame's bytes after the header with its CRC.
//
// Memory: rows of 64 bytes per (Address, memory bits, row). Address 0 is non-volatile and takes
// burns only; a burn through another Address lands at ReadBackRow(row) of Address 0, and the
// identity burn (0x27, 8) at row 288 of memory 3. Burns are taken only between the programming
// words 00 06 00 00 and 00 06 0C 00 ((0x18, 66)). Fixed places: validity word of memory m at
// (0, m, 63) byte 1 bit 0; identity block at (0, 3, 288); static-mode word at (0, 3, 346) byte 1
// bit 4; algorithm version at (2, 0, 9); the rate word (2, 0, 2) holds 00 v: v 0, 12, 24 run the
// chip at 32000, 64000, 256000 bit/s.
//
// Defaults, a plausible instrument: SerialID 0x01020304, HybridID 2, ManID 110, LibraryID 201,
// LibraryVer 3, ProductID 7, BirchAlgorithmVersion 0x0102, 32000 bit/s until Init, memory 0
// valid and active.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "vel/sim/chip_log.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

class SimKc7303 : public LineTarget {
public:
    using Row = std::array<uint8_t, 64>;

    SimKc7303();

    // Knobs.
    void setIdentity(uint32_t serial, uint8_t hybrid, uint8_t man, uint16_t library, uint16_t libraryVer,
                     uint16_t product);
    void setAlgorithmVersion(uint16_t version);
    void setValid(int memory, bool valid);
    void setStaticMode(bool on);
    void setActiveMemory(int memory);
    void setRow(int address, int memory, int row, const Row& bytes);
    void setBitRate(uint32_t rate);
    // Faults.
    void setStuckBit(std::optional<int> bit, bool value = false);  // bit of every non-volatile store
    void corruptNextCrcs(int frames);                    // data phases whose CRC is wrong
    void answerAsFamily(uint8_t second);                 // acknowledge D2 <second>
    void failNextLoads(int loads);                       // those data phases answer zeros

    // Inspection.
    Row row(int address, int memory, int row) const;
    std::array<uint8_t, 16> identityBlock() const;
    bool valid(int memory) const;
    int activeMemory() const;
    bool programmingWindow() const;
    std::vector<ChipCommand> log() const;
    void clearLog();
    std::vector<ChipViolation> violations() const;
    // Everything the chip keeps, for comparing two runs.
    std::vector<uint8_t> stateSnapshot() const;

    bool Answers() override { return true; }
    uint32_t BitRate() override;
    void SetTiming(int32_t, int32_t) override {}
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

private:
    using Key = std::tuple<int, int, int>;
    void refuse(const ChipCommand& cmd, const char* what);
    void store(const Key& key, const uint8_t* data, size_t n, bool nonVolatile);
    void putCrc(std::vector<uint8_t>& reply, size_t n, bool corruptible);

    mutable std::mutex m_;
    std::map<Key, Row> rows_;
    std::optional<std::pair<uint8_t, uint32_t>> pending_;  // the read whose data phase may follow
    uint32_t bitRate_ = 32000;
    int active_ = 0;
    bool window_ = false;
    std::optional<int> stuckBit_;
    bool stuckValue_ = false;
    int corruptCrcs_ = 0;
    uint8_t family_ = 0x02;
    int failLoads_ = 0;
    std::vector<ChipCommand> log_;
    std::vector<ChipViolation> violations_;
};

}  // namespace vel::sim
