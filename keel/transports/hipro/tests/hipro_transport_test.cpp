// HiProTransport over the real HIP32225 stand-in (loaded by name from a temporary program folder)
// and the simulated box with scripted chips: the box's set-up, burns, voltages and frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hip32225/binding.h"
#include "keel/testing/keel_test_env.h"
#include "keel/transports/hipro/hipro_transport.h"
#include "vel/clock.h"
#include "vel/com/activation.h"
#include "vel/sim/hipro_box.h"
#include "vel/testing/temp_installation.h"

namespace keel {
namespace {

using testing::takeErrorObject;
using Calls = std::vector<std::string>;

// The HRESULT these tests expect from every reported HiPro failure: driver errors, the box-error
// report and refused voltages.
constexpr HRESULT kErr = static_cast<HRESULT>(0x800405EFu);

// Each test gets its own program folder, manual clock, simulated box with one scripted chip,
// binding table and transport. `table` is declared before `transport`, so it is initialised first.
class HiProTransportTest : public ::testing::Test {
protected:
    // The box is installed before the library is loaded and bound, and the scripted chip is
    // attached on side 0 last.
    void SetUp() override {
        installation.copyModule(HIP32225_PATH, "");
        vel::sim::HiProBox::install(&box);
        void* handle = nullptr;
        ASSERT_EQ(vel::loadLibraryByName("HIP32225.DLL", &handle), S_OK);
        // A null result from `Bind` counts as success.
        ASSERT_EQ(hip32225::Bind(handle, table, kHiProTransportFunctions), nullptr);
        box.attach(0, left);
    }
    // Uninstalls the box so that no later test reaches this fixture's box.
    void TearDown() override { vel::sim::HiProBox::install(nullptr); }

    // The calls after the mark.
    Calls callsSince(size_t mark) {
        const Calls all = box.calls();
        // A mark past the end, for example after `clearLog`, gives an empty list instead of an
        // invalid range.
        return Calls(all.begin() + static_cast<ptrdiff_t>(std::min(mark, all.size())), all.end());
    }

    vel::testing::TempInstallation installation;
    // Starts at 1000. Sleeps return at once and are summed by `sleptMs`, so timing tests run
    // without waiting.
    vel::ManualClock clock{1000};
    vel::ScopedProcessClock scoped{clock};
    vel::sim::HiProBox box;
    std::shared_ptr<vel::sim::ScriptedTarget> left = std::make_shared<vel::sim::ScriptedTarget>(250000);
    Hip32225Table table{};
    HiProTransport transport{table};
};

// The calls that learn the timing sequence n, whose output 4 specification starts with spec.
Calls timingSequence(int n, int spec) {
    // Mirrors `learnTimingSequence` call for call, including the input spec set before
    // `LearnCommandSequence`.
    return {"SetInputTimingComSpec(0, 1, 1, 60, 61, 1, 200)",
            "LearnCommandSequence(" + std::to_string(n) + ")",
            "SetInputThresholdVoltage(104)",
            "SetProgrammingVoltage(120)",
            "SetOutput4Specification(" + std::to_string(spec) + ", 3, 0)",
            "SetOutputDataLines(0)",
            "SetEnableIO(1)",
            "StartDataInput(1)",
            "SetEnableProgVoltagePin4(1)",
            "SetTimeDelay(3688)",
            "SetProgrammingVoltage(128)",
            "SetTimeDelay(922)",
            "SetEnableProgVoltagePin4(0)",
            "SetOutputDataLines(4)",
            "SetEnableIO(0)",
            "EndCommandSequence()"};
}

// The calls that learn the burn sequence n of a KR930 or KP812 with voltage v.
Calls burnSequence(int n, int v) {
    const std::string V = std::to_string(v);
    // Mirrors `learnBurnSequence`, with the voltage appearing at both pulses.
    return {"SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 44, 110)",
            "LearnCommandSequence(" + std::to_string(n) + ")",
            "SetOutput4Specification(3, 3, 0)",
            "SetDSDComSpec(40, 110)",
            "SetEnableIO(1)",
            "StartDataOutputAndInput(0, 1, 1)",
            "SetOutput4Specification(3, 3, 0)",
            "SetTimeDelay(16037)",
            "SetProgrammingVoltage(" + V + ")",
            "SetEnableProgVoltagePin4(1)",
            "SetTimeDelay(18433)",
            "SetProgrammingVoltage(130)",
            "SetTimeDelay(5000)",
            "SetEnableProgVoltagePin4(0)",
            "SetProgrammingVoltage(142)",
            "SetTimeDelay(5000)",
            "SetProgrammableVoltageSupply(171)",
            "SetTimeDelay(5000)",
            "SetProgrammableVoltageSupply(255)",
            "SetTimeDelay(5000)",
            "SetEnableProgVoltagePin4(1)",
            "SetProgrammableVoltageSupply(177)",
            "SetProgrammingVoltage(" + V + ")",
            "SetTimeDelay(18433)",
            "SetProgrammingVoltage(130)",
            "SetOutputDataLines(4)",
            "SetTimeDelay(9000)",
            "SetEnableProgVoltagePin4(0)",
            "SetEnableIO(0)",
            "EndCommandSequence()"};
}

// The full driver log of a successful `Open`: login with the owner token, version checks, power
// set-up, the six learnt sequences in order, then the final enables and identity.
Calls openCalls(int kr930, int kp811, int kp812, int owner = 1) {
    const std::string token = std::to_string(owner);
    Calls c = {"AnyLoggedIn()",
               "Login(" + token + ")",
               "LoggedIn(" + token + ")",
               "ClearInputBuffer()",
               "ClearOutputBuffer()",
               "SetHIInterfaceToDefault()",
               "GetSystemID()",
               "SetOutputDataLines(4)",
               "SetOutput4Specification(3, 3, 0)",
               "SetVsupplyTimeout(0)",
               "SetProgrammableVoltageSupply(177)",
               "SetEnableProgVoltageSupply(1)"};
    auto add = [&](const Calls& more) { c.insert(c.end(), more.begin(), more.end()); };
    add(timingSequence(0, 6));
    add(timingSequence(7, 4));
    add({"SetDSDComSpecRO(8, 8, 200)", "LearnCommandSequence(1)", "SetInputThresholdVoltage(104)",
         "SetOutput4Specification(3, 3, 0)", "SetEnableIO(1)", "StartDataOutputAndInput(0, 1, 1)", "SetEnableIO(0)",
         "SetOutputDataLines(4)", "EndCommandSequence()"});
    add(burnSequence(2, kr930));
    const std::string V = std::to_string(kp811);
    add({"LearnCommandSequence(5)", "SetInputThresholdVoltage(104)", "SetOutput4Specification(3, 3, 0)",
         "SetEnableIO(1)", "StartDataOutputAndInput(0, 1, 1)", "SetTimeDelay(1843)", "SetProgrammingVoltage(" + V + ")",
         "SetEnableProgVoltagePin4(1)", "SetTimeDelay(24885)", "SetProgrammingVoltage(130)",
         "SetEnableProgVoltagePin4(0)", "EndCommandSequence()"});
    add(burnSequence(6, kp812));
    add({"SetEnable50mAbat(1)", "SetEnableIO(0)", "SetHiProUserID(\"SHG513\")"});
    return c;
}

TEST_F(HiProTransportTest, OpenProgramsTheBoxWithTheDefaultVoltages) {
    // `SetCoreConnection` restores the defaults, so the first `Open` learns the burns with 225,
    // 233 and 225.
    ASSERT_EQ(transport.SetCoreConnection(nullptr), S_OK);
    ASSERT_EQ(transport.Open(1), S_OK) << takeErrorObject().description;
    EXPECT_EQ(box.calls(), openCalls(225, 233, 225));
    EXPECT_TRUE(transport.opened());
    EXPECT_EQ(box.userId(), "SHG513");
    // Checks all six sequence numbers that `Open` learns.
    for (int n : {0, 1, 2, 5, 6, 7}) EXPECT_TRUE(box.learnt(n)) << n;
    EXPECT_FALSE(box.ioEnabled());

    const size_t mark = box.calls().size();
    ASSERT_EQ(transport.Close(), S_OK);
    EXPECT_EQ(callsSince(mark), (Calls{"SetHIInterfaceToDefault()", "Logout()"}));
    EXPECT_FALSE(box.anyLoggedIn());
    EXPECT_FALSE(transport.opened());
}

TEST_F(HiProTransportTest, AnyFailingStepOfOpenStopsItAndLogsOut) {
    // Makes call k of the `Open` fail with driver error 1234, once for each step.
    const size_t steps = openCalls(225, 233, 225).size();
    // AnyLoggedIn and LoggedIn answer yes or no; every other step fails the Open when it fails.
    for (size_t k = 0; k < steps; ++k) {
        SCOPED_TRACE(::testing::Message() << "step " << k << ": " << openCalls(225, 233, 225)[k]);
        box.clearLog();
        box.failCallNumber(box.callCount() + k, 1234);
        const HRESULT hr = transport.Open(1);
        if (k == 0) {  // a failing AnyLoggedIn reads as nobody logged in: the Open goes on
            EXPECT_EQ(hr, S_OK);
            // Closing keeps the next `Open` from starting with a `Close`, whose two calls would
            // shift which step fails.
            ASSERT_EQ(transport.Close(), S_OK);
            continue;
        }
        EXPECT_FALSE(transport.opened());
        EXPECT_FALSE(box.anyLoggedIn());
        const Calls made = box.calls();
        ASSERT_GT(made.size(), k);
        // The calls made after the failing step.
        const Calls tail(made.begin() + static_cast<ptrdiff_t>(k) + 1, made.end());
        EXPECT_EQ(hr, kErr);
        const testing::ErrorObject e = takeErrorObject();
        // Step 2 is `LoggedIn`. Its false answer reports the box-error text without asking the
        // driver, so only the logout follows. Every other step reports the driver's error first.
        if (k == 2) {
            EXPECT_EQ(e.description, "A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.");
            EXPECT_EQ(tail, (Calls{"Logout()"}));
        } else {
            EXPECT_EQ(e.description, "HiPro Error 1234:  Unknown error");
            EXPECT_EQ(tail, (Calls{"GetLastHiProError()", "GetErrorString(1234)", "Logout()"}));
        }
    }
}

TEST_F(HiProTransportTest, VoltagesTakeEffectAtTheNextOpen) {
    ASSERT_EQ(transport.Open(1), S_OK);
    ASSERT_EQ(transport.SetKR930ProgrammingVoltage(200), S_OK);
    ASSERT_EQ(transport.SetKP811ProgrammingVoltage(201), S_OK);
    ASSERT_EQ(transport.SetKP812ProgrammingVoltage(202), S_OK);
    // Setting the voltages after `Open` leaves the learnt sequences unchanged; the indices point
    // at the first voltage call in sequences 2 and 5.
    EXPECT_EQ(box.sequence(2)[6], "SetProgrammingVoltage(225)");
    EXPECT_EQ(box.sequence(5)[5], "SetProgrammingVoltage(233)");
    box.clearLog();
    // A second `Open` on an open transport first runs `Close`, which accounts for the first two
    // calls.
    ASSERT_EQ(transport.Open(2), S_OK);  // closes first
    const Calls reopened = box.calls();
    EXPECT_EQ(Calls(reopened.begin(), reopened.begin() + 2), (Calls{"SetHIInterfaceToDefault()", "Logout()"}));
    EXPECT_EQ(Calls(reopened.begin() + 2, reopened.end()), openCalls(200, 201, 202, 2));
    // Connecting to a core brings the defaults back (and forgets the box without logging out).
    ASSERT_EQ(transport.SetCoreConnection(nullptr), S_OK);
    EXPECT_FALSE(transport.opened());
    EXPECT_TRUE(box.loggedInHere());
    // Without this `Close`, `Open(3)` would find the box still logged in and refuse it.
    ASSERT_EQ(transport.Close(), S_OK);
    box.clearLog();
    ASSERT_EQ(transport.Open(3), S_OK);
    EXPECT_EQ(box.calls(), openCalls(225, 233, 225, 3));
}

TEST_F(HiProTransportTest, BurnsRunTheSequenceOfTheirTypeWithItsVoltage) {
    ASSERT_EQ(transport.SetKR930ProgrammingVoltage(210), S_OK);
    ASSERT_EQ(transport.SetKP811ProgrammingVoltage(220), S_OK);
    ASSERT_EQ(transport.SetKP812ProgrammingVoltage(230), S_OK);
    ASSERT_EQ(transport.Open(1), S_OK);
    ASSERT_EQ(transport.SelectSide(fLeft), S_OK);
    int32_t timing = 0;
    ASSERT_EQ(transport.MeasureTiming(fLeft, &timing), S_OK) << takeErrorObject().description;
    // 16 is `(t - 25) / 6` on the measured time that the box reports.
    EXPECT_EQ(timing, 16);
    EXPECT_EQ(transport.mode(), 6);  // the scripted chip answers no identity
    // Burn types 1 to 3 run sequences 2, 5 and 6 with their stored voltages. Every other type, and
    // every case without burn, runs sequence 1 with no voltage.
    const struct { uint8_t burn; int32_t type; int sequence; int voltage; } cases[] = {
        {1, 1, 2, 210}, {1, 2, 5, 220}, {1, 3, 6, 230}, {1, 4, 1, 0}, {1, 5, 1, 0}, {1, 6, 1, 0},
        {1, 7, 1, 0},   {1, 0, 1, 0},   {0, 1, 1, 0},   {0, 2, 1, 0}, {0, 3, 1, 0}, {0, 6, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "burn " << int{c.burn} << " type " << c.type);
        const size_t mark = box.calls().size();
        const size_t framesBefore = box.frames().size();
        const uint8_t data[5] = {0xC3, 0x5A, 0x0F, 0xF0, 0x81};
        uint8_t reply[5] = {};
        // The header count of 8 is ignored by the transport and never reaches the box.
        ASSERT_EQ(transport.TransferDuplex(fLeft, data, reply, 8, 40, c.burn, c.type), S_OK);
        // Unlike `Transfer`, the duplex path neither clears the input buffer nor sets separate
        // send and receive counts.
        EXPECT_EQ(callsSince(mark),
                  (Calls{"SetTimingSpec(16)", "ClearOutputBuffer()", "SetInputThresholdVoltage(104)",
                         "SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 40, 200)", "SetOutputBitStream(bits=40)",
                         "ExecuteCommandSequence(" + std::to_string(c.sequence) + ")", "GetInputData(bits=40)"}));
        const auto frames = box.frames();
        ASSERT_EQ(frames.size(), framesBefore + 1);
        EXPECT_EQ(frames.back().slots, 40u);
        EXPECT_EQ(frames.back().host, (std::vector<uint8_t>{0xC3, 0x5A, 0x0F, 0xF0, 0x81}));
        EXPECT_EQ(frames.back().burn, c.voltage != 0);
        EXPECT_EQ(frames.back().voltage, c.voltage);
        EXPECT_EQ(left->frames().back().programmingVoltage, c.voltage != 0);
    }
}

TEST_F(HiProTransportTest, TransfersUseExactBitCounts) {
    ASSERT_EQ(transport.Open(1), S_OK);
    ASSERT_EQ(transport.MeasureTiming(fLeft, nullptr), S_OK);
    // Queued after `MeasureTiming`, so this reply belongs to the transfer and the mode stays 6.
    left->queueReply({0xD2, 0x82, 0x40, 0xAA, 0xFF});
    const size_t mark = box.calls().size();
    const uint8_t header[3] = {0xA0, 0x00, 0x7D};
    uint8_t reply[5] = {};
    const int64_t before = clock.sleptMs();
    // Sends 24 bits and then receives 34, so the output record is sized to 34 bits.
    ASSERT_EQ(transport.Transfer(fLeft, header, reply, 24, 34), S_OK);
    EXPECT_EQ(callsSince(mark),
              (Calls{"SetTimingSpec(16)", "ClearInputBuffer()", "ClearOutputBuffer()", "SetInputThresholdVoltage(104)",
                     "SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 34, 200)", "SetDSDComSpecRO(24, 34, 200)",
                     "SetOutputBitStream(bits=34)", "ExecuteCommandSequence(1)", "GetInputData(bits=34)"}));
    EXPECT_EQ(left->frames().back().slots, 34u);
    EXPECT_EQ(left->frames().back().host, (std::vector<uint8_t>{0xA0, 0x00, 0x7D, 0x00, 0x00}));
    // ceil(34 / 8) bytes of the chip's bits
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 5), (std::vector<uint8_t>{0xD2, 0x82, 0x40, 0xAA, 0xC0}));
    // Only the fixed pause after the transfer is slept.
    EXPECT_EQ(clock.sleptMs() - before, 2);
}

TEST_F(HiProTransportTest, Pin5VoltageAfterOpenOnly) {
    // Before `Open`, the call is refused with the not-opened text and no driver call.
    EXPECT_EQ(transport.SetPin5Voltage(150), static_cast<HRESULT>(0x800405F0u));
    testing::ErrorObject e = takeErrorObject();
    EXPECT_EQ(e.description, "The programming box has not been opened (using Open).");
    EXPECT_EQ(e.guid, IProgrammer::iid);
    EXPECT_TRUE(box.calls().empty());

    ASSERT_EQ(transport.Open(1), S_OK);
    // Another application's identity is overwritten by the write that follows the voltage.
    box.otherSetUserId("OUNVPB");
    size_t mark = box.calls().size();
    ASSERT_EQ(transport.SetPin5Voltage(150), S_OK);
    EXPECT_EQ(callsSince(mark), (Calls{"SetProgrammableVoltageSupply(150)", "SetHiProUserID(\"SHG513\")"}));
    EXPECT_EQ(box.programmableVoltageSupply(), 150);
    EXPECT_EQ(box.userId(), "SHG513");

    // A refused voltage is the driver's error; a failing identity write is not checked.
    EXPECT_EQ(transport.SetPin5Voltage(300), kErr);
    EXPECT_EQ(takeErrorObject().description, "HiPro Error 4:  Voltage code out of range");
    // Makes the identity write fail with code 9; the result is still S_OK with no error object.
    box.failCall("SetHiProUserID", 9);
    EXPECT_EQ(transport.SetPin5Voltage(160), S_OK);
    EXPECT_FALSE(takeErrorObject().present);
    EXPECT_EQ(box.programmableVoltageSupply(), 160);
}

}  // namespace
}  // namespace keel
