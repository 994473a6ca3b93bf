/*
 * Tests the device's named DSP variable reads and writes with and without stopping the DSP, their
 * refusals and failure codes, record-by-record program transfer with TransferBlock, and memory
 * dumps to a file. Each test compares br.lines for chosen call names with the lines it expects,
 * and inspects chip memory (X, Y, P) only while holding lock(). SetUp requires PLoad to return 1
 * before any test body runs.
 */
#include <gtest/gtest.h>

#include <brlink/brlink.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <vel/testing/temp_installation.h>

#include "sigwork/testing/sigwork_rig.h"

namespace {

using sigwork::testing::SigworkFixture;

class Variables : public SigworkFixture {
protected:
    void SetUp() override { ASSERT_EQ(device().PLoad(), 1) << device().ErrorText; }
    // Stops the DSP outside Sigwork, as a caller of the no-stop forms has done.
    void stopDsp() { ASSERT_EQ(::BrBreakSafeStopDSP(), 1); }
    // Binary mode keeps the bytes exactly as written, so the dump comparison sees plain "\n" line
    // ends.
    static std::string fileText(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Variables, WithStopTheRunningDspIsStoppedAroundTheAccess) {
    br.clear();
    const uint16_t value = 0x0030;
    ASSERT_EQ(device().PSetDSPVar("PreAmp1", std::span(&value, 1), true), 1);
    EXPECT_EQ(br.lines({"BrBreakSafeIsStopped", "BrBreakSafeStopDSP", "BrWriteDRAMBlock", "BrRunDSP"}),
              (std::vector<std::string>{"BrBreakSafeIsStopped(0) = 1", "BrBreakSafeStopDSP() = 1",
                                        "BrWriteDRAMBlock(1, 0x602, 1, 48) = 1", "BrRunDSP() = 1"}));
    uint16_t levels[14] = {};
    {
        auto l = lock();
        EXPECT_EQ(chip().Y[0x0602], 0x0030);
        EXPECT_TRUE(chip().running);
        // Channel_DB is read as 14 words starting at X[0xB0], so levels[13] is 0x4A80 + 13 =
        // 0x4A8D.
        for (int i = 0; i < 14; ++i) chip().X[0xB0 + i] = static_cast<uint16_t>(0x4A80 + i);
    }
    ASSERT_EQ(device().PReadDSPVar("Channel_DB", levels, true), 1);
    EXPECT_EQ(levels[0], 0x4A80);
    EXPECT_EQ(levels[13], 0x4A8D);
    EXPECT_TRUE(running());
}

TEST_F(Variables, WithoutStopTheDspIsLeftAsItIs) {
    stopDsp();
    br.clear();
    const uint16_t count = 0x0123;
    ASSERT_EQ(device().PSetDSPVar("EEPROM_Counter", std::span(&count, 1), false), 1);
    uint16_t back = 0;
    ASSERT_EQ(device().PReadDSPVar("EEPROM_Counter", std::span(&back, 1), false), 1);
    EXPECT_EQ(back, 0x0123);
    // No stop or run lines are expected here; unlike the DRAM lines, these lines show the value in
    // hex.
    EXPECT_EQ(br.lines({"BrWritePRAMBlock", "BrReadPRAMBlock", "BrBreakSafeStopDSP", "BrRunDSP"}),
              (std::vector<std::string>{"BrWritePRAMBlock(0x2002, 1, 0x123) = 1", "BrReadPRAMBlock(0x2002, 1, 0x123) = 1"}));
    {
        auto l = lock();
        EXPECT_EQ(chip().P[0x2002], 0x0123);
    }
    EXPECT_FALSE(running());
}

TEST_F(Variables, RefusalsAndFailedTransfers) {
    uint16_t thirteen[13] = {};
    br.clear();
    // Channel_DB takes 14 words, so a 13-word buffer is refused with 0x704.
    EXPECT_EQ(device().PReadDSPVar("Channel_DB", thirteen, true), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    EXPECT_EQ(device().PReadDSPVar("Input1", thirteen, true), 0);
    EXPECT_EQ(device().ErrorText, "Error : Can't find DSP var Input1");
    // Both refusals come before any call is sent.
    EXPECT_EQ(br.sent(), 0u);

    const struct {
        const char* call;
        bool write;
        int error;
        const char* text;
    } cases[] = {
        {"BrReadDRAMBlock", false, 0x730, "Error reading RAM"},
        {"BrWriteDRAMBlock", true, 0x731, "Error writing RAM"},
        {"BrBreakSafeStopDSP", true, 9, "Incorrect response from Lumora"},
        {"BrBreakSafeIsStopped", false, 17, "Can't receive data from Lumora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(device().PLoad(), 1);
        // Codes of 0x700 and above are the device's own errors, so br.fail is given 17 for those;
        // for example, BrReadDRAMBlock gets 17 and the device reports 0x730.
        br.fail(c.call, c.error < 0x700 ? c.error : 17);
        uint16_t word = 7;
        const int result = c.write ? device().PSetDSPVar("Beep_Freq", std::span<const uint16_t>(&word, 1), true)
                                   : device().PReadDSPVar("Beep_Freq", std::span(&word, 1), true);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(device().ErrorNr, c.error);
        EXPECT_EQ(device().ErrorText, c.text);
        if (c.error >= 0x700) {
            EXPECT_FALSE(running());  // a failed transfer leaves the DSP stopped
        }
        // Restarts a DSP that a case left stopped, so each case begins with it running.
        int stopped = 0;
        ASSERT_EQ(::BrIsStopped(&stopped), 1);
        if (stopped) {
            ASSERT_EQ(::BrRunDSP(), 1);
        }
    }
}

TEST_F(Variables, TransferBlockWritesOneRunOfRecordsPerCall) {
    stopDsp();
    br.clear();
    std::istringstream file("P0 1\nP1 2\nX5 3\n");
    sigwork::Program::LoadRecords records(file);
    uint16_t buf[200];
    // P0 and P1 are adjacent, so the first call writes them as one PRAM block of 2 words at 0. X5
    // is a different memory, so it is written by the second call (first argument 0 selects X). The
    // third call returns 0 with ErrorNr 0, which marks the end of the records, not an error.
    EXPECT_EQ(device().TransferBlock(records, buf, 200), 1);
    EXPECT_EQ(device().TransferBlock(records, buf, 200), 1);
    EXPECT_EQ(device().TransferBlock(records, buf, 200), 0);
    EXPECT_EQ(device().ErrorNr, 0);
    EXPECT_EQ(br.lines({"BrWritePRAMBlock", "BrWriteDRAMBlock"}),
              (std::vector<std::string>{"BrWritePRAMBlock(0, 2, 1) = 1", "BrWriteDRAMBlock(0, 5, 1, 3) = 1"}));
    {
        auto l = lock();
        EXPECT_EQ(chip().P[0], 1);
        EXPECT_EQ(chip().P[1], 2);
        EXPECT_EQ(chip().X[5], 3);
    }

    // A full block leaves the next record for the next call; a gap starts a new block; the first
    // line that is not a record ends the records.
    br.clear();
    // Addresses and values are hex: with a block of 2, Y10 and Y11 become one write at 16 with 10.
    // Y12 is written alone, at 18 with 12, because Y14 leaves a gap. Y14 is then written at 20
    // with 13. The line "; end" stops the records, so Y15 is never written.
    std::istringstream runs("Y10 a\nY11 b\nY12 c\nY14 d\n; end\nY15 e\n");
    sigwork::Program::LoadRecords more(runs);
    while (device().TransferBlock(more, buf, 2)) {
    }
    EXPECT_EQ(br.lines({"BrWriteDRAMBlock"}),
              (std::vector<std::string>{"BrWriteDRAMBlock(1, 16, 2, 10) = 1", "BrWriteDRAMBlock(1, 18, 1, 12) = 1",
                                        "BrWriteDRAMBlock(1, 20, 1, 13) = 1"}));

    // A failed write is recorded and the blocks go on; a short buffer writes nothing.
    br.clear();
    std::istringstream two("X7 1\nY7 2\n");
    sigwork::Program::LoadRecords failing(two);
    br.fail("BrWriteDRAMBlock", 17);
    EXPECT_EQ(device().TransferBlock(failing, buf, 200), 1);
    EXPECT_EQ(device().ErrorNr, 0x721);
    EXPECT_EQ(device().ErrorText, "Error loading DSP Program");
    // A 1-word buffer cannot hold a block of 2, so the call gives 0x704 and sends nothing.
    EXPECT_EQ(device().TransferBlock(failing, std::span(buf, 1), 2), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    EXPECT_EQ(br.sent(), 1u);  // the failed write
}

TEST_F(Variables, MemoryDumpWritesItsFileAndRestartsTheDsp) {
    const auto folder = installation().path() / "dumps";
    std::filesystem::create_directory(folder);
    device().DumpFolder = folder;
    {
        auto l = lock();
        chip().X[0x42] = 0x1234;
        chip().X[0x43] = 0xABCD;
        chip().X[0x44] = 0x0007;
    }
    ASSERT_EQ(device().PDumpMem('X', 0x42, 3), 1) << device().ErrorText;
    // The header gives the start in hex and in decimal (0x42 = 66), and each word is four
    // lower-case hex digits.
    EXPECT_EQ(fileText(folder / "memdump.txt"),
              "\t Memory X  \tStart 0x0042 (66)  \tLength 3  Word(s)\n0x1234\n0xabcd\n0x0007\n");
    EXPECT_TRUE(running());

    std::filesystem::remove(folder / "memdump.txt");
    br.clear();
    // An unknown memory letter is refused with 0x704 and no file is made, yet BrRunDSP is still
    // called once.
    EXPECT_EQ(device().PDumpMem('Z', 0x42, 3), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    EXPECT_FALSE(std::filesystem::exists(folder / "memdump.txt"));
    EXPECT_EQ(br.calls("BrRunDSP").size(), 1u);
    EXPECT_TRUE(running());

    device().DumpFolder = folder / "missing";
    // A missing folder fails with ErrorNr 0 and "Unknown Error", and the DSP is left running.
    EXPECT_EQ(device().PDumpMem('Y', 0x600, 2), 0);
    EXPECT_EQ(device().ErrorNr, 0);
    EXPECT_EQ(device().ErrorText, "Unknown Error");
    EXPECT_TRUE(running());

    br.clear();
    EXPECT_EQ(device().PDumpMem('P', 0, -1), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    // A negative length is refused before BrIsStopped is called.
    EXPECT_TRUE(br.calls("BrIsStopped").empty());
}

}  // namespace
