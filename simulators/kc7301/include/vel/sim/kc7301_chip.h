// vel::sim::SimKc7301: a simulated KC7301 controller chip on the line (a Kasp1 when its hybrid is
// 6). It knows no programming interface.
//
// Frames: a 24-bit header (6-bit code C: bit 5 write, bit 4 burn, bits 3-0 the block; a 14-bit
// address sent least significant bit first; the tail 1101) and data bytes. Every frame is
// answered from slot 0 with D2 22 22; a read's data follow. Data bytes are stored as they travel
// (each byte bit-reversed against its register form).
//
// Memory: the non-volatile space is 16384 bytes addressed by the 14-bit address; blocks 0, 4, 8
// and 12 (8, 32, 16, 64 bytes) are views of it by size and take burns only. The control block is
// its first 32 bytes, the validity marker of memory m the 16 bytes at m x 2048 + 32. The register
// blocks (2, 6, 10, 14, 3, 11, 7, 15) are kept apart per block and address; a burn to one also
// keeps a non-volatile copy. Block 3 at 0 is the working copy of control bytes 0-1 (its byte 0
// carries the rate code in register bits 1-3: the chip runs at 4000 << code bit/s), the active
// memory in byte 2 and the controller version in byte 3 bits 3-7; block 1 at 0 the working copy
// of control byte 15; block 7 at 0 the control byte. (0x25, 13) and (0x05, 13) switch the audio
// bypass on and off; (0x3F, a) switches to memory a / 2048 (controller version 1) or
// a / 2048 - 4 (others), not in static mode. On controller version 1, burns are taken only
// between two (0x29, 0) commands.
//
// Defaults, a plausible instrument: SerialID 0x01020304, HybridID 2, ManID 110, LibraryID 201,
// LibraryVer 3, ProductID 7, CurrentTrim 5, BatteryTrim 2, ADCurrentTrim 5, BaudRate 2
// (16000 bit/s until Init), controller version 2, memory 0 valid and active, control byte 0x10.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vel/sim/chip_log.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

class SimKc7301 : public LineTarget {
public:
    using ControlBlock = std::array<uint8_t, 32>;  // register form

    SimKc7301();

    // Knobs (each changes the non-volatile control block and what depends on it).
    void setIdentity(uint32_t serial, uint8_t hybrid, uint8_t man, uint16_t library, uint16_t libraryVer,
                     uint16_t product);
    void setHybrid(uint8_t hybrid);
    void setControllerVersion(uint8_t version);          // 0..31
    void setStaticMode(bool on);                         // MSS, in the control block and working copy
    void setValid(int memory, bool valid);               // writes the marker of this version
    void setBaudRate(int code);                          // 0..7, control block and working copy
    void setControlBlock(const ControlBlock& block);     // register form, also the working copies
    void setControlByte(uint8_t value);                  // register form
    void setActiveMemory(int memory);
    void setNv(uint32_t address, const std::vector<uint8_t>& raw);
    // Faults.
    void setStuckBit(std::optional<int> bit, bool value = false);  // bit of every non-volatile store
    void answerAsFamily(uint8_t second);                 // acknowledge D2 <second> <second>
    void failNextLoads(int loads);                       // those reads answer zeros

    // Inspection.
    std::vector<uint8_t> nv(uint32_t address, size_t n) const;  // raw bytes
    ControlBlock controlBlock() const;                   // register form
    std::vector<uint8_t> marker(int memory) const;       // raw, 16 bytes
    std::vector<uint8_t> registerBlock(int block, uint32_t address) const;  // raw, as last written
    std::vector<uint8_t> burntRegister(int block, uint32_t address) const;  // raw, as last burnt
    std::array<uint8_t, 4> workingCopy() const;          // block 3 at 0, raw
    uint8_t workingByte15() const;                       // register form
    uint8_t controlByte() const;                         // register form
    int activeMemory() const;
    bool bypass() const;
    int rateCode() const;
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
    void refuse(const ChipCommand& cmd, const char* what);
    void storeNv(uint32_t address, const uint8_t* data, size_t n);
    void syncWorking();

    mutable std::mutex m_;
    std::vector<uint8_t> nv_ = std::vector<uint8_t>(16384, 0);
    std::map<std::pair<int, uint32_t>, std::vector<uint8_t>> registers_, burnt_;
    std::array<uint8_t, 2> working_{};  // raw control bytes 0-1
    uint8_t working15_ = 0;             // raw
    uint8_t version_ = 2;
    int active_ = 0;
    bool bypass_ = false;
    bool window_ = false;
    std::optional<int> stuckBit_;
    bool stuckValue_ = false;
    uint8_t family_ = 0x22;
    int failLoads_ = 0;
    std::vector<ChipCommand> log_;
    std::vector<ChipViolation> violations_;
};

}  // namespace vel::sim
