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
    EXPECT_EQ(g2.feed(bytes({'S', 'V'})), bytes({0x55, 8}));
    EXPECT_TRUE(g2.violations.empty());

    g1.feed(bytes({'1', '8', 'V', 'C'}));  // 'V' and 'C' do not exist on generation 1
    EXPECT_EQ(g1.violations.size(), 2u);
    g2.feed(bytes({'5', '9'}));
    EXPECT_EQ(g2.violations.size(), 2u);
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
    EXPECT_EQ(c.feed(bytes({'F', 0, 0, '7', '0'})), bytes({'B'}));
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.pc(), 0x14);
    EXPECT_TRUE(c.violations.empty());
}

TEST(Chip, FaultsSilenceAndInvalidStatus) {
    lumora::Chip c(2);
    c.invalidStatusCount = 2;
    EXPECT_EQ(c.feed(bytes({'S', 'S', 'S'})), bytes({0x00, 0x00, 0x40}));
    c.silent = true;
    EXPECT_TRUE(c.feed(bytes({'S', 'V'})).empty());
}

}  // namespace
