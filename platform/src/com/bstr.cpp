/*
 * Implements a BSTR as a pointer just past a four-byte length prefix in one malloc block, with the
 * length counted in bytes and the data followed by zero bytes. The Sys functions allocate, resize
 * and free such blocks, and they return nullptr or FALSE on failure. vel::BStr and allocBstr build
 * on them and throw std::bad_alloc instead.
 */
#include "vel/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "vel/text/utf.h"

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr UINT kMaxBytes = std::numeric_limits<UINT>::max() - 16;

uint32_t* header(BSTR s) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

BSTR allocBytes(const void* bytes, UINT byteLength) {
    if (byteLength > kMaxBytes) return nullptr;
    // Layout for byteLength 3: 4 prefix bytes, 3 data bytes and 3 zero bytes, 10 bytes in all, so
    // the OLECHAR at data offset 4 is zero.
    auto* block = static_cast<char*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    uint32_t len = byteLength;
    std::memcpy(block, &len, kPrefix);
    char* data = block + kPrefix;
    if (bytes) std::memcpy(data, bytes, byteLength);
    else std::memset(data, 0, byteLength);
    // Terminator: a whole OLECHAR after the data, also for odd byte lengths.
    std::memset(data + byteLength, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(data);
}
}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    size_t n = std::char_traits<char16_t>::length(text);
    return SysAllocStringLen(text, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The check comes before the multiplication, so length times sizeof(OLECHAR) cannot wrap UINT.
    if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    return allocBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return allocBytes(bytes, byteLength); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    // The new string is made before the old one is freed, so on failure *target is unchanged, and
    // text may point into the old string.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return FALSE;
    size_t n = text ? std::char_traits<char16_t>::length(text) : 0;
    return SysReAllocStringLen(target, text ? text : u"", static_cast<UINT>(n));
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) { return text ? *header(text) : 0; }

// Rounds down: a 3-byte string from SysAllocStringByteLen has a length of 1.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace vel {

BStr::BStr(std::u16string_view text) : s_(allocBstr(text)) {}
BStr::BStr(std::string_view utf8) : s_(allocBstr(utf8)) {}
BStr::BStr(const BStr& o) : s_(o.copy()) {}

BSTR BStr::copy() const {
    if (!s_) return nullptr;
    // Copies by byte length, so odd-length strings keep every byte.
    BSTR c = SysAllocStringByteLen(reinterpret_cast<const char*>(s_), SysStringByteLen(s_));
    if (!c) throw std::bad_alloc();
    return c;
}

std::string BStr::utf8() const { return toUtf8(view()); }

// A null BSTR reads as an empty view.
std::u16string_view bstrView(BSTR s) noexcept { return {s ? s : u"", SysStringLen(s)}; }

std::string bstrToUtf8(BSTR s) { return toUtf8(bstrView(s)); }

BSTR allocBstr(std::u16string_view text) {
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!s) throw std::bad_alloc();
    return s;
}

BSTR allocBstr(std::string_view utf8) { return allocBstr(std::u16string_view(toUtf16(utf8))); }

}  // namespace vel
