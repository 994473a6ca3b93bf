/*
 * Tests for lumora::DspProgram that drive a chip with the program attached through its byte
 * interface and then check chip memory, EEPROM, the program's counters and the reply words. Rig
 * owns one chip and one program. mailbox sends 16-bit words, replies reads words back one per 'E'
 * byte, runFrom restarts the DSP at a chosen pc, and transferBlock writes the parameter block that
 * the routines read. Each test builds its own Rig, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "lumora/chip.h"
#include "lumora/dsp_program.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Routine = lumora::DspProgram::Routine;

// A generation-2 chip with the program; words go to R11 with 'F' while the DSP runs.
struct Rig {
    // program is built from chip, so chip must be declared before program: members are initialised
    // in declaration order.
    Rig() : program(chip) {}
    Bytes mailbox(std::initializer_list<uint16_t> words) {
        Bytes b;
        // Each word becomes three bytes, high byte first; for example 0x1003 becomes 'F', 0x10,
        // 0x03.
        for (uint16_t w : words) b.insert(b.end(), {'F', static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
        // All the words go in one feed call, and whatever bytes the chip answers are returned.
        return chip.feed(b);
    }
    std::vector<uint16_t> replies(int n) {
        std::vector<uint16_t> out;
        for (int i = 0; i < n; ++i) {
            const Bytes r = chip.feed(Bytes{'E'});
            // The first two answer bytes form the word, high byte first; at() throws if the chip
            // answered fewer than two bytes, and the test then fails.
            out.push_back(static_cast<uint16_t>(r.at(0) << 8 | r.at(1)));
        }
        return out;
    }
    // Stops the DSP, enables the break and runs it from pc.
    Bytes runFrom(uint16_t pc) {
        chip.feed(Bytes{'1', '8', '3'});
        chip.pc() = pc;
        // The returned bytes are what the tests compare, for example {'B'} when the program
        // reaches its break.
        return chip.feed(Bytes{'F', 0, 0, '7', '0'});
    }
    void transferBlock(std::initializer_list<uint16_t> words) {
        // The block starts at P:0x2000, so P[0x2005] in the tests is word 5. Words past the end of
        // the list keep their earlier values.
        uint16_t a = 0x2000;
        for (uint16_t w : words) chip.P[a++] = w;
    }
    lumora::Chip chip;
    lumora::DspProgram program;
};

TEST(DspProgram, DefaultInstrumentIsBootedIntoRam) {
    Rig r;
    // The same nine words must appear in EEPROM at 0x1B23 and in Y:0x0A95.
    const std::vector<uint16_t> ids = {1, 2, 1, 3, 4, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.chip.eeprom[0x1B23 + i], ids[i]);
        EXPECT_EQ(r.chip.Y[0x0A95 + i], ids[i]);
    }
    // Areas and their spare sums: the system table at 0x1B2D (32 words) booted to X:0x06A0.
    uint16_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(r.chip.X[0x06A0 + i], r.chip.eeprom[0x1B2D + i]);
        // The cast wraps the running sum at 16 bits, matching a one-word spare.
        sum = static_cast<uint16_t>(sum + r.chip.eeprom[0x1B2D + i]);
    }
    // 0x1B4D is 0x1B2D + 32, the word just after the table.
    EXPECT_EQ(r.chip.eeprom[0x1B4D], sum);
    EXPECT_EQ(r.chip.Y[0x0700 + 0x1F], r.chip.eeprom[0x1BF4 + 0x1F]);  // setting 2, last word
    EXPECT_EQ(r.chip.Y[0x09BF], r.chip.eeprom[0x1EFE]);                 // calibration 4, last word
    // Eight factory lists of 979 words from 0x2168, no two alike, the last ending at 0x3FFF.
    std::vector<std::vector<uint16_t>> lists;
    for (int n = 0; n < 8; ++n) {
        // 0x3D3 is 979. Eight lists take 8 * 0x3D3 = 0x1E98 words, and 0x2168 + 0x1E98 = 0x4000,
        // so the last list ends at 0x3FFF.
        const auto from = r.chip.eeprom.begin() + 0x2168 + n * 0x3D3;
        lists.emplace_back(from, from + 0x3D3);
    }
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) EXPECT_NE(lists[a], lists[b]) << a << " " << b;
    EXPECT_NE(r.chip.eeprom[0x3FFF], 0xFFFF);
    EXPECT_EQ(r.chip.eeprom[0x1F00], lumora::DspProgram::defaultSerialNumber()[0]);
    // P:0x2080 holds 0x0022. The break test finds pc at 0x2081, just past this word.
    EXPECT_EQ(r.chip.P[0x2080], 0x0022);
    EXPECT_EQ(r.chip.hook, &r.program);
}

TEST(DspProgram, MailboxWritesReadsAndDropsUnreadReplies) {
    Rig r;
    // The third word selects the memory: 1 writes X here, 2 writes Y and 0 writes P below. The low
    // byte of 0x1003 is the word count, so three data words land at X:0x42..0x44.
    r.mailbox({0x1003, 0x0042, 1, 0x1111, 0x2222, 0x3333});
    EXPECT_EQ(r.chip.X[0x42], 0x1111);
    EXPECT_EQ(r.chip.X[0x44], 0x3333);
    r.mailbox({0x1001, 0x0603, 2, 5, 0x1001, 0x2008, 0, 0xBEEF});
    EXPECT_EQ(r.chip.Y[0x0603], 5);
    EXPECT_EQ(r.chip.P[0x2008], 0xBEEF);
    r.mailbox({0x2003, 0x0042, 1});
    EXPECT_EQ(r.replies(1), (std::vector<uint16_t>{0x1111}));
    r.mailbox({0x2001, 0x0603, 2});  // the two unread words are dropped
    EXPECT_EQ(r.replies(1), (std::vector<uint16_t>{5}));
    EXPECT_EQ(r.program.strayWords(), 0);
    // 20 = 6 + 8 + 3 + 3, every word sent through the mailbox in this test.
    EXPECT_EQ(r.program.mailboxLog().size(), 20u);
    EXPECT_TRUE(r.chip.violations.empty());
}

TEST(DspProgram, ParserStartsAfreshWhenTheDspStopsAndCountsStrayWords) {
    Rig r;
    // With a count of 2 and only one data word, Y:0x0700 gets 0xAAAA and the command is still
    // open.
    r.mailbox({0x1002, 0x0700, 2, 0xAAAA});  // half a command
    r.chip.feed(Bytes{'1', '8'});
    r.mailbox({0x1001, 0x0700, 2, 0x5555});  // lost: the DSP does not run
    r.chip.feed(Bytes{'F', 0, 0, '7', '0'});
    // The parser must start afresh here; if it did not, 0x1001 would be taken as the missing
    // second data word and Y:0x0701 would not get 0x7777.
    r.mailbox({0x1001, 0x0701, 2, 0x7777});
    EXPECT_EQ(r.chip.Y[0x0700], 0xAAAA);
    EXPECT_EQ(r.chip.Y[0x0701], 0x7777);
    r.mailbox({0x0005, 0x800A, 0x8001, 0x1000, 0x800B, 0x8004, 0x9000});
    // Six of these seven words count as stray.
    EXPECT_EQ(r.program.strayWords(), 6);
}

TEST(DspProgram, BandCurveRecordGoesToEveryChannelOfItsBand) {
    Rig r;
    // Setting 2, three channels from channel 8.
    r.mailbox({0x3128, 1, 2, 3, 4, 5, 6});
    for (int ch = 0; ch < 14; ++ch) {
        // Channel records in setting 2 are six words each from Y:0x073D. Setting 1 starts 0x100
        // words lower, at Y:0x063D.
        const uint16_t first = r.chip.Y[0x073D + 6 * ch], last = r.chip.Y[0x073D + 6 * ch + 5];
        if (ch >= 8 && ch <= 10) {
            EXPECT_EQ(first, 1) << ch;
            EXPECT_EQ(last, 6) << ch;
        } else {
            EXPECT_EQ(first, 0x0100) << ch;
        }
    }
    EXPECT_EQ(r.chip.Y[0x063D + 6 * 8], 0x0100);  // setting 1 untouched
}

TEST(DspProgram, RequestsMuteUnmuteAndSwitchSettings) {
    Rig r;
    r.mailbox({0x800B, 0x8000, 0x800A, 0x800B, 0x8002, 0x800A});
    EXPECT_TRUE(r.program.mute1());
    EXPECT_TRUE(r.program.mute2());
    // The 0x8002 that follows 0x800B is taken as a request word here; it does not start the
    // restricted copy that a lone 0x8002 starts in the next test.
    EXPECT_EQ(r.program.routines(Routine::RestrictedCopy), 0);
    r.mailbox({0x800B, 0x8003, 0x800A, 0x8006});
    EXPECT_TRUE(r.program.mute1());
    EXPECT_FALSE(r.program.mute2());
    EXPECT_EQ(r.program.activeSetting(), 3);
    r.mailbox({0x800B, 0x8001, 0x800A, 0x8008});
    EXPECT_FALSE(r.program.mute1());
    EXPECT_EQ(r.program.activeSetting(), 5);
}

TEST(DspProgram, RestrictedCopyWritesTheTransferBlockAndAnswersZero) {
    Rig r;
    r.chip.Y[0x0700] = 7;
    r.chip.Y[0x0701] = 9;
    // The words give the direction (1 write), the EEPROM address, the count 2, the enable word 6,
    // a checksum request, the status word 5, the memory (2 = Y) and the source address Y:0x0700.
    r.transferBlock({1, 0x1C87, 2, 6, 1, 5, 2, 0x0700});
    r.mailbox({0x8002});
    EXPECT_EQ(r.chip.eeprom[0x1C87], 7);
    EXPECT_EQ(r.chip.eeprom[0x1C88], 9);
    // 16 = 7 + 9, stored in the word right after the two copied words.
    EXPECT_EQ(r.chip.eeprom[0x1C89], 16);  // the sum in the spare word
    EXPECT_EQ(r.chip.X[0x00F6], 1);
    EXPECT_EQ(r.chip.P[0x2005], 0);

    // With unfinishedCopy set, X:0x00F6 stays 0 and 0x1C87 keeps 7 even though Y:0x0700 now holds
    // 8.
    r.program.unfinishedCopy = true;
    r.chip.Y[0x0700] = 8;
    r.mailbox({0x8002});
    EXPECT_EQ(r.chip.X[0x00F6], 0);
    EXPECT_EQ(r.chip.eeprom[0x1C87], 7);
    r.program.unfinishedCopy = false;
    // With wrongAck the flag reads 1 but the status word P:0x2005 is 1 and EEPROM is unchanged.
    r.program.wrongAck = true;
    r.mailbox({0x8002});
    EXPECT_EQ(r.chip.X[0x00F6], 1);
    EXPECT_EQ(r.chip.P[0x2005], 1);
    EXPECT_EQ(r.chip.eeprom[0x1C87], 7);
}

TEST(DspProgram, EepromProcReadsWritesAndStopsAtItsBreak) {
    Rig r;
    r.chip.eeprom[0x1F00] = 0x1234;
    r.chip.eeprom[0x1F01] = 0x5678;
    // Read direction (0): two words from 0x1F00 land at P:0x216B and P:0x216C.
    r.transferBlock({0, 0x1F00, 2});
    EXPECT_EQ(r.runFrom(0x2010), Bytes{'B'});
    EXPECT_FALSE(r.chip.running);
    EXPECT_EQ(r.chip.pc(), 0x2081);
    EXPECT_EQ(r.chip.P[0x216B], 0x1234);
    EXPECT_EQ(r.chip.P[0x216C], 0x5678);
    EXPECT_EQ(r.chip.P[0x2005], 1);

    // A write from X without a checksum request; then the same without the write enable.
    r.chip.X[0x10] = 0xAAAA;
    r.transferBlock({1, 0x1F10, 1, 6, 0, 0, 1, 0x10});
    EXPECT_EQ(r.runFrom(0x2010), Bytes{'B'});
    EXPECT_EQ(r.chip.eeprom[0x1F10], 0xAAAA);
    // 0x1F11 keeps 0xFFFF, which shows that only the one counted word was written.
    EXPECT_EQ(r.chip.eeprom[0x1F11], 0xFFFF);
    EXPECT_EQ(r.chip.P[0x2005], 1);
    r.chip.X[0x10] = 0xBBBB;
    // Enable word 5 instead of 6: nothing is written and the status is 0.
    r.transferBlock({1, 0x1F10, 1, 5, 0, 0, 1, 0x10});
    r.runFrom(0x2010);
    EXPECT_EQ(r.chip.eeprom[0x1F10], 0xAAAA);
    EXPECT_EQ(r.chip.P[0x2005], 0);
    EXPECT_EQ(r.program.routines(Routine::EepromProc), 3);

    // No break: the DSP halts inside the routine, silently.
    r.program.noBreak = true;
    r.transferBlock({1, 0x1F10, 1, 6, 0, 0, 1, 0x10});
    EXPECT_TRUE(r.runFrom(0x2010).empty());
    EXPECT_FALSE(r.chip.running);
    // The word before pc is not the break word, so the DSP stopped somewhere other than the break.
    EXPECT_NE(r.chip.P[r.chip.pc() - 1], 0x0022);
    EXPECT_EQ(r.chip.eeprom[0x1F10], 0xAAAA);
    EXPECT_TRUE(r.chip.violations.empty());
}

TEST(DspProgram, CopyInsideMovesWholeParameterLists) {
    Rig r;
    r.chip.Y[0x0A95] = 3;
    // Y:0x0A95 = 3 with P:0x2008 = 1 copies list 3 (from 0x2168 + 2 * 0x3D3) over the system area
    // at 0x1B2D.
    r.chip.P[0x2008] = 1;
    EXPECT_EQ(r.runFrom(0x2095), Bytes{'B'});
    // 0x2101 is the point just past this routine's break.
    EXPECT_EQ(r.chip.pc(), 0x2101);
    for (int i = 0; i < 0x3D3; ++i) ASSERT_EQ(r.chip.eeprom[0x1B2D + i], r.chip.eeprom[0x2168 + 2 * 0x3D3 + i]) << i;
    r.chip.eeprom[0x1B2D] = 0x4242;
    r.chip.Y[0x0A95] = 8;
    // The other direction: list 8 starts at 0x2168 + 7 * 0x3D3 = 0x3C2D, and it receives the word
    // planted at 0x1B2D.
    r.chip.P[0x2008] = 0;
    r.runFrom(0x2095);
    EXPECT_EQ(r.chip.eeprom[0x3C2D], 0x4242);
    EXPECT_EQ(r.program.routines(Routine::CopyInside), 2);
}

TEST(DspProgram, ResetBootsOnlyWithTheFlagClearedAndRestartIsCounted) {
    Rig r;
    r.chip.X[0x06A0] = 0x7777;
    // While Y:0x800A is nonzero the reset at 0x0095 leaves X:0x06A0 alone and adds one note.
    r.chip.Y[0x800A] = 1;
    r.runFrom(0x0095);
    EXPECT_EQ(r.chip.X[0x06A0], 0x7777);
    EXPECT_EQ(r.program.notes().size(), 1u);
    r.chip.Y[0x800A] = 0;
    r.mailbox({0x8007});
    r.runFrom(0x0095);
    EXPECT_EQ(r.chip.X[0x06A0], r.chip.eeprom[0x1B2D]);
    EXPECT_EQ(r.program.activeSetting(), 1);
    // Both runs from 0x0095 are counted, the one that skipped the boot included.
    EXPECT_EQ(r.program.resets(), 2);
    // A start at 0x1300 answers nothing, leaves the DSP running and counts as a restart.
    EXPECT_TRUE(r.runFrom(0x1300).empty());
    EXPECT_TRUE(r.chip.running);
    EXPECT_EQ(r.program.restarts(), 1);
}

TEST(DspProgram, HelperBurnsAndReadsWithChecksumsAndFaults) {
    Rig r;
    const uint16_t helper[] = {0x0022, 0x5646, 0x4545, 0x4845, 0x4C50};
    // These five words at P:0x1000 are what makes the program treat that address as the helper;
    // clearing the fifth word below stops it from being recognised.
    for (int i = 0; i < 5; ++i) r.chip.P[0x1000 + i] = helper[i];
    auto job = [&](std::initializer_list<uint16_t> words) {
        // The helper's block has the transfer block's layout at P:0x13F0, so P:0x13F5 is its
        // status word. The two words after the eight (0x13F8 and 0x13F9) receive the EEPROM and
        // DSP sums.
        uint16_t a = 0x13F0;
        for (uint16_t w : words) r.chip.P[a++] = w;
    };
    r.chip.P[0x1400] = 5;
    r.chip.P[0x1401] = 1;
    job({1, 0x1B23, 2, 6, 0, 0x99, 0, 0x1400});
    EXPECT_EQ(r.runFrom(0x1000), Bytes{'B'});
    EXPECT_EQ(r.chip.pc(), 0x1001);
    EXPECT_EQ(r.chip.eeprom[0x1B23], 5);
    EXPECT_EQ(r.chip.eeprom[0x1B24], 1);
    EXPECT_EQ(r.chip.P[0x13F5], 0);
    EXPECT_EQ(r.chip.P[0x13F8], 6);
    // Both sums are 6 = 5 + 1.
    EXPECT_EQ(r.chip.P[0x13F9], 6);

    const struct {
        lumora::DspProgram::ChecksumFault fault;
        uint16_t dspSum, eeSum;
    } faults[] = {{lumora::DspProgram::ChecksumFault::DspSum, 7, 7},
                  {lumora::DspProgram::ChecksumFault::EepromSum, 6, 7},
                  {lumora::DspProgram::ChecksumFault::BothSums, 7, 8}};
    // Each ChecksumFault setting changes the sums as listed in the table: DspSum gives 7 and 7,
    // EepromSum gives 6 and 7, BothSums gives 7 and 8.
    for (const auto& f : faults) {
        r.chip.P[0x1400] = 5;
        r.program.checksumFault = f.fault;
        r.runFrom(0x1000);
        EXPECT_EQ(r.chip.P[0x13F9], f.dspSum);
        EXPECT_EQ(r.chip.P[0x13F8], f.eeSum);
    }
    r.program.checksumFault = lumora::DspProgram::ChecksumFault::None;

    r.chip.eeprom[0x1F00] = 0x0102;
    r.chip.eeprom[0x1F01] = 0x0304;
    job({0, 0x1F00, 2, 0, 0, 0x99, 0, 0x1400});
    r.runFrom(0x1000);
    EXPECT_EQ(r.chip.P[0x1400], 0x0102);
    EXPECT_EQ(r.chip.P[0x1401], 0x0304);
    // 0x0102 + 0x0304 = 0x0406.
    EXPECT_EQ(r.chip.P[0x13F9], 0x0406);
    EXPECT_EQ(r.chip.P[0x13F5], 0);
    // Five helper runs: one write, three checksum runs and one read.
    EXPECT_EQ(r.program.routines(Routine::Helper), 5);

    // Without the signature P:0x1000 is no helper: the DSP just runs.
    r.chip.P[0x1004] = 0;
    EXPECT_TRUE(r.runFrom(0x1000).empty());
    EXPECT_TRUE(r.chip.running);
    EXPECT_EQ(r.program.routines(Routine::Helper), 5);
    EXPECT_TRUE(r.chip.violations.empty());
}

TEST(DspProgram, DroppedReplyWordLeavesTheLatch) {
    Rig r;
    r.chip.X[0x42] = 0x1111;
    r.chip.X[0x43] = 0x2222;
    // With one reply word dropped, the first reply reads 1 in place of 0x1111, and the second word
    // still arrives.
    r.program.dropReplyWord = 1;
    r.mailbox({0x2002, 0x0042, 1});
    EXPECT_EQ(r.replies(2), (std::vector<uint16_t>{1, 0x2222}));
}

}  // namespace
