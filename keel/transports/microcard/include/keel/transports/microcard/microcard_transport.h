// keel::MicrocardTransport: the ProgrammerTransport of the Microcard, through the process's
// mcard32 (McardLibrary), loaded by the first Open. The driver shifts bit streams given as one
// entry a bit: 0 and 1 drive the line, 2 leaves the slot to the chip, whose bit comes back as 0 or
// 1 in the same slot. Every driver result is checked: a code other than 0 ends the operation with
// "Microcard Error <code>:  <text>" (0x800405EF). Pauses use vel::ProcessClock().
//
//   keel::MicrocardTransport transport;                  // the process's mcard32
//   transport.put_UseExistingMcard32(VARIANT_FALSE);     // only the Keel folder's copy
//   transport.Open(token);
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "keel/programmer/errors.h"
#include "keel/transports/microcard/mcard_library.h"
#include "keel/transports/programmer_transport.h"

namespace keel {

// Rows of the Microcard transport's message table.
enum MicrocardMessage : int32_t {
    kMcardNoDevice = 0,
    kMcardInvalidBits = 1,
    kMcardError = 2,
    kMcardNotFound = 3,
    kMcardFunctionMissing = 4,
    kMcardWrongVersion = 5,
};
inline constexpr int32_t kMicrocardMessageCount = 6;

std::string_view MicrocardMessageText(int32_t row) noexcept;
HRESULT ReportMicrocard(MicrocardMessage row, HRESULT hr = programmer::kErrDefault) noexcept;
// The driver's text of a code 1000..1027, "Unknown error" for any other.
std::string_view McardCodeText(int32_t code) noexcept;
// "Microcard Error <code>:  <text>" with 0x800405EF.
HRESULT ReportMcardCode(int32_t code) noexcept;

// The timing handshake with the card.
inline constexpr int32_t kMcardIdentity = 47;
inline constexpr int32_t kMcardStartMs = 1700;

class MicrocardTransport : public ProgrammerTransport {
public:
    // library: the driver (null: the process's mcard32).
    explicit MicrocardTransport(McardLibrary* library = nullptr);
    ~MicrocardTransport() override;
    MicrocardTransport(const MicrocardTransport&) = delete;
    MicrocardTransport& operator=(const MicrocardTransport&) = delete;

    HRESULT GetTopSpeed(uint32_t* speed) noexcept override;
    HRESULT NeedsBurnPause(uint8_t* flag) noexcept override;
    HRESULT SetCoreConnection(ICore* core) noexcept override;
    HRESULT Open(int32_t hWnd) noexcept override;
    HRESULT Close() noexcept override;
    HRESULT SelectSide(EarConstants ear) noexcept override;
    HRESULT MeasureTiming(EarConstants ear, int32_t* timing) noexcept override;
    HRESULT ReadBits(EarConstants ear, uint8_t* out, int32_t bits) noexcept override;
    HRESULT ConfigureForChip(EarConstants ear, int32_t type) noexcept override;
    HRESULT Transfer(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t sendBits,
                     int32_t receiveBits) noexcept override;
    HRESULT TransferDuplex(EarConstants ear, const uint8_t* send, uint8_t* reply, int32_t headerBits,
                           int32_t totalBits, uint8_t burn, int32_t type) noexcept override;
    HRESULT AfterAccess() noexcept override;

    // IOrvMicrocard.UseExistingMcard32: -1 when set; set only by -1.
    virtual HRESULT get_UseExistingMcard32(VARIANT_BOOL* result) noexcept;
    virtual HRESULT put_UseExistingMcard32(VARIANT_BOOL value) noexcept;

    // entries[i] := bit 7 - i % 8 of data[i / 8], for n bits.
    static void ExpandBits(uint8_t* entries, const uint8_t* data, int32_t n) noexcept;
    // n entries packed most significant bit first into ceil(n / 8) bytes; an entry other than 0 or
    // 1 ends the packing with row 1.
    static HRESULT PackBits(uint8_t* out, const uint8_t* entries, int32_t n) noexcept;

    bool opened() const noexcept { return opened_.load(); }

private:
    const Mcard32Table& fn() const noexcept { return library_.functions(); }
    // One frame of n entries (n ≤ entries' room); the reply's n entries packed into reply.
    HRESULT frame(int32_t n, const uint8_t* entries, uint8_t* reply, int32_t burn) noexcept;

    McardLibrary& library_;
    std::atomic<bool> opened_{false};
    std::atomic<bool> useExisting_{true};
};

}  // namespace keel
