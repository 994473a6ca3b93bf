/*
 * Tests BitArray and BitField. Bytes load and store most significant bit first, and counts of zero
 * or less do nothing. A field writes its value's low bits from the field's top position down,
 * repeating the sign bit above bit 31, and reads back at most the last 32 bits. Positions outside
 * the 512-bit array are ignored on write and read as 0.
 */
#include "keel/bits/bit_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using keel::BitArray;

TEST(BitArray, FromBytesIsMostSignificantBitFirst) {
    BitArray a;
    const std::uint8_t byte = 0x80;
    a.FromBytes(&byte, 1);
    EXPECT_EQ(a.Entry(0), 1);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(a.Entry(i), 0) << i;
}

TEST(BitArray, ToBytesRoundTripsAndCounts) {
    std::vector<std::uint8_t> in(32);
    // i × 37 + 5 gives 32 distinct bytes, so a misplaced byte would be caught.
    for (int i = 0; i < 32; ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 5);
    BitArray a;
    a.FromBytes(in.data(), 32);

    // The buffer is one byte larger and prefilled with 0xAA to show that ToBytes writes exactly n
    // bytes.
    std::vector<std::uint8_t> out(33, 0xAA);
    EXPECT_EQ(a.ToBytes(out.data(), 0), 0);
    EXPECT_EQ(out[0], 0xAA);  // n = 0 writes nothing
    EXPECT_EQ(a.ToBytes(out.data(), -3), 0);
    EXPECT_EQ(a.ToBytes(out.data(), 32), 32);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 32), in);
    EXPECT_EQ(out[32], 0xAA);
}

TEST(BitArray, FromBytesWithNonPositiveCountChangesNothing) {
    BitArray a;
    const std::uint8_t byte = 0xFF;
    a.FromBytes(&byte, 0);
    a.FromBytes(&byte, -1);
    EXPECT_EQ(a.Entry(0), 0);
}

TEST(BitField, FieldSpanningBytesIsPackedMsbFirst) {
    // Bits 18..25: the low six bits of byte 2 and the top two bits of byte 3.
    BitArray a;
    // 0xA5 is 10100101; its top six bits land in bits 18 to 23 (the low bits of byte 2) and its
    // last two in bits 24 and 25.
    a.Field(18, 25).SetValue(0xA5);
    std::uint8_t out[4];
    a.ToBytes(out, 4);
    EXPECT_EQ(out[2], 0x29);  // 00 101001
    EXPECT_EQ(out[3], 0x40);  // 01 000000
    EXPECT_EQ(a.Field(18, 25).Value(), 0xA5u);
}

TEST(BitField, NegativeValueKeepsTwosComplementLowBits) {
    BitArray a;
    a.Field(26, 33).SetValue(-1);
    for (int i = 26; i <= 33; ++i) EXPECT_EQ(a.Entry(i), 1);
    EXPECT_EQ(a.Entry(25), 0);
    EXPECT_EQ(a.Entry(34), 0);
    EXPECT_EQ(a.Field(26, 33).Value(), 255u);
    EXPECT_EQ(keel::SignExtend(a.Field(26, 33).Value(), 8), -1);
    a.Field(26, 33).SetValue(-20);
    EXPECT_EQ(keel::SignExtend(a.Field(26, 33).Value(), 8), -20);
}

TEST(BitField, OneBitFieldTakesOnlyBitZero) {
    BitArray a;
    // A one-bit field keeps only bit 0 of the value: 2 stores 0 and 3 stores 1.
    a.Field(50, 50).SetValue(2);
    EXPECT_EQ(a.Entry(50), 0);
    a.Field(50, 50).SetValue(3);
    EXPECT_EQ(a.Entry(50), 1);
}

TEST(BitField, WideFieldRepeatsSignAndValueKeepsLastThirtyTwo) {
    BitArray a;
    a.Field(0, 39).SetValue(-2);  // 40 bits: eight sign copies above bit 31
    for (int i = 0; i < 39; ++i) EXPECT_EQ(a.Entry(i), 1) << i;
    EXPECT_EQ(a.Entry(39), 0);
    // The value keeps only the last 32 of the 40 bits, giving 0xFFFFFFFE.
    EXPECT_EQ(a.Field(0, 39).Value(), 0xFFFFFFFEu);
    a.Clear();
    a.Field(0, 39).SetValue(5);
    EXPECT_EQ(a.Field(0, 39).Value(), 5u);
}

TEST(BitField, ReversedRangeReadsZero) {
    BitArray a;
    a.Field(0, 15).SetValue(0xFFFF);
    EXPECT_EQ(a.Field(10, 9).Value(), 0u);
}

TEST(BitField, AssignTakesLengthFromDestination) {
    BitArray a;
    a.Field(0, 7).SetValue(0xB7);  // 1011 0111
    // The destination is four bits wide, so it takes the source's first four bits, 1011 = 0xB, and
    // leaves bit 104 untouched.
    a.Field(100, 103).Assign(a.Field(0, 7));
    EXPECT_EQ(a.Field(100, 103).Value(), 0xBu);
    EXPECT_EQ(a.Entry(104), 0);
}

TEST(BitField, PositionsOutsideTheArrayAreIgnored) {
    BitArray a;
    // Only positions 508 to 511 exist; reading 508 to 515 gives 1111 followed by four zeros, which
    // is 0xF0.
    a.Field(508, 515).SetValue(0xFF);
    EXPECT_EQ(a.Field(508, 511).Value(), 0xFu);
    EXPECT_EQ(a.Field(508, 515).Value(), 0xF0u);  // entries past the end read 0
    // Positions -4 to -1 are dropped, so bits 0 to 3 receive the low four bits of 0xFF.
    a.Field(-4, 3).SetValue(0xFF);
    EXPECT_EQ(a.Field(0, 3).Value(), 0xFu);
    std::uint8_t big[80] = {};
    big[70] = 0xFF;
    // Of the 80 bytes only 64 are loaded, and ToBytes reports 64 bytes written.
    a.FromBytes(big, 80);  // capped at 64 bytes
    std::uint8_t out[80] = {};
    EXPECT_EQ(a.ToBytes(out, 80), 64);
}

}  // namespace
