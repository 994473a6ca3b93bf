// The line CRC of KC7302 frames on hand-built bit-pair vectors, and the command headers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "keel/chips/chip_models.h"
#include "keel/chips/kc7302_model.h"

namespace keel::chips {
namespace {

// CRC-8/SMBUS by the bit, without tables: the reference for the vectors below.
uint8_t crc8Bitwise(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Interleaves chip bit before host bit, most significant first, as the line carries them.
std::vector<uint8_t> pairs(const std::vector<uint8_t>& sent, const std::vector<uint8_t>& received) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < sent.size(); ++i) {
        uint16_t word = 0;
        for (int b = 7; b >= 0; --b) word = static_cast<uint16_t>((word << 2) | (((received[i] >> b) & 1) << 1) | ((sent[i] >> b) & 1));
        out.push_back(static_cast<uint8_t>(word >> 8));
        out.push_back(static_cast<uint8_t>(word & 0xFF));
    }
    return out;
}

// The received bytes with the CRC placed two bits after the n bytes.
std::vector<uint8_t> withCrc(std::vector<uint8_t> received, uint8_t crc) {
    const size_t n = received.size();
    received.resize(n + 2, 0);
    received[n] |= static_cast<uint8_t>(crc >> 2);
    received[n + 1] |= static_cast<uint8_t>((crc & 3) << 6);
    return received;
}

TEST(LinkCrc, PairVectors) {
    struct Case {
        std::vector<uint8_t> sent, received;
    };
    const Case cases[] = {
        {{0xA0, 0x00, 0x7D}, {0xD2, 0x82, 0x20}},
        {{0x00}, {0xFF}},
        {{0xFF}, {0x00}},
        {{0x3E, 0x00, 0x7D, 0x12, 0x34}, {0xD2, 0x82, 0x20, 0x12, 0x34}},
    };
    for (const Case& c : cases) {
        const uint8_t crc = crc8Bitwise(pairs(c.sent, c.received));
        const std::vector<uint8_t> good = withCrc(c.received, crc);
        EXPECT_TRUE(LinkCrcMatches(c.sent.data(), good.data(), c.sent.size()));
        // One bit off anywhere: in the data of either direction or in the CRC.
        for (size_t bit = 0; bit < c.sent.size() * 8; ++bit) {
            std::vector<uint8_t> sent = c.sent;
            sent[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            EXPECT_FALSE(LinkCrcMatches(sent.data(), good.data(), sent.size())) << "sent bit " << bit;
            std::vector<uint8_t> received = good;
            received[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            EXPECT_FALSE(LinkCrcMatches(c.sent.data(), received.data(), sent.size())) << "received bit " << bit;
        }
        for (int k = 0; k < 8; ++k) {
            const std::vector<uint8_t> bad = withCrc(c.received, static_cast<uint8_t>(crc ^ (1 << k)));
            EXPECT_FALSE(LinkCrcMatches(c.sent.data(), bad.data(), c.sent.size()));
        }
    }
}

TEST(LinkCrc, ReportsTheCrcText) {
    const uint8_t sent[1] = {0};
    const uint8_t received[3] = {0, 0xFF, 0xFF};
    EXPECT_EQ(CheckLinkCrc(sent, received, 1), static_cast<HRESULT>(0x800405EFu));
}

TEST(Kc7302Headers, RawHeadersFromCommandAndAddress) {
    // Headers sent as fixed bytes decode to these (C, a) pairs.
    struct Case {
        uint8_t c;
        uint32_t a;
        std::array<uint8_t, 3> bytes;
    };
    const Case cases[] = {
        {0x28, 0, {0xA0, 0x00, 0x7D}},   // status
        {0x3F, 0, {0xFC, 0x00, 0x7D}},   // configuration identity
        {0x3E, 1, {0xFA, 0x00, 0x7D}},   // trimmer page of memory 0
        {0x3E, 5, {0xFA, 0x80, 0x7D}},   // ... of memory 1 (r = 0x80)
        {0x0F, 1, {0x3E, 0x00, 0x7D}},   // working trimmer page
        {0x3E, 0, {0xF8, 0x00, 0x7D}},   // active memory
        {0x3D, 0, {0xF4, 0x00, 0x7D}},   // make memory 0 active
        {0x3D, 8, {0xF4, 0x40, 0x7D}},   // make memory 2 active
        {0x20, 0, {0x80, 0x00, 0x7D}},   // buffer read
        {0x31, 120, {0xC4, 0x78, 0x7D}}, // load the control page (bank 0)
    };
    for (const Case& c : cases) EXPECT_EQ(PackCommandHeader(ChipFamily::KC7302, c.c, c.a), c.bytes) << int(c.c);
}

}  // namespace
}  // namespace keel::chips
