// KC7302Model and KaspFPGAModel: the two controller models of type code 6, five memories
// (0-3 with the trimmers R1..R8, 4 the control memory).
//
// The KC7302 is paged: a command loads a 32-byte page into the chip's buffer, the buffer read
// returns it, writes carry a header and data. The chip's status byte names its command bank
// (0 or 8, ORed into every command code) and whether a CRC-8 over both directions of the line
// protects each frame (CheckLinkCrc). KaspFPGA is a logic target with eleven registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "keel/chips/controller_model.h"
#include "keel/chips/paged_link.h"

namespace keel::chips {

class KC7302Model final : public ControllerModel {
public:
    KC7302Model(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : ControllerModel(ChipModel::KC7302, ear, engine, transport), link_(kKC7302Link, transport, ear) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Timing(int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;
    HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept override;

    uint32_t bank() const noexcept { return bank_; }
    bool crcMode() const noexcept { return link_.crcMode; }

private:
    HRESULT EnterAccess(bool open, bool quietSpecial, bool plainSpecial) noexcept;
    HRESULT LeaveAccess(bool open, bool quietSpecial, bool plainSpecial) noexcept;
    HRESULT ReadConfigId(uint32_t* value) noexcept;
    HRESULT ReadControlPage(uint8_t* page) noexcept;

    PagedLink link_;
    uint32_t serial_ = 0;
    uint32_t hybrid_ = 0;
    uint32_t bank_ = 0;
};

class KaspFPGAModel final : public ControllerModel {
public:
    KaspFPGAModel(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : ControllerModel(ChipModel::KaspFPGA, ear, engine, transport) {}

    // Register bit counts (the command byte included).
    static constexpr int32_t kRegisterBits[11] = {256, 126, 165, 98, 204, 204, 246, 246, 158, 45, 20};

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Timing(int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;
    HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept override;
};

}  // namespace keel::chips
