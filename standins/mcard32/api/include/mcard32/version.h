// The driver's version text read as numbers (C++ callers). The text holds decimal numbers
// separated by "."; reading stops at the first character that does not continue them, and at
// most three are read. A number too large for an int32_t makes the whole text unreadable.
//
//   mcard32::Version v = mcard32::ParseVersion(text, MCARD_VERSION_TEXT_SIZE);
//   if (v.count == 3) ...   // "3.0.14": {3, 0, 14}
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mcard32 {

struct Version {
    std::array<int32_t, 3> numbers{};  // those not read are 0
    int count = 0;                     // numbers read; 0 for a text that does not start with one
};

// Reads at most size bytes of text (a NUL ends it sooner).
inline Version ParseVersion(const char* text, size_t size) {
    Version v;
    if (!text) return v;
    size_t i = 0;
    auto digit = [&](size_t at) { return at < size && text[at] >= '0' && text[at] <= '9'; };
    while (v.count < 3 && digit(i)) {
        int64_t n = 0;
        for (; digit(i); ++i) {
            n = n * 10 + (text[i] - '0');
            if (n > INT32_MAX) return Version{};
        }
        v.numbers[static_cast<size_t>(v.count++)] = static_cast<int32_t>(n);
        if (v.count == 3 || i >= size || text[i] != '.' || !digit(i + 1)) break;
        ++i;
    }
    return v;
}

}  // namespace mcard32
