/*
 * Checks Chip through feed, which takes host bytes and returns the chip's answer bytes, along with
 * its violations log, registers, memories, fault switches and program hook. The cases cover status
 * bytes per generation, which commands each generation accepts, when results arrive, breaks,
 * silence, mailbox access while running and the EEPROM write-enable sequence.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lumora/chip.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

TEST(Chip, StatusAndCommandsOfEachGeneration) {
    lumora::Chip g1(1), g2(2);
    EXPECT_EQ(g1.feed(bytes({'S'})), bytes({0x30}));
    EXPECT_EQ(g2.feed(bytes({'S'})), bytes({0x40}));
    g2.feed(bytes({'1', '8', '3', 'C'}));
    // After '1', '8', '3', 'C' on generation 2, 'S' answers 0x55 and 'V' answers 8.
    EXPECT_EQ(g2.feed(bytes({'S', 'V'})), bytes({0x55, 8}));
    EXPECT_TRUE(g2.violations.empty());

    g1.feed(bytes({'1', '8', 'V', 'C'}));  // 'V' and 'C' do not exist on generation 1
    EXPECT_EQ(g1.violations.size(), 2u);
    g2.feed(bytes({'5', '9'}));
    EXPECT_EQ(g2.violations.size(), 2u);
    // This chip differs from g2 only in its second constructor argument, and on it the pair '1',
    // 'R' logs one violation.
    lumora::Chip v1(2, 3);
    v1.feed(bytes({'1', 'R'}));
    EXPECT_EQ(v1.violations.size(), 1u);
}

TEST(Chip, InjectionWhileRunningIsLogged) {
    lumora::Chip c(2);
    c.feed(bytes({'X', 0x00, 0xB0}));
    EXPECT_EQ(c.violations.size(), 1u);
    c.feed(bytes({'F', 0x12, 0x34, 'E'}));  // the mailbox register stays reachable
    EXPECT_EQ(c.violations.size(), 1u);
}

TEST(Chip, GenerationOneDeliversResultsOneInstructionLate) {
    lumora::Chip c(1);
    c.running = false;
    c.reg[2] = 0x2222;
    c.reg[3] = 0x3333;
    // The first read returns the previous result, zero, and each later one returns the register
    // read one instruction earlier.
    EXPECT_EQ(c.feed(bytes({'W', 0x00, 0xB2, '2', 'E'})), bytes({0x00, 0x00}));
    EXPECT_EQ(c.feed(bytes({'W', 0x00, 0xB3, '2', 'E'})), bytes({0x22, 0x22}));
    EXPECT_EQ(c.feed(bytes({'9', 'E'})), bytes({0x33, 0x33}));
}

TEST(Chip, RunningIntoABreakSendsB) {
    lumora::Chip c(2);
    c.running = false;
    c.pc() = 0x10;
    c.P[0x13] = 0x0022;
    EXPECT_TRUE(c.feed(bytes({'F', 0, 0, '7', '0'})).empty());  // break disabled: runs on
    c.feed(bytes({'1', '8', '3'}));
    // After '1', '8', '3' the same run stops at the break word at P:0x13, answers 'B' and leaves
    // pc one word past it.
    EXPECT_EQ(c.feed(bytes({'F', 0, 0, '7', '0'})), bytes({'B'}));
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.pc(), 0x14);
    EXPECT_TRUE(c.violations.empty());
}

TEST(Chip, FaultsSilenceAndInvalidStatus) {
    lumora::Chip c(2);
    c.invalidStatusCount = 2;
    // invalidStatusCount replaces that many status answers with 0x00, after which normal answers
    // resume.
    EXPECT_EQ(c.feed(bytes({'S', 'S', 'S'})), bytes({0x00, 0x00, 0x40}));
    c.silent = true;
    EXPECT_TRUE(c.feed(bytes({'S', 'V'})).empty());
}

}  // namespace

namespace {

struct Mailbox : lumora::ProgramHook {
    void started(lumora::Chip&) override { ++starts; }
    // Echoes the written word plus one, so 0x1000 written through 'F' comes back as 0x10, 0x01,
    // high byte first.
    void latchWritten(lumora::Chip& c, uint16_t v) override { c.latch() = static_cast<uint16_t>(v + 1); }
    void resultRead(lumora::Chip&) override { ++reads; }
    int starts = 0, reads = 0;
};

TEST(Chip, ProgramHookSeesTheMailboxWhileRunning) {
    lumora::Chip c(2);
    c.running = false;
    Mailbox hook;
    c.hook = &hook;
    c.P[0x0005] = 0x0022;  // no break scan while a program runs
    c.feed(bytes({'3', 'F', 0, 0, '7', '0'}));
    EXPECT_TRUE(c.running);
    EXPECT_EQ(hook.starts, 1);
    EXPECT_EQ(c.feed(bytes({'F', 0x10, 0x00, 'E'})), bytes({0x10, 0x01}));
    EXPECT_EQ(hook.reads, 1);
    EXPECT_TRUE(c.violations.empty());
}

TEST(Chip, EepromWriteNeedsWriteEnable) {
    lumora::Chip c(2);
    c.running = false;
    // write 0x02, address 0x0010 (word 8), data 0xAB 0xCD, without enable
    auto shift = [&](int len, uint16_t v) {
        // Each step puts a value in register 0x4000 and then writes 0x80 ORed with the bit length
        // minus one to 0x4001; opcodes use 8 bits, while addresses and data use 16.
        c.writeData(1, 0x4000, v);
        c.writeData(1, 0x4001, static_cast<uint16_t>(0x80 | (len - 1)));
    };
    auto end = [&] { c.writeData(1, 0x4001, 0xD0); };
    shift(8, 0x02);
    shift(16, 0x0010);
    shift(16, 0xABCD);
    end();
    EXPECT_EQ(c.eeprom[8], 0xFFFF);
    // The write-enable opcode 0x06 is sent on its own, and only after it does the repeated write
    // store 0xABCD.
    shift(8, 0x06);
    end();
    shift(8, 0x02);
    shift(16, 0x0010);
    shift(16, 0xABCD);
    end();
    EXPECT_EQ(c.eeprom[8], 0xABCD);
    // status: write in progress once, then clear
    shift(8, 0x05);
    c.writeData(1, 0x4001, 0xC7);
    EXPECT_EQ(c.readData(1, 0x4000) & 1, 1);
    end();
    shift(8, 0x05);
    c.writeData(1, 0x4001, 0xC7);
    EXPECT_EQ(c.readData(1, 0x4000) & 1, 0);
    end();
    EXPECT_TRUE(c.violations.empty());
}

}  // namespace
