// KC7304Model: paged digital controller chips (the line of the KC7302 with 14-bit addresses and
// the acknowledge D2 42), type code 7, memories 0-3 (Valid) and 4 (the identity). Memory
// validity and the identity live in pages of their own; instruments on some hybrids must be
// woken before an access and put back afterwards.
//
// Pages: validity page (load (bank | 0x36, 1000), write (bank | 0x06, 1000)): bit 255 - m set
// when memory m is valid. Identity page (load (bank | 0x36, 2024), at Init (bank | 0x31, 20);
// write (bank | 0x06, 2024)): SerialID in bits 154-185, HybridID 186-193, LibraryID 194-208,
// ProductID 209-216, ManID 217-224, the identity extra 233-240, 0xAD in 241-248. Configuration
// page (load (bank | 0x32, 17), write (bank | 0x02, 16)): the bit-rate code in bits 15-18, the
// CRC mode in bit 33.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/chips/controller_model.h"
#include "keel/chips/paged_link.h"

namespace keel::chips {

class KC7304Model final : public ControllerModel {
public:
    KC7304Model(EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : ControllerModel(ChipModel::KC7304, ear, engine, transport), link_(kKC7304Link, transport, ear) {}

    HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept override;
    HRESULT Timing(int32_t* timing) noexcept override;
    HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept override;
    HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                  uint8_t verify) noexcept override;
    HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept override;

    uint32_t bank() const noexcept { return bank_; }
    bool crcMode() const noexcept { return link_.crcMode; }
    uint32_t controllerVersion() const noexcept { return controllerVersion_; }
    uint32_t hybrid() const noexcept { return hybrid_; }
    bool sleeping() const noexcept { return sleep_; }

private:
    // A page load and the buffer read.
    HRESULT LoadPage(uint32_t c, uint32_t address, uint8_t* page) noexcept;
    HRESULT EnterAccess(bool open, bool wake) noexcept;
    HRESULT LeaveAccess(bool open, bool wake) noexcept;
    HRESULT BurnValidity(int16_t memory, int32_t valid, bool verify) noexcept;
    HRESULT WriteRequests(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, bool burn,
                          bool verify, bool raw, bool special, uint8_t* lastIdentity, bool* hasLastIdentity) noexcept;

    PagedLink link_;
    uint32_t serial_ = 0;
    uint32_t hybrid_ = 0;
    uint32_t controllerVersion_ = 0;
    uint32_t bank_ = 0;
    int32_t valid_[4] = {-1, -1, -1, -1};
    uint32_t identityExtra_ = 0;
    bool sleep_ = false;
};

}  // namespace keel::chips
