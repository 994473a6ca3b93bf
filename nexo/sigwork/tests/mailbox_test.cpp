/*
 * Tests the mailbox protocol the device uses to read and write DSP P, X and Y memory and EEPROM
 * blocks. Each command goes out as words written by BrPutRegBuf to register 11. The first word is
 * 0x1000 plus the count for writes or 0x2000 plus the count for reads, followed by the address,
 * the memory code, and then any data; only the last word is flushed. The fixture loads the program
 * and clears the record, and tests check recorded calls, the program's mailbox log and chip
 * memory. Variants repeat this over Noahlink hardware and over two rig generations.
 */
#include <gtest/gtest.h>

#include <brlink/brlink.h>

#include <string>
#include <vector>

#include "sigwork/testing/sigwork_rig.h"
#include "sigwork/testing/test_map.h"

namespace {

using sigwork::testing::RigOptions;
using sigwork::testing::SigworkFixture;
using Lines = std::vector<std::string>;

class Mailbox : public SigworkFixture {
protected:
    // The options are forwarded so MailboxBlocks can choose the rig generation.
    explicit Mailbox(RigOptions options = {}) : SigworkFixture(options) {}
    void SetUp() override {
        ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
        br.clear();
    }
};

TEST_F(Mailbox, AWordGoesOutAsOneCommandFlushedByItsLastWord) {
    {
        auto l = lock();
        program().clearMailboxLog();
    }
    // faults().writes() is sampled before the write, so the difference counts only this command's
    // writes.
    const int writes = faults().writes();
    ASSERT_EQ(device().DSPWriteWord('Y', 0x0603, 5), 1);
    // One Y word at 0x603 is sent as 0x1001 (write, one word), the address, 2 (the Y code, as in
    // the map's segment lines) and the value, flushed by the last word. No idle is sent.
    EXPECT_EQ(br.lines({"BrPutRegBuf", "BrSendIdleBuf"}),
              (Lines{"BrPutRegBuf(11, 0x1001, 0) = 1", "BrPutRegBuf(11, 0x603, 0) = 1", "BrPutRegBuf(11, 2, 0) = 1",
                     "BrPutRegBuf(11, 5, 1) = 1"}));
    EXPECT_EQ(faults().writes() - writes, 1);
    auto l = lock();
    EXPECT_EQ(program().mailboxLog(), (std::vector<uint16_t>{0x1001, 0x0603, 2, 5}));
    EXPECT_EQ(chip().Y[0x0603], 5);
}

TEST_F(Mailbox, AReadSendsItsCommandWithAFlushingIdleAndReadsEachWord) {
    {
        auto l = lock();
        chip().X[0x42] = 0x1234;
        chip().X[0x43] = 0x5678;
    }
    uint16_t v[2] = {};
    ASSERT_EQ(device().DSPReadBlock('X', 0x0042, 2, v), 1);
    EXPECT_EQ(v[0], 0x1234);
    EXPECT_EQ(v[1], 0x5678);
    // A two-word X read is sent as 0x2002, 66 (0x42), and 1 (the X code). A flushing
    // BrSendIdleBuf(1) follows, then one flushed BrGetRegBuf per word.
    EXPECT_EQ(br.lines({"BrPutRegBuf", "BrSendIdleBuf", "BrGetRegBuf"}),
              (Lines{"BrPutRegBuf(11, 0x2002, 0) = 1", "BrPutRegBuf(11, 66, 0) = 1", "BrPutRegBuf(11, 1, 0) = 1",
                     "BrSendIdleBuf(1) = 1", "BrGetRegBuf(11, 0x1234, 1) = 1", "BrGetRegBuf(11, 0x5678, 1) = 1"}));
}

TEST_F(Mailbox, AFailedReadIsRepeatedUntilTwoAttemptsInARowSucceed) {
    {
        auto l = lock();
        chip().Y[0x0700] = 0x0AAA;
    }
    uint16_t v = 0;
    // With one scripted failure, the reads go fail, succeed, succeed, which is three attempts
    // before two successes in a row.
    br.fail("BrGetRegBuf", 17);
    ASSERT_EQ(device().DSPReadWord('Y', 0x0700, v), 1);
    EXPECT_EQ(v, 0x0AAA);
    EXPECT_EQ(br.calls("BrSendIdleBuf").size(), 3u);  // three attempts
    EXPECT_EQ(br.calls("BrSendIdle").size(), 19u);    // after the failed one
    EXPECT_EQ(br.calls("BrIsStopped").size(), 1u);    // the set-up after it

    // Failing every time: five attempts and the link's error.
    br.clear();
    // The third argument 0 makes every call fail, so the read gives up after five attempts, each
    // followed by 19 idles.
    br.fail("BrGetRegBuf", 17, 0);
    EXPECT_EQ(device().DSPReadWord('Y', 0x0700, v), 0);
    EXPECT_EQ(br.calls("BrSendIdleBuf").size(), 5u);
    EXPECT_EQ(br.calls("BrSendIdle").size(), 5u * 19);
    EXPECT_EQ(device().ErrorNr, 17);
    EXPECT_EQ(device().ErrorText, "Can't receive data from Lumora");

    // A set-up that fails after the first attempt ends the read with the set-up's error.
    br.clearScripts();
    br.clear();
    br.fail("BrGetRegBuf", 17);
    br.fail("BrIsStopped", 18);
    br.fail("BrLogin", 9);
    EXPECT_EQ(device().DSPReadWord('Y', 0x0700, v), 0);
    EXPECT_EQ(br.calls("BrSendIdleBuf").size(), 1u);
    EXPECT_EQ(br.calls("BrSendIdle").size(), 19u);
    // The error is BrLogin's 9, not BrIsStopped's 18, so the failed stop check is followed by a
    // login whose failure ends the read.
    EXPECT_EQ(device().ErrorNr, 9);
}

TEST_F(Mailbox, RefusedArgumentsSendNothing) {
    uint16_t words[4096] = {};
    const struct {
        char mem;
        int count;
        size_t span;
    } cases[] = {{'Z', 1, 1}, {'P', 0, 1}, {'X', 4096, 4096}, {'Y', -1, 1}, {'Y', 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.mem) + " " + std::to_string(c.count));
        EXPECT_EQ(device().DSPReadBlock(c.mem, 0x10, c.count, std::span(words, c.span)), 0);
        EXPECT_EQ(device().ErrorNr, 0x704);
        EXPECT_EQ(device().DSPWriteBlock(c.mem, 0x10, c.count, std::span<const uint16_t>(words, c.span)), 0);
        EXPECT_EQ(device().ErrorNr, 0x704);
    }
    EXPECT_EQ(device().DSPReadEEBlock(0x1F00, 0, words), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    EXPECT_EQ(device().DSPWriteEEBlock(0x1F00, 5, std::span<const uint16_t>(words, 4)), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    // All refusals happen before anything reaches the link.
    EXPECT_EQ(br.sent(), 0u);

    // An EEPROM block is as long as "EEPROM_Buffer" at most.
    EXPECT_EQ(device().DSPWriteEEBlock(0x1000, 2561, std::span<const uint16_t>(words, 2561)), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    EXPECT_EQ(device().DSPReadEEBlock(0x1000, 2561, words), 0);
    EXPECT_EQ(device().ErrorNr, 0x743);
    EXPECT_TRUE(br.calls("BrPutRegBuf").empty());
    ASSERT_EQ(device().DSPReadEEBlock(0x1000, 2560, words), 1) << device().ErrorText;
    auto l = lock();
    EXPECT_EQ(words[2559], chip().eeprom[0x1000 + 2559]);
}

TEST_F(Mailbox, RestartWithoutItsEntryStillIdlesAndWaits) {
    // The map lacks the restart entry, so the device built under it cannot find it.
    sigwork::testing::ScopedDspMap map{sigwork::testing::TestMap::builtIn().without("PC_jump_in_for_init_setting")};
    sigwork::AlgComp other(1);
    const int64_t slept = clock.sleptMs();
    EXPECT_EQ(other.RestartDSP(), 0);
    // Even without the entry, RestartDSP sends one idle and waits 130 ms of the rig clock. It then
    // fails with 0x742, with no register write and no run.
    EXPECT_EQ(clock.sleptMs() - slept, 130);
    EXPECT_EQ(other.ErrorNr, 0x742);
    EXPECT_EQ(other.ErrorText, "Error : Can't find DSP var PC_jump_in_for_init_setting");
    EXPECT_EQ(br.lines({"BrSendIdle", "BrPutReg", "BrRunDSP"}), (Lines{"BrSendIdle() = 1"}));

    // With its entry: the PC goes there and the DSP runs.
    ASSERT_EQ(::BrBreakSafeStopDSP(), 1);
    br.clear();
    sigwork::testing::ScopedDspMap builtIn{sigwork::testing::TestMap::builtIn()};
    EXPECT_EQ(device().RestartDSP(), 1);
    EXPECT_EQ(br.lines({"BrSendIdle", "BrPutReg", "BrRunDSP"}),
              (Lines{"BrSendIdle() = 1", "BrPutReg(5, 0x1300) = 1", "BrRunDSP() = 1"}));
    auto l = lock();
    EXPECT_EQ(program().restarts(), 1);
    EXPECT_TRUE(chip().running);
}

class NoahlinkMailbox : public Mailbox {
protected:
    void SetUp() override {
        // Presenting the link as hardware 8 and selecting it come before Mailbox::SetUp, so PLoad
        // also runs over Noahlink.
        br.presentAs(8);
        device().SelectHardware(8);
        Mailbox::SetUp();
    }
};

TEST_F(NoahlinkMailbox, EveryUnflushedWordIsFollowedByTwoIdles) {
    ASSERT_EQ(device().DSPWriteWord('Y', 0x0603, 5), 1);
    const std::string idle = "BrSendIdleBuf(0) = 1";
    // Over Noahlink, each unflushed command word is followed by two unflushed idles, and the
    // flushed last word by none.
    EXPECT_EQ(br.lines({"BrPutRegBuf", "BrSendIdleBuf"}),
              (Lines{"BrPutRegBuf(11, 0x1001, 0) = 1", idle, idle, "BrPutRegBuf(11, 0x603, 0) = 1", idle, idle,
                     "BrPutRegBuf(11, 2, 0) = 1", idle, idle, "BrPutRegBuf(11, 5, 1) = 1"}));
    br.clear();
    uint16_t v = 0;
    ASSERT_EQ(device().DSPReadWord('Y', 0x0603, v), 1);
    EXPECT_EQ(v, 5);
    // The read's last command word gets no idle pair; the single flushing BrSendIdleBuf(1) follows
    // instead.
    EXPECT_EQ(br.lines({"BrPutRegBuf", "BrSendIdleBuf"}),
              (Lines{"BrPutRegBuf(11, 0x2001, 0) = 1", idle, idle, "BrPutRegBuf(11, 0x603, 0) = 1", idle, idle,
                     "BrPutRegBuf(11, 2, 0) = 1", "BrSendIdleBuf(1) = 1"}));
}

class MailboxBlocks : public Mailbox, public testing::WithParamInterface<int> {
protected:
    // The test parameter is passed as the rig generation, which is 1 or 2 from the instantiation
    // below.
    MailboxBlocks() : Mailbox(RigOptions{GetParam()}) {}
};

TEST_P(MailboxBlocks, BlocksMatchTheChipsMemories) {
    for (char mem : {'P', 'X', 'Y'}) {
        SCOPED_TRACE(mem);
        std::vector<uint16_t> out(41), back(41);
        // Values are mem * 0x100 + i * 7, so for 'X' (0x58) they run 0x5800, 0x5807, and so on,
        // differing per memory.
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(mem * 0x100 + i * 7);
        // P blocks go to 0x3000 and X and Y blocks to 0x0300.
        const uint16_t address = mem == 'P' ? 0x3000 : 0x0300;
        ASSERT_EQ(device().DSPWriteBlock(mem, address, 41, out), 1);
        ASSERT_EQ(device().DSPReadBlock(mem, address, 41, back), 1);
        EXPECT_EQ(back, out);
        auto l = lock();
        const auto& memory = mem == 'P' ? chip().P : mem == 'X' ? chip().X : chip().Y;
        EXPECT_EQ(std::vector<uint16_t>(memory.begin() + address, memory.begin() + address + 41), out);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, MailboxBlocks, testing::Values(1, 2));

}  // namespace
