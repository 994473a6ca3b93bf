/*
 * Frames reads and writes to a chip over the transport. Each command starts with the three-byte
 * header from PackCommandHeader, and the chip's first two reply bytes must match the family's
 * acknowledge pair. In CRC mode, extra bits follow the frame so the reply can be checked against
 * what was on the line. ReadCommand, ReadStatus and WriteCommand share this path; they differ in
 * how many bits the host drives and which buffer stands for the sent side of the CRC.
 */
#include "keel/chips/paged_link.h"

#include <array>
#include <cstring>
#include <vector>

#include "keel/chips/crc.h"
#include "keel/programmer/errors.h"

namespace keel::chips {

using programmer::Report;

namespace {

// Number of bytes in one page as ReadBuffer returns it.
constexpr size_t kPage = 32;

// Rounds a bit count up to whole bytes; for example, 9 bits need 2 bytes.
size_t bytesFor(size_t bits) { return (bits + 7) / 8; }

}  // namespace

// received must hold n + 2 bytes. Each byte pair expands to 16 bits that interleave the received
// and sent bit for every bit time, received bit first. For example, r 0xF0 and s 0x00 give a high
// half of 0xAA and a low half of 0x00. The function returns true when the running CRC, including
// the trailing byte, ends at zero.
bool LinkCrcMatches(const uint8_t* sent, const uint8_t* received, size_t n) noexcept {
    static const Crc8Table table(0x07);
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t r = received[i];
        const uint8_t s = sent[i];
        uint8_t hi = 0;
        uint8_t lo = 0;
        for (int b = 7; b >= 4; --b) hi = static_cast<uint8_t>((hi << 2) | (((r >> b) & 1) << 1) | ((s >> b) & 1));
        for (int b = 3; b >= 0; --b) lo = static_cast<uint8_t>((lo << 2) | (((r >> b) & 1) << 1) | ((s >> b) & 1));
        crc = table.Update(crc, hi);
        crc = table.Update(crc, lo);
    }
    // The chip's CRC byte starts two bits into received[n]: it is the low six bits of received[n]
    // followed by the top two bits of received[n + 1].
    const auto last = static_cast<uint8_t>(((received[n] << 2) | (received[n + 1] >> 6)) & 0xFF);
    crc = table.Update(crc, last);
    return crc == 0;
}

HRESULT CheckLinkCrc(const uint8_t* sent, const uint8_t* received, size_t n) noexcept {
    return LinkCrcMatches(sent, received, n) ? S_OK : Report(programmer::kMsgCrcFailed);
}

// The first reply byte must be 0xD2 and the second must be the family's acknowledge value.
// Anything else is reported as a different model.
HRESULT PagedLink::Acknowledge(const uint8_t* reply) const noexcept {
    return (reply[0] == 0xD2 && reply[1] == family_.acknowledge) ? S_OK : Report(programmer::kMsgNotSameModel);
}

bool PagedLink::SendsAllBits(const uint8_t* header) const noexcept {
    if (!family_.sendAllRule) return false;
    // C and the address as the header carries them (14-bit address, least significant bit first).
    const uint32_t c = header[0] >> 2;
    const uint32_t wire = (static_cast<uint32_t>(header[0] & 3) << 12) | (static_cast<uint32_t>(header[1]) << 4) |
                          (header[2] >> 4);
    const uint32_t a = ReverseBits(wire, 14);
    // Both masks must match in full: every bit of 0x0D in C and every bit of 0x3840 in the decoded
    // address. Families without sendAllRule never qualify.
    return (c & 0x0D) == 0x0D && (a & 0x3840) == 0x3840;
}

HRESULT PagedLink::ReadCommand(uint8_t c, uint32_t address, const uint8_t* raw, uint8_t* out, size_t n,
                               bool isRaw) noexcept {
    std::array<uint8_t, 3> header{};
    if (isRaw)
        std::memcpy(header.data(), raw, 3);
    else
        header = PackCommandHeader(family_.header, c, address);
    // In raw mode, raw already holds the whole frame including its header, so n counts the header
    // too.
    const size_t total = isRaw ? n : n + 3;  // bytes of the frame before the CRC
    // For example, reading a 32-byte page without raw gives 35 bytes, which is 280 bits, plus the
    // family's extra CRC bits in CRC mode.
    const size_t receiveBits = total * 8 + (crcMode ? static_cast<size_t>(family_.crcExtraBits) : 0);
    const bool sendAll = SendsAllBits(header.data());
    std::vector<uint8_t> send(bytesFor(receiveBits) + 2, 0);
    if (isRaw)
        std::memcpy(send.data(), raw, n);
    else
        std::memcpy(send.data(), header.data(), 3);
    // Two spare bytes beyond the frame leave room for LinkCrcMatches, which reads two bytes past
    // total.
    std::vector<uint8_t> reply(bytesFor(receiveBits) + 2, 0);
    // Normally only the 24 header bits are driven and the chip supplies the rest of the frame.
    // When SendsAllBits holds, the host drives every bit instead.
    const auto sendBits = static_cast<int32_t>(sendAll ? receiveBits : 24);
    if (HRESULT hr = transport_->Transfer(ear_, send.data(), reply.data(), sendBits, static_cast<int32_t>(receiveBits));
        FAILED(hr))
        return hr;
    if (HRESULT hr = Acknowledge(reply.data()); FAILED(hr)) return hr;
    // Bit 0x20 of the third reply byte gates the CRC check, so a reply without that bit is
    // accepted unchecked.
    if (crcMode && (reply[2] & 0x20)) {
        // The host drove only the header: the line carried the chip's bits after it.
        std::vector<uint8_t> sent(reply.begin(), reply.begin() + static_cast<ptrdiff_t>(total));
        // The sent side for the CRC is the header followed by the data bits the chip drove, which
        // are copied from the reply.
        std::memcpy(sent.data(), header.data(), 3);
        if (HRESULT hr = CheckLinkCrc(sent.data(), reply.data(), total); FAILED(hr)) return hr;
    }
    // Without raw, the three echoed header bytes are skipped, so out receives only the n data
    // bytes.
    if (out) std::memcpy(out, reply.data() + (isRaw ? 0 : 3), n);
    return S_OK;
}

HRESULT PagedLink::ReadStatus(uint8_t* out, size_t n) noexcept {
    // Status is command 0x28 at address 0. Only the header is sent, and three bytes plus any CRC
    // bits are received.
    const std::array<uint8_t, 3> header = PackCommandHeader(family_.header, 0x28, 0);
    // Eight bytes hold the three status bytes plus the two bytes that LinkCrcMatches reads past
    // them.
    std::array<uint8_t, 8> reply{};
    const int32_t receiveBits = 24 + (crcMode ? family_.crcExtraBits : 0);
    if (HRESULT hr = transport_->Transfer(ear_, header.data(), reply.data(), 24, receiveBits); FAILED(hr)) return hr;
    if (HRESULT hr = Acknowledge(reply.data()); FAILED(hr)) return hr;
    if (crcMode && (reply[2] & 0x20)) {
        if (HRESULT hr = CheckLinkCrc(header.data(), reply.data(), 3); FAILED(hr)) return hr;
    }
    // At most three bytes are copied, whatever n is.
    if (out) std::memcpy(out, reply.data(), std::min<size_t>(n, 3));
    return S_OK;
}

HRESULT PagedLink::WriteCommand(uint8_t c, uint32_t address, const uint8_t* data, uint8_t* out, size_t n,
                                bool isRaw) noexcept {
    const size_t total = isRaw ? n : n + 3;
    const size_t bits = total * 8 + (crcMode ? static_cast<size_t>(family_.crcExtraBits) : 0);
    // The host bits after the data in CRC mode are zeros.
    std::vector<uint8_t> sent(bytesFor(bits) + 2, 0);
    if (isRaw) {
        std::memcpy(sent.data(), data, n);
    } else {
        const std::array<uint8_t, 3> header = PackCommandHeader(family_.header, c, address);
        std::memcpy(sent.data(), header.data(), 3);
        if (n) std::memcpy(sent.data() + 3, data, n);
    }
    std::vector<uint8_t> reply(sent.size(), 0);
    // In this duplex transfer the host drives all of sent, which holds zeros after the data, and
    // the burn flag is off.
    if (HRESULT hr = transport_->TransferDuplex(ear_, sent.data(), reply.data(), 24, static_cast<int32_t>(bits), 0, 0);
        FAILED(hr))
        return hr;
    if (HRESULT hr = Acknowledge(reply.data()); FAILED(hr)) return hr;
    if (crcMode && (reply[2] & 0x20)) {
        // Here the host also drove the data, so sent itself serves as the sent side of the CRC.
        if (HRESULT hr = CheckLinkCrc(sent.data(), reply.data(), total); FAILED(hr)) return hr;
    }
    if (out) std::memcpy(out, reply.data() + (isRaw ? 0 : 3), n);
    return S_OK;
}

HRESULT PagedLink::ReadBuffer(uint8_t* page) noexcept { return ReadCommand(0x20, 0, nullptr, page, kPage, false); }

}  // namespace keel::chips
