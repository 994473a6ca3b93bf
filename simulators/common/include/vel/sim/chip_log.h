// What the simulated controller chips record: every frame as the chip understood it, and the
// frames it refused (a test of a well-behaved host expects no violation).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vel::sim {

// One frame as the chip understood it.
struct ChipCommand {
    int64_t atMs = 0;                 // vel::ProcessClock() time
    std::array<uint8_t, 3> header{};  // the first three host bytes
    uint8_t c = 0;                    // command code (bank bit included)
    uint32_t a = 0;                   // address
    bool crc = false;                 // the frame carried a CRC
    std::vector<uint8_t> data;        // host bytes after the header (writes)
    bool programmingVoltage = false;  // a burn frame
};

// A frame the chip refused, and why.
struct ChipViolation {
    int64_t atMs = 0;
    std::string what;
    std::array<uint8_t, 3> header{};
};

// The command code and address of each logged frame, in order.
inline std::vector<std::pair<uint8_t, uint32_t>> CommandsOf(const std::vector<ChipCommand>& log) {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    out.reserve(log.size());
    for (const ChipCommand& c : log) out.emplace_back(c.c, c.a);
    return out;
}

}  // namespace vel::sim
