/*
 * Tests the error table of sigwork::Program and how it takes errors from the chip link library.
 * SetString and GetErrorString only look up a text. SetErrorString stores the number and its text
 * in ErrorNr and ErrorText, and SetBrError records the error pending in the link library. The
 * second test relies on no interface being open, so BrRunDSP fails and leaves 253 pending.
 */
#include <gtest/gtest.h>

#include <brlink/brlink.h>

#include "sigwork/program.h"
#include "sigwork/testing/recording_br.h"

namespace {

TEST(ErrorTable, EveryNumberHasItsTextAndTheGapsAreUnknown) {
    // Each pair is a number and its expected text. The listed gaps, such as 2, 13, 0x103, 0x800
    // and -1, expect "Unknown Error".
    const std::pair<int, const char*> texts[] = {
        {0, "Unknown Error"},
        {1, "Invalid data memory bank"},
        {2, "Unknown Error"},
        {3, "Unknown Error"},
        {4, "Timeout waiting for EEPROM operation"},
        {5, "Unable to break out of REP loop to reset PC register"},
        {6, "Invalid pointer number"},
        {7, "Invalid register numbe"},
        {8, "Invalid ear"},
        {9, "Incorrect response from Lumora"},
        {10, "Illegal COM port value"},
        {11, "Illegal communications speed value"},
        {12, "Wait time for BrWaitForBreak() < 0"},
        {13, "Unknown Error"},
        {14, "Unknown Error"},
        {15, "# words for block memory read/write is <= 0"},
        {16, "Can't send data to Lumora"},
        {17, "Can't receive data from Lumora"},
        {18, "Can't receive data due to timeout"},
        {19, "operation is not valid with this chip"},
        {20, "Unknown Error"},
        {252, "Unknown Error"},
        {253, "Haven't called BrInitCom()/Invalid interface parameter"},
        {254, "Function is not implemented in this version of BRLINK"},
        {255, "Unexpected BRLINK error"},
        {256, "Unknown Error"},
        {0x101, "Error from O/S's serial comm. API"},
        {0x102, "Serial Library not found"},
        {0x103, "Unknown Error"},
        {0x201, "Error in HI-PRO function"},
        {0x202, "HI-PRO DLL version mismatch"},
        {0x203, "Outdated HI-PRO firmware"},
        {0x204, "HI-PRO DLLs not found"},
        {0x205, "Unknown Error"},
        {0x301, "Error in Microcard/Unicard function"},
        {0x302, "Can't find Microcard on any COM port"},
        {0x303, " Microcard DLL bad install or version"},
        {0x304, "Microcard DLL not found"},
        {0x401, "PAD Library error"},
        {0x402, "PAD Library not found"},
        {0x403, "Error opening PAD Library"},
        {0x404, "Error closing PAD Library"},
        {0x501, "AVR interface error"},
        {0x502, "AVR interface isn't responding"},
        {0x503, "Unknown Error"},
        {0x601, "error in NOAHlink function"},
        {0x602, "error in Win32 COM function"},
        {0x603, "NOAHlink drivers not installed"},
        {0x604, "No NOAHlink present"},
        {0x605, "NOAHlink in use by other software"},
        {0x606, "Unknown Error"},
        {0x700, "Unknown Error"},
        {0x701, "Error : Cannot access Port"},
        {0x702, "Error logging to DSP"},
        {0x703, "Error running DSP"},
        {0x704, "Error : Invalid function parameter"},
        {0x705, "Unknown Error"},
        {0x710, "Error map file not found"},
        {0x711, "Error reading map file"},
        {0x720, "Error program file not found"},
        {0x721, "Error loading DSP Program"},
        {0x722, "Error program file syntax"},
        {0x730, "Error reading RAM"},
        {0x731, "Error writing RAM"},
        {0x732, "Unknown Error"},
        {0x735, "Error reading EEPROM"},
        {0x736, "Error writing EEPROM"},
        {0x737, "Error Verify writing DSP"},
        {0x738, "Error Verify writing EEPROM"},
        {0x739, "Error Verify wr.DSP & wr.EEPROM"},
        {0x740, "Error : DSP var "},
        {0x741, "Error : DSP var "},
        {0x742, "Error : Can't find DSP var "},
        {0x743, "Error : value not allowed"},
        {0x744, "Error copying in EEPROM"},
        {0x745, "Error setting current factory setting index in RAM's ID-List"},
        {0x746, "Error copying inside EEPROM"},
        {0x747, "Error copying RAM ID-List into EEPROM"},
        {0x748, "Error copying new ID value into RAM ID-List"},
        {0x749, "Restart of DSP failed"},
        {0x750, "Failed to set unrestricted mode"},
        {0x751, "Error: DSP is in restricted mode"},
        {0x752, "Error: EEPROM read/write not finished"},
        {0x753, "Error: Bad FactorySetting ID"},
        {0x754, "Unknown Error"},
        {0x7FE, "Unknown Error"},
        {0x7FF, "Function not implemented"},
        {0x800, "Unknown Error"},
        {-1, "Unknown Error"},
    };
    sigwork::Program p("test", 0);
    for (const auto& [nr, text] : texts) {
        // The lookups store nothing.
        p.ErrorNr = 0x4242;
        p.ErrorText = "before";
        EXPECT_EQ(p.SetString(nr), text) << nr;
        EXPECT_EQ(p.GetErrorString(nr), text) << nr;
        EXPECT_EQ(p.ErrorNr, 0x4242);
        EXPECT_EQ(p.ErrorText, "before");
        // SetErrorString stores both values, and GetErrorNr reads back the stored number.
        p.SetErrorString(nr);
        EXPECT_EQ(p.ErrorNr, nr);
        EXPECT_EQ(p.ErrorText, text);
        EXPECT_EQ(p.GetErrorNr(), nr);
    }
}

TEST(ErrorTable, TextLookupsClearTheLinkErrorAndSetBrErrorRecordsIt) {
    sigwork::Program p("test", 0);
    // Nothing is open: the call fails with 253, pending in the chip link library.
    ASSERT_EQ(::BrRunDSP(), 0);
    // SetBrError takes the pending 253 together with the table's text for it.
    p.SetBrError();
    EXPECT_EQ(p.ErrorNr, 253);
    EXPECT_EQ(p.ErrorText, "Haven't called BrInitCom()/Invalid interface parameter");
    // A text lookup made while 253 is pending clears it, so BrLastError afterwards reports 0.
    ASSERT_EQ(::BrRunDSP(), 0);
    EXPECT_EQ(p.GetErrorString(7), "Invalid register numbe");
    int e = -1;
    ::BrLastError(&e);
    EXPECT_EQ(e, 0);

    // The recorded error is read once: a second SetBrError records 0.
    ASSERT_EQ(::BrRunDSP(), 0);
    p.SetBrError();
    // The second call finds nothing pending and records 0, whose text is "Unknown Error".
    p.SetBrError();
    EXPECT_EQ(p.ErrorNr, 0);
    EXPECT_EQ(p.ErrorText, "Unknown Error");

    // The RecordingBr made here makes BrLastError itself fail; SetBrError then records 255.
    sigwork::testing::RecordingBr br;
    br.fail("BrLastError", 1);
    p.SetBrError();
    EXPECT_EQ(p.ErrorNr, 255);
    EXPECT_EQ(p.ErrorText, "Unexpected BRLINK error");
}

}  // namespace
