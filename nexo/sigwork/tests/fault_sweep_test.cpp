/*
 * Sweeps device operations that write or read the EEPROM through injected port faults and device
 * faults, and checks each summary. A SweepOperation gives a name, a setUp that plants the
 * variant's data in the simulated chip where needed, a run that performs the operation and returns
 * its result, and a holds check. The data helper makes words that differ for each variant, so
 * leftovers from an earlier variant cannot pass holds. expectSound requires a problem-free clean
 * run, at least one first attempt that failed, no false successes, and recovery on the run after
 * each fault.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vel/testing/temp_installation.h>

#include "sigwork/testing/fault_sweep.h"

namespace {

using sigwork::testing::SigworkRig;
using sigwork::testing::SweepOperation;
using sigwork::testing::SweepOutcome;
using Words = std::vector<uint16_t>;

// Word i is seed + 0x1111*(variant+1) + i, wrapped to 16 bits. Variant 0 with seed 0x0100 gives
// 0x1211, 0x1212, 0x1213, and variant 1 starts at 0x2322.
Words data(int variant, size_t count, uint16_t seed) {
    Words w(count);
    for (size_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>(seed + 0x1111 * (variant + 1) + i);
    return w;
}

// Sum modulo 65536; this is the word eepromHolds expects after the data when withSum is set.
uint16_t sum(const Words& w) {
    uint16_t s = 0;
    for (uint16_t x : w) s = static_cast<uint16_t>(s + x);
    return s;
}

// RAM words of the variant at mem:address, and the check that the EEPROM holds them and, with
// a checksum, their sum after them.
void fillRam(SigworkRig& rig, char mem, uint16_t address, const Words& words) {
    // The words go into X when mem is 'X' and into Y for any other letter, starting at address,
    // under the rig lock.
    auto l = rig.lock();
    auto& ram = mem == 'X' ? rig.chip().X : rig.chip().Y;
    std::copy(words.begin(), words.end(), ram.begin() + address);
}

// Compares the EEPROM from address with the words; with withSum, the word right after them must
// equal their 16-bit sum.
bool eepromHolds(SigworkRig& rig, uint16_t address, const Words& words, bool withSum) {
    const auto& ee = rig.chip().eeprom;
    if (!std::equal(words.begin(), words.end(), ee.begin() + address)) return false;
    return !withSum || ee[address + words.size()] == sum(words);
}

// device marks the device-fault sweep, which is not required to count writes and reads and must
// make exactly seven runs. The port sweep makes one run per counted write and read.
void expectSound(const SweepOutcome& o, bool device = false) {
    EXPECT_EQ(o.cleanRunProblem, "");
    if (!device) {
        EXPECT_GT(o.writes, 0);
        EXPECT_GT(o.reads, 0);
    }
    EXPECT_GT(o.failedFirst, 0);
    // Each entry of falseSuccesses becomes its own test failure with that entry as its message.
    for (const std::string& s : o.falseSuccesses) ADD_FAILURE() << s;
    // Every fault had its run; after one, the next run recovers.
    EXPECT_EQ(o.runs, device ? 7 : o.writes + o.reads);
    EXPECT_EQ(o.failedAfter, 0);
}

// The same SweepOperation is swept under port faults and then under device faults.
void sweepBoth(const SweepOperation& op) {
    expectSound(sigwork::testing::sweepPortFaults(op));
    expectSound(sigwork::testing::sweepDeviceFaults(op), true);
}

// Three variant words go to EEPROM 0x1F10 and are checked without a sum.
TEST(FaultSweep, WriteEepromBlock) {
    SweepOperation op;
    op.name = "DSPWriteEEBlock";
    op.run = [](SigworkRig& rig, int v) { return rig.device().DSPWriteEEBlock(0x1F10, 3, data(v, 3, 0x0100)); };
    op.holds = [](SigworkRig& rig, int v) { return eepromHolds(rig, 0x1F10, data(v, 3, 0x0100), false); };
    sweepBoth(op);
}

TEST(FaultSweep, ReadEepromBlock) {
    // The read buffer is shared through a shared_ptr so run and holds see the same words. run
    // zeroes it first, so a previous variant's words cannot satisfy holds.
    auto read = std::make_shared<Words>(3);
    SweepOperation op;
    op.name = "DSPReadEEBlock";
    op.setUp = [](SigworkRig& rig, int v) {
        auto l = rig.lock();
        const Words w = data(v, 3, 0x0200);
        // The variant's words are planted at EEPROM 0x1F20 before each run, and holds expects the
        // read to return them.
        std::copy(w.begin(), w.end(), rig.chip().eeprom.begin() + 0x1F20);
    };
    op.run = [read](SigworkRig& rig, int) {
        std::fill(read->begin(), read->end(), 0);
        return rig.device().DSPReadEEBlock(0x1F20, 3, *read);
    };
    op.holds = [read](SigworkRig&, int v) { return *read == data(v, 3, 0x0200); };
    sweepBoth(op);
}

// SaveSetting(2, 3) must put Y:0x0700 (32 words) at 0x1C87 and Y:0x0720 (113 words) at 0x1CA8,
// each followed by its sum. 0x1C87 + 32 + 1 = 0x1CA8, so the second block follows the first
// block's sum.
TEST(FaultSweep, SaveSetting) {
    SweepOperation op;
    op.name = "SaveSetting";
    op.setUp = [](SigworkRig& rig, int v) {
        fillRam(rig, 'Y', 0x0700, data(v, 32, 0x0300));
        fillRam(rig, 'Y', 0x0720, data(v, 113, 0x0400));
    };
    op.run = [](SigworkRig& rig, int) { return rig.device().SaveSetting(2, 3); };
    op.holds = [](SigworkRig& rig, int v) {
        return eepromHolds(rig, 0x1C87, data(v, 32, 0x0300), true) && eepromHolds(rig, 0x1CA8, data(v, 113, 0x0400), true);
    };
    sweepBoth(op);
}

// SaveSystem must put X:0x06A0 (32 words) at 0x1B2D and Y:0x0180 (18 words) at 0x1B4E, each with
// its sum. 0x1B2D + 33 = 0x1B4E.
TEST(FaultSweep, SaveSystem) {
    SweepOperation op;
    op.name = "SaveSystem";
    op.setUp = [](SigworkRig& rig, int v) {
        fillRam(rig, 'X', 0x06A0, data(v, 32, 0x0500));
        fillRam(rig, 'Y', 0x0180, data(v, 18, 0x0600));
    };
    op.run = [](SigworkRig& rig, int) { return rig.device().SaveSystem(); };
    op.holds = [](SigworkRig& rig, int v) {
        return eepromHolds(rig, 0x1B2D, data(v, 32, 0x0500), true) && eepromHolds(rig, 0x1B4E, data(v, 18, 0x0600), true);
    };
    sweepBoth(op);
}

// Four channels of 47 words, from Y:0x0691 + 0x100*c, must go to EEPROM 0x1E40 + 0x30*c. 47 words
// plus a sum are 48 = 0x30, so the blocks lie back to back; the seed differs per channel by c.
TEST(FaultSweep, SaveCalibration) {
    SweepOperation op;
    op.name = "SaveCalibration";
    op.setUp = [](SigworkRig& rig, int v) {
        for (int c = 0; c < 4; ++c) fillRam(rig, 'Y', static_cast<uint16_t>(0x0691 + 0x100 * c), data(v, 47, static_cast<uint16_t>(0x0700 + c)));
    };
    op.run = [](SigworkRig& rig, int) { return rig.device().SaveCalibration(); };
    op.holds = [](SigworkRig& rig, int v) {
        for (int c = 0; c < 4; ++c)
            if (!eepromHolds(rig, static_cast<uint16_t>(0x1E40 + 0x30 * c), data(v, 47, static_cast<uint16_t>(0x0700 + c)), true))
                return false;
        return true;
    };
    sweepBoth(op);
}

// Four Y words from 0x0800 are copied to EEPROM 0x1C87, and holds expects their sum after them.
TEST(FaultSweep, RestrictedCopy) {
    SweepOperation op;
    op.name = "CopyToEE_Restricted";
    op.setUp = [](SigworkRig& rig, int v) { fillRam(rig, 'Y', 0x0800, data(v, 4, 0x0800)); };
    op.run = [](SigworkRig& rig, int) { return rig.device().CopyToEE_Restricted('Y', 0x0800, 4, 0x1C87, 1); };
    op.holds = [](SigworkRig& rig, int v) { return eepromHolds(rig, 0x1C87, data(v, 4, 0x0800), true); };
    sweepBoth(op);
}

// run rewrites the image file on every run, truncating earlier contents. It holds one line per
// word with address and word in four hex digits; variant 0's first line is "R1F30 1A11".
TEST(FaultSweep, DownloadImage) {
    SweepOperation op;
    op.name = "DownloadEEImage";
    op.run = [](SigworkRig& rig, int v) {
        const auto path = rig.installation().path() / "image.txt";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // A line such as "R1F30 1A11\n" is 11 characters plus the terminator, within 16.
        char line[16];
        const Words w = data(v, 3, 0x0900);
        for (size_t i = 0; i < w.size(); ++i) {
            std::snprintf(line, sizeof line, "R%04X %04X\n", static_cast<unsigned>(0x1F30 + i), static_cast<unsigned>(w[i]));
            out << line;
        }
        out.close();
        return rig.device().DownloadEEImage(path.c_str());
    };
    op.holds = [](SigworkRig& rig, int v) { return eepromHolds(rig, 0x1F30, data(v, 3, 0x0900), false); };
    sweepBoth(op);
}

// The dump target is refilled with 600 'x' characters before each run. Since holds compares up to
// the first NUL, it passes only if the dump writes a terminator after the three CRLF lines, 0x1F40
// to 0x1F42 inclusive.
TEST(FaultSweep, DumpEeprom) {
    auto text = std::make_shared<std::string>();
    SweepOperation op;
    op.name = "DumpEEPROM";
    op.setUp = [](SigworkRig& rig, int v) {
        auto l = rig.lock();
        const Words w = data(v, 3, 0x0A00);
        std::copy(w.begin(), w.end(), rig.chip().eeprom.begin() + 0x1F40);
    };
    op.run = [text](SigworkRig& rig, int) {
        *text = std::string(600, 'x');
        return rig.device().DumpEEPROM(text->data(), 0x1F40, 0x1F42);
    };
    op.holds = [text](SigworkRig&, int v) {
        const Words w = data(v, 3, 0x0A00);
        char expected[64];
        // Three lines of 12 characters plus the terminator take 37 of the 64 bytes.
        std::snprintf(expected, sizeof expected, "R1F40 %04X\r\nR1F41 %04X\r\nR1F42 %04X\r\n", w[0], w[1], w[2]);
        return std::string(text->c_str()) == expected;
    };
    sweepBoth(op);
}

}  // namespace
