// Simulated Keel controller chips on the line of a programming interface (vel::sim::LineTarget):
// the KC7302, the KaspFPGA logic target and a chip that only answers identity bytes. They know
// no USB; any simulated programming interface can drive them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "vel/sim/line_target.h"

namespace vel::sim {

using Page = std::array<uint8_t, 32>;

// One frame as the chip understood it.
struct ChipCommand {
    int64_t atMs = 0;                 // vel::ProcessClock() time
    std::array<uint8_t, 3> header{};  // the first three host bytes
    uint8_t c = 0;                    // command code (bank bit included)
    uint32_t a = 0;                   // address
    bool crc = false;                 // the frame carried a CRC
    std::vector<uint8_t> data;        // host bytes after the header (writes)
};

// KC7302. Commands address page a >> 1; a load selects the register copy for an odd a and the
// non-volatile page for an even one. The control page is non-volatile page 60, the page with the
// configuration field page 62, the configuration page register page 64. Writing bit 175 of the
// configuration page as 0 ends CRC mode. In CRC mode a frame of at least 34 slots carries the
// CRC-8 of its first k = (slots - 10) / 8 bit-pair bytes in slots 8k+2 .. 8k+9; where the host
// drove only the header, its half of a pair is the chip's bit. Shorter frames carry no CRC.
class SimKc7302 : public LineTarget {
public:
    SimKc7302();

    // Knobs.
    void setBank(int bank);                  // 0 or 8
    void setCrcMode(bool on);                // also sets bit 175 of the configuration page
    void setExtraStatus(uint8_t bits);       // ORed into the status byte
    void setConfigField(uint32_t f);         // bits 48-56 of page 62
    void setConfigIdentity(uint8_t id);
    void setIdentity(uint32_t hybrid, uint32_t man, uint32_t library, uint32_t product, uint32_t serial);
    void setActiveMemory(int memory);
    void setBitRate(uint32_t rate);
    // Faults.
    void setStuckBit(std::optional<int> bit, bool value = false);  // of every non-volatile write
    void corruptNextCrcs(int frames);
    void answerAsFamily(uint8_t second);     // acknowledge D2 <second>

    // Inspection.
    Page nvPage(int page) const;
    Page registerPage(int page) const;
    Page buffer() const;
    Page trimmerPage(int memory) const;      // 0..3
    Page workingTrimmerPage() const;
    void setTrimmerPage(int memory, const Page& page);
    void setNvPage(int page, const Page& bytes);
    void setRegisterPage(int page, const Page& bytes);
    int activeMemory() const;
    bool crcMode() const;
    uint32_t speedCode() const;              // bits 14-17 of the configuration page
    uint8_t status() const;
    std::vector<ChipCommand> log() const;
    void clearLog();

    // LineTarget
    bool Answers() override;
    uint32_t BitRate() override;
    void SetTiming(int32_t a, int32_t b) override;
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

private:
    uint8_t statusLocked() const;
    void writeNv(int page, const uint8_t* data, size_t n);

    mutable std::mutex m_;
    int bank_ = 0;
    bool crc_ = false;
    uint8_t extraStatus_ = 0;
    uint8_t configId_ = 0;
    uint8_t family_ = 0x82;
    int active_ = 0;
    uint32_t bitRate_ = 250000;
    std::optional<int> stuckBit_;
    bool stuckValue_ = false;
    int corruptCrcs_ = 0;
    std::map<int, Page> nv_, reg_;
    Page trimmers_[4]{};
    Page working_{};
    Page buffer_{};
    std::vector<ChipCommand> log_;
};

// KaspFPGA: eleven registers; command 0x81 + 2r reads register r, 0x80 + 2r writes it. The bit
// counts include the command byte: register bits travel from slot 8.
class SimKaspFpga : public LineTarget {
public:
    static constexpr int kRegisterBits[11] = {256, 126, 165, 98, 204, 204, 246, 246, 158, 45, 20};

    // Register r as bytes, its first bit in bit 7 of byte 0 (bytes beyond its length are 0).
    std::vector<uint8_t> reg(int r) const;
    void setRegister(int r, const std::vector<uint8_t>& bytes);
    std::vector<LineFrame> frames() const;

    bool Answers() override { return true; }
    uint32_t BitRate() override { return 250000; }
    void SetTiming(int32_t, int32_t) override {}
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

private:
    mutable std::mutex m_;
    std::array<std::array<uint8_t, 32>, 11> regs_{};
    std::vector<LineFrame> frames_;
};

// Answers every frame with the given bytes from slot 0 (zeros after them).
class SimIdentityChip : public LineTarget {
public:
    explicit SimIdentityChip(std::vector<uint8_t> bytes, uint32_t bitRate = 250000)
        : bytes_(std::move(bytes)), bitRate_(bitRate) {}
    size_t frameCount() const;

    bool Answers() override { return true; }
    uint32_t BitRate() override { return bitRate_; }
    void SetTiming(int32_t, int32_t) override {}
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

private:
    mutable std::mutex m_;
    std::vector<uint8_t> bytes_;
    uint32_t bitRate_;
    size_t frames_ = 0;
};

}  // namespace vel::sim
