// The text form of a hive file (UTF-8, "\n" line ends):
//
//   Vel Registry Hive 1
//
//   [HKEY_LOCAL_MACHINE]
//
//   [HKEY_LOCAL_MACHINE\Software]
//   @="default value"
//   "Count"=dword:0000002a
//   "Data"=hex:01,02,ff
//   "Text"="line 1\r\nline \"2\""
//
// - The first line is the header above, exactly.
// - Every key, the root included, has a section "[<root name>\<path>]", also when it holds
//   no values. Sections come parents first, siblings in ASCII-folded name order; values
//   inside a section likewise, the default value "@" first. A blank line precedes each section.
// - Key names are written as they are (they cannot hold "\" or control characters).
// - Value names and SZ data are quoted with these escapes: \\ backslash, \" quote,
//   \r CR, \n LF, \t TAB, \xHH any other byte (two hex digits); the writer uses \xHH for the
//   other control bytes (00-1F, 7F) and for every byte that is not part of well-formed UTF-8,
//   so that any byte string round-trips and the file stays valid UTF-8.
// - DWORD is "dword:" with exactly eight hex digits; BINARY is "hex:" with comma-separated
//   two-digit hex bytes (none for empty data).
// - The reader also accepts blank lines, lines starting with ";" (comments), a CR before
//   the LF, sections in any order (missing parents are implied) and upper-case hex digits.
//   Anything else is an error with its line number: unknown lines, bad escapes, raw control
//   characters inside quotes, a key or a value named twice, a section of another root.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "key_tree.h"

namespace vel::reg {

inline constexpr std::string_view kHiveHeader = "Vel Registry Hive 1";

struct ParseError {
    size_t line = 0;  // 1-based
    std::string message;
};

// Parses a whole hive whose sections must start with rootName. False with err set on error.
bool parseHive(std::string_view text, std::string_view rootName, Key& out, ParseError& err);

// The canonical text of a hive.
std::string writeHive(const Key& root, std::string_view rootName);

// A quoted, escaped string as used for value names and SZ data.
std::string quoteString(std::string_view bytes);

}  // namespace vel::reg
