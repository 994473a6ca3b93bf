// The benchmarks' rig: the bound-control fixture outside a test run, and the plug-ins a
// benchmark row runs over.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::bench {

class Rig : public testing::BoundControlFixture {
public:
    Rig() = default;
    using BoundControlFixture::connectFake;
    using BoundControlFixture::form;
    using BoundControlFixture::make;
    host::TVelControllerPort* side(int n) const { return n == 0 ? port : port1; }
    host::TVelControllerProvider& host() const { return *provider; }
    // Call logs of fakes grow with every device call; the benchmarks empty them between rounds.
    std::vector<std::shared_ptr<testkit::FakeScenario>> scenarios;
    void clearLogs() {
        for (auto& s : scenarios) s->log.clear();
    }

private:
    void TestBody() override {}
};

// A plug-in a benchmark row runs over: connects both sides of the rig, offering the parameters
// `parameters` (value lists of 21 steps), `flags` (0/1), "G80_1".."G80_4", "G50_1".."G50_4",
// "LIM1".."LIM4".
struct PluginRow {
    const char* name;
    std::function<void(Rig&, const std::vector<std::string>& parameters, const std::vector<std::string>& flags)> connect;
};
const std::vector<PluginRow>& pluginRows();

using Clock = std::chrono::steady_clock;
inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace vel::controls::bench
