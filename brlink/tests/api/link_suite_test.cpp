// The chip link end to end over each kind of link: libbrlink.so drives a simulated Lumora chip
// through a pseudo-terminal (RS-232), through the HI-PRO stand-in and its simulated box, or through
// the NOAHlink stand-in server and its simulated NOAHlink.
#include <algorithm>

#include "br_fixture.h"

namespace {

// Key for BrGetInternalState; the test below expects out[0] to come back as 1 and out[1] to hold
// the address of a live int that starts at 4 and that the library reads on later block reads.
constexpr GUID kReadThreshold = vel::guid("{4FE004E7-D6F3-4C61-A790-C48A1C62DD60}");

// Every test below runs six times: each of the three link kinds crossed with the values 2 and 1,
// which the checks compare with generation(); linkCaseName builds each case's name.
INSTANTIATE_TEST_SUITE_P(Links, LinkSuite,
                         testing::Combine(testing::Values(LinkKind::Rs232, LinkKind::HiPro, LinkKind::Noahlink),
                                          testing::Values(2, 1)),
                         linkCaseName);

TEST_P(LinkSuite, InitLoginAndChipsetInfo) {
    ASSERT_EQ(br.BrInitCom(link->type()), 1) << br.lastError();
    ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
    // Waiting until the simulated side has received fourteen bytes keeps the log comparison below
    // from running while the back-end is still sending.
    ASSERT_TRUE(link->waitForReceived(14));
    // resync, 'S', '1', resync, 'S', '8', 'S', '3', 'S', '4'
    std::vector<uint8_t> login = link->resyncBytes();
    for (uint8_t b : {0x53, 0x31}) login.push_back(b);
    const std::vector<uint8_t> resync = link->resyncBytes();
    login.insert(login.end(), resync.begin(), resync.end());
    for (uint8_t b : {0x53, 0x38, 0x53, 0x33, 0x53, 0x34}) login.push_back(b);
    EXPECT_EQ(log(), login);
    {
        // The simulated chip is only inspected or changed while link->lock() is held, as in every
        // test here; after login the DSP is expected halted with break off.
        auto l = link->lock();
        EXPECT_FALSE(link->chip().running);
        EXPECT_FALSE(link->chip().breakEnabled);
    }
    // Version and revision start at -1 so a call that leaves them unwritten fails the checks;
    // generation 2 must report version 8 and revision 0x0203, generation 1 zeros for both.
    int gen = 0, version = -1, revision = -1;
    ASSERT_EQ(br.BrGetChipsetInfo(&gen, &version, &revision), 1);
    EXPECT_EQ(gen, generation());
    EXPECT_EQ(version, generation() == 2 ? 8 : 0);
    EXPECT_EQ(revision, generation() == 2 ? 0x0203 : 0);
    int type = 0;
    // The interface type reported back must equal the code that BrInitCom was given.
    EXPECT_EQ(br.BrGetComInterface(&type), 1);
    EXPECT_EQ(type, link->type());
}

TEST_P(LinkSuite, RegistersAndPointers) {
    openAndLogin();
    // R1 is written three times so each write has to replace the previous one; the last entry
    // writes zero to R2.
    struct { int reg; BrWord value; } regs[] = {{1, 0x0100}, {1, 0xFE01}, {1, 0x1234}, {3, 0xBEEF}, {4, 0x0040},
                                                {5, 0x0200}, {11, 0xABCD}, {15, 0x5A5A}, {2, 0}};
    for (const auto& r : regs) {
        SCOPED_TRACE(testing::Message() << "R" << r.reg << "=" << r.value);
        ASSERT_EQ(br.BrPutReg(r.reg, r.value), 1) << br.lastError();
        BrWord back = 0;
        ASSERT_EQ(br.BrGetReg(r.reg, &back), 1);
        EXPECT_EQ(back, r.value);
        auto l = link->lock();
        // Checking the simulator's register array, not only BrGetReg, shows the value reached the
        // chip.
        EXPECT_EQ(link->chip().reg[r.reg], r.value);
    }
    // Both pointer banks, all eight pointers, three values each: 24 writes and read-backs per
    // bank.
    for (int bank : {0, 1}) {
        for (int p = 0; p < 8; ++p) {
            for (BrWord v : {BrWord(0x0012), BrWord(0x03FF), BrWord(0x8421)}) {
                ASSERT_EQ(br.BrPutPtr(bank, p, v), 1);
                BrWord back = 0;
                ASSERT_EQ(br.BrGetPtr(bank, p, &back), 1);
                EXPECT_EQ(back, v);
                auto l = link->lock();
                EXPECT_EQ(link->chip().ptr[bank][p], v);
            }
        }
    }
}

TEST_P(LinkSuite, ProgramAndDataMemories) {
    openAndLogin();
    {
        auto l = link->lock();
        link->chip().pc() = 0x0040;
        link->chip().reg[4] = 0x0041;
        for (int b : {0, 1}) {
            link->chip().ptr[b][0] = 0x0011 + b;
            link->chip().ptr[b][4] = 0x0022 + b;
        }
        link->chip().ptr[0][7] = 0x0033;
    }
    std::vector<BrWord> prog(10);
    for (int i = 0; i < 10; ++i) prog[i] = static_cast<BrWord>(0x7000 + i);
    ASSERT_EQ(br.BrWritePRAMBlock(0x0100, 10, prog.data()), 1);
    std::vector<BrWord> progBack(10);
    ASSERT_EQ(br.BrReadPRAMBlock(0x0100, 10, progBack.data()), 1);
    EXPECT_EQ(progBack, prog);
    BrWord w = 0;
    // 0x0105 is offset 5 into the block written at 0x0100, so the expected word is 0x7000 + 5 =
    // 0x7005.
    ASSERT_EQ(br.BrReadPRAMWord(0x0105, &w), 1);
    EXPECT_EQ(w, 0x7005);

    BrWord addr = 0x0200;
    for (int bank : {0, 1}) {
        // Counts 4 and 5 sit either side of the read threshold of 4 seen in
        // InternalStateTunesTheReadThreshold; 40/41 and the counts past 512 vary the block length
        // further.
        for (int count : {1, 4, 5, 40, 41, 513, 600}) {
            SCOPED_TRACE(testing::Message() << "bank " << bank << " count " << count);
            std::vector<BrWord> data(count);
            // Each word carries its block's count: count 40 writes 0x0280, 0x0281, ..., so a stale
            // block of another size would not compare equal.
            for (int i = 0; i < count; ++i) data[i] = static_cast<BrWord>(count * 16 + i);
            ASSERT_EQ(br.BrWriteDRAMBlock(bank, addr, count, data.data()), 1) << br.lastError();
            std::vector<BrWord> back(count);
            ASSERT_EQ(br.BrReadDRAMBlock(bank, addr, count, back.data()), 1) << br.lastError();
            EXPECT_EQ(back, data);
            sync();
            auto l = link->lock();
            const auto& mem = bank == 0 ? link->chip().X : link->chip().Y;
            // The block must land at addr in X for bank 0 or Y for bank 1.
            EXPECT_TRUE(std::equal(data.begin(), data.end(), mem.begin() + addr));
            EXPECT_EQ(link->chip().ptr[bank][0], 0x0011 + bank);
            EXPECT_EQ(link->chip().ptr[bank][4], 0x0022 + bank);
            EXPECT_EQ(link->chip().ptr[0][7], 0x0033);
            EXPECT_EQ(link->chip().reg[4], 0x0041);
            EXPECT_EQ(link->chip().pc(), 0x0040);
            // Blocks advance by 0x400 = 1024 words, more than the largest block of 600, so no
            // block overlaps another; the fourteenth and last starts at 0x0200 + 13 * 0x400 =
            // 0x3600.
            addr = static_cast<BrWord>(addr + 0x400);
        }
    }
    ASSERT_EQ(br.BrWriteDRAMWord(1, 0x0010, 0x4321), 1);
    ASSERT_EQ(br.BrReadDRAMWord(1, 0x0010, &w), 1);
    EXPECT_EQ(w, 0x4321);
}

TEST_P(LinkSuite, InternalStateTunesTheReadThreshold) {
    openAndLogin();
    intptr_t out[2] = {0, 0};
    ASSERT_EQ(br.BrGetInternalState(kReadThreshold, out), 1);
    EXPECT_EQ(out[0], 1);
    int* threshold = reinterpret_cast<int*>(out[1]);
    EXPECT_EQ(*threshold, 4);
    *threshold = 8;
    std::vector<BrWord> buf(8);
    ASSERT_EQ(br.BrReadDRAMBlock(0, 0x0100, 8, buf.data()), 1);
    // the streamed read instruction (data word with pointer 0 incremented) never goes out
    const auto bytes = log();
    const uint8_t streamed[2] = {0x02, 0xB4};
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), streamed, streamed + 2), bytes.end());
    const uint8_t single[2] = {0x02, 0xB0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), single, single + 2), bytes.end());
    *threshold = 4;  // the interface object outlives the case
}

TEST_P(LinkSuite, Eeprom) {
    openAndLogin();
    {
        auto l = link->lock();
        // R13 is zeroed before the configuration and again before the read, so the final check
        // shows that bit 0x80 was set after the reset at the second zeroing.
        link->chip().reg[13] = 0;
    }
    ASSERT_EQ(br.BrConfigEEPROM(), 1) << br.lastError();
    ASSERT_EQ(br.BrWriteEEPROMWord(0x1F00, 0x1234), 1) << br.lastError();
    sync();
    {
        auto l = link->lock();
        EXPECT_EQ(link->chip().eeprom[0x1F00], 0x1234);
        // The word is changed directly in the simulated EEPROM, so only a read that reaches the
        // chip can return 0x5678.
        link->chip().eeprom[0x1F00] = 0x5678;
        link->chip().reg[13] = 0;
    }
    BrWord v = 0;
    ASSERT_EQ(br.BrReadEEPROMWord(0x1F00, &v), 1);
    EXPECT_EQ(v, 0x5678);
    sync();
    auto l = link->lock();
    EXPECT_EQ(link->chip().reg[13] & 0x80, 0x80);
}

TEST_P(LinkSuite, RunStopStepAndBreak) {
    openAndLogin();
    int stopped = -1;
    ASSERT_EQ(br.BrRunDSP(), 1);
    ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    EXPECT_EQ(stopped, 0);
    ASSERT_EQ(br.BrStopDSP(), 1);
    ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    EXPECT_EQ(stopped, 1);

    // R5 serves as the PC here: one single step from 0x0300 leaves 0x0301, and R4 set just before
    // must survive the step.
    ASSERT_EQ(br.BrPutReg(5, 0x0300), 1);
    ASSERT_EQ(br.BrPutReg(4, 0x0047), 1);
    ASSERT_EQ(br.BrSingleStep(), 1);
    sync();
    {
        auto l = link->lock();
        EXPECT_EQ(link->chip().pc(), 0x0301);
        EXPECT_EQ(link->chip().reg[4], 0x0047);
        // The break word planted at 0x0304 is reached when the DSP runs from 0x0301; after the
        // break the PC reads 0x0305, one past it.
        link->chip().P[0x0304] = 0x0022;
    }
    link->clearReceived();
    ASSERT_EQ(br.BrBreakEnable(), 1);
    ASSERT_EQ(br.BrRunDSP(), 1);
    // '3', the latch load, '7', '0'
    ASSERT_TRUE(link->waitForReceived(generation() == 2 ? 6 : 7));
    auto sent = log();
    EXPECT_EQ(std::vector<uint8_t>(sent.end() - 2, sent.end()), bytesOf({'7', '0'}));
    link->clearReceived();
    int brk = 0;
    ASSERT_EQ(br.BrWaitForBreak(-1, &brk), 1);
    EXPECT_EQ(brk, 1);
    // Polling links and the serial link end the wait differently, so each gets its own byte check.
    if (link->pollsForBreak()) {
        // A poll found the DSP stopped: '8', then the PC and the program word before it.
        sent = log();
        EXPECT_NE(std::find(sent.begin(), sent.end(), '8'), sent.end());
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), 'P');
    } else {
        // The chip's 'B' ended the wait.
        ASSERT_TRUE(link->waitForReceived(1));
        EXPECT_EQ(log(), bytesOf({'8'}));
    }
    BrWord pc = 0;
    ASSERT_EQ(br.BrGetReg(5, &pc), 1);
    EXPECT_EQ(pc, 0x0305);
    // No new break: the serial link sees no 'B'; a poll still finds the DSP stopped after the
    // break instruction.
    ASSERT_EQ(br.BrWaitForBreak(0, &brk), 1);
    EXPECT_EQ(brk, link->pollsForBreak() ? 1 : 0);
    ASSERT_EQ(br.BrBreakDisable(), 1);
    ASSERT_EQ(br.BrRunDSP(), 1);
    if (link->pollsForBreak()) {
        // Running without a break: every poll finds it running.
        const int64_t start = vel::ProcessClock().nowMs();
        ASSERT_EQ(br.BrWaitForBreak(1000, &brk), 1);
        EXPECT_EQ(brk, 0);
        EXPECT_EQ(vel::ProcessClock().nowMs() - start, link->runningWaitOf1000Ms());
    }
    ASSERT_EQ(br.BrStopDSP(), 1);

    // inside a repeat loop the restorable PC is the first one past the repeated instruction
    {
        auto l = link->lock();
        // The word at 0x0400 must put the chip into a repeat loop after two interruptible steps,
        // as the inRepeat assertion below confirms.
        link->chip().P[0x0400] = 0x5807;
    }
    ASSERT_EQ(br.BrPutReg(5, 0x0400), 1);
    ASSERT_EQ(br.BrInterruptibleSingleStep(), 1);
    ASSERT_EQ(br.BrInterruptibleSingleStep(), 1);
    sync();
    {
        auto l = link->lock();
        ASSERT_TRUE(link->chip().inRepeat());
    }
    ASSERT_EQ(br.BrGetRestorablePC(&pc), 1);
    EXPECT_EQ(pc, 0x0402);
}

}  // namespace
