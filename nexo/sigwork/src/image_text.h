// EEPROM image text: one record "R<address> <word>" per line (hexadecimal), addresses rising by
// one from the first record. The dump writes the same form, so a dump reads back as an image.
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sigwork::detail {

inline constexpr size_t kMaxImageWords = 8191;

struct EepromImage {
    uint16_t first = 0;
    std::vector<uint16_t> words;
    uint16_t checksum = 0;  // 16-bit sum of the words
};

// Reads an image: the first line must be a record with the letter R; each later record must
// carry the next address (its letter is not tested); the first line that is not a record ends
// the image, and no record may follow it; at most kMaxImageWords words, none past 0xFFFF.
// Returns 0, or 0x722 for an image that breaks a rule.
int readEepromImage(std::istream& in, EepromImage& image);

// One line "R%.4X %.4X" for each word from start, each ended by eol.
std::string dumpText(uint16_t start, std::span<const uint16_t> words, std::string_view eol);

}  // namespace sigwork::detail
