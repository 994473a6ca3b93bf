// keel::testing::LineTransport: a ProgrammerTransport wired straight to the simulated chips,
// framing like the USB box: a plain transfer is 8 x max(send, reply bytes) slots, a duplex one
// 8 x its bytes; the host drives its bytes first, zeros after. A duplex transfer with the burn
// flag reaches the chip as a burn frame (LineFrame::programmingVoltage), whatever the type, so
// analog burns can be tested without a HI-PRO or Microcard box; with supplyVoltage false burn
// frames come without the voltage.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "keel/transports/programmer_transport.h"
#include "vel/sim/line_target.h"

namespace keel::testing {

class LineTransport final : public ProgrammerTransport {
public:
    std::shared_ptr<vel::sim::LineTarget> target[2];
    uint32_t topSpeed = 256000;
    bool supplyVoltage = true;
    std::vector<std::pair<int32_t, int32_t>> transfers;  // send and receive bits of each Transfer
    int frames = 0;

    HRESULT GetTopSpeed(uint32_t* speed) noexcept override {
        *speed = topSpeed;
        return S_OK;
    }
    HRESULT NeedsBurnPause(uint8_t* flag) noexcept override {
        *flag = 1;
        return S_OK;
    }
    HRESULT SetCoreConnection(ICore*) noexcept override { return S_OK; }
    HRESULT Open(int32_t) noexcept override { return S_OK; }
    HRESULT Close() noexcept override { return S_OK; }
    HRESULT SelectSide(EarConstants ear) noexcept override {
        return target[ear] && target[ear]->Answers() ? S_OK : E_FAIL;
    }
    HRESULT MeasureTiming(EarConstants ear, int32_t* timing) noexcept override {
        if (!target[ear]) return E_FAIL;
        if (timing) *timing = static_cast<int32_t>(4000000 / target[ear]->BitRate());
        return S_OK;
    }
    HRESULT ReadBits(EarConstants ear, uint8_t* out, int32_t bits) noexcept override {
        const uint8_t zeros[4] = {};
        return Transfer(ear, zeros, out, bits, bits);
    }
    HRESULT ConfigureForChip(EarConstants, int32_t) noexcept override { return S_OK; }
    HRESULT Transfer(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                     int32_t receiveBits) noexcept override {
        transfers.emplace_back(sendBits, receiveBits);
        const size_t sb = bytes(sendBits), rb = bytes(receiveBits);
        std::vector<uint8_t> host(std::max(sb, rb), 0);
        std::copy(send, send + sb, host.begin());
        return run(ear, host, reply, rb, false, sb * 8);
    }
    HRESULT TransferDuplex(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t, int32_t totalBits,
                           uint8_t burn, int32_t) noexcept override {
        const size_t n = bytes(totalBits);
        std::vector<uint8_t> host(send, send + n);
        return run(ear, host, reply, n, burn != 0 && supplyVoltage, n * 8);
    }
    HRESULT AfterAccess() noexcept override { return S_OK; }

private:
    static size_t bytes(int32_t bits) { return static_cast<size_t>((bits + 7) / 8); }
    HRESULT run(EarConstants ear, const std::vector<uint8_t>& host, uint8_t* reply, size_t n, bool burn,
                size_t hostSlots) {
        if (!target[ear]) return E_FAIL;
        ++frames;
        vel::sim::LineFrame frame{host.size() * 8, host, burn, hostSlots};
        std::vector<uint8_t> bits = target[ear]->Exchange(frame);
        bits.resize(std::max(bits.size(), n), 0);
        std::copy(bits.begin(), bits.begin() + static_cast<ptrdiff_t>(n), reply);
        return S_OK;
    }
};

}  // namespace keel::testing
