// BitArray and BitField: build and take apart packed register blocks, most significant bit first.
//
// A BitArray holds 512 entries (64 bytes), one byte per bit; entry 0 is bit 7 of byte 0.
// A BitField names entries lo..hi inclusive; lo is the field's most significant bit.
// Positions and byte counts outside the array are ignored: nothing reads or writes past it.
#pragma once

#include <cstdint>

namespace keel {

class BitArray;

class BitField {
public:
    BitField(std::uint8_t* entries, std::int32_t lo, std::int32_t hi) : entries_(entries), lo_(lo), hi_(hi) {}

    // Writes value: entry hi takes bit 0, hi-1 bit 1, ... (arithmetic shift, so wide fields
    // repeat the sign bit and narrow fields keep the low bits in two's complement).
    void SetValue(std::int32_t value);
    // Entries lo..hi as an unsigned number, lo most significant; only the last 32 entries count;
    // 0 when hi < lo.
    std::uint32_t Value() const;
    // Copies hi-lo+1 entries (this field's length) from other, starting at other's lo.
    void Assign(const BitField& other);

    std::int32_t lo() const { return lo_; }
    std::int32_t hi() const { return hi_; }

private:
    std::uint8_t* entries_;
    std::int32_t lo_;
    std::int32_t hi_;
};

class BitArray {
public:
    static constexpr std::int32_t kEntries = 512;
    static constexpr std::int32_t kBytes = kEntries / 8;

    BitArray() { Clear(); }

    void Clear();
    // Entries 8i..8i+7 := bits of data[i], bit 7 first; n <= 0 does nothing, n is capped at 64.
    void FromBytes(const std::uint8_t* data, std::int32_t n);
    // buffer[i] := entries 8i..8i+7; returns n (capped at 64), or 0 when n <= 0.
    std::int32_t ToBytes(std::uint8_t* buffer, std::int32_t n) const;

    BitField Field(std::int32_t lo, std::int32_t hi) { return BitField(entries_, lo, hi); }
    std::uint8_t Entry(std::int32_t i) const { return (i >= 0 && i < kEntries) ? entries_[i] : 0; }

private:
    std::uint8_t entries_[kEntries];
};

// Sign-extends the low `bits` bits of a field value.
constexpr std::int32_t SignExtend(std::uint32_t value, int bits) {
    if (bits <= 0 || bits >= 32) return static_cast<std::int32_t>(value);
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t mask = (sign << 1) - 1u;
    value &= mask;
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

}  // namespace keel
