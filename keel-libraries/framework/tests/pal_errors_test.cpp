/*
 * Checks PAL and PROL error reporting. ReportPalError and ReportProlError return an HRESULT and
 * record an error whose description, guid and source come back through TakeError or
 * TakeDescription; PalErrorText and ProlErrorText return the bare text for a code. All PAL codes
 * share one HRESULT, while PROL codes fall into four HRESULT families, and a caller can pass an
 * explicit HRESULT or a channel prefix. The fixture sets the library identity before each test,
 * and each report is taken before the next so every check reads its own error. Both text tables
 * are compared entry by entry, irregular spacing included.
 */
#include "keel/pal/pal_errors.h"

#include <gtest/gtest.h>

#include <set>

#include "error_capture.h"

namespace {

using namespace keel::pal;
using keel::test::TakeDescription;
using keel::test::TakeError;

// Identity stamped on every recorded error; the first test checks that guid and source come back
// as given.
constexpr CLSID kTestClsid = vel::guid("{3F2A6C10-8B1E-4D5A-9C7B-0E4F1A2B3C4D}");
constexpr const char* kTestProgId = "Vel.TestLibrary.1";

class PalErrors : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any report, since the recorded guid and source are checked against these
        // values.
        SetLibraryErrorIdentity(kTestClsid, kTestProgId);
        // Discards any error still pending so a test never reads one reported earlier.
        TakeError();
    }
};

TEST_F(PalErrors, PalReportSetsTextGuidAndSource) {
    EXPECT_EQ(ReportPalError(PalError::FilterNotFound), static_cast<HRESULT>(0x800405E9u));
    const auto e = TakeError();
    // ASSERT stops the test before e is dereferenced when no error was recorded.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Filter not found. [PAL]");
    EXPECT_EQ(e->guid, kTestClsid);
    EXPECT_EQ(e->source, kTestProgId);
}

TEST_F(PalErrors, EveryPalTextUsesTheGeneralFamily) {
    // Every code below kPalErrorCount reports the same HRESULT, and its text ends in " [PAL]" with
    // a leading space.
    for (int code = 0; code < kPalErrorCount; ++code) {
        EXPECT_EQ(ReportPalError(static_cast<PalError>(code)), static_cast<HRESULT>(0x800405E9u)) << code;
        const std::string text = TakeDescription();
        EXPECT_TRUE(text.ends_with(" [PAL]")) << code << ": " << text;
    }
    // Direct lookups, without reporting, for two sample texts.
    EXPECT_EQ(PalErrorText(PalError::NotEnoughIoParameters), "Not enough I/O parameters were specified. [PAL]");
    EXPECT_EQ(PalErrorText(PalError::CornerOrder),
              "The low frequency corner cannot be higher than the high frequency corner. [PAL]");
}

TEST_F(PalErrors, ProlFamilies) {
    // Codes in none of the three sets keep the default family; the sets are disjoint, so the order
    // of the ifs below does not matter.
    const std::set<int> validation = {8, 9, 10, 11, 12, 13, 14, 15, 26, 27, 32, 44};
    const std::set<int> lookup = {18, 43};
    const std::set<int> severe = {47, 48, 50, 52};
    for (int code = 0; code < kProlErrorCount; ++code) {
        HRESULT expected = static_cast<HRESULT>(0x800405E9u);
        if (validation.count(code)) expected = static_cast<HRESULT>(0x800405E8u);
        if (lookup.count(code)) expected = static_cast<HRESULT>(0x800405ECu);
        if (severe.count(code)) expected = static_cast<HRESULT>(0x800405F0u);
        // ProlErrorHresult and ReportProlError must agree on every code.
        EXPECT_EQ(ProlErrorHresult(code), expected) << code;
        EXPECT_EQ(ReportProlError(code), expected) << code;
        const std::string text = TakeDescription();
        // The suffix is checked without a leading space because code 51's text runs straight into
        // [PROL].
        EXPECT_TRUE(text.ends_with("[PROL]")) << code << ": " << text;
    }
}

// Texts must match byte for byte, including the double spaces before [PROL] and the missing space
// in code 51; code 0 checks the table start.
TEST_F(PalErrors, ProlTextsKeepTheirOddSpacing) {
    struct Row {
        int code;
        const char* text;
    };
    const Row rows[] = {
        {12, "The lower threshold is too low.  It must be higher than approximately -100 dBV or 30 dBSPL. [PROL]"},
        {42, "The notch CF2 parameter must be greater than CF1.  [PROL]"},
        {45, "An invalid parameter ID was specified.  [PROL]"},
        {46, "The minimum tone generator frequency is 62.5 Hz.  [PROL]"},
        {47, "An overflow error occurred when calculating a lookup table.  [PROL]"},
        {48, "An unrecoverable configuration problem occurred.  [PROL]"},
        {51, "The passed array has invalid dimensions.[PROL]"},
        {0, "The PROL must be initialized before that method may be used. [PROL]"},
        {52, "The number of memories must be an integer between 1 and 4. [PROL]"},
    };
    for (const Row& r : rows) {
        // Only the recorded text is checked here; the returned HRESULT is ignored.
        ReportProlError(r.code);
        EXPECT_EQ(TakeDescription(), r.text) << r.code;
    }
}

// The two tables as listed, code by code.
const char* const kPalTexts[] = {
    "Invalid boolean value. [PAL]",
    "The value for beta must be greater than 0. [PAL]",
    "Too few crossover elements. [PAL]",
    "Too few AGC elements. [PAL]",
    "Scratch block missing in platform config. [PAL]",
    "Invalid biquad format. [PAL]",
    "Filter not found. [PAL]",
    "Not enough I/O parameters were specified. [PAL]",
    "The mic compensation filter is not compatible with the current version of Tindra. [PAL]",
    "The telecoil has not been calibrated and hence cannot be used. [PAL]",
    "The mic attenuation can only be 0, -6, or -12 dB. [PAL]",
    "Invalid low cut filter type. [PAL]",
    "Invalid high cut filter type. [PAL]",
    "Unsupported filter order. [PAL]",
    "Unsupported filter type. [PAL]",
    "The notch depth must be between -30 dB and 30 dB. [PAL]",
    "The low frequency corner cannot be higher than the high frequency corner. [PAL]",
};
// Indexed by code, so entry k is the text for PROL code k; 53 entries cover codes 0 to 52.
const char* const kProlTexts[] = {
    "The PROL must be initialized before that method may be used. [PROL]",
    "Invalid boolean value. [PROL]",
    "Too many biquads. [PROL]",
    "Not enough biquads. [PROL]",
    "Invalid biquad format. [PROL]",
    "Too few crossover elements. [PROL]",
    "Too few AGC elements. [PROL]",
    "Filter not found. [PROL]",
    "The compression ratio must be greater than 1. [PROL]",
    "The low level gain must be less than 42 dB and greater than the high level gain. [PROL]",
    "The high level gain must be less than 42 dB. [PROL]",
    "The I/O curve has been configured in an invalid way. [PROL]",
    "The lower threshold is too low.  It must be higher than approximately -100 dBV or 30 dBSPL. [PROL]",
    "The upper threshold must be greater than the lower threshold. [PROL]",
    "The wideband gain values must be less than 30 dB. [PROL]",
    "The internal volume control level must be less than 0 dB. [PROL]",
    "Invalid shift value. [PROL]",
    "The channel number must be between 0 and 3. [PROL]",
    "The frequency specified was out of the range of one of the transducer look-up tables. [PROL]",
    "The crossover frequencies must be at least 200 Hz apart. [PROL]",
    "The release time must be greater than the attack time. [PROL]",
    "There is not enough scratch space available in the specified page. [PROL]",
    "An invalid page number was specified. [PROL]",
    "The PAL tried to use more scratch space than was allocated. [PROL]",
    "Invalid scratch memory type. [PROL]",
    "The notch depth must be between 2 dB and 30 dB. [PROL]",
    "Filter failed stability check. [PROL]",
    "Filter has coefficients that are out of range (-2, 2). [PROL]",
    "HRX block not found. [PROL]",
    "HRX block not needed. [PROL]",
    "Redundant HRX block. [PROL]",
    "Invalid block name. [PROL]",
    "The HRX thresholds must be in the range 0-15. [PROL]",
    "Bad graph number. [PROL]",
    "Complex input signals are not supported by this library. [PROL]",
    "Error accessing file. [PROL]",
    "The incorrect number of bits was read. [PROL]",
    "That page is reserved. [PROL]",
    "Not enough data was supplied. [PROL]",
    "Invalid use of fScratch (refer to IProductWithUtilities). [PROL]",
    "There is insufficient scratch space available. [PROL]",
    "Scratch space must be initialized with InitScratch before it can be used. [PROL]",
    "The notch CF2 parameter must be greater than CF1.  [PROL]",
    "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [PROL]",
    "The lower threshold must be greater than the squelch threshold. [PROL]",
    "An invalid parameter ID was specified.  [PROL]",
    "The minimum tone generator frequency is 62.5 Hz.  [PROL]",
    "An overflow error occurred when calculating a lookup table.  [PROL]",
    "An unrecoverable configuration problem occurred.  [PROL]",
    "The allocated scratch size must be a number that is a multiple of 32. [PROL]",
    "Disabling/enabling the lowbat feature is not supported for this library. [PROL]",
    "The passed array has invalid dimensions.[PROL]",
    "The number of memories must be an integer between 1 and 4. [PROL]",
};

TEST_F(PalErrors, WholeTablesAsListed) {
    // The literal bounds 17 and 53 walk every entry of the two tables; one past each end, and -1
    // for PROL, must give empty text.
    for (int code = 0; code < 17; ++code) {
        EXPECT_EQ(PalErrorText(static_cast<PalError>(code)), kPalTexts[code]) << code;
        // Reporting must record the same text that PalErrorText returns.
        ReportPalError(static_cast<PalError>(code));
        EXPECT_EQ(TakeDescription(), kPalTexts[code]) << code;
    }
    EXPECT_TRUE(PalErrorText(static_cast<PalError>(17)).empty());
    for (int code = 0; code < 53; ++code) {
        EXPECT_EQ(ProlErrorText(code), kProlTexts[code]) << code;
        ReportProlError(code);
        EXPECT_EQ(TakeDescription(), kProlTexts[code]) << code;
    }
    EXPECT_TRUE(ProlErrorText(53).empty());
    EXPECT_TRUE(ProlErrorText(-1).empty());
}

TEST_F(PalErrors, ChannelPrefixedReport) {
    // Index 0 is named channel 1, so index 1 below prefixes channel 2.
    EXPECT_EQ(ChannelName(0), "channel 1");
    // Code 13 is in the validation family, so the prefix changes only the text, not the HRESULT.
    EXPECT_EQ(ReportProlErrorFor(13, ChannelName(1)), static_cast<HRESULT>(0x800405E8u));
    const auto e = TakeError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "channel 2: The upper threshold must be greater than the lower threshold. [PROL]");
    EXPECT_EQ(e->source, kTestProgId);
}

TEST_F(PalErrors, ExplicitHresultOverridesTheFamily) {
    // Code 7 alone would report the default family; the second argument replaces the HRESULT while
    // the text stays that of code 7.
    EXPECT_EQ(ReportProlError(7, static_cast<HRESULT>(0x800405F0u)), static_cast<HRESULT>(0x800405F0u));
    EXPECT_EQ(TakeDescription(), "Filter not found. [PROL]");
}

}  // namespace
