/*
 * Tests EEPROM block reads and writes of the sigwork device against a simulated chip. The fixture
 * gives access to the device, the DSP program model, the chip state and a recording of chip-link
 * calls (br). Each test starts after a successful PLoad with the call record cleared. A write
 * fills a mailbox buffer and a transfer block, runs the program's EEPROM routine and then restarts
 * the DSP. The tests check the mailbox log, the order and timing of link calls, error numbers on
 * failure, and how the next operation recovers after a failed restart or a failure inside a
 * routine.
 */
#include <gtest/gtest.h>

#include <brlink/brlink.h>

#include <string>
#include <vector>

#include "sigwork/testing/sigwork_rig.h"

namespace {

using sigwork::testing::SigworkFixture;
using Lines = std::vector<std::string>;
using Words = std::vector<uint16_t>;
using Routine = lumora::DspProgram::Routine;

// Every test begins with the program loaded (PLoad must return 1, otherwise ErrorText is printed)
// and with br's record cleared. The recorded call lists below therefore start with the test's own
// operation.
class EepromBlocks : public SigworkFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
        br.clear();
    }
};

TEST_F(EepromBlocks, AWriteFillsTheBufferSetsTheBlockAndRunsTheRoutine) {
    {
        // The log is cleared under the rig lock, so only the write's own mailbox traffic is
        // compared below.
        auto l = lock();
        program().clearMailboxLog();
    }
    // Five words, matching the count of 5 passed with them to the write at EEPROM 0x1F00.
    const Words serial = {0x3132, 0x3334, 0x3536, 0x3738, 0x3930};
    ASSERT_EQ(device().DSPWriteEEBlock(0x1F00, 5, serial), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x1F00, 5), serial);
    {
        auto l = lock();
        // Three groups follow one pattern. The first word's low digits equal the number of words
        // after the two header words: 0x1005 is followed by five data words, and 0x1008 by eight
        // block words that include 0x1F00, 5 and 0x216B again.
        EXPECT_EQ(program().mailboxLog(),
                  (Words{0x1005, 0x216B, 0, 0x3132, 0x3334, 0x3536, 0x3738, 0x3930,   // the buffer
                         0x1008, 0x2000, 0, 1, 0x1F00, 5, 6, 0, 0, 0, 0x216B,          // the transfer block
                         0x2001, 0x2005, 0}));                                         // the answer
        // Exactly one run of the EEPROM routine and one restart, leaving the chip running.
        EXPECT_EQ(program().routines(Routine::EepromProc), 1);
        EXPECT_EQ(program().restarts(), 1);
        EXPECT_TRUE(chip().running);
    }
    // The routine is started by a stop, PutReg of 0x2010 into register 5 and 0 into register 4, a
    // break enable and a run. Four idles follow, then a wait for the break with 0xBB8 (3000) and
    // 1, and one more idle. The restart puts 0x1300 into register 5 and runs again.
    EXPECT_EQ(br.lines({"BrBreakSafeStopDSP", "BrPutReg", "BrBreakEnable", "BrRunDSP", "BrSendIdle", "BrWaitForBreak"}),
              (Lines{"BrBreakSafeStopDSP() = 1", "BrPutReg(5, 0x2010) = 1", "BrPutReg(4, 0) = 1", "BrBreakEnable() = 1",
                     "BrRunDSP() = 1", "BrSendIdle() = 1", "BrSendIdle() = 1", "BrSendIdle() = 1", "BrSendIdle() = 1",
                     "BrWaitForBreak(0xBB8, 1) = 1", "BrSendIdle() = 1", "BrPutReg(5, 0x1300) = 1", "BrRunDSP() = 1"}));
    // 300 ms after the start of the routine, 130 ms after the restart.
    const auto run = br.calls("BrRunDSP");
    // atMs is the recorded time of a call; run[0] is the BrRunDSP that starts the routine.
    EXPECT_EQ(br.calls("BrSendIdle")[0].atMs - run[0].atMs, 300);

    // Reading the same address back shows that the two directions agree on the words.
    Words back(5);
    ASSERT_EQ(device().DSPReadEEBlock(0x1F00, 5, back), 1) << device().ErrorText;
    EXPECT_EQ(back, serial);
}

// Before reading, 0x0BAD is planted at P:0x2006, a word that the write's eight-word transfer block
// covers. The read must leave it there.
TEST_F(EepromBlocks, AReadWritesThreeWordsOfTheBlockOnly) {
    {
        auto l = lock();
        program().clearMailboxLog();
        chip().P[0x2006] = 0x0BAD;
    }
    Words back(3);
    ASSERT_EQ(device().DSPReadEEBlock(0x1F05, 3, back), 1) << device().ErrorText;
    EXPECT_EQ(back, (Words{0x0001, 0x0203, 0x0405}));  // the default product data
    auto l = lock();
    const Words& log = program().mailboxLog();
    // Only the first twelve log words are compared: three one-word groups putting 0, 0x1F05 and 3
    // at 0x2000, 0x2001 and 0x2002.
    EXPECT_EQ(Words(log.begin(), log.begin() + 12), (Words{0x1001, 0x2000, 0, 0, 0x1001, 0x2001, 0, 0x1F05, 0x1001,
                                                          0x2002, 0, 3}));
    EXPECT_EQ(chip().P[0x2006], 0x0BAD);
}

TEST_F(EepromBlocks, TheWholeBufferGoesBothWays) {
    // 2560 words, each 0xC000 plus its index (0xC000 to 0xC9FF), written from 0x0100 and read back
    // with one call each.
    Words block(2560), back(2560);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint16_t>(0xC000 + i);
    ASSERT_EQ(device().DSPWriteEEBlock(0x0100, 2560, block), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x0100, 2560), block);
    ASSERT_EQ(device().DSPReadEEBlock(0x0100, 2560, back), 1) << device().ErrorText;
    EXPECT_EQ(back, block);
}

TEST_F(EepromBlocks, NoBreakOrAWrongAnswerFails) {
    const Words words = {1, 2, 3};
    Words back(3);
    // Two faults are each checked on a read and a write: no break from the routine, then a wrong
    // answer word. A read reports 0x735 and a write 0x736.
    injectNoBreak();
    EXPECT_EQ(device().DSPReadEEBlock(0x1F00, 3, back), 0);
    EXPECT_EQ(device().ErrorNr, 0x735);
    EXPECT_EQ(device().ErrorText, "Error reading EEPROM");
    EXPECT_EQ(device().DSPWriteEEBlock(0x1F00, 3, words), 0);
    EXPECT_EQ(device().ErrorNr, 0x736);
    EXPECT_EQ(device().ErrorText, "Error writing EEPROM");
    // The failed write must not have put the words into the EEPROM.
    EXPECT_NE(eeprom(0x1F00, 3), words);
    injectNoBreak(false);
    {
        auto l = lock();
        program().wrongAck = true;
    }
    EXPECT_EQ(device().DSPReadEEBlock(0x1F00, 3, back), 0);
    EXPECT_EQ(device().ErrorNr, 0x735);
    EXPECT_EQ(device().DSPWriteEEBlock(0x1F00, 3, words), 0);
    EXPECT_EQ(device().ErrorNr, 0x736);
    {
        auto l = lock();
        program().wrongAck = false;
        EXPECT_TRUE(chip().running);  // restarted before the answer was read
    }
    // With both faults removed the same write succeeds, so neither failure left anything that
    // blocks the next operation.
    ASSERT_EQ(device().DSPWriteEEBlock(0x1F00, 3, words), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x1F00, 3), words);
}

TEST_F(EepromBlocks, AfterAFailedRestartTheNextWriteBurnsItsOwnWords) {
    const Words first = {0x1111, 0x2222}, second = {0x3333, 0x4444};
    // The first two BrPutReg calls of a write start the routine and the third is the restart, as
    // the first test's call list shows. The routine therefore completes before the failure with
    // 17.
    br.fail("BrPutReg", 17, 3);  // the restart's
    EXPECT_EQ(device().DSPWriteEEBlock(0x1F10, 2, first), 0);
    EXPECT_EQ(device().ErrorNr, 17);
    EXPECT_EQ(eeprom(0x1F10, 2), first);  // the routine had run
    {
        auto l = lock();
        EXPECT_FALSE(chip().running);
    }
    // The next write must burn its own words, not the first write's, and the program then reports
    // two restarts.
    ASSERT_EQ(device().DSPWriteEEBlock(0x1F10, 2, second), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x1F10, 2), second);
    auto l = lock();
    EXPECT_EQ(program().restarts(), 2);
}

TEST_F(EepromBlocks, AfterASaveThatFoundTheDspStoppedTheMailboxRestartsIt) {
    // Stopping the DSP directly means SaveSystem finds it stopped; the save still returns 1 and
    // leaves the chip stopped.
    ASSERT_EQ(::BrBreakSafeStopDSP(), 1);
    ASSERT_EQ(device().SaveSystem(), 1) << device().ErrorText;
    {
        auto l = lock();
        EXPECT_FALSE(chip().running);
    }
    // After a new PLoad, a plain word write to Y:0x0700 lands and leaves the chip running.
    ASSERT_EQ(device().PLoad(), 1);
    ASSERT_EQ(device().DSPWriteWord('Y', 0x0700, 0x0777), 1);
    auto l = lock();
    EXPECT_EQ(chip().Y[0x0700], 0x0777);
    EXPECT_TRUE(chip().running);
}

TEST_F(EepromBlocks, AnOperationThatFailsInsideARoutineLeavesTheDspToBeRestarted) {
    const Words words = {0x0101, 0x0202};
    // The failing idle falls inside the routine, so the write returns 0 with 16 and sets
    // RestartPending.
    br.fail("BrSendIdle", 16);  // the first idle after the routine's start
    EXPECT_EQ(device().DSPWriteEEBlock(0x1F10, 2, words), 0);
    EXPECT_EQ(device().ErrorNr, 16);
    EXPECT_TRUE(device().RestartPending);
    br.clear();
    // The next operation after PLoad first stops and restarts the DSP (0x1300 into register 5,
    // then a run) before its own buffer words, and clears RestartPending.
    ASSERT_EQ(device().PLoad(), 1);
    ASSERT_EQ(device().DSPWriteWord('Y', 0x0701, 0x0ABC), 1);
    EXPECT_EQ(br.lines({"BrBreakSafeStopDSP", "BrPutReg", "BrRunDSP", "BrPutRegBuf"}),
              (Lines{"BrBreakSafeStopDSP() = 1", "BrPutReg(5, 0x1300) = 1", "BrRunDSP() = 1",
                     "BrPutRegBuf(11, 0x1001, 0) = 1", "BrPutRegBuf(11, 0x701, 0) = 1", "BrPutRegBuf(11, 2, 0) = 1",
                     "BrPutRegBuf(11, 0xABC, 1) = 1"}));
    EXPECT_FALSE(device().RestartPending);
    auto l = lock();
    EXPECT_EQ(chip().Y[0x0701], 0x0ABC);
}

}  // namespace
