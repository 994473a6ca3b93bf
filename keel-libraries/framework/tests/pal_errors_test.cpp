#include "keel/pal/pal_errors.h"

#include <gtest/gtest.h>

#include <set>

#include "error_capture.h"

namespace {

using namespace keel::pal;
using keel::test::TakeDescription;
using keel::test::TakeError;

constexpr CLSID kTestClsid = vel::guid("{3F2A6C10-8B1E-4D5A-9C7B-0E4F1A2B3C4D}");
constexpr const char* kTestProgId = "Vel.TestLibrary.1";

class PalErrors : public ::testing::Test {
protected:
    void SetUp() override {
        SetLibraryErrorIdentity(kTestClsid, kTestProgId);
        TakeError();
    }
};

TEST_F(PalErrors, PalReportSetsTextGuidAndSource) {
    EXPECT_EQ(ReportPalError(PalError::FilterNotFound), static_cast<HRESULT>(0x800405E9u));
    const auto e = TakeError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "Filter not found. [PAL]");
    EXPECT_EQ(e->guid, kTestClsid);
    EXPECT_EQ(e->source, kTestProgId);
}

TEST_F(PalErrors, EveryPalTextUsesTheGeneralFamily) {
    for (int code = 0; code < kPalErrorCount; ++code) {
        EXPECT_EQ(ReportPalError(static_cast<PalError>(code)), static_cast<HRESULT>(0x800405E9u)) << code;
        const std::string text = TakeDescription();
        EXPECT_TRUE(text.ends_with(" [PAL]")) << code << ": " << text;
    }
    EXPECT_EQ(PalErrorText(PalError::NotEnoughIoParameters), "Not enough I/O parameters were specified. [PAL]");
    EXPECT_EQ(PalErrorText(PalError::CornerOrder),
              "The low frequency corner cannot be higher than the high frequency corner. [PAL]");
}

TEST_F(PalErrors, ProlFamilies) {
    const std::set<int> validation = {8, 9, 10, 11, 12, 13, 14, 15, 26, 27, 32, 44};
    const std::set<int> lookup = {18, 43};
    const std::set<int> severe = {47, 48, 50, 52};
    for (int code = 0; code < kProlErrorCount; ++code) {
        HRESULT expected = static_cast<HRESULT>(0x800405E9u);
        if (validation.count(code)) expected = static_cast<HRESULT>(0x800405E8u);
        if (lookup.count(code)) expected = static_cast<HRESULT>(0x800405ECu);
        if (severe.count(code)) expected = static_cast<HRESULT>(0x800405F0u);
        EXPECT_EQ(ProlErrorHresult(code), expected) << code;
        EXPECT_EQ(ReportProlError(code), expected) << code;
        const std::string text = TakeDescription();
        EXPECT_TRUE(text.ends_with("[PROL]")) << code << ": " << text;
    }
}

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
        ReportProlError(r.code);
        EXPECT_EQ(TakeDescription(), r.text) << r.code;
    }
}

TEST_F(PalErrors, ChannelPrefixedReport) {
    EXPECT_EQ(ChannelName(0), "channel 1");
    EXPECT_EQ(ReportProlErrorFor(13, ChannelName(1)), static_cast<HRESULT>(0x800405E8u));
    const auto e = TakeError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, "channel 2: The upper threshold must be greater than the lower threshold. [PROL]");
    EXPECT_EQ(e->source, kTestProgId);
}

TEST_F(PalErrors, ExplicitHresultOverridesTheFamily) {
    EXPECT_EQ(ReportProlError(7, static_cast<HRESULT>(0x800405F0u)), static_cast<HRESULT>(0x800405F0u));
    EXPECT_EQ(TakeDescription(), "Filter not found. [PROL]");
}

}  // namespace
