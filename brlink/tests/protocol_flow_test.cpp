// Status handling, retries, error precedence and the longer protocol paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brlink/errors.h"
#include "lumora/chip.h"
#include "recording_link.h"

using brlink::byte;
using brlink::word;
using brlink::testing::expandSequence;
using brlink::testing::RecordingLink;

namespace {

// Drives the link's protocol paths through RecordingLink. It logs every exchange, lets a test
// queue status replies, and can fail chosen transfers or resynchronisations with an error code;
// expandSequence turns the tests' shorthand into that log's form. Many tests attach a
// lumora::Chip, so the link talks to a simulated chip that records protocol violations; the others
// script replies only. The tests cover identification, status synchronisation with its retries and
// error precedence, break-safe stops, block framing, repeat loops, EEPROM access and clock setup,
// the DRAM loader whose sequence loaderSequence rebuilds, break polling and chipset info.
// Transfers are numbered from 0 in the order the link makes them.
TEST(Identify, StatusByteSelectsGeneration) {
    // Status 0x31 gives generation 1, variant 1. Statuses 0x45 and 0x50 give generation 2 and
    // reset the variant to 0, overwriting the preset values 1 and 2.
    const struct { byte status; int gen; int variant; } cases[] = {{0x31, 1, 1}, {0x45, 2, 0}, {0x50, 2, 0}};
    for (const auto& c : cases) {
        RecordingLink link;
        link.generation = 1;
        link.variant = 2;
        link.reply({c.status});
        EXPECT_EQ(link.Connect(), 1);
        EXPECT_EQ(link.generation, c.gen);
        EXPECT_EQ(link.variant, c.variant);
        EXPECT_EQ(link.log(), expandSequence("~ S ?1"));
    }
}

TEST(Identify, InvalidStatusFailsAfterSixResyncs) {
    RecordingLink link;
    // Each invalid status leads to a resync ('~') and a new status read; after the sixth, Connect
    // gives up with kErrResponse.
    for (int i = 0; i < 6; ++i) link.reply({0x00});
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_EQ(link.error, brlink::kErrResponse);
    EXPECT_EQ(link.log(), expandSequence("~ S ?1 ~ S ?1 ~ S ?1 ~ S ?1 ~ S ?1 ~ S ?1"));
}

TEST(SyncStatus, KeepsTheFirstErrorAndStopsOnResyncFailure) {
    RecordingLink link;
    link.generation = 2;
    // The first two transfers fail with read and timeout errors and the third gets an invalid
    // status; SyncStatus reports the first of these, kErrRead.
    link.failTransfer(0, brlink::kErrRead);
    link.failTransfer(1, brlink::kErrTimeout);
    link.reply({0x00});  // third try: invalid status, no error of its own
    EXPECT_EQ(link.SyncStatus(0, nullptr), 0);
    EXPECT_EQ(link.error, brlink::kErrRead);

    RecordingLink broken;
    // A failing resync ends the retries at once: the log stops at the first '~' and the error is
    // the resync's 0x101.
    broken.failResync(1, 0x101);
    broken.reply({0x00});
    EXPECT_EQ(broken.SyncStatus(0, nullptr), 0);
    EXPECT_EQ(broken.error, 0x101);
    EXPECT_EQ(broken.log(), expandSequence("~ S ?1 ~"));
}

TEST(BreakSafeStop, RestoresTheErrorOfItsStopCommand) {
    RecordingLink link;
    link.generation = 2;
    link.failTransfer(0, brlink::kErrSend);  // the '1'
    // three sync tries with invalid status: the sync's own error would be 9
    link.reply({0x00, 0x00, 0x00});
    EXPECT_EQ(link.BreakSafeStop(), 0);
    EXPECT_EQ(link.error, brlink::kErrSend);

    RecordingLink ok;
    ok.generation = 2;
    ok.reply({0x41});
    EXPECT_EQ(ok.BreakSafeStop(), 1);
    // With a good status of 0x41, the stop finishes with '8' after the sync.
    EXPECT_EQ(ok.log(), expandSequence("1 ! ~ S ?1 8 !"));
}

TEST(ReadStatusBreakSafe, FourOutcomes) {
    struct Case {
        const char* name;
        std::vector<int> failing;  // transfers that fail with 17
        std::vector<byte> replies;
        int result;
        byte status;
        std::string log;
        int error = 0;  // on failure
    };
    // Builds the expected log for n rounds of resync and status read.
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        while (n--) r += s;
        return r;
    };
    const Case cases[] = {
        // neither good: the error of the first read comes back
        {"neither", {0}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0, "S x" + repeat(" ~ S ?1", 6), brlink::kErrRead},
        // neither good, the first read answered with an invalid status: the synchronisation's error
        {"neither, first answered", {}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 0, "S ?1" + repeat(" ~ S ?1", 6),
         brlink::kErrResponse},
        {"neither, first answered, then silence", {}, {0x00}, 0, 0, "S ?1" + repeat(" ~ S ?1", 6), brlink::kErrTimeout},
        {"second only", {}, {0x00, 0x41}, 1, 0x41, "S ?1 ~ S ?1"},
        // two failed syncs, then one more whose result does not count
        {"first only", {}, {0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x43}, 1, 0x41, "S ?1" + repeat(" ~ S ?1", 7)},
        {"both equal", {}, {0x40, 0x41}, 1, 0x41, "S ?1 ~ S ?1"},
        {"both differ", {}, {0x40, 0x44, 0x45}, 1, 0x45, "S ?1 ~ S ?1 ~ S ?1"},
    };
    // Each case fails the listed transfers with kErrRead and queues one reply byte per status
    // read. The test then checks the result, the status or error, and the exact log.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLink link;
        link.generation = 2;
        link.error = 0;
        for (int n : c.failing) link.failTransfer(n, brlink::kErrRead);
        for (byte b : c.replies) link.reply({b});
        byte s = 0;
        EXPECT_EQ(link.ReadStatusBreakSafe(&s), c.result);
        if (c.result) EXPECT_EQ(s, c.status);
        else EXPECT_EQ(link.error, c.error);
        EXPECT_EQ(link.log(), expandSequence(c.log));
    }
}

TEST(Confirm, ProvesTheChipObeysAndKeepsItsBreakSetting) {
    // '4' turns the chip's break off and '3' turns it on. Confirm flips the setting and then
    // restores it, with a status read before each command, so the order of the two depends on
    // enabled.
    for (bool enabled : {false, true}) {
        lumora::Chip chip(2);
        chip.running = false;
        chip.breakEnabled = enabled;
        RecordingLink link(&chip);
        link.generation = 2;
        EXPECT_EQ(link.Confirm(), 1);
        EXPECT_EQ(chip.breakEnabled, enabled);
        EXPECT_EQ(link.log(), expandSequence(enabled ? "S ?1 4 ! S ?1 3 !" : "S ?1 3 ! S ?1 4 !"));
    }
    RecordingLink link;
    link.generation = 2;
    link.reply({0x40});
    // A lone status of 0x40 with no chip attached fails Confirm with kErrResponse.
    EXPECT_EQ(link.Confirm(), 0);
    EXPECT_EQ(link.error, brlink::kErrResponse);
    RecordingLink deaf;
    deaf.generation = 2;
    deaf.reply({0x41, 0x41});  // break stays off after '3'
    EXPECT_EQ(deaf.Confirm(), 0);
    EXPECT_EQ(deaf.error, brlink::kErrResponse);
}

TEST(Login, StopsARunningChipForBothGenerations) {
    for (int gen : {1, 2}) {
        lumora::Chip chip(gen);
        RecordingLink link(&chip);
        // The preset generation 1 is replaced by what the chip reports. Login uses the same
        // exchange for both generations and leaves the chip stopped with break disabled.
        link.generation = 1;
        EXPECT_EQ(link.Login(), 1);
        EXPECT_EQ(link.generation, gen);
        EXPECT_FALSE(chip.running);
        EXPECT_FALSE(chip.breakEnabled);
        EXPECT_EQ(link.log(), expandSequence("~ S ?1 1 ! ~ S ?1 8 ! S ?1 3 ! S ?1 4 !"));
        EXPECT_TRUE(chip.violations.empty());
    }
}

TEST(Blocks, EndBlockFollowsEveryBeginEvenOnFailure) {
    lumora::Chip chip(2);
    chip.running = false;
    word out[8];
    {
        RecordingLink link(&chip);
        link.generation = 2;
        link.failTransfer(1, brlink::kErrTimeout);  // second program word
        // The read fails at the second program word, yet ']' still closes the block opened by
        // '[3'.
        EXPECT_EQ(link.ReadPRAM(0x10, 3, out, 1), 0);
        EXPECT_EQ(link.error, brlink::kErrTimeout);
        EXPECT_EQ(link.log(), expandSequence("[3 W0010 P ?2 W0011 P x ]"));
    }
    {
        RecordingLink link(&chip);
        link.generation = 2;
        link.variant = 2;
        link.failTransfer(7, brlink::kErrRead);  // the E of the second word
        // Even with a failure inside, the block's ']' comes before the final X1C00 exchange.
        EXPECT_EQ(link.ReadDRAM(0, 0x20, 2, out, 1), 0);
        EXPECT_EQ(link.error, brlink::kErrRead);
        EXPECT_EQ(link.log(), expandSequence("X12B0 E ?2 [2 X1C20 X02B0 E ?2 X1C21 X02B0 E x ] X1C00 !"));
    }
    {
        RecordingLink link(&chip);
        link.generation = 2;
        link.failTransfer(6, brlink::kErrRead);  // first streamed E
        // The bank 1 read streams six words within '[6'; the first streamed E fails, and the block
        // is still closed before X9C00.
        EXPECT_EQ(link.ReadDRAM(1, 0x20, 6, out, 1), 0);
        EXPECT_EQ(link.error, brlink::kErrRead);
        EXPECT_EQ(link.log(), expandSequence("X12BC E ?2 X12B8 E ?2 X9C20 [6 X03B4 E x ] X9C00 !"));
    }
}

TEST(RepeatLoop, RestorablePcLeavesTheLoopOrFailsAfter513Steps) {
    lumora::Chip chip(1);
    chip.running = false;
    chip.P[0x100] = 0x5805;  // repeat the next instruction six times
    // The PC is first set inside the loop and then moved back to 0x100, so that
    // InterruptibleSingleStep executes the repeat instruction itself.
    chip.pc() = 0x101;
    // inside the loop: one step already done by the chip
    chip.P[0x101] = 0x0000;
    RecordingLink link(&chip);
    link.generation = 1;
    // step into the loop: the repeat instruction itself
    chip.pc() = 0x100;
    ASSERT_EQ(link.InterruptibleSingleStep(), 1);
    ASSERT_TRUE(chip.inRepeat());
    word pc = 0;
    EXPECT_EQ(link.GetRestorablePC(&pc), 1);
    // GetRestorablePC leaves the loop and reports 0x102, the instruction after the repeated one at
    // 0x101.
    EXPECT_EQ(pc, 0x102);
    EXPECT_TRUE(chip.violations.empty());

    // Version 4 of generation 2 is variant 1. With a repeat that never ends, GetRestorablePC tries
    // 513 single steps before failing with kErrRepLoop.
    lumora::Chip stuck(2, 4);
    stuck.running = false;
    stuck.endlessRepeat = true;
    stuck.P[0x100] = 0x5805;
    stuck.pc() = 0x100;
    RecordingLink l2(&stuck);
    l2.generation = 2;
    ASSERT_EQ(l2.InterruptibleSingleStep(), 1);
    // Clearing after the entry step leaves only GetRestorablePC's own exchanges in the log.
    l2.clearLog();
    EXPECT_EQ(l2.GetRestorablePC(&pc), 0);
    EXPECT_EQ(l2.error, brlink::kErrRepLoop);
    // The PC and the words at 0x0101 and 0x0100 are read first, then each of the 513 rounds steps
    // once and reads the PC again.
    std::string expected = "X00B5 E ?2 W0101 P ?2 W0100 P ?2";
    for (int i = 0; i < 513; ++i) expected += " F0000 728 ! X00B5 E ?2";
    EXPECT_EQ(l2.log(), expandSequence(expected));
    // variant 1 of generation 2 leaves the loop by stepping too
    EXPECT_EQ(l2.ResetREP(1), 0);
    EXPECT_EQ(l2.error, brlink::kErrRepLoop);
}

TEST(Eeprom, ReadAndWriteThroughTheController) {
    for (int gen : {1, 2}) {
        lumora::Chip chip(gen);
        chip.running = false;
        chip.reg[13] = 0x0000;
        RecordingLink link(&chip);
        link.generation = gen;
        // Generation 1 runs as variant 1 and generation 2 as variant 2.
        link.variant = gen == 1 ? 1 : 2;
        EXPECT_EQ(link.WriteEEPROMWord(0x1F00, 0x1234, 1), 1);
        EXPECT_EQ(chip.eeprom[0x1F00], 0x1234);
        EXPECT_EQ(chip.eeprom[0x1F01], 0xFFFF);
        // The next word keeps 0xFFFF, so only the addressed word changed, and register 13 reads
        // 0x80 afterwards.
        EXPECT_EQ(chip.reg[13], 0x80);
        chip.eeprom[0x0002] = 0xBEEF;
        word v = 0;
        EXPECT_EQ(link.ReadEEPROMWord(0x0002, &v, 1), 1);
        EXPECT_EQ(v, 0xBEEF);
        // The streamed front() is evaluated only when the assertion fails, so an empty list is
        // never read.
        EXPECT_TRUE(chip.violations.empty()) << chip.violations.front();
    }
}

TEST(Eeprom, BusyAndWriteInProgressTimeOut) {
    {
        lumora::Chip chip(2);
        chip.running = false;
        chip.eepromBusyForever = true;
        RecordingLink link(&chip);
        link.generation = 2;
        link.variant = 2;
        EXPECT_EQ(link.EepromCommand(8, 0x00), 0);
        EXPECT_EQ(link.error, brlink::kErrEepromTimeout);
        // one write, then ten reads of the control word
        const std::string log = link.log();
        size_t reads = 0;
        // Each occurrence of the bytes 58 03 B0 in the log is one read of the control word.
        for (size_t at = log.find("58 03 B0"); at != std::string::npos; at = log.find("58 03 B0", at + 1)) ++reads;
        EXPECT_EQ(reads, 10u);
    }
    {
        lumora::Chip chip(2);
        chip.running = false;
        chip.writeInProgressForever = true;
        RecordingLink link(&chip);
        link.generation = 2;
        link.variant = 2;
        EXPECT_EQ(link.WriteEEPROMWord(1, 2, 1), 0);
        EXPECT_EQ(link.error, brlink::kErrEepromTimeout);
        // each poll shifts out the status command 0x05
        const std::string log = link.log();
        size_t polls = 0;
        for (size_t at = log.find("46 00 05"); at != std::string::npos; at = log.find("46 00 05", at + 1)) ++polls;
        // The write gives up after 100 status polls while the chip keeps reporting a write in
        // progress.
        EXPECT_EQ(polls, 100u);
    }
}

TEST(Eeprom, ClockSettingForBothVariantsAndModes) {
    struct Case {
        int gen;
        uint8_t version;
        word mode;
        word rate;
        int clockIndex;
        word expected;
    };
    const Case cases[] = {
        {2, 8, 0x0030, 0x0400, 0, 12},  // variant 2, mode 3: (4+1)*1920 = 9600
        {2, 8, 0x0000, 0, 2, 10},       // variant 2, table: 2400
        {2, 8, 0x0010, 0, 15, 13},      // variant 2, table: 22700
        {2, 3, 0x0385, 0, 0, 13},       // variant 1, mode 3: 2*1920*6 = 23040
        {2, 3, 0x03FF, 0, 0, 15},       // variant 1, mode 3, divider capped at 7
        {2, 3, 0x0100, 0, 5, 11},       // variant 1, (5+1)*640 = 3840
        {2, 3, 0x0000, 0, 0, 8},        // variant 1, index 0: clock 0
        {1, 0, 0x0000, 0, 7, 4},        // generation 1: fixed
    };
    // Each case sets the mode word at Y:0x8009, the rate at Y:0x800E and the chip's clock index,
    // then checks the value that ConfigEEPROM leaves at Y:0x8001.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gen " << c.gen << " version " << int(c.version) << " mode " << c.mode);
        // The chip version selects the variant, as the case comments note: 8 gives variant 2 and 3
        // gives variant 1.
        lumora::Chip chip(c.gen, c.version);
        chip.running = false;
        chip.Y[0x8009] = c.mode;
        chip.Y[0x800E] = c.rate;
        chip.clockIndex = c.clockIndex;
        RecordingLink link(&chip);
        link.generation = c.gen;
        EXPECT_EQ(link.ConfigEEPROM(1), 1);
        EXPECT_EQ(chip.Y[0x8001], c.expected);
        EXPECT_TRUE(chip.violations.empty()) << chip.violations.front();
    }
}

// The loader sequence, built from the description of its steps.
std::string loaderSequence(int gen, int bank, word addr, int count, word pc, word firstWord) {
    // Generation 1 writes each word with 'W' plus a command digit, while generation 2 uses single
    // 'F' and 'X' tokens. So latch and exec choose the form per generation, and complete adds the
    // ' 9' that only generation 1 sends.
    const bool g1 = gen == 1;
    auto hex = [](word w) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", w);
        return std::string(b);
    };
    auto latch = [&](word w) { return g1 ? "W" + hex(w) + " 5" : "F" + hex(w); };
    auto exec = [&](word w) { return g1 ? "W" + hex(w) + " 2" : "X" + hex(w); };
    auto complete = [&] { return g1 ? std::string(" 9") : std::string(); };
    // Words go in blocks of 512. For example, count 513 gives one block and rest 1, 1024 gives two
    // blocks and rest 0, and 41 gives no block and rest 41.
    const int blocks = count / 512, rest = count % 512;
    // The store instruction is 0x42B4 for bank 0 and 0x43B4 for bank 1.
    const word store = static_cast<word>(0x42B4 + 256 * bank);
    // The program grows by the store alone when rest is 1. When rest is 2 or more, it grows by a
    // count word 0x57FF + rest and the store: with rest 41, that word is 0x5828 and n is 6.
    std::vector<word> prog = {0x59FF, store, 0x4D00, 0xFFC0};
    if (rest == 1) prog.push_back(store);
    if (rest >= 2) {
        prog.push_back(static_cast<word>(0x57FF + rest));
        prog.push_back(store);
    }
    const int n = static_cast<int>(prog.size());
    // The exchange begins by reading the PC and then the program words at pc and pc - 1.
    std::string s = exec(0x00B5) + complete() + " E ?2 W" + hex(pc) + " P ?2 W" + hex(pc - 1) + " P ?2";
    if (g1) {
        // Four values go into the words at 0xFFC1 + n, 0xFFC3 + n, 0xFFC5 + n and 0xFFC7 + n. Each
        // follows the slot at 0xFFC0 + n + 2k, where the matching restore instruction is later
        // placed.
        s += " W" + hex(0x12B0 + 8 * bank) + " 2 W" + hex(0x12B4 + 8 * bank) + " 2 W" + hex(0xFFC1 + n) + " 6";
        s += " W12B7 2 W" + hex(0xFFC3 + n) + " 6";
        s += " W00B4 2 W" + hex(0xFFC5 + n) + " 6";
        s += " 9 W" + hex(0xFFC7 + n) + " 6 !";
    } else {
        s += " X" + hex(0x12B0 + 8 * bank) + " W" + hex(0xFFC1 + n) + " 6";
        s += " X" + hex(0x12B4 + 8 * bank) + " W" + hex(0xFFC3 + n) + " 6";
        s += " X12B7 W" + hex(0xFFC5 + n) + " 6";
        s += " X00B4 W" + hex(0xFFC7 + n) + " 6 !";
    }
    s += " " + latch(0xFFC2) + " " + exec(0x005B) + complete();
    s += " " + exec(0x1440);
    // A destination below 0x400 fits in one exec word: 0x1C00, plus the address, plus 0x8000 for
    // bank 1, so bank 1 at 0x0300 gives 0x9F00. A higher destination is latched and then moved
    // with 0x520B + 128 * bank.
    s += " " + (addr < 0x400 ? exec(static_cast<word>(0x1C00 + 0x8000 * bank + addr))
                             : latch(addr) + " " + exec(static_cast<word>(0x520B + 128 * bank))) + complete();
    // 0x4000 + blocks carries the number of full 512-word blocks.
    s += " " + exec(static_cast<word>(0x4000 + blocks)) + complete();
    s += " " + exec(static_cast<word>(0x5244 + 128 * bank));
    for (int i = 0; i < n; ++i) s += " " + latch(prog[i]) + " W" + hex(0xFFC0 + i) + " 6";
    const word restore[4] = {static_cast<word>(0x0900 + 128 * bank), static_cast<word>(0x0940 + 128 * bank), 0x0970,
                             0x0840};
    for (int k = 0; k < 4; ++k) s += " " + latch(restore[k]) + " W" + hex(0xFFC0 + n + 2 * k) + " 6";
    s += " 72";
    // ' 2' starts each group of 512 and follows every word except the last one of an incomplete
    // final group.
    for (int i = 0; i < count; ++i) {
        if (i % 512 == 0) s += " 2";
        s += " " + latch(static_cast<word>(firstWord + i));
        if (!(i == count - 1 && rest != 0)) s += " 2";
    }
    // The exchange ends by latching the PC read at the start and executing 0x005B again.
    s += " 22228 " + latch(pc) + " " + exec(0x005B) + complete() + " !";
    return s;
}

TEST(Loader, SequenceAndResultForBothGenerations) {
    struct Case { int gen; int bank; word addr; int count; };
    // The cases cover both banks, destinations below and above 0x400, and counts that leave a
    // partial group, a one-word group, or no partial group.
    const Case cases[] = {{2, 0, 0x0300, 41, }, {1, 1, 0x0300, 41}, {2, 1, 0x1000, 513}, {1, 0, 0x2000, 513},
                          {2, 0, 0x0100, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gen " << c.gen << " count " << c.count);
        lumora::Chip chip(c.gen);
        chip.running = false;
        chip.pc() = 0x0010;
        // These pointer and register values are set so the checks below can show that the loader
        // leaves them unchanged.
        chip.ptr[c.bank][0] = 0x0002;
        chip.ptr[c.bank][4] = 0x0003;
        chip.ptr[0][7] = 0x0004;
        chip.reg[4] = 0x0040;
        RecordingLink link(&chip);
        link.generation = c.gen;
        link.variant = c.gen == 1 ? 1 : 2;
        std::vector<word> words(c.count);
        for (int i = 0; i < c.count; ++i) words[i] = static_cast<word>(0x1000 + i);
        EXPECT_EQ(link.WriteDRAM(c.bank, c.addr, c.count, words.data(), 1), 1);
        EXPECT_EQ(link.log(), expandSequence(loaderSequence(c.gen, c.bank, c.addr, c.count, 0x0010, 0x1000)));
        auto& mem = c.bank == 0 ? chip.X : chip.Y;
        for (int i = 0; i < c.count; ++i) ASSERT_EQ(mem[c.addr + i], 0x1000 + i) << i;
        // The word after the last one written stays zero, so nothing past count was stored.
        EXPECT_EQ(mem[c.addr + c.count], 0);
        EXPECT_EQ(chip.ptr[c.bank][0], 0x0002);
        EXPECT_EQ(chip.ptr[c.bank][4], 0x0003);
        EXPECT_EQ(chip.ptr[0][7], 0x0004);
        EXPECT_EQ(chip.reg[4], 0x0040);
        EXPECT_EQ(chip.pc(), 0x0010);
        EXPECT_TRUE(chip.violations.empty()) << chip.violations.front();
    }
}

TEST(Loader, WrongStepCountIsAViolation) {
    lumora::Chip chip(2);
    chip.running = false;
    // The program for a rest of 0 is placed at P:0xFFC0 by hand, with its restore words. Feeding
    // '7', '2', '2', '8' from PC 0xFFC2 gives a wrong number of steps, which the chip records as
    // two violations.
    chip.P[0xFFC0] = 0x59FF;
    chip.P[0xFFC1] = 0x42B4;
    chip.P[0xFFC2] = 0x4D00;
    chip.P[0xFFC3] = 0xFFC0;
    chip.P[0xFFC4] = 0x0900;
    chip.P[0xFFC6] = 0x0940;
    chip.P[0xFFC8] = 0x0970;
    chip.P[0xFFCA] = 0x0840;
    chip.ptr[0][7] = 1;
    chip.pc() = 0xFFC2;
    const byte seq[] = {'7', '2', '2', '8'};
    chip.feed(seq);
    EXPECT_EQ(chip.violations.size(), 2u);
}

TEST(Thresholds, InternalStateTunesReads) {
    lumora::Chip chip(2);
    chip.running = false;
    RecordingLink link(&chip);
    link.generation = 2;
    intptr_t out[2] = {0, 0};
    // out[0] gives the count, 1, and out[1] points at the live read threshold, 4; writing 8
    // through that pointer changes the next read.
    ASSERT_EQ(link.GetInternalState(brlink::kStateReadThreshold, out), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(*reinterpret_cast<int*>(out[1]), 4);
    *reinterpret_cast<int*>(out[1]) = 8;
    word buf[8];
    EXPECT_EQ(link.ReadDRAM(0, 0, 8, buf, 1), 1);
    // With the threshold at 8, an eight-word read no longer produces the 58 02 B4 exchange.
    EXPECT_EQ(link.log().find("58 02 B4"), std::string::npos);
    ASSERT_EQ(link.GetInternalState(brlink::kStateWriteThresholds, out), 1);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(reinterpret_cast<int*>(out[1])[0], 4);
    // The write thresholds are 4 and 40, and 40 matches the count at which DataWrites still
    // streams.
    EXPECT_EQ(reinterpret_cast<int*>(out[1])[1], 40);
    // An unknown state GUID fails with error 254.
    EXPECT_EQ(link.GetInternalState(GUID{}, out), 0);
    EXPECT_EQ(link.error, 254);
}

}  // namespace

namespace {

// The break check of the back-ends that poll instead of receiving 'B'.
class PollingLink : public RecordingLink {
public:
    using RecordingLink::RecordingLink;
    using LinkInterface::DetectBreak;
};

// Each case puts the candidate break word at P:0x0100, just below a PC of 0x0101; the word 0x0022
// counts as a break there and 0x0000 does not.
TEST(PollingBreak, StoppedAfterTheBreakWordOrNot) {
    using Poll = brlink::LinkInterface::BreakPoll;
    const struct {
        const char* name;
        bool running;
        word before;
        int failingTransfer;  // -1: none
        Poll poll;
        int gotBreak;
        const char* log;
    } cases[] = {
        {"stopped at a break", false, 0x0022, -1, Poll::Stopped, 1, "S ?1 ~ S ?1 8 X00B5 E ?2 W0100 P ?2"},
        {"stopped elsewhere", false, 0x0000, -1, Poll::Stopped, 0, "S ?1 ~ S ?1 8 X00B5 E ?2 W0100 P ?2"},
        {"running", true, 0x0022, -1, Poll::Running, 0, "S ?1 ~ S ?1"},
        // the stop was seen: the wait ends even when the reads after it fail
        {"stopped, '8' fails", false, 0x0022, 2, Poll::Stopped, 0, "S ?1 ~ S ?1 8 x"},
        {"stopped, PC read fails", false, 0x0022, 4, Poll::Stopped, 0, "S ?1 ~ S ?1 8 X00B5 E x"},
        {"stopped, word read fails", false, 0x0022, 5, Poll::Stopped, 0, "S ?1 ~ S ?1 8 X00B5 E ?2 W0100 P x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumora::Chip chip(2);
        chip.running = c.running;
        chip.pc() = 0x0101;
        chip.P[0x0100] = c.before;
        PollingLink link(&chip);
        link.generation = 2;
        if (c.failingTransfer >= 0) link.failTransfer(c.failingTransfer, 17);
        int brk = -1;
        EXPECT_EQ(link.DetectBreak(&brk), c.poll);
        EXPECT_EQ(brk, c.gotBreak);
        EXPECT_EQ(link.log(), expandSequence(c.log));
        // Violations are only required to be absent when no transfer was made to fail.
        if (c.failingTransfer < 0) {
            EXPECT_TRUE(chip.violations.empty());
        }
    }
}

TEST(PollingBreak, AFailingPollIsAFailure) {
    lumora::Chip chip(2);
    chip.running = false;
    PollingLink link(&chip);
    link.generation = 2;
    // The first status read fails with 17 and both resyncs fail with 16, so the poll reports
    // Failed, no break, and the first error, 17.
    link.failTransfer(0, 17);
    link.failResync(0, 16);
    link.failResync(1, 16);
    int brk = -1;
    EXPECT_EQ(link.DetectBreak(&brk), brlink::LinkInterface::BreakPoll::Failed);
    EXPECT_EQ(brk, 0);
    EXPECT_EQ(link.error, 17);
}

}  // namespace

namespace {

TEST(ChipsetInfo, VersionSetsTheVariantOnce) {
    // Versions 3 and 7 set variant 1, and 8 and 12 set variant 2.
    const struct { uint8_t version; int variant; } cases[] = {{3, 1}, {7, 1}, {8, 2}, {12, 2}};
    for (const auto& c : cases) {
        lumora::Chip chip(2, c.version, 0x0310);
        chip.running = false;
        RecordingLink link(&chip);
        link.generation = 2;
        int gen = 0, version = 0, revision = 0;
        ASSERT_EQ(link.GetChipsetInfo(&gen, &version, &revision), 1);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(revision, 0x0310);
        EXPECT_EQ(link.variant, c.variant);
        EXPECT_EQ(link.generation, 2);
        link.variant = 2;
        ASSERT_EQ(link.GetChipsetInfo(nullptr, &version, nullptr), 1);
        // Once a variant is set, GetChipsetInfo does not derive it again, so the forced 2 also
        // survives for versions 3 and 7.
        EXPECT_EQ(link.variant, 2);  // a known variant stays
    }
}

TEST(DataWrites, FortyWordsStreamFortyOneLoad) {
    for (int count : {40, 41}) {
        lumora::Chip chip(2);
        chip.running = false;
        RecordingLink link(&chip);
        link.generation = 2;
        link.variant = 2;
        std::vector<word> words(count);
        for (int i = 0; i < count; ++i) words[i] = static_cast<word>(0xA000 + i);
        ASSERT_EQ(link.WriteDRAM(0, 0x0500, count, words.data(), 1), 1);
        for (int i = 0; i < count; ++i) ASSERT_EQ(chip.X[0x0500 + i], 0xA000 + i);
        // the loader writes its program at P:0xFFC0
        const bool loader = link.log().find(expandSequence("WFFC0")) != std::string::npos;
        // The loader takes over between 40 and 41 words, in line with the write threshold of 40
        // seen in Thresholds.
        EXPECT_EQ(loader, count == 41);
        EXPECT_TRUE(chip.violations.empty());
    }
}

}  // namespace
