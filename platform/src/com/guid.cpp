/*
 * Converts GUIDs to and from the 38-character braced text form, writing uppercase hex and reading
 * either case. guidToString and guidFromString do the work. The COM entry points StringFromGUID2,
 * CLSIDFromString and IIDFromString only widen or narrow characters around them, so all of them
 * produce and accept exactly the same format.
 */
#include "vel/com/guid.h"

#include <cstdio>

namespace vel {

std::string guidToString(const GUID& g) {
    char buf[40];
    // The first two bytes of Data4 come before the last hyphen. The 38 characters plus the NUL fit
    // in the 40-byte buffer.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Reads no more than the given digits and does no bounds check; guidFromString has already checked
// the length is 38.
bool readHex(std::string_view s, size_t pos, size_t digits, uint32_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = hexDigit(s[pos + i]);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint32_t>(d);
    }
    return true;
}
}  // namespace

std::optional<GUID> guidFromString(std::string_view s) {
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-')
        return std::nullopt;
    GUID g{};
    uint32_t v;
    if (!readHex(s, 1, 8, v)) return std::nullopt;
    g.Data1 = v;
    if (!readHex(s, 10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!readHex(s, 15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // Data4 pairs start at 20 and 22, before the hyphen at 24, then every second position from 25
    // to 35.
    const size_t pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(s, pos[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

}  // namespace vel

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
    // Needs 38 characters plus a terminator. Returns 39 on success and 0 when the buffer is null
    // or too small.
    if (!buffer || cchMax < 39) return 0;
    std::string s = vel::guidToString(guid);
    for (size_t i = 0; i < s.size(); ++i) buffer[i] = static_cast<OLECHAR>(s[i]);
    buffer[s.size()] = 0;
    return static_cast<int>(s.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) return CO_E_CLASSSTRING;
    std::string narrow;
    for (const OLECHAR* p = text; *p; ++p) {
        // Non-ASCII characters are rejected. Copying stops once the text passes 38 characters, and
        // guidFromString then rejects any length other than 38.
        if (*p > 0x7F || narrow.size() > 38) return CO_E_CLASSSTRING;
        narrow.push_back(static_cast<char>(*p));
    }
    auto g = vel::guidFromString(narrow);
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    HRESULT hr = CLSIDFromString(text, iid);
    // A malformed IID reports E_INVALIDARG instead of CO_E_CLASSSTRING. Other results pass through
    // unchanged.
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
