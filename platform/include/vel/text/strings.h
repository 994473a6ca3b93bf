// String helpers: blanks are the characters <= ' ' (control characters included), case folding
// is ASCII only, so results do not depend on the locale.
#pragma once

#include <string>
#include <string_view>

namespace vel {

// Removes leading and trailing characters <= ' ' (control characters and the blank).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string_view TrimView(std::string_view s);

// Equal when equal after folding A-Z to a-z; other bytes compare exactly.
bool SameText(std::string_view a, std::string_view b);
// A-Z / a-z only; other bytes (UTF-8 sequences included) stay.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

}  // namespace vel
