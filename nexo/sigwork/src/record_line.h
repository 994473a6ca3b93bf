// One line of a DSP load file or an EEPROM image: a letter, an address and a word in
// hexadecimal ("P1000 0022", "R1B23 0005").
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace sigwork::detail {

struct RecordLine {
    char letter = 0;
    uint32_t address = 0;
    bool addressOver = false;  // the address does not fit 32 bits
    uint32_t value = 0;        // the low 32 bits of the word
};

// True when the line holds all three fields: the letter, the address right after it (blanks
// and a "0x" allowed before its digits), one or more blanks, the value; only blanks (and a CR)
// may follow.
bool parseRecordLine(std::string_view line, RecordLine& out);

// The next line without its line feed; false at the end of the input. Lines longer than
// kMaxLine are cut there and come back with cut set.
inline constexpr size_t kMaxLine = 4096;
bool readLine(std::istream& in, std::string& line, bool& cut);

}  // namespace sigwork::detail
