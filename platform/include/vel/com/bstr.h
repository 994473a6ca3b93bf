// BSTR: length-prefixed, null-terminated UTF-16. A null BSTR is the empty string.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vel/com/types.h"

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);      // text may be null: uninitialised
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);  // raw bytes
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace vel {

// Owning BSTR.
class BStr {
public:
    BStr() noexcept = default;
    explicit BStr(std::u16string_view text);
    explicit BStr(std::string_view utf8);
    explicit BStr(const char* utf8) : BStr(std::string_view(utf8)) {}
    BStr(const BStr& o);
    BStr(BStr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    ~BStr() { SysFreeString(s_); }
    BStr& operator=(BStr o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }

    static BStr attach(BSTR s) noexcept {
        BStr b;
        b.s_ = s;
        return b;
    }
    BSTR detach() noexcept { return std::exchange(s_, nullptr); }
    // Frees what it holds and gives the slot for an out parameter.
    BSTR* put() noexcept {
        SysFreeString(std::exchange(s_, nullptr));
        return &s_;
    }
    // A fresh copy for the caller to own (an out parameter's value).
    BSTR copy() const;

    BSTR get() const noexcept { return s_; }
    UINT length() const noexcept { return SysStringLen(s_); }
    bool empty() const noexcept { return length() == 0; }
    std::u16string_view view() const noexcept { return {s_ ? s_ : u"", length()}; }
    std::string utf8() const;

private:
    BSTR s_ = nullptr;
};

// A null BSTR reads as "".
std::u16string_view bstrView(BSTR s) noexcept;
std::string bstrToUtf8(BSTR s);
BSTR allocBstr(std::string_view utf8);
BSTR allocBstr(std::u16string_view text);

}  // namespace vel
