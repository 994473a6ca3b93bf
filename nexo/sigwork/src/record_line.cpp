/*
 * Reads text lines with a length cap and splits a record line into a letter, a hexadecimal address
 * and a hexadecimal value. readLine delivers one line without its newline and flags it when cut;
 * parseRecordLine takes the first character as the letter without testing it, then reads both
 * numbers with hexField, which skips leading blanks, accepts an optional "0x" and flags values
 * past 32 bits.
 */
#include "record_line.h"

namespace sigwork::detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks, an optional "0x", then hexadecimal digits; false without a digit.
bool hexField(std::string_view line, size_t& pos, uint32_t& value, bool& over) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // "0x" is skipped only when a hex digit follows, so "0xG" reads the digit 0 and stops at 'x'.
    if (pos + 2 < line.size() && line[pos] == '0' && (line[pos + 1] == 'x' || line[pos + 1] == 'X') &&
        hexDigit(line[pos + 2]) >= 0)
        pos += 2;
    uint64_t v = 0;
    over = false;
    size_t digits = 0;
    for (int d; pos < line.size() && (d = hexDigit(line[pos])) >= 0; ++pos, ++digits) {
        v = v << 4 | static_cast<uint64_t>(d);
        // Only the low 32 bits are kept: "123456789" gives 0x23456789 with the overflow flag set.
        if (v > 0xFFFFFFFFu) {
            over = true;
            v &= 0xFFFFFFFFu;
        }
    }
    value = static_cast<uint32_t>(v);
    return digits > 0;
}

}  // namespace

bool parseRecordLine(std::string_view line, RecordLine& out) {
    if (line.empty()) return false;
    out = RecordLine{};
    out.letter = line[0];
    size_t pos = 1;
    bool over = false;
    if (!hexField(line, pos, out.address, out.addressOver)) return false;
    // A blank must separate the two numbers, so "R0100,0005" is refused.
    if (pos >= line.size() || !isBlank(line[pos])) return false;
    if (!hexField(line, pos, out.value, over)) return false;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // Anything but blanks after the value refuses the line.
    return pos == line.size();
}

bool readLine(std::istream& in, std::string& line, bool& cut) {
    line.clear();
    cut = false;
    bool any = false;
    // The newline ends the line and is not stored, while '\r' is kept and counts as a blank;
    // characters past kMaxLine are dropped with cut set, and the rest of the line is still
    // consumed. The result is false only at end of input with nothing read, so a last line without
    // a newline still counts.
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') return true;
        if (line.size() < kMaxLine)
            line.push_back(static_cast<char>(c));
        else
            cut = true;
    }
    return any;
}

}  // namespace sigwork::detail
