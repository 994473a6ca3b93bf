/*
 * Moves register bits between packed bytes and an array that holds one byte per bit, most
 * significant bit first, and reads or writes bit fields as numbers. Byte counts are capped at 64
 * and field positions are checked by inside, so nothing touches memory past the 512 entries.
 */
#include "keel/bits/bit_array.h"

#include <algorithm>
#include <cstring>

namespace keel {
namespace {

bool inside(std::int32_t i) { return i >= 0 && i < BitArray::kEntries; }

}  // namespace

void BitArray::Clear() { std::memset(entries_, 0, sizeof entries_); }

void BitArray::FromBytes(const std::uint8_t* data, std::int32_t n) {
    n = std::min(n, kBytes);
    for (std::int32_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) entries_[8 * i + b] = (data[i] >> (7 - b)) & 1u;
}

std::int32_t BitArray::ToBytes(std::uint8_t* buffer, std::int32_t n) const {
    if (n <= 0) return 0;
    n = std::min(n, kBytes);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>((byte << 1) | (entries_[8 * i + b] & 1u));
        buffer[i] = byte;
    }
    return n;
}

// Walks from hi down to lo and shifts value right at each step. For example, lo 4, hi 6 and value
// 5 (binary 101) set entries 4, 5 and 6 to 1, 0 and 1.
void BitField::SetValue(std::int32_t value) {
    for (std::int32_t i = hi_; i >= lo_; --i) {
        if (inside(i)) entries_[i] = static_cast<std::uint8_t>(value & 1);
        value >>= 1;
    }
}

std::uint32_t BitField::Value() const {
    std::uint32_t result = 0;
    for (std::int32_t i = lo_; i <= hi_; ++i) result = (result << 1) | (inside(i) ? entries_[i] & 1u : 0u);
    return result;
}

void BitField::Assign(const BitField& other) {
    for (std::int32_t i = 0; i <= hi_ - lo_; ++i) {
        const std::int32_t from = other.lo_ + i;
        const std::int32_t to = lo_ + i;
        if (inside(to)) entries_[to] = inside(from) ? other.entries_[from] : 0;
    }
}

}  // namespace keel
