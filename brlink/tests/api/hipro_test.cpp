// The HI-PRO back-end through the Br functions: libbrlink.so with the HIP32225 stand-in in a
// temporary program folder and the simulated box with a Lumora chip on each side.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "br_fixture.h"
#include "fault_sweep.h"
#include "vel/sim/faulty_line.h"

namespace {

using Calls = std::vector<std::string>;

// The configuration a transaction runs when the box does not carry "OUNVPB" (ear 0).
const Calls kConfiguration = {
    "SetHIInterfaceToDefault()",       "SetEnable50mAbat(1)",          "SetOutputVoltage(186)",
    "SetInputThresholdVoltage(99)",    "SetTimingSpec(45)",            "SetOutput3Specification(0, 1, 0)",
    "SetOutput4Specification(7, 7, 4)", "SetSelectedHI(0)",            "SetOutput6Specification(1, 0, 1)",
    "SetSelectedHI(1)",                "SetOutput6Specification(1, 0, 1)", "SetSelectedHI(0)",
    "SetAsynchComSpec(0, 1, 8, 50)",   "SetOutputDataLines(7)",        "ClearOutputBuffer()",
    "StartDataInput(2)",               "ClearInputBuffer()",
};

// Concatenates the call lists in order, to build the expected driver sequences from pieces such as
// kConfiguration.
Calls join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// mark_ is an index into the box's call log, so calls() yields only the driver calls made since
// the last mark().
class HiPro : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(br.handle, nullptr) << ::dlerror(); }
    void TearDown() override {
        EXPECT_TRUE(link.left.violations.empty()) << link.left.violations.front();
        EXPECT_TRUE(link.line(0).violations().empty());
    }
    // The mark is set after login, so a test sees only the calls its own steps make.
    void open() {
        ASSERT_EQ(br.BrInitCom(2), 1) << br.lastError();
        ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
        mark();
    }
    void mark() { mark_ = link.box.calls().size(); }
    // The driver calls since the mark.
    Calls calls() {
        const Calls all = link.box.calls();
        // min keeps the start inside the log: if the log holds fewer entries than mark_, the
        // result is empty.
        return Calls(all.begin() + static_cast<ptrdiff_t>(std::min(mark_, all.size())), all.end());
    }
    // BrLastComInterfaceError must succeed here. Reading it a second time returns 0, because the
    // read clears the code.
    int comError() {
        int code = -1;
        EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
        return code;
    }

    brlink::testing::HiProLink link;
    Br br;
    size_t mark_ = 0;
};

TEST_F(HiPro, OpenLogsInWithItsIdentityAndCloseFreesTheLibrary) {
    ASSERT_EQ(br.BrInitCom(2), 1) << br.lastError();
    // The open logs in to the box, reads its system ID and sets the identity RUR731. BrLogin then
    // leaves OUNVPB as the identity.
    EXPECT_EQ(link.box.calls(), (Calls{"Login(1)", "GetSystemID()", "SetHiProUserID(\"RUR731\")"}));
    EXPECT_TRUE(link.box.loggedInHere());
    EXPECT_EQ(link.box.userId(), "RUR731");
    int type = 0;
    ASSERT_EQ(br.BrGetComInterface(&type), 1);
    EXPECT_EQ(type, 2);
    ASSERT_EQ(br.BrLogin(), 1);
    EXPECT_EQ(link.box.userId(), "OUNVPB");

    // A second open logs out first, then binds and logs in again.
    mark();
    ASSERT_EQ(br.BrInitCom(2), 1);
    EXPECT_EQ(calls(), (Calls{"Logout()", "Login(1)", "GetSystemID()", "SetHiProUserID(\"RUR731\")"}));

    mark();
    ASSERT_EQ(br.BrCloseCom(), 1);
    // Closing makes only a Logout call. Afterwards no session is open on the box.
    EXPECT_EQ(calls(), (Calls{"Logout()"}));
    EXPECT_FALSE(link.box.anyLoggedIn());
    // Freed: the placeholders answer, the box sees nothing.
    mark();
    ASSERT_EQ(br.BrInitCom(2), 1);
    EXPECT_EQ(calls(), (Calls{"Login(1)", "GetSystemID()", "SetHiProUserID(\"RUR731\")"}));
    ASSERT_EQ(br.BrLogin(), 1);

    // A Logout the box refuses: the close fails with the driver's code, the library goes anyway.
    link.box.failCall("Logout", 0x2A7);
    EXPECT_EQ(br.BrCloseCom(), 0);
    EXPECT_EQ(br.lastError(), 0x201);
    EXPECT_EQ(comError(), 0xA7);
    EXPECT_EQ(comError(), 0);
}

TEST_F(HiPro, DriverAndFirmwareVersionsCompareAsNumbers) {
    // Versions compare as numbers, not as strings. Driver "2.2" reads as 2.20, below the 2.25 it
    // needs, and fails with 0x202. Firmware "2.2" equals 2.20 and passes. "10.0" beats 2.25
    // although it sorts lower as text. Empty or non-numeric versions fail: 0x202 for the driver,
    // 0x203 for the firmware.
    const struct { const char* driver; const char* firmware; int error; } cases[] = {
        {"2.25", "2.20", 0},      {"2.26", "2.20", 0},    {"10.0", "2.20", 0},     {"2.24", "2.20", 0x202},
        {"2.2", "2.20", 0x202},   {"", "2.20", 0x202},    {"2.25a", "2.20", 0x202}, {"2.25", "2.19", 0x203},
        {"2.25", "2.2", 0},       {"2.25", "10.0", 0},    {"2.25", "x", 0x203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " / " + c.firmware);
        link.box.setDriverVersion(c.driver);
        link.box.setFirmwareVersion(c.firmware);
        mark();
        const int ok = br.BrInitCom(2);
        // The bool c.error == 0 converts to 1 or 0, matching BrInitCom's result.
        EXPECT_EQ(ok, c.error == 0);
        EXPECT_EQ(br.lastError(), c.error);
        EXPECT_EQ(link.box.loggedInHere(), c.error == 0);
        // After a version failure, the session that was opened is logged out again. No driver
        // error is read and the interface error stays 0.
        if (c.error) {
            // Neither version failure reads the driver's error.
            const Calls made = calls();
            EXPECT_EQ(std::count(made.begin(), made.end(), "GetLastHiProError()"), 0);
            EXPECT_EQ(comError(), 0);
            EXPECT_EQ(made.back(), "Logout()");
        } else {
            ASSERT_EQ(br.BrLogin(), 1);
            ASSERT_EQ(br.BrCloseCom(), 1);
        }
    }
}

TEST_F(HiPro, WithoutTheDriverOrOneOfItsFunctions) {
    // With no driver installed the open fails with 0x204. A driver without SetOutputVoltage fails
    // with 0x202, the same code as a driver that is too old. Neither attempt reaches the box.
    link.installDriver(nullptr);
    EXPECT_EQ(br.BrInitCom(2), 0);
    EXPECT_EQ(br.lastError(), 0x204);
    const std::filesystem::path partial = brlink::testing::hip32225WithoutSetOutputVoltagePath();
    link.installDriver(&partial);
    EXPECT_EQ(br.BrInitCom(2), 0);
    EXPECT_EQ(br.lastError(), 0x202);
    EXPECT_TRUE(link.box.calls().empty());
}

// Each transaction locks the port and reads the identity. The configuration runs only when the
// identity is not the OUNVPB that this library's own transactions leave. The transfer then writes
// OUNVPB again and unlocks.
TEST_F(HiPro, TransactionsConfigureOnlyAfterAnotherIdentity) {
    open();
    // PutReg(3, v), generation 2: 'F' v, 'X' 0x003B: six characters, 60 bits.
    const Calls transfer = {"SetEnableIO(1)", "SetOutputBitStream(bits=60)", "StartDataOutput(0, 119)",
                            "SetEnableIO(0)", "SetHiProUserID(\"OUNVPB\")", "UnLockComPort()"};
    // Ten bits per character gives 60 bits for six characters. In every case here
    // StartDataOutput's second argument is twice the bits minus one: 60 → 119, 30 → 59, 3200 →
    // 6399, 20 → 39.
    ASSERT_EQ(br.BrPutReg(3, 0x1234), 1);
    EXPECT_EQ(calls(), join({{"LockComPort()", "GetHiProUserID()"}, transfer}));
    EXPECT_EQ(link.left.reg[3], 0x1234);
    mark();
    ASSERT_EQ(br.BrPutReg(3, 0x5678), 1);
    EXPECT_EQ(calls(), join({{"LockComPort()", "GetHiProUserID()"}, transfer}));
    EXPECT_EQ(link.left.reg[3], 0x5678);

    // Another application's identity: the box is configured again.
    link.box.otherSetUserId("SHG513");
    mark();
    ASSERT_EQ(br.BrPutReg(3, 0x9ABC), 1);
    EXPECT_EQ(calls(), join({{"LockComPort()", "GetHiProUserID()"}, kConfiguration, transfer}));
    EXPECT_EQ(link.left.reg[3], 0x9ABC);
    // A transaction leaves the port unlocked and IO disabled.
    EXPECT_FALSE(link.box.lockedHere());
    EXPECT_FALSE(link.box.ioEnabled());
}

TEST_F(HiPro, CharactersOnTheLine) {
    open();
    // 0x1B: start 0, 1 1 0 1 1 0 0 0, stop 1.
    ASSERT_EQ(br.BrSendIdle(), 1);
    auto frames = link.box.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().slots, 10u);
    // The ten slots are packed most significant bit first: 0110 1100, then 01 followed by six zero
    // bits.
    EXPECT_EQ(frames.back().host, (std::vector<uint8_t>{0b01101100, 0b01000000}));
    // Three bytes: 30 bits.
    mark();
    // The Buf calls only queue their bytes and make no driver call. The next SendIdle sends both
    // queued bytes with its own, as one 30-bit stream.
    ASSERT_EQ(br.BrSendIdleBuf(0), 1);
    ASSERT_EQ(br.BrSendIdleBuf(0), 1);
    EXPECT_TRUE(calls().empty());
    ASSERT_EQ(br.BrSendIdle(), 1);
    const Calls made = calls();
    EXPECT_NE(std::find(made.begin(), made.end(), "SetOutputBitStream(bits=30)"), made.end());
    EXPECT_NE(std::find(made.begin(), made.end(), "StartDataOutput(0, 59)"), made.end());
    // 14 login bytes, then 1 byte, then 3 bytes.
    EXPECT_EQ(link.line(0).received().size(), 14u + 1 + 3);
}

TEST_F(HiPro, TheSameBytesReuseTheStreamAndTheQueueHolds320) {
    open();
    link.left.reg[11] = 0xBEEF;
    BrWord a = 0, b = 0;
    ASSERT_EQ(br.BrGetRegBuf(11, &a, 0), 1);
    ASSERT_EQ(br.BrGetRegBuf(11, &b, 0), 1);
    ASSERT_EQ(br.BrSendIdle(), 1);
    EXPECT_EQ(a, 0xBEEF);
    EXPECT_EQ(b, 0xBEEF);
    // Both reads run inside one lock. The identical 10-bit stream is loaded once and the second
    // read reuses it. The lock is released only at the unbuffered SendIdle.
    EXPECT_EQ(calls(), (Calls{"LockComPort()", "GetHiProUserID()", "SetEnableIO(1)", "SetOutputBitStream(bits=10)",
                              "SetNewInputSpecification(7, 7, 4)", "StartDataOutputAndInput(0, 19, 2)",
                              "GetInputData(bits=16)", "StartDataOutputAndInput(0, 19, 2)", "GetInputData(bits=16)",
                              "SetOutputBitStream(bits=10)", "StartDataOutput(0, 19)", "SetEnableIO(0)",
                              "SetHiProUserID(\"OUNVPB\")", "UnLockComPort()"}));

    // 320 bytes wait in the queue; the 321st sends them first, in the same transaction.
    mark();
    // The first 320 queued bytes call nothing. The 321st flushes 320 bytes (3200 bits) and stays
    // locked with its own byte queued. The next SendIdle sends that byte with its own, 20 bits,
    // then releases the box.
    for (int i = 0; i < 320; ++i) ASSERT_EQ(br.BrSendIdleBuf(0), 1);
    EXPECT_TRUE(calls().empty());
    ASSERT_EQ(br.BrSendIdleBuf(0), 1);
    EXPECT_EQ(calls(), (Calls{"LockComPort()", "GetHiProUserID()", "SetEnableIO(1)", "SetOutputBitStream(bits=3200)",
                              "StartDataOutput(0, 6399)"}));
    EXPECT_TRUE(link.box.lockedHere());
    mark();
    ASSERT_EQ(br.BrSendIdle(), 1);
    EXPECT_EQ(calls(), (Calls{"SetOutputBitStream(bits=20)", "StartDataOutput(0, 39)", "SetEnableIO(0)",
                              "SetHiProUserID(\"OUNVPB\")", "UnLockComPort()"}));
    // 14 login bytes, 2 from the reads, 1 from the first SendIdle, then 320 + 1 + 1.
    EXPECT_EQ(link.line(0).received().size(), 14u + 2 + 1 + 322);
}

TEST_F(HiPro, AShortReplyFailsWith18AndTheNextTransactionLogsIn) {
    open();
    // With the line silent the reply comes up short: error 18. The driver's error is not read, and
    // IO and the lock are released.
    link.line(0).setSilent(true);
    int stopped = 0;
    EXPECT_EQ(br.BrIsStopped(&stopped), 0);
    EXPECT_EQ(br.lastError(), 18);
    Calls made = calls();
    EXPECT_EQ(std::count(made.begin(), made.end(), "GetLastHiProError()"), 0);
    EXPECT_EQ(made.back(), "UnLockComPort()");
    EXPECT_EQ(comError(), 0);
    EXPECT_FALSE(link.box.ioEnabled());
    EXPECT_FALSE(link.box.lockedHere());

    link.line(0).setSilent(false);
    link.box.otherSetUserId("RUR731");  // what a login leaves
    mark();
    ASSERT_EQ(br.BrIsStopped(&stopped), 1);
    made = calls();
    ASSERT_GE(made.size(), 4u);
    // After the failed reply, the next transaction logs in again right after the lock. The login
    // leaves RUR731 rather than OUNVPB, so the configuration follows at once.
    EXPECT_EQ(Calls(made.begin(), made.begin() + 4),
              (Calls{"LockComPort()", "Login(1)", "SetHiProUserID(\"RUR731\")", "GetHiProUserID()"}));
    EXPECT_EQ(made[4], kConfiguration.front());
}

TEST_F(HiPro, AFailingCallReleasesTheBoxWithItsNumber) {
    open();
    // Each call fails with 0x1200 plus the low byte of the expected error. For example, 0x201 →
    // 0x1201, and the interface error reads 1; 16 → 0x1210, read back as 16. Most failures report
    // 0x201, but the exchange call reports 16 and GetInputData reports 17.
    const struct { const char* call; int error; } cases[] = {
        {"LockComPort", 0x201},       {"GetHiProUserID", 0x201},        {"SetEnableIO", 0x201},
        {"SetOutputBitStream", 0x201}, {"SetNewInputSpecification", 0x201}, {"StartDataOutputAndInput", 16},
        {"GetInputData", 17},          {"SetHiProUserID", 0x201},        {"UnLockComPort", 0x201},
        {"SetHIInterfaceToDefault", 0x201}, {"ClearInputBuffer", 0x201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        link.box.otherSetUserId("SHG513");  // the transaction configures
        link.box.failCall(c.call, 0x1200 + c.error % 0x100);
        int stopped = 0;
        EXPECT_EQ(br.BrIsStopped(&stopped), 0);
        EXPECT_EQ(br.lastError(), c.error);
        EXPECT_EQ(comError(), c.error % 0x100);
        EXPECT_FALSE(link.box.ioEnabled());
        EXPECT_FALSE(link.box.lockedHere());
        // The next transaction logs in and sends its own byte alone: the queue was dropped.
        mark();
        ASSERT_EQ(br.BrIsStopped(&stopped), 1);
        const Calls made = calls();
        // Entry 0 is LockComPort; the failure forces a new login right after it.
        EXPECT_EQ(made[1], "Login(1)");
        // A 10-bit stream means only this call's one byte went out.
        EXPECT_NE(std::find(made.begin(), made.end(), "SetOutputBitStream(bits=10)"), made.end());
    }
    // StartDataInput's failure in the configuration does not count.
    link.box.otherSetUserId("SHG513");
    // A failing StartDataInput inside the configuration still lets the transaction succeed.
    link.box.failCall("StartDataInput", 3);
    int stopped = 0;
    EXPECT_EQ(br.BrIsStopped(&stopped), 1);
}

TEST_F(HiPro, WaitForBreakPollsOnItsSchedule) {
    open();
    ASSERT_EQ(br.BrBreakDisable(), 1);
    ASSERT_EQ(br.BrRunDSP(), 1);
    // Up to 3000 ms the wait polls every 250 ms plus once more, sleeping 25 ms between polls: 1000
    // → 5 polls, 100 ms. Up to 60000 ms it polls every 1000 ms with 775 ms between: 3001 → 5
    // polls, 3100 ms. Above that it polls every 5000 ms with 4775 ms between: 60001 → 14 polls.
    const struct { int ms; int polls; int64_t slept; } cases[] = {
        {0, 1, 0},       {250, 2, 25},      {251, 3, 50},         {1000, 5, 100},         {3000, 13, 300},
        {3001, 5, 3100}, {60000, 61, 46500}, {60001, 14, 13 * 4775},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        link.line(0).clearReceived();
        const int64_t start = link.clock.nowMs();
        int brk = -1;
        ASSERT_EQ(br.BrWaitForBreak(c.ms, &brk), 1);
        EXPECT_EQ(brk, 0);
        EXPECT_EQ(link.clock.nowMs() - start, c.slept);
        // Each poll reads the status twice: 'S', then a resynchronised 'S'.
        const auto seen = link.line(0).received();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 'S'), 2 * c.polls);
    }
    // A timeout of -2 is rejected with 12.
    EXPECT_EQ(br.BrWaitForBreak(-2, nullptr), 0);
    EXPECT_EQ(br.lastError(), 12);
    // A poll that fails ends the wait with its error.
    link.line(0).setSilent(true);
    int brk = -1;
    EXPECT_EQ(br.BrWaitForBreak(1000, &brk), 0);
    EXPECT_EQ(br.lastError(), 18);
}

TEST_F(HiPro, CheckForChipReadsTheLineVoltage) {
    open();
    const struct { uint8_t reading; int present; } cases[] = {
        {0xB0, 1},  // 1125 mV
        {0x90, 0},  // 375 mV
        {0xA2, 0},  // 796 mV
        {0xA3, 1},  // 820 mV
        {0x00, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.reading});
        // Readings up to 0xA2 report no chip, 0xA3 and above report one. Each check lowers output
        // 4's setting around the measurement and then restores it.
        link.box.setIoReadings(0, std::pair<uint8_t, uint8_t>{c.reading, 0xFF});
        mark();
        int present = -1;
        ASSERT_EQ(br.BrCheckForChip(&present), 1);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(calls(), (Calls{"LockComPort()", "SetOutput4Specification(7, 7, 0)", "SetEnableIO(1)",
                                  "GetMeasuredIOVoltageValue()", "SetEnableIO(0)", "SetOutput4Specification(7, 7, 4)",
                                  "UnLockComPort()"}));
    }
    // When the measurement fails, the port is unlocked before the driver error is read; IO is then
    // disabled and the port unlocked again. The interface error is 0x55, the low byte of 0x155.
    link.box.failCall("GetMeasuredIOVoltageValue", 0x155);
    mark();
    int present = -1;
    EXPECT_EQ(br.BrCheckForChip(&present), 0);
    EXPECT_EQ(br.lastError(), 0x201);
    EXPECT_EQ(comError(), 0x55);
    const Calls made = calls();
    EXPECT_EQ(Calls(made.end() - 4, made.end()),
              (Calls{"UnLockComPort()", "GetLastHiProError()", "SetEnableIO(0)", "UnLockComPort()"}));
}

TEST_F(HiPro, PortsPreferencesEarsAndSpeed) {
    open();
    // Ports 9, 0 and -1 are rejected with error 10.
    for (int port : {9, 0, -1}) {
        EXPECT_EQ(br.BrSetComPort(port), 0);
        EXPECT_EQ(br.lastError(), 10);
    }
    mark();
    ASSERT_EQ(br.BrSetComPort(3), 1) << br.lastError();
    // Changing the port logs out, writes the setting with flag 0 and logs in again. The saved
    // setting stays COM1 until BrSavePreferences writes the current one with flag 1.
    EXPECT_EQ(calls(), (Calls{"Logout()", "SetComSettings(\"COM3,19200\", 0)", "Login(1)", "GetSystemID()",
                              "SetHiProUserID(\"RUR731\")"}));
    EXPECT_EQ(link.box.comSettings(), "COM3,19200");
    EXPECT_EQ(link.box.savedComSettings(), "COM1,19200");
    mark();
    ASSERT_EQ(br.BrSavePreferences(), 1);
    EXPECT_EQ(calls(), (Calls{"GetComSettings()", "SetComSettings(\"COM3,19200\", 1)"}));
    EXPECT_EQ(link.box.savedComSettings(), "COM3,19200");

    // A refused setting keeps the driver's own code.
    link.box.failCall("SetComSettings", 0x2C4);
    EXPECT_EQ(br.BrSetComPort(4), 0);
    EXPECT_EQ(br.lastError(), 0x201);
    EXPECT_EQ(comError(), 0xC4);
    ASSERT_EQ(br.BrInitCom(2), 1);

    EXPECT_EQ(br.BrSetEar(2), 0);
    EXPECT_EQ(br.lastError(), 8);
    mark();
    ASSERT_EQ(br.BrSetEar(1), 1);
    // Selecting an ear runs its own short locked transaction.
    EXPECT_EQ(calls(), (Calls{"LockComPort()", "SetSelectedHI(1)", "UnLockComPort()"}));
    // The right ear's chip answers from now on, also after a new configuration.
    link.box.otherSetUserId("SHG513");
    link.right.reg[11] = 0x7777;
    BrWord v = 0;
    ASSERT_EQ(br.BrLogin(), 1);
    ASSERT_EQ(br.BrGetReg(11, &v), 1);
    EXPECT_EQ(v, 0x7777);
    EXPECT_TRUE(link.right.violations.empty());

    // BrSetComSpeed fails with 254 on this interface.
    EXPECT_EQ(br.BrSetComSpeed(1), 0);
    EXPECT_EQ(br.lastError(), 254);
}

// ---- no false successes ----

class HiProFaults : public testing::Test {
protected:
    using Op = SweepOp;

    // A fresh chip behind a line that can be cut, an opened and logged-in link.
    void prepare() {
        // Every run rebuilds the chip, its UART and the cuttable line, so a failed run leaves
        // nothing behind. Any open interface is closed, and the lastError read clears what that
        // close left. EEPROM runs also need BrConfigEEPROM after login.
        chip = std::make_unique<lumora::Chip>(2);
        uart = std::make_shared<lumora::LineUart>(*chip);
        line = std::make_shared<vel::sim::FaultyLine>(uart);
        link.box.attach(0, line);
        link.box.clearFaults();
        link.box.clearLog();
        br.BrCloseCom();
        br.lastError();
        ASSERT_EQ(br.BrInitCom(2), 1) << br.lastError();
        ASSERT_EQ(br.BrLogin(), 1) << br.lastError();
        if (op == Op::Eeprom) {
            ASSERT_EQ(br.BrConfigEEPROM(), 1);
        }
    }

    // The operation and the EEPROM word come from the fixture members op and word.
    bool run() { return runSweepOp(br, *chip, op, word); }

    // After a failure: the box released, and the first transaction after the failing call logs
    // in (the operation itself may run further transactions to restore the chip).
    void expectReleased() {
        // The failure's error must be set, and IO and the lock released.
        EXPECT_NE(br.lastError(), 0);
        EXPECT_FALSE(link.box.ioEnabled());
        EXPECT_FALSE(link.box.lockedHere());
        link.box.clearFaults();
        int stopped = 0;
        ASSERT_EQ(br.BrIsStopped(&stopped), 1) << br.lastError();
        const auto log = link.box.log();
        // This finds the last call that failed with HIP_ERR_TIMEOUT. The reverse iterator's base()
        // points just past it, so the search for the next LockComPort starts after the failed
        // call.
        auto failed = std::find_if(log.rbegin(), log.rend(), [](const vel::sim::HiProLogEntry& e) {
                          return e.kind == vel::sim::HiProLogEntry::Call && e.error == HIP_ERR_TIMEOUT;
                      }).base();
        auto lock = std::find_if(failed, log.end(), [](const auto& e) { return e.text == "LockComPort()"; });
        ASSERT_NE(lock, log.end());
        ASSERT_NE(lock + 1, log.end());
        EXPECT_EQ((lock + 1)->text, "Login(1)");
    }

    // Every driver call failing in turn, then the chip silenced from each frame on. A silence that
    // only write-only frames follow cannot be seen by the protocol (nothing answers a write): such
    // runs may succeed with the chip short of the data; every other run must fail.
    void sweep(Op o) {
        op = o;
        prepare();
        // A clean baseline run counts the driver calls and the chip frames the operation makes;
        // each of them is then failed in turn.
        const size_t callsBefore = link.box.callCount();
        const size_t framesBefore = line->frames();
        const size_t boxFramesBefore = link.box.frames().size();
        ASSERT_TRUE(run()) << br.lastError();
        const size_t calls = link.box.callCount() - callsBefore;
        const size_t frames = line->frames() - framesBefore;
        // The frames that wait for the chip's answer.
        std::vector<bool> replies;
        const auto boxFrames = link.box.frames();
        // Only frames that reached the chip are counted, matching line->frames(). replies records
        // whether each one waited for answer bits.
        for (size_t i = boxFramesBefore; i < boxFrames.size(); ++i)
            if (boxFrames[i].reachedChip) replies.push_back(boxFrames[i].receivedBits > 0);
        ASSERT_EQ(replies.size(), frames);

        size_t silentSeen = 0;
        for (size_t k = 0; k < calls; ++k) {
            SCOPED_TRACE(::testing::Message() << "driver call " << k);
            prepare();
            // callCount() + k is the k-th driver call after prepare. A run that still succeeds
            // must hold the data, which runSweepOp checks; a run that fails must have released the
            // box.
            link.box.failCallNumber(link.box.callCount() + k, HIP_ERR_TIMEOUT);
            if (!run()) expectReleased();
        }
        for (size_t k = 0; k < frames; ++k) {
            SCOPED_TRACE(::testing::Message() << "chip silent from frame " << k);
            prepare();
            line->silenceFrom(line->frames() + k);
            // If no frame at or after k waits for an answer, the silence cannot be seen, and the
            // run is skipped.
            const bool answerFollows = std::find(replies.begin() + static_cast<ptrdiff_t>(k), replies.end(), true) !=
                                       replies.end();
            if (!answerFollows) continue;
            ++silentSeen;
            EXPECT_FALSE(run());
            EXPECT_NE(br.lastError(), 0);
            EXPECT_FALSE(link.box.ioEnabled());
            EXPECT_FALSE(link.box.lockedHere());
        }
        // A register write can consist of write-only frames, leaving silentSeen at 0. The block
        // and EEPROM writes must each catch at least one silence.
        if (op != Op::RegisterWrite) {
            EXPECT_GT(silentSeen, 0u);
        }
    }

    brlink::testing::HiProLink link;
    Br br;
    Op op = Op::RegisterWrite;
    int word = 0;
    std::unique_ptr<lumora::Chip> chip;
    std::shared_ptr<lumora::LineUart> uart;
    std::shared_ptr<vel::sim::FaultyLine> line;
};

TEST_F(HiProFaults, RegisterWrite) { sweep(Op::RegisterWrite); }
TEST_F(HiProFaults, FortyWordBlockWrite) { sweep(Op::BlockWrite); }
// Sixteen EEPROM words: each word's write is swept on its own (the writes are alike; a failure
// ends a run of them with the failing word's error).
TEST_F(HiProFaults, SixteenEepromWords) {
    // word is the fixture member that run() passes on, so each pass sweeps one word's write.
    for (word = 0; word < 16; ++word) {
        SCOPED_TRACE(::testing::Message() << "word " << word);
        sweep(Op::Eeprom);
    }
}

}  // namespace
