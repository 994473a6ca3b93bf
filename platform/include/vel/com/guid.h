// GUIDs: the record, text forms and a compile-time literal.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vel/com/types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
        if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
        if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
        if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
        for (int i = 0; i < 8; ++i)
            if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
        return std::strong_ordering::equal;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFCATID = const CATID&;

inline constexpr GUID GUID_NULL{};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and returns the characters
// written including the terminator, or 0 when cchMax is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
// Reads the braced 38-character form, hex digits of either case; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace vel {

namespace detail {
consteval uint32_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    throw "invalid hex digit in GUID literal";
}
consteval uint32_t hexField(std::string_view s, size_t pos, size_t digits) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) v = (v << 4) | hexValue(s[pos + i]);
    return v;
}
}  // namespace detail

// vel::guid("{906ECC4B-D366-4E5D-938A-9D9E0E278F15}") or without braces, at compile time.
consteval GUID guid(std::string_view s) {
    if (s.size() == 38) {
        if (s.front() != '{' || s.back() != '}') throw "GUID literal needs both braces";
        s = s.substr(1, 36);
    }
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "malformed GUID literal";
    GUID g{};
    g.Data1 = detail::hexField(s, 0, 8);
    g.Data2 = static_cast<uint16_t>(detail::hexField(s, 9, 4));
    g.Data3 = static_cast<uint16_t>(detail::hexField(s, 14, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::hexField(s, 19, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::hexField(s, 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::hexField(s, 24 + 2 * i, 2));
    return g;
}

// Braced upper-case text, as StringFromGUID2 writes it, in UTF-8.
std::string guidToString(const GUID& g);
// Accepts the braced 38-character form in either case.
std::optional<GUID> guidFromString(std::string_view text);

}  // namespace vel
