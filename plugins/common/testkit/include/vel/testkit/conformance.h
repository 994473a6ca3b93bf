// The plug-in conformance suite: what Part of the contract every driver plug-in must honour,
// checked in the host's order against a temporary installation.
//
//   VEL_PLUGIN_CONFORMANCE(KeelPath, keelTarget());
//
// Every check is a function returning its violations (empty: conforming), so broken fakes can
// test the suite itself. A check named in the target's deviations is skipped.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DSPDriverFramework_TLB.h"
#include "vel/testing/temp_installation.h"
#include "vel/testkit/fake_client_host.h"

namespace vel::testkit {

// A check the plug-in is known to fail, with the requirement that justifies it.
struct KnownDeviation {
    std::string check;  // "Creation", "Names", "Connect", "Parameters", "Memories", "Dumps",
                        // "MemoryDump", "Sweep", "Detection", "Release"
    std::string reason;
};

// A class registered in this process instead of a module; the guard undoes the registration.
struct InProcessPlugin {
    std::shared_ptr<void> registration;
    std::function<int()> liveObjects;  // objects of the plug-in still alive
};

struct ConformanceTarget {
    std::string name;
    CLSID clsid{};
    std::filesystem::path modulePath;                    // registered with vel-regsvr, or
    std::function<InProcessPlugin()> registerInProcess;  // registered in this process
    std::u16string driverName;
    std::u16string rightIdentifier;
    std::u16string leftIdentifier;
    TOleEnum programmerType = ProgrammerType::HiPro;
    bool detectionRuns = true;
    std::set<int> dialogSlots;  // IDevice slots the sweep leaves out
    std::function<void(vel::testing::TempInstallation&)> prepare;
    std::vector<KnownDeviation> deviations;

    const KnownDeviation* deviation(std::string_view check) const;

    friend void PrintTo(const ConformanceTarget& t, std::ostream* os) { *os << t.name; }
};

using Violations = std::vector<std::string>;

// The plug-in objects the host holds after a connect.
struct Connection {
    ComPtr<IDriverPlugin> plugin;
    ComPtr<IDevices> devices;
    std::array<ComPtr<IDevice>, 2> device;
};

// A temporary installation with the target registered, a FakeClientHost and the creation of
// plug-in objects.
class ConformanceSession {
public:
    explicit ConformanceSession(const ConformanceTarget& target);
    ~ConformanceSession();
    ConformanceSession(const ConformanceSession&) = delete;
    ConformanceSession& operator=(const ConformanceSession&) = delete;

    const ConformanceTarget& target() const { return target_; }
    vel::testing::TempInstallation& installation() { return *installation_; }
    FakeClientHost host;

    // CoCreateInstance of the target's class as IDriverPlugin; failures raise vel::OleError.
    ComPtr<IDriverPlugin> create();
    // Whether every object of the plug-in is gone (DllCanUnloadNow or the in-process count);
    // *why tells what remains.
    bool allReleased(std::string* why);

private:
    const ConformanceTarget& target_;
    std::unique_ptr<vel::testing::TempInstallation> installation_;
    std::filesystem::path installedModule_;
    InProcessPlugin inProcess_;
};

Violations checkCreation(ConformanceSession& s);
Violations checkNames(ConformanceSession& s);
// The connect by name, with a simulated session after it; fills *out when given.
Violations checkConnect(ConformanceSession& s, Connection* out = nullptr);
Violations checkParameters(ConformanceSession& s, IDevice* device);
Violations checkMemories(ConformanceSession& s, IDevice* device);
Violations checkDumps(ConformanceSession& s, IDevice* device);
Violations checkSweep(ConformanceSession& s, IDevice* device);
Violations checkDetection(ConformanceSession& s);
// Releases in the host's order (devices, collection, plug-in) and checks what remains.
Violations checkRelease(ConformanceSession& s, Connection connection);

// "Parameter names" of Get_ParamNames: lines separated by CR LF or LF, empty ones dropped.
std::vector<std::u16string> splitLines(std::u16string_view text);

class PluginConformance : public ::testing::TestWithParam<ConformanceTarget> {};

// Referenced by VEL_PLUGIN_CONFORMANCE so that the suite's tests are linked in.
bool conformanceSuiteLinked();

std::string conformanceTestName(const ::testing::TestParamInfo<ConformanceTarget>& info);

}  // namespace vel::testkit

// The suite's name for INSTANTIATE_TEST_SUITE_P, which needs a plain identifier.
using PluginConformance = ::vel::testkit::PluginConformance;

// At namespace scope outside any namespace.
#define VEL_PLUGIN_CONFORMANCE(Name, target)                                                         \
    [[maybe_unused]] static const bool vel_conformance_linked_##Name =                              \
        ::vel::testkit::conformanceSuiteLinked();                                                   \
    INSTANTIATE_TEST_SUITE_P(Name, PluginConformance, ::testing::Values(target),                    \
                             ::vel::testkit::conformanceTestName)
