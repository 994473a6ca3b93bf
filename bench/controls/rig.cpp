/*
 * Builds the table of plug-in rows that the benchmarks run over. Its single row connects a fake
 * through the rig, replacing the fake's parameters with value lists and 0/1 flags. It keeps the
 * scenario in rig.scenarios so that clearLogs can empty its call log.
 */
#include "rig.h"

#include "vel/text/utf.h"

namespace vel::controls::bench {

namespace {

void connectFakePlugin(Rig& rig, const std::vector<std::string>& parameters, const std::vector<std::string>& flags) {
    auto s = rig.connectFake([&](testkit::FakeScenario& s) {
        s.parameters.clear();
        std::vector<double> steps;
        // Twenty-one steps, 0 to 40 in steps of 2, so the index 10 passed below picks the step
        // 20.0.
        for (int i = 0; i <= 20; ++i) steps.push_back(i * 2.0);
        auto add = [&](const std::string& name, std::vector<double> values, int32_t index) {
            s.parameters.push_back({toUtf16(name), ParamType::ValueList, std::move(values), {}, u"dB", {index, index}, true, true});
        };
        for (const std::string& p : parameters) add(p, steps, 10);
        for (const std::string& f : flags) add(f, {0, 1}, 0);
        for (const char* band : {"1", "2", "3", "4"}) {
            add(std::string("G80_") + band, steps, 10);
            add(std::string("G50_") + band, steps, 10);
            add(std::string("LIM") + band, steps, 10);
        }
    });
    rig.scenarios.push_back(s);
}

}  // namespace

const std::vector<PluginRow>& pluginRows() {
    static const std::vector<PluginRow> rows = {{"fake plug-in", connectFakePlugin}};
    return rows;
}

}  // namespace vel::controls::bench
