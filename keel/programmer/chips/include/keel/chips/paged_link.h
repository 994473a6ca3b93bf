// PagedLink: the line operations of the paged controller chips (KC7302, KC7304). A command loads
// a 32-byte page into the chip's buffer, the buffer read (0x20, 0) returns it, writes carry a
// header and data. Every reply starts with the acknowledge D2 <family> and the chip's status
// byte; in CRC mode a CRC-8 over both directions of the line follows the frame's bytes two bits
// later (CheckLinkCrc), in the family's extra bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keel/chips/chip_models.h"
#include "keel/transports/programmer_transport.h"

namespace keel::chips {

// Whether the CRC-8 that a chip returns in received bits 8n+2 .. 8n+9 covers the n sent and
// received bytes, taken as bit pairs with the chip's bit first. received holds n + 2 bytes.
bool LinkCrcMatches(const uint8_t* sent, const uint8_t* received, size_t n) noexcept;
// The same, reported with the CRC text (row 24) when it does not match.
HRESULT CheckLinkCrc(const uint8_t* sent, const uint8_t* received, size_t n) noexcept;

struct PagedFamily {
    ChipFamily header;      // command header layout
    uint8_t acknowledge;    // second acknowledge byte
    int32_t crcExtraBits;   // bits received after the frame's bytes in CRC mode
    bool sendAllRule;       // reads of C with bits 0, 2, 3 at an address with bits 13, 12, 11, 6
                            // send as many bits as they receive
};

inline constexpr PagedFamily kKC7302Link{ChipFamily::KC7302, 0x82, 10, false};
inline constexpr PagedFamily kKC7304Link{ChipFamily::KC7304, 0x42, 16, true};

class PagedLink {
public:
    PagedLink(const PagedFamily& family, ProgrammerTransport* transport, EarConstants ear) noexcept
        : family_(family), transport_(transport), ear_(ear) {}

    // A load or read command. n: data bytes after the acknowledge (raw: the whole command,
    // header first, whose first three bytes are sent as the header). out (when given) takes the
    // n data bytes (raw: the first n reply bytes).
    HRESULT ReadCommand(uint8_t c, uint32_t address, const uint8_t* raw, uint8_t* out, size_t n,
                        bool isRaw) noexcept;
    // The status command: out takes the first n (at most 3) reply bytes: D2, family, status.
    HRESULT ReadStatus(uint8_t* out, size_t n) noexcept;
    // A write: header and n data bytes (raw: the n bytes as they stand), sent and received at
    // once. out (when given) takes n reply bytes, after the acknowledge unless raw.
    HRESULT WriteCommand(uint8_t c, uint32_t address, const uint8_t* data, uint8_t* out, size_t n,
                         bool isRaw) noexcept;
    // The 32-byte buffer read.
    HRESULT ReadBuffer(uint8_t* page) noexcept;

    bool crcMode = false;

private:
    HRESULT Acknowledge(const uint8_t* reply) const noexcept;
    bool SendsAllBits(const uint8_t* header) const noexcept;

    PagedFamily family_;
    ProgrammerTransport* transport_;
    EarConstants ear_;
};

}  // namespace keel::chips
