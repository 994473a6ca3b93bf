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
#include "vel/sim/paged_chip.h"

namespace vel::sim {

// KC7302. Commands address page a >> 1; a load selects the register copy for an odd a and the
// non-volatile page for an even one. The control page is non-volatile page 60, the page with the
// configuration field page 62, the configuration page register page 64. Writing bit 175 of the
// configuration page as 0 ends CRC mode. The bit rate stays what setBitRate gave (250000).
class SimKc7302 : public SimPagedChip {
public:
    SimKc7302();

    // Knobs.
    void setCrcMode(bool on) override;       // also sets bit 175 of the configuration page
    void setConfigField(uint32_t f);         // bits 48-56 of page 62
    void setConfigIdentity(uint8_t id);
    void setIdentity(uint32_t hybrid, uint32_t man, uint32_t library, uint32_t product, uint32_t serial);
    void setActiveMemory(int memory);

    // Inspection.
    Page nvPage(int page) const;
    Page registerPage(int page) const;
    Page trimmerPage(int memory) const;      // 0..3
    Page workingTrimmerPage() const;
    void setTrimmerPage(int memory, const Page& page);
    void setNvPage(int page, const Page& bytes);
    void setRegisterPage(int page, const Page& bytes);
    int activeMemory() const;
    uint32_t speedCode() const;              // bits 14-17 of the configuration page

protected:
    Outcome execute(const ChipCommand& cmd, const uint8_t* data, size_t n, size_t k,
                    std::vector<uint8_t>& reply) override;
    void snapshotLocked(std::vector<uint8_t>& out) const override;

private:
    uint8_t configId_ = 0;
    int active_ = 0;
    std::map<int, Page> nv_, reg_;
    Page trimmers_[4]{};
    Page working_{};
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
