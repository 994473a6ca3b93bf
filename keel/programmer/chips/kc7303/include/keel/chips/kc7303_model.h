// KC7303Model: digital controller chips addressed in rows of 16-bit words, type code 5,
// memories 0-3 (Valid) and 4 (the identity and the algorithm version).
//
// Command code C: bits 5-4 the request's Address, bit 3 write, bit 2 burn, bits 1-0 the memory;
// bits 3 and 2 together form a read's data phase and the memory switch. A word address holds the
// row in bits 14-6 and the number of words in bits 5-0. Every command and reply carries a
// CRC-16/UMTS; the acknowledge is D2 02.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "keel/chips/controller_model.h"

namespace keel::chips {

// The row a verified write through an Address other than 0 is read back from (none: not a
// row such writes may go to).
std::optional<uint32_t> ReadBackRow(uint32_t row) noexcept;

class KC7303Model final : public ControllerModel {
public:
    KC7303Model(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : ControllerModel(ChipModel::KC7303, ear, engine, transport) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Timing(int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;
    HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept override;

    bool row130() const noexcept { return row130_; }

private:
    HRESULT ReadWords(uint8_t c, uint32_t a, uint8_t* out, size_t n) noexcept;
    HRESULT WriteWords(uint8_t c, uint32_t a, const uint8_t* data, size_t n) noexcept;
    HRESULT RowCommand(bool row131) noexcept;
    HRESULT ProgrammingWord(bool afterBurn) noexcept;
    HRESULT WriteRequests(int16_t memory, IRequests* requests, int32_t requestCount, bool burn, bool verify) noexcept;

    uint32_t serial_ = 0;
    uint32_t hybrid_ = 0;
    int32_t valid_[4] = {-1, -1, -1, -1};
    bool row130_ = false;
};

}  // namespace keel::chips
