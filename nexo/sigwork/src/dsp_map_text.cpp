/*
 * Splits DSP map lines into blank-separated tokens and converts their fields. tokens cuts a line
 * into at most a given number of tokens, and decimal and hexadecimal each accept only a whole
 * token. scanSegmentLine and scanSymbolLine return how many leading fields converted, so the
 * caller can tell an empty line (0) from a malformed one. The first token, the kind, is counted
 * but never checked here.
 */
#include "dsp_map_text.h"

#include <limits>
#include <vector>

namespace sigwork::detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string_view> tokens(std::string_view line, size_t most) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    // Tokens past most are never looked at: tokens("SY a 10 x", 3) gives SY, a and 10.
    while (out.size() < most) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        if (pos == line.size()) break;
        const size_t begin = pos;
        while (pos < line.size() && !isBlank(line[pos])) ++pos;
        out.push_back(line.substr(begin, pos - begin));
    }
    return out;
}

// A whole token as a decimal number (a sign allowed); large values saturate.
bool decimal(std::string_view t, int& value) {
    size_t pos = 0;
    bool negative = false;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
    if (pos == t.size()) return false;
    long long v = 0;
    for (; pos < t.size(); ++pos) {
        if (t[pos] < '0' || t[pos] > '9') return false;
        // Accumulation stops once v reaches the int maximum, so the long long cannot overflow
        // while the remaining characters are still checked as digits; "-99999999999" gives minus
        // the int maximum.
        if (v < std::numeric_limits<int>::max()) v = v * 10 + (t[pos] - '0');
    }
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    value = static_cast<int>(negative ? -v : v);
    return true;
}

// A whole token as a hexadecimal number with an optional "0x"; the low 32 bits are kept.
bool hexadecimal(std::string_view t, uint32_t& value) {
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.empty()) return false;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Leading digits shift out of the 32 bits: "123456789" gives 0x23456789. A lone "0x" is
        // not stripped and fails on the x.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

}  // namespace

int scanSegmentLine(std::string_view line, SegmentLine& out) {
    const auto t = tokens(line, 5);
    if (t.size() < 2) return static_cast<int>(t.size());
    out.name = std::string(t[1]);
    // out is filled field by field, so on a lower count the earlier fields already hold their
    // values.
    if (t.size() < 3 || !decimal(t[2], out.code)) return 2;
    if (t.size() < 4 || !hexadecimal(t[3], out.start)) return 3;
    if (t.size() < 5 || !hexadecimal(t[4], out.end)) return 4;
    return 5;
}

int scanSymbolLine(std::string_view line, std::string& name, uint32_t& value) {
    const auto t = tokens(line, 3);
    if (t.size() < 2) return static_cast<int>(t.size());
    name = std::string(t[1]);
    if (t.size() < 3 || !hexadecimal(t[2], value)) return 2;
    return 3;
}

std::string_view firstToken(std::string_view line) {
    const auto t = tokens(line, 1);
    return t.empty() ? std::string_view() : t[0];
}

char memoryOfCode(int code) {
    switch (code) {
    case 0: return 'P';
    case 1: return 'X';
    case 2: return 'Y';
    default: return 0;
    }
}

}  // namespace sigwork::detail
