// Simulated analog trimmer chips on the line: SimKp811, SimKp812 and SimKr930. They know no
// programming interface.
//
// Every frame is answered from slot 0 with the identity (KP811 0x09, KP812 0x35; KR930: 0111 and
// eight bits, see below), the memory's bits following. A read of memory m returns the stored
// memory and makes it active; a write changes the active set only; a burn stores the memory, and
// only from a frame with the programming voltage (a burn without it is a violation and stores
// nothing). A write or burn frame shorter than the memory's bits is refused. KP812 and KR930 use one command code for reads and writes: a frame whose host drove
// more than the command's bytes is a write. Memories are kept as the bytes that follow the
// command on the line (the last byte's unused low bits zero). The chips run at 4000 bit/s; the
// KR930 at 4000 << Baud.
//
// KP812: command rev3(m) << 4 | 0xA, bit 7 a burn; memories 0-5 of five bytes (36 bits).
//   Defaults: memory 0 valid with every trimmer 0 (00 00 00 00 10), memories 1-3 invalid;
//   memory 4 ManID 42, HybridCode 3, DeviceID 0x12345, Valid 1; memory 5 XB 0x1234, SerialID
//   0x54321.
// KP811: command m x 16 + 6, bit 7 a write, bit 6 a burn; memory 0 two bytes (15 bits), memory 1
//   five bytes (34 bits). Defaults: memory 0 ManID 21 with the low bits 01 and 0x5A after them;
//   memory 1 S 1, every trimmer 0.
// KR930: command rev3(m) << 4 | k1, k2 << 4 (memory 4: 0x17, 0xF0), bit 7 a burn. The identity
//   byte I is byte 2 of stored memory 4 (rev8(ManID)); a command to memories 0-3 must carry
//   k1 = I >> 4 and k2 = I & 0x0F. The chip answers slots 0-3 with 0111, slots 4-11 with I (0x80
//   for the memory-4 command), the memory's 28 bits from slot 12; a command with another key gets
//   0111 and zeros. Memories are four bytes, the first holding the 4 bits after the command.
//   Defaults: memory 4 Baud 0, MSS 0, ManID 0x2C (I = 0x34), DeviceID 0x1234; memory 0 valid.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "vel/sim/chip_log.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

// What the three chips share: memories, the active set, the log and the faults.
class SimAnalogChip : public LineTarget {
public:
    // Knobs.
    void setMemory(int memory, const std::vector<uint8_t>& bytes);
    void setActiveMemory(int memory);
    void setBitRate(uint32_t rate);                       // KP811, KP812
    // Faults.
    void setStuckBit(std::optional<int> bit, bool value = false);  // bit of every burnt memory
    void answerAs(uint8_t identity);                      // the first reply byte (KR930: slots 4-11)
    void failNextLoads(int loads);                        // those reads answer zeros

    // Inspection.
    std::vector<uint8_t> memory(int memory) const;        // as stored
    std::vector<uint8_t> activeSet() const;               // as last read or written
    int activeMemory() const;
    std::vector<ChipCommand> log() const;
    void clearLog();
    std::vector<ChipViolation> violations() const;
    // Everything the chip keeps, for comparing two runs.
    std::vector<uint8_t> stateSnapshot() const;

    bool Answers() override { return true; }
    uint32_t BitRate() override;
    void SetTiming(int32_t, int32_t) override {}

protected:
    SimAnalogChip(std::vector<std::vector<uint8_t>> memories, uint32_t bitRate);
    // Reads (lock held): the memory into the active set; false when the load fails.
    bool load(int memory);
    void write(int memory, const uint8_t* bytes, bool burn, const LineFrame& frame, const ChipCommand& cmd);
    void refuse(const ChipCommand& cmd, const char* what);
    ChipCommand command(const LineFrame& frame) const;

    mutable std::mutex m_;
    std::vector<std::vector<uint8_t>> memories_;
    std::vector<uint8_t> active_;
    int activeMemory_ = 0;
    uint32_t bitRate_;
    std::optional<int> stuckBit_;
    bool stuckValue_ = false;
    std::optional<uint8_t> answerAs_;
    int failLoads_ = 0;
    std::vector<ChipCommand> log_;
    std::vector<ChipViolation> violations_;
};

class SimKp812 : public SimAnalogChip {
public:
    SimKp812();
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;
};

class SimKp811 : public SimAnalogChip {
public:
    SimKp811();
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;
};

class SimKr930 : public SimAnalogChip {
public:
    SimKr930();
    uint8_t identity() const;  // I
    uint32_t BitRate() override;
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

private:
    uint8_t identityLocked() const;
};

}  // namespace vel::sim
