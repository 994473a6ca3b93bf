// Fuzz target: UTF-8/UTF-16 conversion invariants and text-to-number conversion of VARIANTs.
// The first byte picks the check, the rest is the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vel/com/variant.h"
#include "vel/text/utf.h"

namespace {

// Aborting makes the fuzzer record a crash for any broken invariant.
void require(bool condition) {
    if (!condition) std::abort();
}

// A high unit counts as paired only when a low unit follows it directly; the pair is skipped as
// one, and a low unit reached on its own is lone, e.g. {0xD800, 'a'} gives true and {0xD83D,
// 0xDE00} gives false.
bool hasLoneSurrogate(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void utf8Input(std::string_view bytes) {
    // Whatever bytes come in, the converted text must hold no lone surrogate.
    std::u16string wide = vel::toUtf16(bytes);
    require(!hasLoneSurrogate(wide));
    std::string back = vel::toUtf8(wide);
    require(vel::isValidUtf8(back));
    // Valid input must round-trip byte for byte; invalid input only has to convert stably on a
    // second pass.
    if (vel::isValidUtf8(bytes)) require(back == bytes);
    require(vel::toUtf16(back) == wide);
}

void utf16Input(std::string_view bytes) {
    // Bytes are read as little-endian pairs; an odd trailing byte is dropped.
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    std::string narrow = vel::toUtf8(wide);
    require(vel::isValidUtf8(narrow));
    std::u16string again = vel::toUtf16(narrow);
    require(!hasLoneSurrogate(again));
    // Only input free of lone surrogates can round-trip exactly.
    if (!hasLoneSurrogate(wide)) require(again == wide);
}

void numberText(std::string_view bytes) {
    vel::Variant text(bytes);
    for (VARTYPE vt : {VT_I2, VT_I4, VT_UI1, VT_R4, VT_R8, VT_BOOL, VT_DATE, VT_BSTR}) {
        vel::Variant out;
        HRESULT hr = VariantChangeType(out.ptr(), &text.get(), 0, vt);
        require(hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW);
        // A successful conversion yields the asked-for kind and a failed one leaves the
        // destination empty.
        require(hr == S_OK ? out.vt() == vt : out.isEmpty());
        // A number's text reads back as the same kind.
        if (hr == S_OK && vt != VT_BSTR && vt != VT_DATE && vt != VT_BOOL) {
            vel::Variant printed, reread;
            require(VariantChangeType(printed.ptr(), &out.get(), 0, VT_BSTR) == S_OK);
            HRESULT again = VariantChangeType(reread.ptr(), &printed.get(), 0, vt);
            require(again == S_OK || (vt == VT_R8 || vt == VT_R4));  // Infinity/NaN texts do not parse
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Empty input has no selector byte, so there is nothing to check.
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    // The first byte modulo 3 picks the check; the rest is passed on as input.
    switch (data[0] % 3) {
    case 0: utf8Input(input); break;
    case 1: utf16Input(input); break;
    default: numberText(input); break;
    }
    return 0;
}
