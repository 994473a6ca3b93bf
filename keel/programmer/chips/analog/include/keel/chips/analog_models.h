// The analog controller models: trimmer chips read and written as single bit-serial frames.
// They ignore request queues: a read decodes the whole memory into its parameters, a write
// encodes every parameter of the memory. Burns need the programming voltage, which only some
// interfaces supply (the USB box refuses them). A reply with another identity fails with
// 0x800405ED and leaves the parameters as they were.
//
//   KP812: identity 0x35, memories 0-3 trimmers, 4 control, 5 storage.
//   KP811: identity 0x09, memory 0 control (ManID), 1 trimmers.
//   KR930: identity 01 11 xxxx; commands to memories 0-3 carry two 4-bit keys taken from the
//          identity byte I of memory 4: k1 = I >> 4 in the first byte, k2 = I & 0x0F in the second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/chips/controller_model.h"

namespace keel::chips {

// What the three analog models share: Timing keeps the measured value, frames go out as one
// read (Transfer) or one write (TransferDuplex).
class AnalogModel : public ControllerModel {
public:
    using ControllerModel::ControllerModel;

    HRESULT Timing(int32_t* timing) noexcept override;
    HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept override;
    int32_t lastTiming() const noexcept { return timing_; }

protected:
    HRESULT ReadFrame(const uint8_t* command, int32_t commandBits, uint8_t* reply, int32_t replyBits) noexcept;
    HRESULT WriteFrame(const uint8_t* frame, int32_t headerBits, uint8_t* reply, int32_t totalBits, bool burn) noexcept;

    int32_t timing_ = 0;
};

class KP812Model final : public AnalogModel {
public:
    KP812Model(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : AnalogModel(ChipModel::KP812, ear, engine, transport) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;
};

class KP811Model final : public AnalogModel {
public:
    KP811Model(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : AnalogModel(ChipModel::KP811, ear, engine, transport) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;

private:
    HRESULT ReadMemory(int16_t memory, uint8_t* reply) noexcept;
};

class KR930Model final : public AnalogModel {
public:
    KR930Model(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : AnalogModel(ChipModel::KR930, ear, engine, transport) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;

    // The identity byte of the last read of memory 4.
    uint8_t identity() const noexcept { return identity_; }

private:
    void Command(int16_t memory, bool burn, uint8_t* frame) const noexcept;
    HRESULT CheckReply(int16_t memory, const uint8_t* reply) const noexcept;

    uint8_t identity_ = 0;
};

}  // namespace keel::chips
