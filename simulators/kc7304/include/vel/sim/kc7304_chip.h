// vel::sim::SimKc7304: a simulated KC7304 controller chip on the line, on the paged core of the
// KC7302 (acknowledge D2 42, 14-bit addresses, 16 CRC bits in CRC mode). It knows no
// programming interface.
//
// Commands (C after the bank bit is stripped, a): loads (C bits 5-4 set) fill the buffer, writes
// (C bits 5-4 clear) store the data, other codes are strobes. C bit 2 names the page space,
// kept per address; otherwise C bit 0 names the non-volatile registers and C bit 1 the working
// ones, each kept per address. One identity page lies behind page addresses 2024 and 0x568 and
// the non-volatile register addresses 16, 20 and 0x7F6; the configuration page behind working
// register addresses 16 and 17 (bits 15-18 the rate code, bit 33 the CRC mode: a 0 written there
// ends it). The validity page is page 1000 (bit 255 - m: memory m valid). Non-volatile stores
// are page writes at addresses with bit 4 clear and register writes with C bit 0.
// Strobes: (0x12, 66/67) open and close an access; (0x14, 338/346) wake and sleep hybrids 2-8,
// the raw headers 7B 00 1B / 7B 00 0B hybrids 31-33; (29, code x 8 + 1) sets the rate code; (30,
// m x 512 + 4) makes memory m active. The chip runs at 4000 << code bit/s. The status byte holds
// the bank (bit 7 set: bank 0), the CRC mode (bit 5) and the controller version, its bits 3-0
// reversed.
//
// Defaults, a plausible instrument: bank 0 without CRC, controller version 3, rate code 2 (16000
// bit/s until Init), an identity page marked 0xAD with SerialID 0x01020304, HybridID 1, ManID
// 110, LibraryID 201, ProductID 7 and identity extra 0x5C, memory 0 valid and active.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "vel/sim/paged_chip.h"

namespace vel::sim {

class SimKc7304 : public SimPagedChip {
public:
    SimKc7304();

    // Knobs.
    void setIdentity(uint32_t serial, uint8_t hybrid, uint8_t man, uint16_t library, uint8_t product);
    void setHybrid(uint8_t hybrid);
    void setIdentityExtra(uint8_t extra);
    void setIdentityMark(uint8_t mark);          // 0xAD: the page holds an identity
    void setControllerVersion(uint8_t version);  // 0..15
    void setValid(int memory, bool valid);
    void setRateCode(uint32_t code);
    void setActiveMemory(int memory);
    void setPage(uint32_t address, const Page& bytes);
    void setCrcMode(bool on) override;           // also bit 33 of the configuration page

    // Inspection.
    Page identityPage() const;
    Page validityPage() const;
    Page configPage() const;
    Page page(uint32_t address) const;
    Page nvRegister(uint32_t address) const;
    Page workingRegister(uint32_t address) const;
    int activeMemory() const;
    bool awake() const;
    uint32_t rateCode() const;

protected:
    Outcome execute(const ChipCommand& cmd, const uint8_t* data, size_t n, size_t k,
                    std::vector<uint8_t>& reply) override;
    uint8_t statusLocked() const override;
    void snapshotLocked(std::vector<uint8_t>& out) const override;

private:
    Page* pageAt(uint32_t address);
    Page* registerAt(bool nonVolatile, uint32_t address);
    void setRateLocked(uint32_t code);

    std::map<uint32_t, Page> pages_, nvRegisters_, workingRegisters_;
    Page identity_{};
    Page config_{};
    uint8_t version_ = 3;
    uint32_t rateCode_ = 2;
    int active_ = 0;
    bool awake_ = false;
};

}  // namespace vel::sim
