// The PluginConformance tests: one session (and one process) per group of checks.
#include "vel/testkit/conformance.h"

namespace vel::testkit {

bool conformanceSuiteLinked() { return true; }

// Replaces each character that is not alphanumeric with '_', so "Fake plug-in" becomes
// "Fake_plug_in". An empty name falls back to "Target" plus the parameter index, such as
// "Target2".
std::string conformanceTestName(const ::testing::TestParamInfo<ConformanceTarget>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "Target" + std::to_string(info.index) : name;
}

namespace {

std::string joined(const Violations& v) {
    std::string text;
    for (const std::string& line : v) text += "\n  - " + line;
    return text;
}

// GTEST_SKIP returns from the test body, so each test uses this first, before a session is
// created.
#define VEL_SKIP_DEVIATION(check)                                                            \
    if (const KnownDeviation* d = GetParam().deviation(check)) GTEST_SKIP() << "known deviation: " << d->reason

// Evaluates the violations expression once into a local copy, and the do-while makes the macro a
// single statement.
#define VEL_EXPECT_CONFORMS(violations)                                                      \
    do {                                                                                     \
        const Violations vel_v = (violations);                                               \
        EXPECT_TRUE(vel_v.empty()) << vel_v.size() << " violation(s):" << joined(vel_v);     \
    } while (0)

// Connects and runs a device check on both sides (once when both sides are one object).
template <class Check>
Violations onBothDevices(ConformanceSession& s, Check check) {
    // The connect violations come first, and each device violation is prefixed with its side
    // number. The loop stops before Left when both sides are one object, so shared devices are
    // checked only once.
    Connection c;
    Violations v = checkConnect(s, &c);
    for (TOleEnum side : {Side::Right, Side::Left}) {
        if (!c.device[side]) continue;
        if (side == Side::Left && c.device[Side::Left].get() == c.device[Side::Right].get()) break;
        for (std::string& line : check(s, c.device[side].get())) v.push_back("side " + std::to_string(side) + ": " + line);
    }
    return v;
}

}  // namespace

TEST_P(PluginConformance, Creation) {
    VEL_SKIP_DEVIATION("Creation");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(checkCreation(s));
}

TEST_P(PluginConformance, Names) {
    VEL_SKIP_DEVIATION("Names");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(checkNames(s));
}

TEST_P(PluginConformance, Connect) {
    VEL_SKIP_DEVIATION("Connect");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(checkConnect(s));
}

TEST_P(PluginConformance, Parameters) {
    VEL_SKIP_DEVIATION("Parameters");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(onBothDevices(s, checkParameters));
}

TEST_P(PluginConformance, Memories) {
    VEL_SKIP_DEVIATION("Memories");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(onBothDevices(s, checkMemories));
}

TEST_P(PluginConformance, Dumps) {
    VEL_SKIP_DEVIATION("Dumps");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(onBothDevices(s, checkDumps));
}

TEST_P(PluginConformance, Sweep) {
    VEL_SKIP_DEVIATION("Sweep");
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(onBothDevices(s, checkSweep));
}

TEST_P(PluginConformance, Detection) {
    VEL_SKIP_DEVIATION("Detection");
    // Targets whose detection does not run are skipped before a session, and so an installation,
    // is created.
    if (!GetParam().detectionRuns) GTEST_SKIP() << "detection does not run for this target";
    ConformanceSession s(GetParam());
    VEL_EXPECT_CONFORMS(checkDetection(s));
}

TEST_P(PluginConformance, Release) {
    VEL_SKIP_DEVIATION("Release");
    ConformanceSession s(GetParam());
    Connection c;
    // The connection from checkConnect is moved into checkRelease, so the references that
    // checkRelease drops are the last ones the test holds.
    Violations v = checkConnect(s, &c);
    for (std::string& line : checkRelease(s, std::move(c))) v.push_back(std::move(line));
    VEL_EXPECT_CONFORMS(v);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PluginConformance);

}  // namespace vel::testkit
