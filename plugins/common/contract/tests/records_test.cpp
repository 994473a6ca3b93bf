// Deep copies and freeing of the records' BSTRs; WordBool conversion.
#include <gtest/gtest.h>

#include "vel/contract/records.h"

namespace {

using namespace vel::contract;

// Builds a port with its flag set true and three newly allocated BSTRs. The caller releases them
// with FreeRecord.
TPortInfo makePort(const char* info, const char* id, const char* serial) {
    return TPortInfo{toWordBool(true), vel::allocBstr(std::string_view(info)), vel::allocBstr(std::string_view(id)),
                     vel::allocBstr(std::string_view(serial))};
}

// Unequal pointers show that CopyRecord allocated new strings. The sender is then freed before the
// copy is read, so any string the two shared would already be gone. FreeRecord also leaves the
// sender's BSTR fields null.
TEST(Records, CopyIsDeepAndSurvivesTheSendersFree) {
    TDetectionInfo2 sent{makePort("ManID=1\r\nProductID=2", "Vel002.1.Lib.KX3", "R-1"),
                         TPortInfo{0, nullptr, nullptr, nullptr}, toWordBool(true),
                         vel::allocBstr(std::string_view("Vel002")), Side::Left};
    TDetectionInfo2 kept = CopyRecord(sent);
    EXPECT_NE(kept.PortRight.Device_Identifer, sent.PortRight.Device_Identifer);
    EXPECT_NE(kept.Drivername, sent.Drivername);
    FreeRecord(sent);
    EXPECT_EQ(sent.Drivername, nullptr);
    EXPECT_EQ(sent.PortRight.SerialID, nullptr);

    EXPECT_EQ(vel::bstrToUtf8(kept.PortRight.ControllerInfo), "ManID=1\r\nProductID=2");
    EXPECT_EQ(vel::bstrToUtf8(kept.PortRight.Device_Identifer), "Vel002.1.Lib.KX3");
    EXPECT_EQ(vel::bstrToUtf8(kept.PortRight.SerialID), "R-1");
    EXPECT_EQ(kept.PortLeft.Device_Identifer, nullptr);  // null stays null and reads as ""
    EXPECT_EQ(vel::bstrToUtf8(kept.Drivername), "Vel002");
    EXPECT_EQ(kept.WeakEar, Side::Left);
    EXPECT_TRUE(fromWordBool(kept.Successful));
    FreeRecord(kept);
}

// The text is built with an explicit length of 3 and a NUL in the middle. The copy must keep the
// stored length, so SysStringLen is 3, not the 1 a copy stopping at the first NUL would give.
TEST(Records, CopyKeepsEmbeddedNulsAndTheOtherFields) {
    const char16_t raw[] = {u'a', 0, u'b'};
    TStatusMessage m{StatusKind::Burning, 3, toWordBool(false), SysAllocStringLen(raw, 3)};
    TStatusMessage c = CopyRecord(m);
    EXPECT_EQ(SysStringLen(c.MessageText), 3u);
    EXPECT_EQ(vel::bstrView(c.MessageText), std::u16string_view(raw, 3));
    EXPECT_EQ(c.MessageType, StatusKind::Burning);
    EXPECT_EQ(c.MemoryNo, 3);
    FreeRecord(m);
    FreeRecord(c);

    // The original is freed before the copy is read, so the copy must hold its own text.
    TText_Double t{vel::allocBstr(std::string_view("µs")), 2.5};
    TText_Double tc = CopyRecord(t);
    FreeRecord(t);
    EXPECT_EQ(vel::bstrToUtf8(tc.Text), "µs");
    EXPECT_EQ(tc.DoubleValue, 2.5);
    FreeRecord(tc);
}

// Converts to the two-port form with a side and back again. The second port built here reads as
// PortLeft in two, and after the return trip the first reads as PortRight. one is freed, and two
// is emptied, before each result is read, so every result must own its strings.
TEST(Records, DetectionInfoConvertsBothWays) {
    TDetectionInfo one{makePort("", "Vel001.A", "1"), makePort("", "Vel001.B", "2"), toWordBool(true),
                       vel::allocBstr(std::string_view("Vel001"))};
    OwnedRecord<TDetectionInfo2> two = OwnedRecord<TDetectionInfo2>::adopt(toDetectionInfo2(one, Side::Right));
    FreeRecord(one);
    EXPECT_EQ(vel::bstrToUtf8(two->PortLeft.Device_Identifer), "Vel001.B");
    OwnedRecord<TDetectionInfo> back = OwnedRecord<TDetectionInfo>::adopt(toDetectionInfo(two.get()));
    two = OwnedRecord<TDetectionInfo2>();
    EXPECT_EQ(vel::bstrToUtf8(back->PortRight.Device_Identifer), "Vel001.A");
    EXPECT_EQ(vel::bstrToUtf8(back->Drivername), "Vel001");
}

// put() gives an out slot. Copying an OwnedRecord makes new strings, and writing through put()
// again replaces the old content without touching the copy. release() hands the record out and
// leaves a with a null Text, after which the caller must call FreeRecord.
TEST(Records, OwnedRecordCopiesAndGivesAnOutSlot) {
    OwnedRecord<TText_Double> a;
    *a.put() = TText_Double{vel::allocBstr(std::string_view("x")), 1};
    OwnedRecord<TText_Double> b = a;
    EXPECT_NE(a->Text, b->Text);
    *a.put() = TText_Double{vel::allocBstr(std::string_view("y")), 2};  // frees "x"
    EXPECT_EQ(vel::bstrToUtf8(b->Text), "x");
    TText_Double released = a.release();
    EXPECT_EQ(a->Text, nullptr);
    FreeRecord(released);
}

// true is written as -1 and false as 0. When reading, any non-zero value counts as true, including
// 1 and the largest and smallest 16-bit values.
TEST(Records, WordBoolWritesMinusOneAndReadsAnyNonZeroAsTrue) {
    EXPECT_EQ(toWordBool(true), -1);
    EXPECT_EQ(toWordBool(false), 0);
    for (WordBool w : {WordBool(1), WordBool(-1), WordBool(0x7FFF), WordBool(-32768)}) EXPECT_TRUE(fromWordBool(w)) << w;
    EXPECT_FALSE(fromWordBool(0));
}

}  // namespace
