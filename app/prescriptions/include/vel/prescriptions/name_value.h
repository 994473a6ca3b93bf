// Texts of "name=value" lines (settings, device information, audiograms): lines end with CR LF,
// LF or CR; a line's name is the text before its first "="; names compare ignoring ASCII case and
// the first line of a name wins. Names and values are not trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::prescriptions {

std::vector<std::string_view> splitLines(std::string_view text);

// The items of a comma-separated list (none for an empty text).
std::vector<std::string_view> splitList(std::string_view text);

// The value of the first line with that name; nothing when no line has it.
std::optional<std::string_view> lineValue(std::string_view text, std::string_view name);

// Replaces the value of the first line with that name, or appends "name=value" as a new line.
// The lines are joined with CR LF.
std::string withLineValue(std::string_view text, std::string_view name, std::string_view value);

// The lines joined with CR LF.
std::string joinLines(const std::vector<std::string>& lines);

// The integer of a value (vel::TryStrToInt), or the fallback when it is missing or not a number.
int32_t lineInteger(std::string_view text, std::string_view name, int32_t fallback);

}  // namespace vel::prescriptions
