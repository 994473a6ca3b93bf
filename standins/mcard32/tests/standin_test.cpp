// The mcard32 stand-in: exactly the driver's functions, each reaching the installed card.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mcard32/binding.h"
#include "mcard32/mcard32.h"
#include "vel/clock.h"
#include "vel/sim/microcard.h"
#include "vel/testing/shared_objects.h"

namespace {

using vel::testing::definedSymbols;

// The 11 functions of the programmer component's transport and the 13 of the chip link library.
const std::vector<std::string> kTransportNames = {
    "microcardGetVersion",    "microcardInit",         "microcardClose",       "microcardSetComPort",
    "microcardSearchComPort", "microcardReadWriteRaw", "microcardGetParamsEx", "microcardSetParamsEx",
    "microcardGetTiming",     "microcardSetSide",      "microcardDSDSetID"};
// Five names also appear in kTransportNames: Close, GetVersion, SearchComPort, SetComPort and
// SetSide.
const std::vector<std::string> kLinkNames = {
    "microcardClose",           "microcardGetComPort",        "microcardGetStatus",
    "microcardGetVersion",      "microcardSearchComPort",     "microcardSetComPort",
    "microcardSetSide",         "microcardVireoAsyncEnable",  "microcardVireoGetByte",
    "microcardVireoInit",       "microcardVireoPurgeInput",   "microcardVireoSendByte",
    "microcardVireoSendBytes"};

TEST(Mcard32StandIn, ExportsExactlyTheDriversFunctions) {
    std::set<std::string> wanted(kTransportNames.begin(), kTransportNames.end());
    wanted.insert(kLinkNames.begin(), kLinkNames.end());
    ASSERT_EQ(kTransportNames.size(), 11u);
    ASSERT_EQ(kLinkNames.size(), 13u);
    // The union is 11 + 13 - 5 = 19, because the five shared names count once in the set.
    EXPECT_EQ(wanted.size(), 19u);
    // Set equality means the library exports every wanted name and nothing more; the keel build
    // must export the same set.
    EXPECT_EQ(definedSymbols(MCARD32_PATH), wanted);
    EXPECT_EQ(definedSymbols(MCARD32_KEEL_PATH), wanted);

    // RTLD_NOW resolves every undefined reference at load time, so a broken library fails here,
    // with dlerror giving the reason, rather than at its first call.
    void* handle = ::dlopen(MCARD32_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    std::vector<const char*> names;
    // The pointers borrow from the strings in wanted, which stays unchanged and alive while names
    // is used.
    for (const std::string& n : wanted) names.push_back(n.c_str());
    Mcard32Table table{};
    EXPECT_EQ(mcard32::Bind(handle, table, names), nullptr);

    // The test builds lack just their one function.
    std::set<std::string> withoutId = wanted, withoutSendBytes = wanted;
    // Each test build must export the full set minus exactly one name.
    withoutId.erase("microcardDSDSetID");
    withoutSendBytes.erase("microcardVireoSendBytes");
    EXPECT_EQ(definedSymbols(MCARD32_WITHOUT_ID_PATH), withoutId);
    EXPECT_EQ(definedSymbols(MCARD32_WITHOUT_SEND_BYTES_PATH), withoutSendBytes);
}

TEST(Mcard32StandIn, CallsReachTheInstalledCard) {
    vel::ManualClock clock;
    // The manual clock becomes the process clock for this scope, so nothing the card does depends
    // on real time.
    vel::ScopedProcessClock scoped(clock);
    vel::sim::Microcard card;
    // Installing the local card makes the library's calls land on it; it is uninstalled at the end
    // so nothing reaches it after it is destroyed.
    vel::sim::Microcard::install(&card);
    void* handle = ::dlopen(MCARD32_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    std::vector<const char*> names;
    // This binds every entry of mcard32::kBindings, not the 19-name set of the first test, into a
    // table that starts from Placeholders() rather than from zero.
    for (const auto& b : mcard32::kBindings) names.push_back(b.name);
    Mcard32Table f = mcard32::Placeholders();
    ASSERT_EQ(mcard32::Bind(handle, f, names), nullptr);

    char version[MCARD_VERSION_TEXT_SIZE] = {};
    ASSERT_EQ(f.GetVersion(version), 0);
    EXPECT_STREQ(version, "3.0.14");
    int16_t port = 0;
    // Before a port is searched or set, GetComPort returns 1015 here; SearchComPort then writes
    // port 1.
    EXPECT_EQ(f.GetComPort(&port), 1015);
    ASSERT_EQ(f.SearchComPort(&port, 255), 0);
    EXPECT_EQ(port, 1);
    ASSERT_EQ(f.SetComPort(port, 1), 0);
    ASSERT_EQ(f.Init(), 0);
    EXPECT_TRUE(card.started());
    EXPECT_EQ(card.keptPort(), 1);
    const uint8_t entries[4] = {0, 1, 2, 3};
    uint8_t reply[4] = {};
    EXPECT_EQ(f.ReadWriteRaw(4, entries, reply, 0), 1016);
    // The card logs each call in order with its non-pointer arguments only, so ReadWriteRaw shows
    // its count 4 and its last argument 0 but not its buffers.
    EXPECT_EQ(card.calls(), (std::vector<std::string>{"microcardGetVersion()", "microcardGetComPort()",
                                                      "microcardSearchComPort(255)", "microcardSetComPort(1, 1)",
                                                      "microcardInit()", "microcardReadWriteRaw(4, 0)"}));
    vel::sim::Microcard::install(nullptr);
}

}  // namespace
