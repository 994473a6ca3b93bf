/*
 * Tests the text form of the three audiogram curves on its own. audiogramToText writes 33
 * CRLF-terminated lines of a key, a frequency and a whole value. audiogramFromText accepts any key
 * case and CR, LF or CRLF breaks, keeps the first occurrence of each key, and turns anything
 * unparsable into -99. splitCrLf and allMissing are local helpers for these checks.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vel/controls/audiogram_text.h"

using namespace vel::controls;

namespace {

// Splits on CRLF only, so a lone LF stays inside its line. A last piece without CRLF gets "<no CR
// LF>" appended, which makes a missing terminator fail the comparison: "a\r\nb" gives {"a", "b<no
// CR LF>"}, and empty text gives no lines.
std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// True only when all 11 entries equal kAudiogramMissing.
bool allMissing(const AudiogramCurve& c) {
    for (double v : c)
        if (v != kAudiogramMissing) return false;
    return true;
}

}  // namespace

TEST(AudiogramText, ClearedGives33LinesInFrequencyOrder) {
    auto lines = splitCrLf(audiogramToText(AudiogramCurves::cleared()));
    ASSERT_EQ(lines.size(), 33u);
    std::size_t n = 0;
    // 11 frequencies times the three prefixes: entry 3*i + k holds frequency i with prefix k.
    for (int f : kAudiogramFrequencies)
        for (const char* prefix : {"LL", "BC", "US"})
            EXPECT_EQ(lines[n++], prefix + std::to_string(f) + "=-99");
}

TEST(AudiogramText, SingleLineSetsOnlyThatValue) {
    // Key case and an optional trailing LF or CRLF do not matter. Resetting the one value and then
    // finding everything missing shows that nothing else was set.
    for (const char* text : {"LL1000=40", "ll1000=40\r\n", "Ll1000=40\n"}) {
        SCOPED_TRACE(text);
        AudiogramCurves c = audiogramFromText(text);
        EXPECT_EQ(c.air[4], 40);
        c.air[4] = kAudiogramMissing;
        EXPECT_TRUE(allMissing(c.air));
        EXPECT_TRUE(allMissing(c.bone));
        EXPECT_TRUE(allMissing(c.ucl));
    }
}

TEST(AudiogramText, BadValuesGiveMissing) {
    struct Case {
        const char* value;
        double expected;
    };
    // Only whole numbers in the 32-bit signed range parse, with an optional sign and surrounding
    // whitespace. Decimals, inner spaces, bare signs, values one past either end and prefixed
    // forms give -99.
    const Case cases[] = {
        {"abc", -99},         {"", -99},          {"   ", -99},          {"40.5", -99},
        {"4 0", -99},         {"+", -99},         {"-", -99},           {"2147483648", -99},
        {"-2147483649", -99}, {"99999999999999999999", -99},            {"$28", -99},
        {"0x28", -99},        {" 45\t", 45},      {"+45", 45},          {"-1", -1},
        {"2147483647", 2147483647.0},           {"-2147483648", -2147483648.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(audiogramFromText(std::string("BC2000=") + c.value).bone[6], c.expected);
    }
}

TEST(AudiogramText, LineBreaksKeysAndFirstOccurrence) {
    // Lone CR, lone LF and CRLF all end a line. Lines without a known key, such as "junk" and
    // "=5", are skipped.
    AudiogramCurves c = audiogramFromText("LL125=10\rBC125=20\nUS125=30\r\nus125=40\r\n"
                                          "junk\r\n=5\r\nLL1500=7\r\nLL0125=8\r\n LL250=9\r\nLL250 =9\r\n"
                                          "LL8000=x\r\nLL8000=60\r\n");
    EXPECT_EQ(c.air[0], 10);
    EXPECT_EQ(c.bone[0], 20);
    EXPECT_EQ(c.ucl[0], 30);        // the first occurrence wins
    EXPECT_EQ(c.air[1], -99);       // keys are not trimmed
    EXPECT_EQ(c.air[10], -99);      // a bad first occurrence is not replaced by a later one
    EXPECT_EQ(c.air[5], -99);       // 1500 is not a column
}

TEST(AudiogramText, FullAudiogramRoundTrips) {
    AudiogramCurves c;
    for (std::size_t i = 0; i < kAudiogramPoints; ++i) {
        c.air[i] = 5.0 * static_cast<double>(i);
        // Every third bone point is missing, so the round trip must keep -99 as missing; all
        // values are whole, so the text loses nothing.
        c.bone[i] = i % 3 == 0 ? kAudiogramMissing : 10.0 + static_cast<double>(i);
        c.ucl[i] = 120.0 - static_cast<double>(i);
    }
    EXPECT_EQ(audiogramFromText(audiogramToText(c)), c);
}

TEST(AudiogramText, RemovedPointsWriteMissingAndHalvesRoundToEven) {
    AudiogramCurves c = AudiogramCurves::cleared();
    c.air[0] = kAudiogramRemoved;
    c.air[1] = 42.5;
    c.air[2] = 43.5;
    c.air[3] = -0.5;   // present, rounds to 0
    c.air[4] = -1.5;   // absent
    c.bone[0] = 0;
    // Entry 3*i + k: index 3 is LL250, 6 is LL500, 9 is LL750, 12 is LL1000 and 1 is BC125.
    auto lines = splitCrLf(audiogramToText(c));
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "LL125=-99");
    EXPECT_EQ(lines[3], "LL250=42");
    EXPECT_EQ(lines[6], "LL500=44");
    EXPECT_EQ(lines[9], "LL750=0");
    EXPECT_EQ(lines[12], "LL1000=-99");
    EXPECT_EQ(lines[1], "BC125=0");
}
