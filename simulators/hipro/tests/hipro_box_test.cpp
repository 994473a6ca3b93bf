// The simulated HI-PRO box through its driver functions: access, command sequences, frames,
// asynchronous characters, readings, refusals, faults and metering.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumora/chip.h"
#include "lumora/line_uart.h"
#include "vel/clock.h"
#include "vel/sim/hipro_box.h"

namespace vel::sim {
namespace {

class HiProBoxTest : public ::testing::Test {
protected:
    // Each test starts with application 7 logged in, so any test that checks a refusal must first
    // log out or change the state itself.
    void SetUp() override { ASSERT_EQ(box.Login(7), 1); }
    // One data frame through a learnt sequence: `frame` slots, the host's stream `out` of `outBits`.
    void learnTransfer() {
        // Sequence 1 is only recorded here, not run. Because its last step turns IO off again, IO
        // is off after each replay, which the later calls outside the sequence depend on.
        ASSERT_EQ(box.LearnCommandSequence(1), 1);
        ASSERT_EQ(box.SetEnableIO(1), 1);
        ASSERT_EQ(box.StartDataOutputAndInput(0, 1, 1), 1);
        ASSERT_EQ(box.SetEnableIO(0), 1);
        ASSERT_EQ(box.EndCommandSequence(), 1);
    }
    // The code stays set after later successful calls; only the next failure replaces it.
    int lastError() { return box.GetLastHiProError(); }
    // The buffer is sized by HIP_ERROR_TEXT_SIZE and converted to std::string, so the comparison
    // stops at the terminator the box writes.
    std::string errorText(int code) {
        char text[HIP_ERROR_TEXT_SIZE];
        EXPECT_EQ(box.GetErrorString(code, text), 1);
        return text;
    }

    // The manual clock moves only when the box advances it. The metering test relies on this to
    // check elapsed milliseconds and to confirm that nothing slept.
    ManualClock clock{500};
    // Members are constructed in declaration order, so this clock is the process clock before
    // `box` is built, and it stays so until the fixture is destroyed.
    ScopedProcessClock scoped{clock};
    HiProBox box;
    // The `left` target is attached only in tests that call attach(0, left); elsewhere side 0 has
    // no target or a different one.
    std::shared_ptr<ScriptedTarget> left = std::make_shared<ScriptedTarget>(250000);
};

TEST_F(HiProBoxTest, LoginsLocksAndAnotherApplication) {
    EXPECT_EQ(box.AnyLoggedIn(), 1);
    EXPECT_EQ(box.LoggedIn(7), 1);
    EXPECT_EQ(box.LoggedIn(8), 0);
    ASSERT_EQ(box.Logout(), 1);
    EXPECT_EQ(box.AnyLoggedIn(), 0);
    // Driving the box needs this application's login.
    EXPECT_EQ(box.SetEnableIO(1), 0);
    EXPECT_EQ(lastError(), HIP_ERR_NOT_LOGGED_IN);
    EXPECT_EQ(errorText(HIP_ERR_NOT_LOGGED_IN), "The HI-PRO is not logged in by this application");

    // Another application logs in: our Logout does not end its login; our Login replaces it.
    box.otherLogin();
    EXPECT_EQ(box.AnyLoggedIn(), 1);
    // Logout fails while the login belongs to the other application, and that login stays in
    // place.
    EXPECT_EQ(box.Logout(), 0);
    EXPECT_TRUE(box.anyLoggedIn());
    EXPECT_EQ(box.SetEnableIO(1), 0);
    ASSERT_EQ(box.Login(9), 1);
    EXPECT_EQ(box.LoggedIn(9), 1);
    EXPECT_EQ(box.SetEnableIO(1), 1);

    // Its port lock keeps us off the box; ours does not.
    box.otherLock(true);
    EXPECT_EQ(box.LockComPort(), 0);
    EXPECT_EQ(lastError(), HIP_ERR_PORT_LOCKED);
    EXPECT_EQ(box.SetEnableIO(0), 0);
    EXPECT_EQ(box.UnLockComPort(), 0);
    box.otherLock(false);
    ASSERT_EQ(box.LockComPort(), 1);
    EXPECT_TRUE(box.lockedHere());
    EXPECT_EQ(box.SetEnableIO(0), 1);
    ASSERT_EQ(box.UnLockComPort(), 1);
    EXPECT_FALSE(box.lockedHere());

    // The user identity is the box's.
    box.otherSetUserId("OTHER1");
    // The buffer is pre-filled with 'x' so the check fails unless GetHiProUserID writes and
    // terminates the text.
    char id[HIP_USER_ID_SIZE] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(box.GetHiProUserID(id), 1);
    EXPECT_STREQ(id, "OTHER1");
    ASSERT_EQ(box.SetHiProUserID("ABC"), 1);
    ASSERT_EQ(box.GetHiProUserID(id), 1);
    EXPECT_STREQ(id, "ABC");
}

TEST_F(HiProBoxTest, SequencesAreRecordedReplayedAndForgotten) {
    ASSERT_EQ(box.LearnCommandSequence(3), 1);
    ASSERT_EQ(box.SetProgrammingVoltage(120), 1);
    // The out-of-range voltage is refused while learning and leaves no entry, so the sequence
    // still holds exactly three steps.
    EXPECT_EQ(box.SetProgrammingVoltage(300), 0);  // refused, not recorded
    ASSERT_EQ(box.SetTimeDelay(922), 1);
    ASSERT_EQ(box.SetSelectedHI(1), 1);
    // While sequence 3 is being learnt, starting another sequence or executing one are both
    // refused.
    EXPECT_EQ(box.LearnCommandSequence(4), 0);
    EXPECT_EQ(lastError(), HIP_ERR_SEQUENCE_STATE);
    EXPECT_EQ(box.ExecuteCommandSequence(3), 0);
    ASSERT_EQ(box.EndCommandSequence(), 1);
    EXPECT_EQ(box.sequence(3),
              (std::vector<std::string>{"SetProgrammingVoltage(120)", "SetTimeDelay(922)", "SetSelectedHI(1)"}));
    EXPECT_EQ(box.selectedSide(), 0);  // recorded, not run

    // The log is cleared so that only the Step entries of this replay are collected. Each entry
    // carries the number of the sequence that ran it.
    box.clearLog();
    ASSERT_EQ(box.ExecuteCommandSequence(3), 1);
    EXPECT_EQ(box.selectedSide(), 1);
    std::vector<std::string> steps;
    for (const HiProLogEntry& e : box.log())
        if (e.kind == HiProLogEntry::Step) steps.push_back(std::to_string(e.sequence) + " " + e.text);
    EXPECT_EQ(steps, (std::vector<std::string>{"3 SetProgrammingVoltage(120)", "3 SetTimeDelay(922)",
                                               "3 SetSelectedHI(1)"}));

    EXPECT_EQ(box.EndCommandSequence(), 0);
    EXPECT_EQ(lastError(), HIP_ERR_SEQUENCE_STATE);
    // An out-of-range number (-1 or 8) and a valid but unlearnt one (2) all fail with the same
    // HIP_ERR_SEQUENCE.
    for (int n : {-1, 2, 8}) {
        EXPECT_EQ(box.ExecuteCommandSequence(n), 0);
        EXPECT_EQ(lastError(), HIP_ERR_SEQUENCE);
    }
    EXPECT_EQ(box.LearnCommandSequence(8), 0);
    // Resetting the interface forgets every learnt sequence and returns the selected side to 0.
    ASSERT_EQ(box.SetHIInterfaceToDefault(), 1);
    EXPECT_FALSE(box.learnt(3));
    EXPECT_EQ(box.selectedSide(), 0);
    EXPECT_EQ(box.ExecuteCommandSequence(3), 0);
}

TEST_F(HiProBoxTest, DataFramesLastTheSpecifiedBitsExactly) {
    box.attach(0, left);
    box.attach(1, std::make_shared<ScriptedTarget>());
    learnTransfer();
    left->queueReply({0xD2, 0x82, 0xC0, 0xFF, 0xFF});
    uint8_t stream[5] = {0xA0, 0x12, 0x7D, 0xFF, 0xFF};
    // The stream holds 40 bits, but the frame settings below limit how many of them are sent.
    HipBitStream out{1, 0, 1, 1, 40, stream};
    // 24 host bits of a 34-slot frame: the rest are zeros; 34 chip bits come back.
    ASSERT_EQ(box.SetDSDComSpecExt(4, 0, 0, 0, 3, 3, 3, 3, 34, 200), 1);
    // SetDSDComSpecRO narrows the frame to 24 host bits. The three stream bytes A0 12 7D go out,
    // and the remaining 10 of the 34 slots come out as zero bytes.
    ASSERT_EQ(box.SetDSDComSpecRO(24, 34, 200), 1);
    ASSERT_EQ(box.SetOutputBitStream(&out), 1);
    ASSERT_EQ(box.ExecuteCommandSequence(1), 1);
    ASSERT_EQ(left->frames().size(), 1u);
    const LineFrame f = left->frames()[0];
    EXPECT_EQ(f.slots, 34u);
    EXPECT_EQ(f.host, (std::vector<uint8_t>{0xA0, 0x12, 0x7D, 0x00, 0x00}));
    EXPECT_EQ(f.hostSlots, 24u);  // a half-duplex command: the chip has the line after it
    EXPECT_FALSE(f.programmingVoltage);
    uint8_t in[8] = {};
    HipBitStream input{1, 0, 1, 1, 64, in};
    ASSERT_EQ(box.GetInputData(&input), 1);
    EXPECT_EQ(input.bits, 34);
    // The 34 bits returned are packed most significant bit first: D2 82 C0 FF fill 32 bits, the
    // top two bits of the next FF give C0, and the sixth byte keeps its zero.
    EXPECT_EQ(std::vector<uint8_t>(in, in + 6), (std::vector<uint8_t>{0xD2, 0x82, 0xC0, 0xFF, 0xC0, 0x00}));

    // A record with room for 8 bits gets one byte and the count of bits received.
    uint8_t small[2] = {0x55, 0x55};
    // The record has room for only 8 bits. One byte is written and small[1] keeps 0x55, but `bits`
    // still reports all 34 bits received.
    HipBitStream narrow{1, 0, 1, 1, 8, small};
    ASSERT_EQ(box.GetInputData(&narrow), 1);
    EXPECT_EQ(narrow.bits, 34);
    EXPECT_EQ(small[0], 0xD2);
    EXPECT_EQ(small[1], 0x55);

    // SetDSDComSpecExt alone: its count is the frame and the host drives all of it.
    ASSERT_EQ(box.SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 13, 200), 1);
    ASSERT_EQ(box.ExecuteCommandSequence(1), 1);
    EXPECT_EQ(left->frames()[1].slots, 13u);
    EXPECT_EQ(left->frames()[1].hostSlots, 13u);
    EXPECT_EQ(left->frames()[1].host, (std::vector<uint8_t>{0xA0, 0x10}));

    // The selected side gets the frame; with IO off nothing reaches a chip or comes back.
    ASSERT_EQ(box.SetSelectedHI(1), 1);
    ASSERT_EQ(box.ExecuteCommandSequence(1), 1);
    EXPECT_EQ(left->frames().size(), 2u);
    ASSERT_EQ(box.SetSelectedHI(0), 1);
    ASSERT_EQ(box.SetDSDComSpec(16, 0), 1);
    ASSERT_EQ(box.StartDataOutputAndInput(0, 1, 1), 1);  // IO is off outside the sequence
    EXPECT_EQ(left->frames().size(), 2u);
    input.bits = 64;
    ASSERT_EQ(box.GetInputData(&input), 1);
    EXPECT_EQ(input.bits, 0);
    const auto frames = box.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_FALSE(frames[3].reachedChip);
}

TEST_F(HiProBoxTest, AFrameFollowedByPin4InItsSequenceIsABurn) {
    box.attach(0, left);
    // This voltage is set outside any sequence, before the frame, and the burn frame does not
    // carry it.
    ASSERT_EQ(box.SetProgrammingVoltage(99), 1);
    ASSERT_EQ(box.LearnCommandSequence(2), 1);
    ASSERT_EQ(box.SetEnableIO(1), 1);
    ASSERT_EQ(box.SetDSDComSpec(40, 110), 1);
    ASSERT_EQ(box.StartDataOutputAndInput(0, 1, 1), 1);
    // Within sequence 2, a frame followed by pin 4 rising counts as a burn at the voltage in force
    // at that moment: 200, not the 130 set afterwards.
    ASSERT_EQ(box.SetProgrammingVoltage(200), 1);
    ASSERT_EQ(box.SetEnableProgVoltagePin4(1), 1);
    ASSERT_EQ(box.SetProgrammingVoltage(130), 1);
    ASSERT_EQ(box.SetEnableProgVoltagePin4(0), 1);
    ASSERT_EQ(box.EndCommandSequence(), 1);
    // The timing sequence raises pin 4 after its input: that is no burn.
    ASSERT_EQ(box.LearnCommandSequence(0), 1);
    ASSERT_EQ(box.SetEnableIO(1), 1);
    ASSERT_EQ(box.StartDataInput(1), 1);
    ASSERT_EQ(box.SetEnableProgVoltagePin4(1), 1);
    ASSERT_EQ(box.EndCommandSequence(), 1);
    learnTransfer();

    // Sequence 2's own SetDSDComSpec(40, 110) takes over when it runs, which is why frames[0] has
    // 40 slots and not 44.
    ASSERT_EQ(box.SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 44, 110), 1);
    ASSERT_EQ(box.ExecuteCommandSequence(2), 1);
    ASSERT_EQ(box.ExecuteCommandSequence(0), 1);
    ASSERT_EQ(box.ExecuteCommandSequence(1), 1);
    const auto frames = left->frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].slots, 40u);
    EXPECT_TRUE(frames[0].programmingVoltage);
    EXPECT_EQ(frames[1].slots, 8u);
    EXPECT_EQ(frames[1].hostSlots, 0u);  // the chip drives the timing input
    EXPECT_FALSE(frames[1].programmingVoltage);
    EXPECT_FALSE(frames[2].programmingVoltage);
    const auto logged = box.frames();
    EXPECT_TRUE(logged[0].burn);
    EXPECT_EQ(logged[0].voltage, 200);
    EXPECT_FALSE(logged[2].burn);
}

TEST_F(HiProBoxTest, TimingInputOfAChipAndOfASilentSide) {
    ASSERT_EQ(box.LearnCommandSequence(7), 1);
    ASSERT_EQ(box.SetEnableIO(1), 1);
    ASSERT_EQ(box.StartDataInput(1), 1);
    ASSERT_EQ(box.EndCommandSequence(), 1);
    // Each rate is the attached target's rate, paired with the timing value the box reports for
    // it. Rate 0 means side 0 has no target: the reading is 0 and no input bits arrive.
    const struct { uint32_t rate; int32_t t; } cases[] = {{250000, 121}, {16000, 1525}, {4000, 6025}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        if (c.rate)
            box.attach(0, std::make_shared<ScriptedTarget>(c.rate));
        else
            box.attach(0, nullptr);
        ASSERT_EQ(box.ExecuteCommandSequence(7), 1);
        int32_t t = -1;
        ASSERT_EQ(box.GetMeasuredTimingInput(&t), 1);
        EXPECT_EQ(t, c.t);
        uint8_t bits[1] = {};
        HipBitStream in{1, 0, 1, 1, 8, bits};
        ASSERT_EQ(box.GetInputData(&in), 1);
        EXPECT_EQ(in.bits, c.rate ? 8 : 0);
    }
    // SetTimingSpec clocks the line: 4,000,000 / v.
    for (const auto& [v, clock] : {std::pair{16, 250000u}, std::pair{250, 16000u}, std::pair{45, 88888u}}) {
        ASSERT_EQ(box.SetTimingSpec(v), 1);
        EXPECT_EQ(box.bitClock(), clock);
    }
}

TEST_F(HiProBoxTest, AsynchronousCharactersToALumoraChip) {
    lumora::Chip chip(2);
    auto uart = std::make_shared<lumora::LineUart>(chip);
    box.attach(1, uart);
    ASSERT_EQ(box.SetSelectedHI(1), 1);
    // Asynchronous settings apply outside any sequence, so the character below is sent directly.
    ASSERT_EQ(box.SetAsynchComSpec(0, 1, 8, 50), 1);
    ASSERT_EQ(box.SetEnableIO(1), 1);
    // 'S' (0x53): start 0, 1 1 0 0 1 0 1 0, stop 1.
    uint8_t s[2] = {0b01100101, 0b01000000};
    HipBitStream out{1, 0, 1, 1, 10, s};
    ASSERT_EQ(box.SetOutputBitStream(&out), 1);
    // Of the counts tried, only 19 is accepted. A count of 20 fails with HIP_ERR_BIT_COUNT and 18
    // is also refused.
    EXPECT_EQ(box.StartDataOutput(0, 20), 0);
    EXPECT_EQ(box.GetLastHiProError(), HIP_ERR_BIT_COUNT);
    EXPECT_EQ(box.StartDataOutputAndInput(0, 18, 1), 0);
    ASSERT_EQ(box.StartDataOutputAndInput(0, 19, 1), 1);
    EXPECT_EQ(uart->received(), (std::vector<uint8_t>{'S'}));
    uint8_t reply[1] = {};
    HipBitStream in{1, 0, 1, 1, 8, reply};
    ASSERT_EQ(box.GetInputData(&in), 1);
    EXPECT_EQ(in.bits, 8);
    // The status arrives least significant bit first: packed, it reads bit-reversed.
    const uint8_t status = chip.status();
    uint8_t reversed = 0;
    // Bit i of the status moves to bit 7-i, matching the least-significant-first order in which
    // the reply is packed.
    for (int i = 0; i < 8; ++i) reversed = static_cast<uint8_t>(reversed | (((status >> i) & 1) << (7 - i)));
    EXPECT_EQ(reply[0], reversed);

    // Asking for two characters where one comes gives 8 bits; without listening, the answer is lost.
    ASSERT_EQ(box.StartDataOutputAndInput(0, 19, 2), 1);
    in.bits = 16;
    ASSERT_EQ(box.GetInputData(&in), 1);
    EXPECT_EQ(in.bits, 8);
    // An output with no input still makes the chip answer. The UART counts that answer as lost,
    // and no line or chip rules are broken.
    ASSERT_EQ(box.StartDataOutput(0, 19), 1);
    EXPECT_EQ(uart->lostBytes(), 1u);
    EXPECT_TRUE(uart->violations().empty());
    EXPECT_TRUE(chip.violations.empty());
}

TEST_F(HiProBoxTest, IoReadingsFollowTheInstrumentOrTheKnob) {
    int32_t v = 0;
    ASSERT_EQ(box.GetMeasuredIOVoltageValue(&v), 1);
    // With no target on side 0, the box returns its own reading.
    EXPECT_EQ(v, 0x1414);
    box.attach(0, left);
    ASSERT_EQ(box.GetMeasuredIOVoltageValue(&v), 1);
    EXPECT_EQ(v, 0xB0B0);
    left->setAnswers(false);
    ASSERT_EQ(box.GetMeasuredIOVoltageValue(&v), 1);
    EXPECT_EQ(v, 0x1414);
    // An explicit reading for side 0 takes effect: the first byte of the pair becomes the low byte
    // and the second the high byte, giving 0x3160. Side 1 still returns the box's own reading.
    box.setIoReadings(0, std::pair<uint8_t, uint8_t>{0x60, 0x31});
    ASSERT_EQ(box.GetMeasuredIOVoltageValue(&v), 1);
    EXPECT_EQ(v, 0x3160);
    ASSERT_EQ(box.SetSelectedHI(1), 1);
    ASSERT_EQ(box.GetMeasuredIOVoltageValue(&v), 1);
    EXPECT_EQ(v, 0x1414);
}

TEST_F(HiProBoxTest, RefusalsGiveTheDriversCodesAndTexts) {
    char buffer[HIP_ERROR_TEXT_SIZE];
    const struct {
        const char* call;
        std::function<int()> run;
        int code;
        const char* text;
    } cases[] = {
        {"voltage 256", [&] { return box.SetProgrammableVoltageSupply(256); }, 4, "Voltage code out of range"},
        {"voltage -1", [&] { return box.SetInputThresholdVoltage(-1); }, 4, "Voltage code out of range"},
        {"output voltage 300", [&] { return box.SetOutputVoltage(300); }, 4, "Voltage code out of range"},
        {"programming voltage 999", [&] { return box.SetProgrammingVoltage(999); }, 4, "Voltage code out of range"},
        {"timing 0", [&] { return box.SetTimingSpec(0); }, 5, "Timing value out of range"},
        {"timing -4", [&] { return box.SetTimingSpec(-4); }, 5, "Timing value out of range"},
        {"side 2", [&] { return box.SetSelectedHI(2); }, 6, "Invalid side"},
        {"sequence not learnt", [&] { return box.ExecuteCommandSequence(5); }, 7, "Command sequence not learnt"},
        {"65536 frame bits", [&] { return box.SetDSDComSpecExt(4, 0, 0, 0, 3, 3, 3, 3, 65536, 200); }, 9,
         "Too many bits"},
        {"65536 output bits", [&] { return box.SetDSDComSpecRO(65536, 8, 200); }, 9, "Too many bits"},
        {"6554 characters", [&] { return box.StartDataOutputAndInput(0, 1, 6554); }, 9, "Too many bits"},
        {"negative delay", [&] { return box.SetTimeDelay(-1); }, 3, "Invalid argument"},
        {"null record", [&] { return box.GetInputData(nullptr); }, 3, "Invalid argument"},
        {"null text", [&] { return box.GetHiProUserID(nullptr); }, 3, "Invalid argument"},
        {"seven-character identity", [&] { return box.SetHiProUserID("SHG5130"); }, 3, "Invalid argument"},
        {"null settings", [&] { return box.GetComSettings(nullptr); }, 3, "Invalid argument"},
    };
    // Each case checks three things: the call returns 0, it sets the expected code, and
    // GetErrorString maps that code to the driver's text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(box.GetLastHiProError(), c.code);
        ASSERT_EQ(box.GetErrorString(c.code, buffer), 1);
        EXPECT_STREQ(buffer, c.text);
    }
    // The seven-character identity was refused, so the stored identity stays empty.
    EXPECT_EQ(box.userId(), "");
    // The last error stays until the next failure.
    ASSERT_EQ(box.SetTimingSpec(16), 1);
    // The successful SetTimingSpec leaves code 3 from the last refused case in place.
    EXPECT_EQ(box.GetLastHiProError(), 3);
    // An unrecognised code still returns 1, with the text "Unknown error".
    ASSERT_EQ(box.GetErrorString(1234, buffer), 1);
    EXPECT_STREQ(buffer, "Unknown error");
}

TEST_F(HiProBoxTest, CallsFailOnDemand) {
    // The next two SetTimingSpec calls fail with code 1234; the third succeeds.
    box.failCall("SetTimingSpec", 1234, 2);
    EXPECT_EQ(box.SetTimingSpec(16), 0);
    EXPECT_EQ(box.GetLastHiProError(), 1234);
    EXPECT_EQ(box.SetTimingSpec(16), 0);
    EXPECT_EQ(box.SetTimingSpec(16), 1);
    const size_t next = box.callCount();
    // The chosen call number falls on Login, not on SetEnableIO. The injected failure applies even
    // though Login needs no prior login.
    box.failCallNumber(next + 1, 77);
    EXPECT_EQ(box.SetEnableIO(1), 1);
    EXPECT_EQ(box.Login(7), 0);  // even the calls that need no login
    EXPECT_EQ(box.GetLastHiProError(), 77);
    EXPECT_EQ(box.SetEnableIO(0), 1);
    const auto log = box.log();
    ASSERT_GE(log.size(), 3u);
    // Only the GetLastHiProError and SetEnableIO(0) calls come after Login(7). Every call, queries
    // included, is logged, so the failed Login sits third from the end with result 0 and error 77.
    EXPECT_EQ(log[log.size() - 3].text, "Login(7)");
    EXPECT_EQ(log[log.size() - 3].result, 0);
    EXPECT_EQ(log[log.size() - 3].error, 77);
}

TEST_F(HiProBoxTest, MeteredFramesAndPausesOfSequences) {
    LineMeter meter(&clock);
    box.meterLine(&meter);
    box.attach(0, left);
    ASSERT_EQ(box.LearnCommandSequence(1), 1);
    ASSERT_EQ(box.SetEnableIO(1), 1);
    ASSERT_EQ(box.StartDataOutputAndInput(0, 1, 1), 1);
    // Inside a sequence, SetTimeDelay(1843) becomes a metered pause of 1,843,000 ns.
    ASSERT_EQ(box.SetTimeDelay(1843), 1);
    ASSERT_EQ(box.EndCommandSequence(), 1);
    ASSERT_EQ(box.SetTimingSpec(250), 1);  // 16000 bit/s
    ASSERT_EQ(box.SetDSDComSpecExt(4, 0, 0, 0, 3, 3, 3, 3, 40, 200), 1);
    ASSERT_EQ(box.SetTimeDelay(5000), 1);  // outside a sequence: no pause
    const int64_t before = clock.nowMs();
    ASSERT_EQ(box.ExecuteCommandSequence(1), 1);
    // 40 slots at 16000 bit/s: 2.5 ms; the pause 1.843 ms apart.
    EXPECT_EQ(meter.lineNs(), 2'500'000);
    EXPECT_EQ(meter.pauseNs(), 1'843'000);
    EXPECT_EQ(clock.nowMs() - before, 3);
    // Time passes only through clock advances; nothing sleeps.
    EXPECT_EQ(clock.sleptMs(), 0);
    // Once the meter is detached, the second replay is not counted and the meter still shows one
    // frame.
    box.meterLine(nullptr);
    ASSERT_EQ(box.ExecuteCommandSequence(1), 1);
    EXPECT_EQ(meter.frames(), 1u);
}

TEST(HiProBoxInstall, TheStandInDrivesTheInstalledBoxOrItsOwn) {
    HiProBox& own = HiProBox::current();
    HiProBox mine;
    // install redirects current() to the given box; passing nullptr returns it to the box it used
    // before.
    HiProBox::install(&mine);
    EXPECT_EQ(&HiProBox::current(), &mine);
    HiProBox::install(nullptr);
    EXPECT_EQ(&HiProBox::current(), &own);
}

}  // namespace
}  // namespace vel::sim
