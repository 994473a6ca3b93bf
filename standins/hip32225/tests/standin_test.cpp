// The HIP32225 stand-in: exactly the driver's functions, each reaching the installed box.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hip32225/binding.h"
#include "hip32225/hip32225.h"
#include "vel/clock.h"
#include "vel/sim/hipro_box.h"
#include "vel/testing/shared_objects.h"

namespace {

using vel::testing::definedSymbols;

// The 38 functions of the programmer component's transport and the 31 of the chip link library.
const std::vector<std::string> kTransportNames = {
    "GetLastHiProError", "GetErrorString", "SetHiProUserID", "GetHiProUserID", "SetSelectedHI",
    "GetMeasuredIOVoltageValue", "ClearOutputBuffer", "SetInputTimingComSpec", "ExecuteCommandSequence",
    "GetMeasuredTimingInput", "GetInputData", "SetTimingSpec", "ClearInputBuffer", "SetInputThresholdVoltage",
    "SetDSDComSpecExt", "SetDSDComSpecRO", "SetOutputBitStream", "SetProgrammableVoltageSupply", "AnyLoggedIn",
    "Login", "LoggedIn", "Logout", "SetHIInterfaceToDefault", "GetSystemID", "SetOutputDataLines",
    "SetOutput4Specification", "SetVsupplyTimeout", "SetEnableProgVoltageSupply", "LearnCommandSequence",
    "SetProgrammingVoltage", "SetEnableIO", "StartDataInput", "SetEnableProgVoltagePin4", "SetTimeDelay",
    "EndCommandSequence", "StartDataOutputAndInput", "SetDSDComSpec", "SetEnable50mAbat"};
// Many names appear in both lists; the test expects 48 in their union, so 38 + 31 − 48 = 21 names
// are shared.
const std::vector<std::string> kLinkNames = {
    "ClearInputBuffer", "ClearOutputBuffer", "GetComSettings", "GetHiProUserID", "GetInputData",
    "GetLastHiProError", "GetSystemID", "LockComPort", "Login", "Logout", "SetAsynchComSpec", "SetComSettings",
    "SetEnableIO", "SetEnable50mAbat", "SetHIInterfaceToDefault", "SetHiProUserID", "SetInputThresholdVoltage",
    "SetNewInputSpecification", "SetOutput3Specification", "SetOutput4Specification", "SetOutput6Specification",
    "SetOutputBitStream", "SetOutputDataLines", "SetOutputVoltage", "SetSelectedHI", "SetTimingSpec",
    "StartDataOutput", "StartDataOutputAndInput", "StartDataInput", "UnLockComPort", "GetMeasuredIOVoltageValue"};

// The library must export the union of both users' functions and nothing else.
TEST(Hip32225StandIn, ExportsExactlyTheDriversFunctions) {
    std::set<std::string> wanted(kTransportNames.begin(), kTransportNames.end());
    wanted.insert(kLinkNames.begin(), kLinkNames.end());
    // These size checks catch an entry dropped from or added to either list before the union is
    // compared.
    ASSERT_EQ(kTransportNames.size(), 38u);
    ASSERT_EQ(kLinkNames.size(), 31u);
    EXPECT_EQ(wanted.size(), 48u);
    // Comparing whole sets makes both an extra export and a missing export fail.
    EXPECT_EQ(definedSymbols(HIP32225_PATH), wanted);

    // RTLD_NOW resolves every undefined symbol at load time, so a dependency the library cannot
    // find fails here rather than at some later call.
    void* handle = ::dlopen(HIP32225_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    std::vector<const char*> names;
    for (const std::string& n : wanted) names.push_back(n.c_str());
    Hip32225Table table{};
    // Null from Bind means every name in wanted bound into the table.
    EXPECT_EQ(hip32225::Bind(handle, table, names), nullptr);

    // The test build without SetOutputVoltage lacks just that one.
    wanted.erase("SetOutputVoltage");
    // The partial build must lack SetOutputVoltage and nothing else.
    EXPECT_EQ(definedSymbols(HIP32225_PARTIAL_PATH), wanted);
}

TEST(Hip32225StandIn, CallsReachTheInstalledBox) {
    vel::ManualClock clock;
    vel::ScopedProcessClock scoped(clock);
    vel::sim::HiProBox box;
    // The box has to be installed before any call, because each exported function looks up the
    // current box when it is called.
    vel::sim::HiProBox::install(&box);
    void* handle = ::dlopen(HIP32225_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    std::vector<const char*> names;
    // This binds every function listed in kBindings, not only the names the assertions below use.
    for (const auto& b : hip32225::kBindings) names.push_back(b.name);
    Hip32225Table f{};
    ASSERT_EQ(hip32225::Bind(handle, f, names), nullptr);

    // 0x1234 is 4660, which is how the call log records it.
    ASSERT_EQ(f.Login(0x1234), 1);
    EXPECT_EQ(f.LoggedIn(0x1234), 1);
    EXPECT_TRUE(box.loggedInHere());
    ASSERT_EQ(f.SetHiProUserID("SHG513"), 1);
    EXPECT_EQ(box.userId(), "SHG513");
    char id[HIP_USER_ID_SIZE];
    ASSERT_EQ(f.GetHiProUserID(id), 1);
    EXPECT_STREQ(id, "SHG513");
    char texts[5][HIP_SYSTEM_ID_TEXT_SIZE];
    ASSERT_EQ(f.GetSystemID(texts[0], texts[1], texts[2], texts[3], texts[4]), 1);
    EXPECT_STREQ(texts[2], "2.20");
    EXPECT_STREQ(texts[4], "2.25");
    // The box rejects a timing value of 0: the call returns 0, and the box keeps HIP_ERR_TIMING as
    // its last error for the next two calls.
    EXPECT_EQ(f.SetTimingSpec(0), 0);
    EXPECT_EQ(f.GetLastHiProError(), HIP_ERR_TIMING);
    char text[HIP_ERROR_TEXT_SIZE];
    ASSERT_EQ(f.GetErrorString(HIP_ERR_TIMING, text), 1);
    EXPECT_STREQ(text, "Timing value out of range");
    EXPECT_EQ(f.SetComSettings("COM2,19200", 1), 1);
    EXPECT_EQ(box.savedComSettings(), "COM2,19200");
    const std::vector<std::string> calls = box.calls();
    // The nine calls are Login, LoggedIn, SetHiProUserID, GetHiProUserID, GetSystemID,
    // SetTimingSpec, GetLastHiProError, GetErrorString and SetComSettings, in that order. The test
    // reads its results through box accessors, which are not logged.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls.front(), "Login(4660)");
    EXPECT_EQ(calls.back(), "SetComSettings(\"COM2,19200\", 1)");
    // The box is local and destroyed at the end of this scope, so it is uninstalled first;
    // otherwise a later call would reach a dead box.
    vel::sim::HiProBox::install(nullptr);
}

}  // namespace
