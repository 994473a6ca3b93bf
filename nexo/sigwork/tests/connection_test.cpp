/*
 * Drives AlgComp's connection handling against a scripted brlink rig and checks the exact order of
 * link calls: the first load opens, logs in and runs the DSP, and later calls only probe with
 * BrIsStopped. Failures are injected per call name and occurrence to check reconnection, the
 * single retry on login error 16, the error numbers and texts left behind, and how selecting a
 * hardware type cuts a connection. Separate fixtures cover an isolated adapter that never connects
 * and two objects sharing one interface.
 */
#include <gtest/gtest.h>

#include <brlink/brlink.h>

#include <string>
#include <vector>

#include "probe.h"
#include "sigwork/testing/sigwork_rig.h"

namespace {

using sigwork::testing::BrCall;
using sigwork::testing::RigOptions;
using sigwork::testing::SigworkFixture;

// Reduces recorded link calls to their names so a whole call sequence can be compared in order.
std::vector<std::string> names(const std::vector<BrCall>& calls) {
    std::vector<std::string> out;
    for (const BrCall& c : calls) out.push_back(c.name);
    return out;
}

using Names = std::vector<std::string>;

class Connection : public SigworkFixture {};

TEST_F(Connection, FirstLoadLogsInAndRunsTheNextOnlyProbes) {
    ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
    // Nothing is open yet: the type read fails and its error is dropped.
    EXPECT_EQ(names(br.calls()),
              (Names{"BrGetComInterface", "BrLastError", "BrInitCom", "BrLogin", "BrLastError", "BrRunDSP"}));
    EXPECT_EQ(device().Connected, 1);
    EXPECT_EQ(device().Loaded, 1);
    EXPECT_GT(peer().received().size(), 10u);  // the login's bytes
    {
        // The simulated chip is read under the rig's lock.
        auto l = lock();
        EXPECT_TRUE(chip().running);
    }
    br.clear();
    ASSERT_EQ(device().PLoad(), 1);
    // A second load while connected costs one probe and no new login.
    EXPECT_EQ(names(br.calls()), (Names{"BrIsStopped"}));

    // PReset forgets Loaded only; the connection is probed, not renewed.
    br.clear();
    ASSERT_EQ(device().PReset(), 1);
    EXPECT_EQ(names(br.calls()), (Names{"BrIsStopped"}));
    EXPECT_EQ(device().Loaded, 1);
}

TEST_F(Connection, ALostProbeReconnects) {
    ASSERT_EQ(device().PLoad(), 1);
    br.clear();
    // A probe failing with 18 counts as a lost connection: the next load logs in again without
    // another BrInitCom.
    br.fail("BrIsStopped", 18);
    ASSERT_EQ(device().PLoad(), 1);
    EXPECT_EQ(names(br.calls()),
              (Names{"BrIsStopped", "BrGetComInterface", "BrLogin", "BrLastError", "BrRunDSP"}));
}

TEST_F(Connection, RunWaitsOnlyAfterASuccessfulLoad) {
    ASSERT_EQ(device().PLoad(), 1);
    int64_t before = clock.sleptMs();
    ASSERT_EQ(device().PRun(), 1);
    // After a successful load PRun waits 1500 ms on the rig's clock.
    EXPECT_EQ(clock.sleptMs() - before, 1500);

    // With both the probe and the new login failing, PRun reports 0 without waiting and the object
    // is left disconnected.
    br.fail("BrIsStopped", 18);
    br.fail("BrLogin", 9);
    before = clock.sleptMs();
    EXPECT_EQ(device().PRun(), 0);
    EXPECT_EQ(clock.sleptMs() - before, 0);
    EXPECT_EQ(device().Connected, 0);
}

TEST_F(Connection, LoginErrorSixteenIsRetriedOnce) {
    br.fail("BrLogin", 16);
    ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
    // After the first login fails with 16 the port is closed, opened again and logged in a second
    // time, which succeeds.
    EXPECT_EQ(names(br.calls()),
              (Names{"BrGetComInterface", "BrLastError", "BrInitCom", "BrLogin", "BrLastError", "BrGetComInterface",
                     "BrCloseCom", "BrGetComInterface", "BrLastError", "BrInitCom", "BrLogin", "BrLastError",
                     "BrRunDSP"}));
    auto l = lock();
    EXPECT_TRUE(chip().running);
}

TEST_F(Connection, AFailedSetUpRecordsTheLinkNumber) {
    // One set-up failure per row: the link call to fail, the error it reports, which occurrence
    // fails, how many logins the load should make, and the error number and text the object should
    // end with.
    const struct {
        const char* call;
        int error;
        int nth;
        int logins;
        int expected;
        const char* text;
    } cases[] = {
        {"BrLogin", 9, 1, 1, 9, "Incorrect response from Lumora"},
        {"BrLogin", 16, 0, 2, 16, "Can't send data to Lumora"},
        {"BrLogin", 0, 1, 1, 0x702, "Error logging to DSP"},
        {"BrRunDSP", 17, 1, 1, 17, "Can't receive data from Lumora"},
        {"BrRunDSP", 0, 1, 1, 0x703, "Error running DSP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
        // Stale values show that the failed load overwrites both fields.
        device().ErrorNr = 0x4321;
        device().ErrorText = "stale";
        br.clear();
        br.fail(c.call, c.error, c.nth);
        EXPECT_EQ(device().PLoad(), 0);
        EXPECT_EQ(device().Connected, 0);
        EXPECT_EQ(device().ErrorNr, c.expected);
        EXPECT_EQ(device().ErrorText, c.text);
        EXPECT_EQ(br.calls("BrLogin").size(), static_cast<size_t>(c.logins));
        // Callers keep the set-up's error.
        br.fail(c.call, c.error, c.nth);
        uint16_t words[1];
        EXPECT_EQ(device().DSPReadEEBlock(0x1F00, 1, words), 0);
        EXPECT_EQ(device().ErrorNr, c.expected);
        // Removes the scripted failures so they cannot carry into the next row.
        br.clearScripts();
        br.clear();
    }
}

TEST_F(Connection, AnInterfaceThatDoesNotOpenKeepsItsError) {
    // A speed of 0 in the ini stops the interface from opening, so the load fails with 0x101
    // before any login.
    ini().write("[Communication]\nComm_Speed=0\n");
    EXPECT_EQ(device().PLoad(), 0);
    EXPECT_EQ(device().ErrorNr, 0x101);
    EXPECT_EQ(device().ErrorText, "Error from O/S's serial comm. API");
    EXPECT_TRUE(br.calls("BrLogin").empty());
}

TEST_F(Connection, SelectingTheSameTypeCutsNothingAnotherTypeCuts) {
    ASSERT_EQ(device().PLoad(), 1);
    br.clear();
    // Type 1 is the one already in use: the connection stays and no link call is made.
    EXPECT_EQ(device().SelectHardware(1), 1);
    EXPECT_EQ(device().Connected, 1);
    EXPECT_TRUE(br.calls().empty());
    // Another type closes the port and leaves the object disconnected, and the shared interface
    // type becomes 7.
    EXPECT_EQ(device().SelectHardware(7), 1);
    EXPECT_EQ(device().Connected, 0);
    EXPECT_EQ(names(br.calls()), (Names{"BrGetComInterface", "BrCloseCom"}));
    EXPECT_EQ(Probe::comInterface(), 7);
}

class Isolated : public SigworkFixture {
protected:
    Isolated() : SigworkFixture(RigOptions{2, RigOptions::Adapter::Isolated}) {}
};

TEST_F(Isolated, NeverConnectsAndSendsNoLogin) {
    // With this adapter the shared interface type reads 6 from the start.
    EXPECT_EQ(Probe::comInterface(), 6);
    EXPECT_EQ(device().PLoad(), 0);
    // The load fails with 254 and its text, and neither a login nor any byte reaches the peer.
    EXPECT_EQ(device().ErrorNr, 254);
    EXPECT_EQ(device().ErrorText, "Function is not implemented in this version of BRLINK");
    EXPECT_TRUE(br.calls("BrLogin").empty());
    EXPECT_EQ(device().Connected, 0);
    EXPECT_TRUE(peer().received().empty());
}

class TwoEars : public SigworkFixture {
protected:
    TwoEars() : SigworkFixture(RigOptions{2, RigOptions::Adapter::Avr}) {}
};

TEST_F(TwoEars, EachObjectReachesItsChip) {
    ASSERT_EQ(device(0).PLoad(), 1) << device(0).ErrorText;
    // Each object writes its own value to the same Y address; loading the first again must not log
    // in a third time, and each chip keeps its own word.
    ASSERT_EQ(device(0).DSPWriteWord('Y', 0x0700, 0x1111), 1);
    ASSERT_EQ(device(1).PLoad(), 1) << device(1).ErrorText;
    ASSERT_EQ(device(1).DSPWriteWord('Y', 0x0700, 0x2222), 1);
    ASSERT_EQ(device(0).PLoad(), 1);
    uint16_t left = 0;
    ASSERT_EQ(device(0).DSPReadWord('Y', 0x0700, left), 1);
    EXPECT_EQ(left, 0x1111);
    EXPECT_EQ(br.calls("BrLogin").size(), 2u);
    auto l = lock();
    EXPECT_EQ(chip(0).Y[0x0700], 0x1111);
    EXPECT_EQ(chip(1).Y[0x0700], 0x2222);
}

TEST_F(TwoEars, TheLeftSideOwnsTheSharedInterface) {
    ASSERT_EQ(device(0).PLoad(), 1);
    ASSERT_EQ(device(1).PLoad(), 1);
    int type = 0;
    // Another type cuts the right side's connection, not the port.
    EXPECT_EQ(device(1).SelectHardware(1), 1);
    EXPECT_EQ(device(1).Connected, 0);
    ASSERT_EQ(::BrGetComInterface(&type), 1);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(device(1).SelectHardware(7), 1);
    // Resetting the right-hand object leaves the port open; only resetting the left-hand one
    // closes it, so BrCloseCom runs exactly once.
    resetDevice(1, nullptr);
    ASSERT_EQ(::BrGetComInterface(&type), 1);
    EXPECT_EQ(type, 7);
    resetDevice(0, nullptr);
    EXPECT_EQ(::BrGetComInterface(&type), 0);
    EXPECT_EQ(br.calls("BrCloseCom").size(), 1u);
}

}  // namespace
