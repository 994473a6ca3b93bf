/*
 * Tests the device's save, mute, setting-switch, reset and EEPROM-copy calls against the simulated
 * chip and the recorded link calls. The Saving fixture loads the program first and then clears the
 * call log, so each test sees only its own calls. fill writes a known pattern into chip RAM, and
 * each save is checked by reading the EEPROM back as the copied words plus one wrapping 16-bit
 * sum. The tests also check which link calls were made, the routine and restart counters, and the
 * fake clock's elapsed milliseconds. Chip and program state is read or changed only while holding
 * lock().
 */
#include <gtest/gtest.h>

#include <brlink/brlink.h>

#include <string>
#include <vector>

#include "probe.h"
#include "sigwork/testing/sigwork_rig.h"
#include "sigwork/testing/test_map.h"

namespace {

using sigwork::testing::SigworkFixture;
using Lines = std::vector<std::string>;
using Words = std::vector<uint16_t>;
using Routine = lumora::DspProgram::Routine;

// Adds the words with 16-bit wraparound. The saves store this value after each block, so a block
// of n words takes n + 1 EEPROM words.
uint16_t sum(const Words& w) {
    uint16_t s = 0;
    for (uint16_t x : w) s = static_cast<uint16_t>(s + x);
    return s;
}

// PLoad must succeed before any test runs, and the log is cleared after loading so that call
// counts and line lists start at zero.
class Saving : public SigworkFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
        br.clear();
    }
    // Fills count words of RAM with a pattern and returns them.
    Words fill(char mem, uint16_t address, size_t count, uint16_t seed) {
        // Holds the rig lock while writing chip memory, so the writes cannot interleave with the
        // simulated DSP.
        auto l = lock();
        auto& ram = mem == 'X' ? chip().X : chip().Y;
        Words w(count);
        // The pattern is seed + 3·i truncated to 16 bits, so seed 0x100 gives 0x100, 0x103, 0x106
        // and so on. Each value goes to both the RAM and the returned copy.
        for (size_t i = 0; i < count; ++i) ram[address + i] = w[i] = static_cast<uint16_t>(seed + 3 * i);
        return w;
    }
};

TEST_F(Saving, SaveSettingCopiesTheSettingAndItsGainTableWithSums) {
    // A 32-word setting block at Y 0x0700, followed by a 113-word gain table at Y 0x0720.
    const Words setting = fill('Y', 0x0700, 32, 0x100), table = fill('Y', 0x0720, 113, 0x900);
    ASSERT_EQ(device().SaveSetting(2, 3), 1) << device().ErrorText;
    Words expected = setting;
    expected.push_back(sum(setting));
    // The setting plus its sum fills 33 words at 0x1C87. The table therefore starts at 0x1C87 + 33
    // = 0x1CA8 and takes 114 words.
    EXPECT_EQ(eeprom(0x1C87, 33), expected);
    expected = table;
    expected.push_back(sum(table));
    EXPECT_EQ(eeprom(0x1CA8, 114), expected);
    // The first copy's variables, in order, then its answer.
    const Lines first(br.lines({"BrWritePRAMBlock", "BrReadPRAMBlock"}));
    EXPECT_EQ(Lines(first.begin(), first.begin() + 8),
              (Lines{"BrWritePRAMBlock(0x2003, 1, 6) = 1", "BrWritePRAMBlock(0x2000, 1, 1) = 1",
                     "BrWritePRAMBlock(0x2001, 1, 0x1C87) = 1", "BrWritePRAMBlock(0x2006, 1, 2) = 1",
                     "BrWritePRAMBlock(0x2007, 1, 0x700) = 1", "BrWritePRAMBlock(0x2002, 1, 32) = 1",
                     "BrWritePRAMBlock(0x2004, 1, 1) = 1", "BrReadPRAMBlock(0x2005, 1, 1) = 1"}));
    // One wait for a break per copied block.
    EXPECT_EQ(br.lines({"BrWaitForBreak"}), (Lines{"BrWaitForBreak(0x7D0, 1) = 1", "BrWaitForBreak(0x7D0, 1) = 1"}));
    EXPECT_EQ(br.calls("BrSendIdle").size(), 2u * 8 + 1);  // eight a routine, one for the restart
    auto l = lock();
    // Both copies ran the same routine once each. The DSP was restarted once and is left running.
    EXPECT_EQ(program().routines(Routine::EepromProc), 2);
    EXPECT_EQ(program().restarts(), 1);
    EXPECT_TRUE(chip().running);
}

TEST_F(Saving, AStoppedDspStaysStoppedAndBadSettingsSendNothing) {
    // Stops the DSP before the save. The save must then leave it stopped instead of restarting it.
    ASSERT_EQ(::BrBreakSafeStopDSP(), 1);
    br.clear();
    ASSERT_EQ(device().SaveSetting(1, 1), 1) << device().ErrorText;
    EXPECT_EQ(br.calls("BrRunDSP").size(), 2u);  // the two routines, no restart
    EXPECT_FALSE(running());
    // Each pair has one index at 0 or 6, while 1/1 and 2/3 are accepted. Every refusal reports
    // 0x743 before any word reaches the link.
    for (auto [ram, ee] : {std::pair{1, 6}, std::pair{0, 1}, std::pair{6, 1}, std::pair{1, 0}}) {
        br.clear();
        EXPECT_EQ(device().SaveSetting(ram, ee), 0);
        EXPECT_EQ(device().ErrorNr, 0x743);
        EXPECT_EQ(device().ErrorText, "Error : value not allowed");
        EXPECT_EQ(br.sent(), 0u);
    }
}

TEST_F(Saving, SaveSystemCopiesTheSystemAndVolumeTables) {
    // The system block is 32 words from X memory and the volume table is 18 words from Y memory.
    const Words system = fill('X', 0x06A0, 32, 0x10), volume = fill('Y', 0x0180, 18, 0x4000);
    ASSERT_EQ(device().SaveSystem(), 1) << device().ErrorText;
    Words expected = system;
    expected.push_back(sum(system));
    // The same layout as SaveSetting: the volume table starts at 0x1B2D + 33 = 0x1B4E.
    EXPECT_EQ(eeprom(0x1B2D, 33), expected);
    expected = volume;
    expected.push_back(sum(volume));
    EXPECT_EQ(eeprom(0x1B4E, 19), expected);
}

TEST_F(Saving, SaveCalibrationStopsAtAFailedCopyAndStillRestarts) {
    Words tables[4];
    // Four 47-word tables at Y 0x0691, 0x0791, 0x0891 and 0x0991. Each goes to EEPROM at 0x1E40 +
    // 0x30·c as 48 words including its sum.
    for (int c = 0; c < 4; ++c) tables[c] = fill('Y', static_cast<uint16_t>(0x0691 + 0x100 * c), 47, static_cast<uint16_t>(c << 12));
    const Words untouched = eeprom(0x1EA0, 48);
    {
        auto l = lock();
        // The second run is set up to never break, both in the program and in the link. The first
        // copy lands, the second fails with 0x736, and the third table at 0x1EA0 stays untouched.
        program().noBreakOnRun = 2;
    }
    br.noBreakAtOnceOn(2);
    EXPECT_EQ(device().SaveCalibration(), 0);
    EXPECT_EQ(device().ErrorNr, 0x736);
    Words expected = tables[0];
    expected.push_back(sum(tables[0]));
    EXPECT_EQ(eeprom(0x1E40, 48), expected);
    EXPECT_EQ(eeprom(0x1EA0, 48), untouched);
    {
        auto l = lock();
        // Only two routine runs happened, so the copy loop stopped at the failure. The restart
        // still happened.
        EXPECT_EQ(program().routines(Routine::EepromProc), 2);
        EXPECT_EQ(program().restarts(), 1);
        EXPECT_TRUE(chip().running);
    }
    // With no failure injected, a second call copies all four tables.
    ASSERT_EQ(device().SaveCalibration(), 1) << device().ErrorText;
    for (int c = 0; c < 4; ++c) {
        expected = tables[c];
        expected.push_back(sum(tables[c]));
        EXPECT_EQ(eeprom(static_cast<uint16_t>(0x1E40 + 0x30 * c), 48), expected) << c;
    }
}

TEST_F(Saving, ASaveNamesASegmentTheMapLacks) {
    // The scoped map lacks one segment. resetDevice builds a fresh device so that the reduced map
    // takes effect.
    sigwork::testing::ScopedDspMap map{sigwork::testing::TestMap::builtIn().without("INPUT_GAIN_TABLE1")};
    resetDevice(0, std::make_unique<sigwork::AlgComp>(0));
    EXPECT_EQ(device().SaveSetting(1, 1), 0);
    EXPECT_EQ(device().ErrorNr, 0x742);
    EXPECT_EQ(device().ErrorText, "Error : Can't find DSP var INPUT_GAIN_TABLE1");
    // Passes whether the failed save never ran the DSP or left it running.
    EXPECT_TRUE(br.calls("BrRunDSP").empty() || running());
}

TEST_F(Saving, RequestsWaitOnTheProcessClock) {
    struct Word {
        uint16_t word;
        int64_t afterMs;
    };
    // Takes the second argument of each BrPutReg call as the request word. Its time is measured
    // from the first call.
    auto requests = [&] {
        std::vector<Word> out;
        const auto calls = br.calls("BrPutReg");
        for (const auto& c : calls) out.push_back({static_cast<uint16_t>(c.args[1]), c.atMs - calls[0].atMs});
        return out;
    };
    // Clears the log after checking, so the next request's timings start from zero.
    auto check = [&](const std::vector<Word>& expected) {
        const auto got = requests();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, expected[i].word) << i;
            EXPECT_EQ(got[i].afterMs, expected[i].afterMs) << i;
        }
        br.clear();
    };
    ASSERT_EQ(device().Mute1(), 1);
    // A mute sends an opening word, its own word after 160 ms, then a closing word 249 ms after
    // the start.
    check({{0x800B, 0}, {0x8000, 160}, {0x800A, 249}});
    ASSERT_EQ(device().Mute2(), 1);
    check({{0x800B, 0}, {0x8002, 160}, {0x800A, 249}});
    {
        auto l = lock();
        EXPECT_TRUE(program().mute1());
        EXPECT_TRUE(program().mute2());
    }
    ASSERT_EQ(device().Unmute2(), 1);
    // An unmute's second and third words are both stamped 300 ms after the opening one.
    check({{0x800B, 0}, {0x8003, 300}, {0x800A, 300}});
    ASSERT_EQ(device().Unmute1(), 1);
    check({{0x800B, 0}, {0x8001, 300}, {0x800A, 300}});
    const int64_t before = clock.nowMs();
    // A setting switch takes 130 ms on the clock and sends a single word.
    ASSERT_EQ(device().SettingSwitch(3), 1);
    EXPECT_EQ(clock.nowMs() - before, 130);
    check({{0x8006, 0}});
    {
        auto l = lock();
        EXPECT_FALSE(program().mute1());
        EXPECT_FALSE(program().mute2());
        EXPECT_EQ(program().activeSetting(), 3);
        // No request word was left unread after the sequence.
        EXPECT_EQ(program().strayWords(), 0);
    }
    // Setting numbers 0 and 6 are refused with 0x743 and send nothing.
    for (int n : {0, 6}) {
        EXPECT_EQ(device().SettingSwitch(n), 0);
        EXPECT_EQ(device().ErrorNr, 0x743);
    }
    EXPECT_TRUE(br.calls("BrPutReg").empty());
    // The injected link failure surfaces as ErrorNr 16. No request word is sent after the failing
    // call.
    br.fail("BrPutReg", 16, 2);
    EXPECT_EQ(device().Mute1(), 0);
    EXPECT_EQ(device().ErrorNr, 16);
    EXPECT_EQ(br.calls("BrPutReg").size(), 2u);  // the rest is not sent
}

TEST_F(Saving, MuteOverHiProWaitsOnlyAfterTheOpeningWord) {
    // With this hardware selected, only the first gap is 150 ms and the following words go out at
    // once.
    br.presentAs(2);
    device().SelectHardware(2);
    ASSERT_EQ(device().Mute1(), 1) << device().ErrorText;
    const auto calls = br.calls("BrPutReg");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].atMs - calls[0].atMs, 150);
    EXPECT_EQ(calls[2].atMs - calls[1].atMs, 0);
}

TEST_F(Saving, ResetStopsClearsTheBootFlagAndRunsFromTheResetEntry) {
    {
        auto l = lock();
        // Marker values let the test see that reset clears the word at Y 0x800A and reloads X
        // 0x06A0.
        chip().Y[0x800A] = 0x5555;
        chip().X[0x06A0] = 0x7777;
    }
    const int64_t before = clock.nowMs();
    ASSERT_EQ(device().ResetDSP(), 1) << device().ErrorText;
    EXPECT_EQ(clock.nowMs() - before, 2000 + 40);  // the stop's line pauses, then the boot
    EXPECT_EQ(br.lines({"BrIsStopped", "BrBreakSafeStopDSP", "BrWriteDRAMWord", "BrPutReg", "BrRunDSP"}),
              (Lines{"BrIsStopped(0) = 1", "BrBreakSafeStopDSP() = 1", "BrWriteDRAMWord(1, 0x800A, 0) = 1",
                     "BrPutReg(5, 149) = 1", "BrRunDSP() = 1"}));
    auto l = lock();
    EXPECT_EQ(program().resets(), 1);
    // After the reset, X 0x06A0 holds the EEPROM word at 0x1B2D, where SaveSystem stores the
    // system block.
    EXPECT_EQ(chip().X[0x06A0], chip().eeprom[0x1B2D]);
    EXPECT_TRUE(chip().running);
}

TEST_F(Saving, RestrictedCopyGoesThroughTheMailbox) {
    const Words words = fill('Y', 0x0700, 4, 0x0A00);
    {
        auto l = lock();
        program().clearMailboxLog();
    }
    const int64_t before = clock.nowMs();
    // Unlike SaveSetting, this copy never stops the DSP. It takes at least 4000 ms on the clock
    // and still stores the four words plus their sum.
    ASSERT_EQ(device().CopyToEE_Restricted('Y', 0x0700, 4, 0x1C87, 5), 1) << device().ErrorText;
    EXPECT_GE(clock.nowMs() - before, 4000);
    Words expected = words;
    expected.push_back(sum(words));
    EXPECT_EQ(eeprom(0x1C87, 5), expected);
    EXPECT_TRUE(br.calls("BrBreakSafeStopDSP").empty());
    {
        auto l = lock();
        const Words& log = program().mailboxLog();
        // The first twelve mailbox words include the EEPROM address 0x1C87, the count 4 and the
        // RAM address 0x0700.
        EXPECT_EQ(Words(log.begin(), log.begin() + 12),
                  (Words{0x1008, 0x2000, 0, 1, 0x1C87, 4, 6, 1, 0, 2, 0x0700, 0x8002}));
        // A copy reported as unfinished makes the next request fail with 0x752 and its text.
        program().unfinishedCopy = true;
    }
    EXPECT_EQ(device().CopyToEE_Restricted('Y', 0x0700, 4, 0x1C87, 0), 0);
    EXPECT_EQ(device().ErrorNr, 0x752);
    EXPECT_EQ(device().ErrorText, "Error: EEPROM read/write not finished");
    {
        auto l = lock();
        program().unfinishedCopy = false;
        // A wrong acknowledgement gives 0x736, and the memory letter 'Z' gives 0x704.
        program().wrongAck = true;
    }
    EXPECT_EQ(device().CopyToEE_Restricted('Y', 0x0700, 4, 0x1C87, 0), 0);
    EXPECT_EQ(device().ErrorNr, 0x736);
    EXPECT_EQ(device().CopyToEE_Restricted('Z', 0x0700, 4, 0x1C87, 0), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
}

TEST_F(Saving, CopiesInsideTheEeprom) {
    br.clear();
    // List index 2 is refused with 0x744, and 'Z' with 0x704. Neither call sends anything over the
    // link.
    EXPECT_EQ(device().Copy_inside_EE(2, 0, false), 0);
    EXPECT_EQ(device().ErrorNr, 0x744);
    EXPECT_EQ(device().ErrorText, "Error copying in EEPROM");
    EXPECT_EQ(device().CopyToEE('Z', 0, 1, 0x1F00, 0, true), 0);
    EXPECT_EQ(device().ErrorNr, 0x704);
    EXPECT_EQ(br.sent(), 0u);

    // Factory list 1 (the index in the RAM ID list) into the working list.
    const Words factory = eeprom(0x2168, 0x3D3);
    // The working area must differ from factory list 1 beforehand, otherwise the copy could not be
    // observed.
    ASSERT_NE(eeprom(0x1B2D, 0x3D3), factory);
    ASSERT_EQ(device().Copy_inside_EE(1, 0, true), 1) << device().ErrorText;
    EXPECT_EQ(eeprom(0x1B2D, 0x3D3), factory);
    // Two PRAM writes set up the copy. Register writes start it, there is one wait for a break,
    // and a final register write follows. The DSP ends up running.
    EXPECT_EQ(br.lines({"BrWritePRAMBlock", "BrPutReg", "BrWaitForBreak"}),
              (Lines{"BrWritePRAMBlock(0x2008, 1, 1) = 1", "BrWritePRAMBlock(0x2004, 1, 0) = 1", "BrPutReg(5, 0x2095) = 1",
                     "BrPutReg(4, 0) = 1", "BrWaitForBreak(0x7D0, 1) = 1", "BrPutReg(5, 0x1300) = 1"}));
    EXPECT_TRUE(running());
}

}  // namespace
