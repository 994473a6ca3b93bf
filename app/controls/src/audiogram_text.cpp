/*
 * Converts the air, bone and ucl audiogram curves to and from line-based "KEY=value" text, where a
 * key is a two-letter prefix (LL, BC, US) followed by a frequency from kAudiogramFrequencies.
 * audiogramToText writes every point. It goes frequency by frequency, then curve by curve, with
 * each value rounded to whole dB. audiogramFromText starts from cleared curves and fills only the
 * points whose keys it recognises. It skips lines without '=' or with unknown keys, and it keeps
 * the first entry for a repeated key. A value must be an optionally signed decimal integer that
 * fits int32; any other value stores kAudiogramMissing.
 */
#include "vel/controls/audiogram_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "vel/text/number.h"

namespace vel::controls {

namespace {

// The index into this array is the curve kind used throughout: 0 air, 1 bone, 2 ucl; curveOf and
// the order array in audiogramToText follow the same order.
constexpr std::array<std::string_view, 3> kPrefixes = {"LL", "BC", "US"};

// Any kind other than 0 or 1 selects ucl.
AudiogramCurve& curveOf(AudiogramCurves& c, std::size_t kind) {
    return kind == 0 ? c.air : kind == 1 ? c.bone : c.ucl;
}

// Present values are rounded and then clamped to the int32 range, so every written value is one
// that readValue accepts when read back.
int64_t wholeDb(double v) {
    if (!audiogramValuePresent(v)) return static_cast<int64_t>(kAudiogramMissing);
    int64_t r = RoundHalfEven(v);
    return std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Trims spaces and tabs, takes one optional sign, then requires only digits: " -20 " gives -20 and
// "+5" gives 5, while "12dB", "" or "-" give nothing.
std::optional<int32_t> readValue(std::string_view v) {
    while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int64_t magnitude = 0;
    for (char c : v) {
        magnitude = magnitude * 10 + (c - '0');
        // Stops as soon as the magnitude passes 2^31, so long digit strings cannot overflow the
        // int64; 2^31 itself passes, so "-2147483648" parses, while "2147483648" fails at the next
        // check.
        if (magnitude > int64_t{1} << 31) return std::nullopt;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The curve and point a key names, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> keyIndex(std::string_view key) {
    // Anything shorter than a prefix plus one digit cannot name a point.
    if (key.size() < 3) return std::nullopt;
    for (std::size_t kind = 0; kind < kPrefixes.size(); ++kind) {
        // Only the prefix ignores case; the digits must equal the frequency's plain decimal text,
        // and the key is not trimmed, so "ll250" matches but "LL0250" and "LL250 " do not.
        if (!equalsIgnoringCase(key.substr(0, 2), kPrefixes[kind])) continue;
        std::string_view digits = key.substr(2);
        for (std::size_t i = 0; i < kAudiogramPoints; ++i)
            if (digits == std::to_string(kAudiogramFrequencies[i])) return std::make_pair(kind, i);
    }
    return std::nullopt;
}

}  // namespace

AudiogramCurves AudiogramCurves::cleared() {
    AudiogramCurves c;
    c.air.fill(kAudiogramMissing);
    c.bone.fill(kAudiogramMissing);
    c.ucl.fill(kAudiogramMissing);
    return c;
}

std::string audiogramToText(const AudiogramCurves& curves) {
    std::string out;
    const std::array<const AudiogramCurve*, 3> order = {&curves.air, &curves.bone, &curves.ucl};
    for (std::size_t i = 0; i < kAudiogramPoints; ++i)
        for (std::size_t kind = 0; kind < order.size(); ++kind) {
            out += kPrefixes[kind];
            out += std::to_string(kAudiogramFrequencies[i]);
            out += '=';
            out += std::to_string(wholeDb((*order[kind])[i]));
            out += "\r\n";
        }
    return out;
}

AudiogramCurves audiogramFromText(std::string_view text) {
    AudiogramCurves result = AudiogramCurves::cleared();
    std::array<std::array<bool, kAudiogramPoints>, 3> seen{};
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at "\r", "\n" or "\r\n"; other pairs such as "\n\r" count as two breaks, and
        // the empty line between them has no '=' and is skipped.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;

        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto index = keyIndex(line.substr(0, eq));
        if (!index) continue;
        auto [kind, i] = *index;
        // The first entry for a point wins, even when its value did not parse.
        if (seen[kind][i]) continue;
        seen[kind][i] = true;
        auto value = readValue(line.substr(eq + 1));
        // An unparseable value stores the missing marker rather than leaving the point unset.
        curveOf(result, kind)[i] = value ? *value : kAudiogramMissing;
    }
    return result;
}

}  // namespace vel::controls
