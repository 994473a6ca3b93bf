// The suite itself: each broken fake yields its violation, and only that kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vel/testkit/fake_target.h"

namespace {

using namespace vel::testkit;

// One deliberately broken scenario. breakIt sets it up, check runs the suite step that should
// notice, and violation is the text expected in the report; an empty text means no violation is
// expected.
struct BrokenFake {
    const char* name;
    std::function<void(FakeScenario&)> breakIt;
    std::function<Violations(ConformanceSession&)> check;
    const char* violation;  // every violation reported contains this

    // Lets gtest print each case by its name.
    friend void PrintTo(const BrokenFake& b, std::ostream* os) { *os << b.name; }
};

// Connects first and returns any connection violations as they are, so the check runs on the right
// device only after a clean connect.
Violations onRight(ConformanceSession& s, Violations (*check)(ConformanceSession&, IDevice*)) {
    Connection c;
    Violations v = checkConnect(s, &c);
    if (!v.empty()) return v;
    return check(s, c.device[Side::Right].get());
}

// Connects, then hands the connection to the release check, which consumes it.
Violations connectAndRelease(ConformanceSession& s) {
    Connection c;
    Violations v = checkConnect(s, &c);
    if (!v.empty()) return v;
    return checkRelease(s, std::move(c));
}

// Each row pairs one fault with the check that must catch it. For example, valuePerMemory {11, 3}
// puts Gain at index 11 in memory 0, one past its eleven values.
const BrokenFake kBroken[] = {
    {"DriverNameDiffersFromIdentifier", [](FakeScenario& s) { s.right.identifier = u"Vel901.FakeRight"; },
     checkDetection, "does not begin with the driver name"},
    {"ValueOutsideItsList", [](FakeScenario& s) { parameter(s, u"Gain").valuePerMemory = {11, 3}; },
     [](ConformanceSession& s) { return onRight(s, checkParameters); }, "lies outside its list"},
    {"LastStatusMessageStillBusy", [](FakeScenario& s) { s.faults.lastStatusBusy = true; },
     [](ConformanceSession& s) { return onRight(s, checkMemories); }, "is still busy"},
    {"ReferenceLeakedAfterRelease", [](FakeScenario& s) { s.faults.leakReference = true; }, connectAndRelease,
     "still alive"},
    {"HostCallAfterFinalRelease", [](FakeScenario& s) { s.faults.hostCallOnFinalRelease = true; }, connectAndRelease,
     "host call after the final release: UpdateComponents"},
    {"DeviceDumpChangesAValue", [](FakeScenario& s) { s.faults.deviceDumpShiftsValues = true; },
     [](ConformanceSession& s) { return onRight(s, checkDumps); }, "Set_DeviceDump of its own dump changed"},
    {"VersionNotFourNumbers", [](FakeScenario& s) { s.version = u"1.0"; }, checkNames, "is not four dot-separated"},
    // Not a fault: a detection that finds nothing.
    {"NothingDetected", [](FakeScenario& s) {
         // With both sides disconnected, detection reports no success, and the suite must accept
         // that without violations.
         s.right.connected = false;
         s.left.connected = false;
     },
     checkDetection, ""},
};

class BrokenFakes : public testing::TestWithParam<BrokenFake> {};

// Every reported line must carry the expected text, so a fault that also triggers unrelated
// violations fails the case.
TEST_P(BrokenFakes, YieldExactlyTheirViolation) {
    const BrokenFake& b = GetParam();
    ConformanceTarget target = inProcessFakeTarget(b.name, b.breakIt);
    ConformanceSession session(target);
    Violations v = b.check(session);
    if (*b.violation == '\0') {
        EXPECT_THAT(v, testing::IsEmpty());
        return;
    }
    ASSERT_FALSE(v.empty()) << "the suite missed: " << b.violation;
    for (const std::string& line : v) EXPECT_THAT(line, testing::HasSubstr(b.violation));
}

INSTANTIATE_TEST_SUITE_P(Suite, BrokenFakes, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a deviation, the dump check reports exactly the failed Get_MemoryDump. Once MemoryDump
// is listed as a known deviation, a new session reports nothing for that check.
TEST(ConformanceSuite, AKnownDeviationLeavesItsCheckOut) {
    ConformanceTarget target = inProcessFakeTarget("NoMemoryDump", [](FakeScenario& s) { s.failing.insert("Get_MemoryDump"); });
    {
        ConformanceSession session(target);
        Violations v = onRight(session, checkDumps);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_THAT(v[0], testing::HasSubstr("Get_MemoryDump failed"));
    }
    target.deviations.push_back({"MemoryDump", "this device path has no memory dump"});
    ConformanceSession session(target);
    EXPECT_THAT(onRight(session, checkDumps), testing::IsEmpty());
}

// Both line endings split, empty lines including trailing ones are dropped, and an empty string
// yields no names.
TEST(ConformanceSuite, SplitsParameterNamesAtCrLfOrLf) {
    EXPECT_EQ(splitLines(u"Gain\r\nProgram\nAttack\r\n\r\n"), (std::vector<std::u16string>{u"Gain", u"Program", u"Attack"}));
    EXPECT_TRUE(splitLines(u"").empty());
}

}  // namespace
