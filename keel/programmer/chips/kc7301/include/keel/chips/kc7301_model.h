// KC7301Model: the first generation of digital controller chips, also serving the name "Kasp1"
// (a KC7301 on hybrid 6). Type code 4, memories 0-3 (Valid) and 4 (the control block).
//
// Commands are 6-bit codes C (bit 5 write, bit 4 burn, bits 3-0 the block) with a 14-bit
// address; every reply starts with D2 22 22. Register bytes travel least significant bit first,
// so every data byte is bit-reversed between the wire and the register form. Blocks 0, 4, 8 and
// 12 are the non-volatile memory (burn only), addressed relative to the memory number unless a
// request is absolute; the other valid blocks are registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/chips/controller_model.h"
#include "keel/programmer/engine.h"

namespace keel::chips {

class KC7301Model final : public ControllerModel, public Kasp1Probe {
public:
    // model: ChipModel::KC7301 or ChipModel::Kasp1 (the same class under the other name).
    KC7301Model(ChipModel model, EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : ControllerModel(model, ear, engine, transport) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Timing(int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;
    HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept override;
    // Whether the chip sits on hybrid 6; a failed step leaves the flag false and is not reported.
    HRESULT IsKasp1(bool* flag) noexcept override;

    uint32_t controllerVersion() const noexcept { return controllerVersion_; }

private:
    // n raw bytes of block C & 0x0F at address, after the acknowledge.
    HRESULT ReadBlock(uint8_t c, uint32_t address, uint8_t* out, size_t n) noexcept;
    HRESULT WriteBlock(uint8_t c, uint32_t address, const uint8_t* data, size_t n) noexcept;
    HRESULT EnterQuiet(uint8_t* saved) noexcept;
    HRESULT LeaveQuiet(uint8_t saved, bool burn) noexcept;
    HRESULT ActiveMemory(int* memory) noexcept;
    HRESULT WriteRequests(int16_t memory, IRequests* requests, int32_t requestCount, bool burn, bool verify,
                          bool special, bool quiet, bool high, uint8_t* saved) noexcept;
    HRESULT WriteControl(IParameters* params, bool burn) noexcept;

    uint32_t serial_ = 0;
    uint32_t hybrid_ = 0;
    uint32_t controllerVersion_ = 0;
    uint32_t staticMode_ = 0;
    int32_t valid_[4] = {-1, -1, -1, -1};
};

}  // namespace keel::chips
