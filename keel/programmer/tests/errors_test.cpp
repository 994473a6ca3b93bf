// The programmer error convention.
#include <gtest/gtest.h>

#include "keel/programmer.h"
#include "keel/programmer/errors.h"
#include "keel/testing/keel_test_env.h"

namespace {

using namespace keel::programmer;

// Each case pairs a row with its own HRESULT, so the test shows that Report returns the hr it was
// given instead of a fixed code.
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
        // takeErrorObject also clears the object, so each case starts without a leftover one.
        auto e = keel::testing::takeErrorObject();
        ASSERT_TRUE(e.present);
        EXPECT_EQ(e.guid, IProgrammer::iid);
        EXPECT_EQ(e.description, c.text);
        // Report passes no source, so the source reads back empty while the GUID is IProgrammer's.
        EXPECT_EQ(e.source, "");
    }
    // With no hr given, Report falls back to kErrDefault and stores the free text verbatim as the
    // description.
    EXPECT_EQ(Report("free text"), kErrDefault);
    EXPECT_EQ(keel::testing::takeErrorObject().description, "free text");
}

// The message table as listed, row by row.
const char* const kTable[] = {
    "The programming box has not been opened (using Open).",
    "The device for the specified ear has not been initialized (using Init).",
    "The device for the specified ear has not been identified (using WhichChip).",
    "Either no device or an unrecognized device is connected.",
    "A controller must be specified.",
    "The memory that you chose is out of range.",
    "An unrecognized controller name was specified.",
    "The wrong structure for the given controller and memory number was used.",
    "Burn verification failed.  The settings were not correctly programmed into the device.",
    "The connected controller is not the same model that was identified by WhichChip.",
    "An attempt was made to write to an address that can only be burned to.",
    "Requests in the control word must have absolute addresses.",
    "An invalid memory address was requested.",
    "The memory must be valid to be able to switch to it.",
    "It is not possible to burn to the Borel or Tindra registers if the memory is not valid.",
    "It is not possible to burn to the other memories while in static mode.",
    "It is not possible to switch to the other memories while in static mode.",
    "A new device has been connected to programming box.  The new device must be initialized before it can be burned.",
    "The present configuration is incompatible with the connected device.",
    "The programming box was unable to switch to the requested memory.",
    "The controller component DLL must be installed in the Windows\\KEEL directory to function properly.",
    "Only baud rates 0 to 2 may be permanently programmed into the device, to ensure compatibility with lower speed programming boxes.",
    "Analog devices are not presently supported by the ZOZ Erezoderav.",
    "The requested command is not compatible with the connected device.",
    "The CRC returning from the part failed.  The data may have been corrupted.",
    "Only baud rates 0 to 6 may be written into the device.",
    "The connected part has been set into an invalid mode.  Please return the part to Orvex.",
    "The previous command was invalid.  Please return the part to Orvex.",
};

TEST(ProgrammerErrors, TableHasTwentyEightRowsWithDoubleSpacesKept) {
    // Checks against a separate copy of the strings, so an edit to the table in errors.cpp alone
    // fails here.
    for (int32_t row = 0; row < 28; ++row) EXPECT_EQ(MessageText(row), kTable[row]) << row;
    // The literal 28 and kMessageCount are both checked, so a changed count is caught even if
    // kTable stays the same.
    EXPECT_TRUE(MessageText(28).empty());
    for (int32_t row = 0; row < kMessageCount; ++row) EXPECT_FALSE(MessageText(row).empty()) << row;
    EXPECT_TRUE(MessageText(kMessageCount).empty());
    // Negative rows fall outside the table just like rows past its end.
    EXPECT_TRUE(MessageText(-1).empty());
    // The double space after a full stop must survive inside the longer strings too, not only in
    // whole-string comparisons.
    EXPECT_NE(MessageText(kMsgNewDevice).find("box.  The new"), std::string_view::npos);
    EXPECT_NE(MessageText(kMsgInvalidCommand).find("invalid.  Please"), std::string_view::npos);
}

}  // namespace
