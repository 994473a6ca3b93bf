// In-memory form of a hive: a tree of keys, each with named values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vel/registry.h"
#include "vel/text/utf.h"

namespace vel::reg {

struct Value {
    RegType type = RegType::SZ;
    std::vector<uint8_t> data;  // SZ: UTF-8 bytes without terminator; DWORD: 4 bytes little endian

    bool operator==(const Value&) const = default;
};

// Map keys hold the names in their first case; lookups fold ASCII case, and iteration gives
// the stable folded order used for enumeration and for the hive file.
struct Key {
    std::map<std::string, std::unique_ptr<Key>, AsciiILess> subkeys;
    std::map<std::string, Value, AsciiILess> values;

    const Key* find(std::string_view name) const;
    Key* find(std::string_view name);
    // The subkey named so, created when missing; *created tells which.
    Key& obtain(std::string_view name, bool* created = nullptr);
};

// Keys nest at most this deep below a hive's root (deeper paths are refused, so that a damaged
// hive cannot exhaust the stack of the recursive writer and destructor).
inline constexpr size_t kMaxKeyDepth = 512;

// A key name: not empty, no "\", no control characters, well-formed UTF-8.
bool isValidKeyName(std::string_view name);

// Splits "a\b\c" at "\"; empty components (leading, trailing, doubled separators) are skipped.
std::vector<std::string_view> splitKeyPath(std::string_view path);

}  // namespace vel::reg
