// The programmer error convention.
#include <gtest/gtest.h>

#include "keel/programmer.h"
#include "keel/programmer/errors.h"
#include "keel/testing/keel_test_env.h"

namespace {

using namespace keel::programmer;

TEST(ProgrammerErrors, ReportSetsTheErrorObjectAndReturnsTheHresult) {
    struct Case {
        Message row;
        HRESULT hr;
        const char* text;
    };
    const Case cases[] = {
        {kMsgNotInitialized, kErrDefault, "The device for the specified ear has not been initialized (using Init)."},
        {kMsgMemoryOutOfRange, kErrRefused, "The memory that you chose is out of range."},
        {kMsgInstallation, kErrRefused,
         "The controller component DLL must be installed in the Windows\\KEEL directory to function properly."},
        {kMsgBurnVerifyFailed, kErrED,
         "Burn verification failed.  The settings were not correctly programmed into the device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Report(c.row, c.hr), c.hr);
        auto e = keel::testing::takeErrorObject();
        ASSERT_TRUE(e.present);
        EXPECT_EQ(e.guid, IProgrammer::iid);
        EXPECT_EQ(e.description, c.text);
        EXPECT_EQ(e.source, "");
    }
    EXPECT_EQ(Report("free text"), kErrDefault);
    EXPECT_EQ(keel::testing::takeErrorObject().description, "free text");
}

TEST(ProgrammerErrors, TableHasTwentyEightRowsWithDoubleSpacesKept) {
    for (int32_t row = 0; row < kMessageCount; ++row) EXPECT_FALSE(MessageText(row).empty()) << row;
    EXPECT_TRUE(MessageText(kMessageCount).empty());
    EXPECT_TRUE(MessageText(-1).empty());
    EXPECT_NE(MessageText(kMsgNewDevice).find("box.  The new"), std::string_view::npos);
    EXPECT_NE(MessageText(kMsgInvalidCommand).find("invalid.  Please"), std::string_view::npos);
}

}  // namespace
