/*
 * Tests for Windows-1252 conversion, encoding detection when decoding text, and the ASCII-only
 * string helpers. Each 1252 case is converted in both directions through UTF-8 and through UTF-16.
 * Characters that have no 1252 byte become "?" and clear the lossless flag. decodeText strips a
 * UTF-8 BOM, accepts valid UTF-8, and otherwise reads the whole input as 1252.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/text/cp1252.h"
#include "vel/text/strings.h"
#include "vel/text/utf.h"

namespace {

using vel::TextEncoding;

TEST(Cp1252, Table) {
    // The five bytes with no 1252 character (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 code
    // points U+0081 etc. and back, so every byte round-trips losslessly.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x80", "€"},      {"\x9F", "Ÿ"},       {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"},
        {"\x8F", "\xC2\x8F"}, {"\x90", "\xC2\x90"}, {"\x9D", "\xC2\x9D"}, {"Gr\xFC\xDF" "e", "Grüße"},
        {"\x8A\x9A\x99", "Šš™"}, {"\xA0\xFF", "\xC2\xA0ÿ"}, {"plain", "plain"},
    };
    for (const auto& [bytes, utf8] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(vel::cp1252ToUtf8(bytes), utf8);
        vel::EncodedText back = vel::utf8ToCp1252(utf8);
        EXPECT_EQ(back.bytes, bytes);
        EXPECT_TRUE(back.lossless);
        EXPECT_EQ(vel::toUtf8(vel::cp1252ToUtf16(bytes)), utf8);
        EXPECT_EQ(vel::utf16ToCp1252(vel::toUtf16(utf8)).bytes, bytes);
    }
    // A lone "\xFF" is invalid UTF-8 and, like Ω and the emoji, becomes a single "?".
    for (const char* missing : {"Ω", "😀", "\xFF"}) {
        vel::EncodedText e = vel::utf8ToCp1252(std::string("a") + missing + "b");
        EXPECT_EQ(e.bytes, "a?b") << missing;
        EXPECT_FALSE(e.lossless);
    }
    // A UTF-16 surrogate pair counts as one character and so gives one "?", not two.
    vel::EncodedText pair = vel::utf16ToCp1252(u"a😀b");
    EXPECT_EQ(pair.bytes, "a?b");
    EXPECT_FALSE(pair.lossless);
}

TEST(DecodeText, Utf8BomOrWindows1252) {
    vel::DecodedText utf8 = vel::decodeText("Grüße");
    EXPECT_EQ(utf8.utf8, "Grüße");
    EXPECT_EQ(utf8.encoding, TextEncoding::Utf8);

    // The BOM is removed from the text and recorded in the encoding.
    vel::DecodedText bom = vel::decodeText("\xEF\xBB\xBFGrüße");
    EXPECT_EQ(bom.utf8, "Grüße");
    EXPECT_EQ(bom.encoding, TextEncoding::Utf8Bom);

    // One invalid sequence makes the whole file Windows-1252, valid-looking pairs included.
    vel::DecodedText ansi = vel::decodeText("Gr\xFC\xDF" "e \xC3\xBC");
    EXPECT_EQ(ansi.utf8, "Grüße Ã¼");
    EXPECT_EQ(ansi.encoding, TextEncoding::Windows1252);

    // Empty input is reported as UTF-8.
    EXPECT_EQ(vel::decodeText("").encoding, TextEncoding::Utf8);

    // encodeText reverses the decoding: Utf8Bom puts the BOM back, and Windows1252 gives single
    // bytes.
    EXPECT_EQ(vel::encodeText("ü", TextEncoding::Utf8Bom).bytes, "\xEF\xBB\xBFü");
    EXPECT_EQ(vel::encodeText("ü", TextEncoding::Utf8).bytes, "ü");
    EXPECT_EQ(vel::encodeText("ü", TextEncoding::Windows1252).bytes, "\xFC");
}

TEST(Strings, TrimSameTextCase) {
    // Every character whose value is at or below a blank is removed from both ends, control
    // characters such as \x01 included.
    EXPECT_EQ(vel::Trim(" \t\r\n x y \x01"), "x y");
    EXPECT_EQ(vel::Trim("\xC2\xA0x"), "\xC2\xA0x");  // only characters <= blank
    EXPECT_EQ(vel::TrimLeft("  x "), "x ");
    EXPECT_EQ(vel::TrimRight("  x "), "  x");
    EXPECT_TRUE(vel::SameText("Main", "mAIN"));
    // Case is folded for ASCII letters only, so "ß" never equals "SS" and "ü" never equals "Ü".
    EXPECT_FALSE(vel::SameText("Grüße", "GRÜSSE"));
    EXPECT_FALSE(vel::SameText("ü", "Ü"));  // ASCII only
    EXPECT_EQ(vel::UpperCase("abc-ü"), "ABC-ü");
    EXPECT_EQ(vel::LowerCase("ABC-Ü"), "abc-Ü");
}

}  // namespace
