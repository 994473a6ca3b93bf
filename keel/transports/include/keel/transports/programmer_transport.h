// ProgrammerTransport: the one programming interface of a programmer component, as the engine
// and the controller models see it. Bit streams are packed most significant bit first: bit 0 of
// a stream is bit 7 of byte 0, and n bits occupy ceil(n/8) bytes.
#pragma once

#include <cstdint>

#include "keel/core.h"
#include "keel/enums.h"

namespace keel {

class ProgrammerTransport {
public:
    virtual ~ProgrammerTransport() = default;

    // Fastest bit rate of the interface in bits per second.
    virtual HRESULT GetTopSpeed(uint32_t* speed) noexcept = 0;
    // True when the controller models must pause after a burn command themselves.
    virtual HRESULT NeedsBurnPause(uint8_t* flag) noexcept = 0;
    virtual HRESULT SetCoreConnection(ICore* core) noexcept = 0;
    // hWnd: an opaque token of the calling application.
    virtual HRESULT Open(int32_t hWnd) noexcept = 0;
    virtual HRESULT Close() noexcept = 0;
    // Fails when no instrument answers on that side.
    virtual HRESULT SelectSide(EarConstants ear) noexcept = 0;
    // Measures the chip's bit clock and sets the interface to it; timing may be null.
    virtual HRESULT MeasureTiming(EarConstants ear, int32_t* timing) noexcept = 0;
    // Clocks in bits bits with nothing sent.
    virtual HRESULT ReadBits(EarConstants ear, uint8_t* out, int32_t bits) noexcept = 0;
    // type: controller type code of the chip on that side.
    virtual HRESULT ConfigureForChip(EarConstants ear, int32_t type) noexcept = 0;
    // Half duplex: sends sendBits, then receives receiveBits.
    virtual HRESULT Transfer(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                             int32_t receiveBits) noexcept = 0;
    // Sends and receives totalBits at once, with the programming voltage when burn is set.
    virtual HRESULT TransferDuplex(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t headerBits,
                                   int32_t totalBits, uint8_t burn, int32_t type) noexcept = 0;
    // Called by the engine at the end of every operation.
    virtual HRESULT AfterAccess() noexcept = 0;
};

}  // namespace keel
