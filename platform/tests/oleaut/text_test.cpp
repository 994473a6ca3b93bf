// BSTR, UTF-8/UTF-16 conversion, ASCII folding and GUID texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vel/com/bstr.h"
#include "vel/com/guid.h"
#include "vel/text/utf.h"

using namespace std::string_literals;

namespace {

TEST(OleautBstr, NullIsTheEmptyString) {
    // A null source allocates nothing, and every reader treats a null BSTR as length 0.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(vel::bstrView(nullptr), u"");
    EXPECT_EQ(vel::bstrToUtf8(nullptr), "");
    vel::BStr none;
    EXPECT_TRUE(none.empty());
    // Copying an empty BStr gives null, not an allocated empty string.
    EXPECT_EQ(none.copy(), nullptr);

    // An allocated empty string is not null but reads the same.
    vel::BStr empty(u"");
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.get()[0], u'\0');
}

TEST(OleautBstr, EmbeddedNulKeepsTheLength) {
    // The s suffix keeps both embedded NULs, so the text has 4 characters.
    const std::u16string text = u"a\0b\0"s;
    vel::BStr s(text);
    EXPECT_EQ(s.length(), 4u);
    // The byte length is 4 characters times 2 bytes = 8.
    EXPECT_EQ(SysStringByteLen(s.get()), 8u);
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.get()[4], u'\0');  // terminated after the counted characters

    vel::BStr copy(s);
    EXPECT_NE(copy.get(), s.get());
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(copy.utf8(), "a\0b\0"s);
}

TEST(OleautBstr, ByteLengthsAndUninitialisedAllocation) {
    // Three bytes: the byte length is 3 and the character length is 3 / 2 = 1, rounded down.
    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(std::memcmp(odd, "abc\0\0", 5), 0);  // a whole terminator follows the odd byte
    SysFreeString(odd);

    // A null source with a length allocates 5 characters, which the loop below expects to be zero
    // along with the terminator.
    BSTR zeros = SysAllocStringLen(nullptr, 5);
    EXPECT_EQ(SysStringLen(zeros), 5u);
    for (UINT i = 0; i <= 5; ++i) EXPECT_EQ(zeros[i], u'\0');
    SysFreeString(zeros);
}

TEST(OleautBstr, Reallocation) {
    BSTR s = SysAllocString(u"short");
    ASSERT_TRUE(SysReAllocString(&s, u"a longer text than before"));
    EXPECT_EQ(vel::bstrView(s), u"a longer text than before");
    ASSERT_TRUE(SysReAllocStringLen(&s, u"abcdef", 3));
    EXPECT_EQ(vel::bstrView(s), u"abc");
    // Reallocating from a part of itself must read the old text before freeing it.
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 2));
    // s + 1 points at the b of abc, and 2 characters are taken from there.
    EXPECT_EQ(vel::bstrView(s), u"bc");
    // A null source gives an allocated empty string, not null.
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    SysFreeString(s);

    BSTR fresh = nullptr;
    // A null *pbstr has nothing to free, so the call simply allocates.
    ASSERT_TRUE(SysReAllocString(&fresh, u"x"));
    EXPECT_EQ(vel::bstrView(fresh), u"x");
    SysFreeString(fresh);
    // A null pointer to the BSTR fails.
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(OleautBstr, OwnerTransfers) {
    vel::BStr a("Grüße");
    EXPECT_EQ(a.view(), u"Grüße");
    // detach gives up ownership without freeing, and attach adopts the pointer without copying.
    BSTR raw = a.detach();
    EXPECT_EQ(a.get(), nullptr);
    vel::BStr b = vel::BStr::attach(raw);
    EXPECT_EQ(b.utf8(), "Grüße");
    vel::BStr c;
    *c.put() = SysAllocString(u"out");
    EXPECT_EQ(c.view(), u"out");
    // Copy assignment allocates a separate string with the same content.
    c = b;
    EXPECT_NE(c.get(), b.get());
    EXPECT_EQ(c.view(), b.view());
}

struct UtfCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(OleautUtf, RoundTrips) {
    // Each case must convert in both directions and count as valid UTF-8.
    const UtfCase cases[] = {
        {"empty", "", u""},
        {"ascii", "Hello, world", u"Hello, world"},
        {"umlauts", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F \xC3\x84", u"\u00E4\u00F6\u00FC\u00DF \u00C4"},
        {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
        {"non-BMP", "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E", u"\xD83D\xDE00 \xD834\xDD1E"},
        {"last scalar", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"NUL", "a\0b"s, u"a\0b"s},
        {"literal U+FFFD", "\xEF\xBF\xBD", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vel::toUtf16(c.utf8), c.utf16);
        EXPECT_EQ(vel::toUtf8(c.utf16), c.utf8);
        EXPECT_TRUE(vel::isValidUtf8(c.utf8));
    }
}

TEST(OleautUtf, InvalidUtf8BecomesReplacementCharacters) {
    // In these expected results a sequence cut short counts as one replacement, while overlong,
    // surrogate and out-of-range forms give one replacement per byte.
    const UtfCase cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
        {"truncated at end", "a\xC3", u"a\uFFFD"},
        {"truncated three-byte sequence", "\xE2\x82x", u"\uFFFDx"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead without continuation", "\xC3(", u"\uFFFD("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vel::toUtf16(c.utf8), c.utf16);
        EXPECT_FALSE(vel::isValidUtf8(c.utf8));
    }
}

TEST(OleautUtf, LoneSurrogatesBecomeReplacementCharacters) {
    // Each lone surrogate becomes the same bytes as the literal U+FFFD case above, and a valid
    // pair after a lone high unit still converts.
    const UtfCase cases[] = {
        {"high at end", "a\xEF\xBF\xBD", u"a\xD800"},
        {"low alone", "\xEF\xBF\xBD" "b", u"\xDC00" u"b"},
        {"high before a letter", "\xEF\xBF\xBD" "c", u"\xD800" u"c"},
        {"pair reversed", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
        {"two highs then low", "\xEF\xBF\xBD\xF0\x90\x80\x80", u"\xD800\xD800\xDC00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vel::toUtf8(c.utf16), c.utf8);
    }
}

TEST(OleautUtf, AsciiFoldingLeavesOtherCharactersAlone) {
    EXPECT_TRUE(vel::asciiIEquals("InprocServer32", "INPROCSERVER32"));
    EXPECT_TRUE(vel::asciiIEquals(u"ProgID", u"progid"));
    // Only ASCII letters are folded; other bytes are compared as they are.
    EXPECT_FALSE(vel::asciiIEquals("\xC3\x84", "\xC3\xA4"));  // Ä and ä differ
    // A prefix is not equal to the longer string.
    EXPECT_FALSE(vel::asciiIEquals("abc", "abcd"));
    EXPECT_TRUE(vel::asciiILess("abc", "ABD"));
    EXPECT_FALSE(vel::asciiILess("ABC", "abc"));
    EXPECT_FALSE(vel::asciiILess("Z", "_"));  // compared folded: 'z' sorts after '_', 'Z' would not
}

TEST(OleautGuid, TextForms) {
    constexpr GUID g = vel::guid("{906ecc4b-d366-4e5d-938a-9d9e0e278f15}");
    // The 38 characters plus a terminator need 39 units; the return counts the terminator, and a
    // buffer of 38 gives 0.
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{906ECC4B-D366-4E5D-938A-9D9E0E278F15}");
    EXPECT_EQ(StringFromGUID2(g, buffer, 38), 0);
    EXPECT_EQ(vel::guidToString(g), "{906ECC4B-D366-4E5D-938A-9D9E0E278F15}");

    // Hex digits are read in either case, including mixed case.
    for (const char16_t* text : {u"{906ECC4B-D366-4E5D-938A-9D9E0E278F15}", u"{906ecc4b-d366-4e5d-938a-9d9e0e278f15}",
                                 u"{906ecc4B-D366-4e5d-938A-9d9e0E278F15}"}) {
        CLSID read{};
        EXPECT_EQ(CLSIDFromString(text, &read), S_OK);
        EXPECT_EQ(read, g);
    }
    EXPECT_EQ(vel::guidFromString("{906ecc4b-d366-4e5d-938a-9d9e0e278f15}"), g);
}

TEST(OleautGuid, MalformedTextsAreRefused) {
    const char16_t* bad[] = {
        u"",
        u"906ECC4B-D366-4E5D-938A-9D9E0E278F15",      // no braces
        u"{906ECC4B-D366-4E5D-938A-9D9E0E278F1}",     // 37 characters
        u"{906ECC4B-D366-4E5D-938A-9D9E0E278F155}",   // 39 characters
        u"{906ECC4B-D366-4E5D-938A-9D9E0E278F15}x",   // trailing text
        u"{906ECC4G-D366-4E5D-938A-9D9E0E278F15}",    // not hex
        u"{906ECC4BD-366-4E5D-938A-9D9E0E278F15}",    // dash misplaced
        u"(906ECC4B-D366-4E5D-938A-9D9E0E278F15)",    // wrong brackets
        u"{906ECC4B-D366-4E5D-938A-9D9E0E278F1\u0661}",  // non-ASCII digit
        u"{+06ECC4B-D366-4E5D-938A-9D9E0E278F15}",    // sign
    };
    for (const char16_t* text : bad) {
        SCOPED_TRACE(vel::toUtf8(text));
        CLSID read = vel::guid("{00000001-0000-0000-C000-000000000046}");
        // The same bad text gives CO_E_CLASSSTRING from CLSIDFromString but E_INVALIDARG from
        // IIDFromString.
        EXPECT_EQ(CLSIDFromString(text, &read), CO_E_CLASSSTRING);
        IID iid{};
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    }
    CLSID read{};
    EXPECT_EQ(CLSIDFromString(nullptr, &read), CO_E_CLASSSTRING);
    // guidFromString reports failure as a false result; here a space replaces the last hex digit.
    EXPECT_FALSE(vel::guidFromString("{906ECC4B-D366-4E5D-938A-9D9E0E278F1 }"));
}

}  // namespace
