// The line forms of the DSP map: segment lines "SG <name> <code> <start> <end>" (code decimal:
// 0 P, 1 X, 2 Y; start and end hexadecimal) and symbol lines "SY <name> <value>" (hexadecimal).
// Fields are separated by blanks; a field is one token of any length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sigwork::detail {

// The segment that ends the part of the map that is read.
inline constexpr std::string_view kMapEnd = "__mem_next_free_locs__";

struct SegmentLine {
    std::string name;
    int code = 0;
    uint32_t start = 0;
    uint32_t end = 0;
};

// The number of leading fields that convert (kind, name, code, start, end), 0 for an empty line.
int scanSegmentLine(std::string_view line, SegmentLine& out);
// The same for (kind, name, value).
int scanSymbolLine(std::string_view line, std::string& name, uint32_t& value);
// The first token, empty when there is none.
std::string_view firstToken(std::string_view line);
// 'P', 'X', 'Y' for the codes 0, 1, 2; 0 for any other.
char memoryOfCode(int code);

}  // namespace sigwork::detail
