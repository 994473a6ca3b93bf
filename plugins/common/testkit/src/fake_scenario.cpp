/*
 * Holds the data behind a fake plug-in: default driver and sides, parameters, per-device memory
 * copies, canned answers, the call log, injected failures and entry hooks. Device state is built
 * lazily, from each parameter's per-memory values, the first time a device is asked for. Every
 * fake object calls enter on each method, so the log records call order and tests can hook or fail
 * any method by name. The response formula reads the current page of the working copy unless a
 * test supplies its own function.
 */
#include "vel/testkit/fake_scenario.h"

#include <numeric>
#include <stdexcept>

#include "vel/com/errorinfo.h"

namespace vel::testkit {

// Number of indexes Set_Value accepts; 0 means no range check. TextDoubleList counts complete
// pairs only.
int32_t FakeParameterSpec::count() const {
    switch (type) {
        case ParamType::ValueList: return static_cast<int32_t>(values.size());
        case ParamType::TextList: return static_cast<int32_t>(texts.size());
        case ParamType::TextDoubleList: return static_cast<int32_t>(std::min(values.size(), texts.size()));
        default: return 0;
    }
}

FakeScenario::FakeScenario()
    : driverName(u"Vel900"),
      version(u"1.0.0.7"),
      right{true, u"Vel900.FakeRight", u"R-0001", u"ManID=1\r\nProductID=7"},
      left{true, u"Vel900.FakeLeft", u"L-0002", u"ManID=1\r\nProductID=7"} {
    // Each entry gives name, type, values, texts, unit, one value per memory and two booleans. For
    // example, Gain starts at index 5 in memory 0 and at index 3 in memory 1.
    parameters = {
        {u"Gain", ParamType::ValueList, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {}, u"dB", {5, 3}, true, true},
        {u"Program", ParamType::TextList, {}, {u"Quiet", u"Noise", u"Music"}, u"", {0, 2}, true, true},
        {u"Attack", ParamType::TextDoubleList, {0.001, 0.002, 0.005}, {u"1 ms", u"2 µs", u"5 ms"}, u"ms", {1, 2}, true,
         true},
        {u"Info", 7, {}, {}, u"", {0, 0}, false, false},
    };
    // Canned numeric answers, keyed by getter name.
    values = {{"Get_Channels", 4}, {"Get_ChannelHotspotFrequency", 1.5}, {"Get_CrossoverFrequency", 2},
              {"Get_VCLevelDetector", -20}, {"Get_MaxCompressionLimit", 3}, {"Get_ReceiverType", 1},
              {"Get_Lys1VCLevel", -30}, {"Get_FittingType", 1}, {"Get_GraphPrepared", 1}, {"Get_CanChangeReceiverType", 1}};
    texts = {{"Get_Name", u"Fake device"}, {"Get_Controllername", u"FakeChip"}, {"Get_IniFileName", u"Fake.ini"},
             {"Get_SupportedFittingAlgs", u"NAL-NL1\r\nDSL"}, {"Get_UnitInput", u"dB SPL"}, {"Get_UnitOutput", u"dB SPL"}};
}

// With sharedDevice, every index maps to device 0. On first access, working gets memoryCount
// pages, and each parameter takes its valuePerMemory entry for that page, or 0 where it has none.
// If memoryCount were 3, page 2 would be all zeros. The instrument copy starts equal to working.
// at() throws for an index beyond the device array.
FakeScenario::DeviceState& FakeScenario::device(int index) {
    if (sharedDevice) index = 0;
    DeviceState& d = devices_.at(static_cast<size_t>(index));
    if (!built_[static_cast<size_t>(index)]) {
        built_[static_cast<size_t>(index)] = true;
        d.working.assign(static_cast<size_t>(memoryCount), std::vector<int32_t>(parameters.size(), 0));
        for (size_t m = 0; m < d.working.size(); ++m)
            for (size_t p = 0; p < parameters.size(); ++p)
                if (m < parameters[p].valuePerMemory.size()) d.working[m][p] = parameters[p].valuePerMemory[m];
        d.instrument = d.working;
    }
    return d;
}

int FakeScenario::parameterIndex(std::u16string_view name) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

// Without a responseFunction, the result is input plus the sum of the current page plus
// frequency/1000. Page 0 of the default scenario sums 5+0+1+0, so input 50 at 2000 Hz gives 50+6+2
// = 58.
double FakeScenario::response(int index, double input, double frequency) {
    if (responseFunction) return responseFunction(sharedDevice ? 0 : index, input, frequency);
    DeviceState& d = device(index);
    const auto& memory = d.working.at(static_cast<size_t>(d.page));
    return input + std::accumulate(memory.begin(), memory.end(), 0.0) + frequency / 1000;
}

// The order is log, then hook, then injected failure. A failing call is therefore still logged,
// and its hook still runs before the throw.
void FakeScenario::enter(const std::string& object, const std::string& method, const std::string& arguments) {
    log.push_back(object + "." + method + "(" + arguments + ")");
    if (auto it = onEntry.find(method); it != onEntry.end() && it->second) {
        std::function<void()> hook = it->second;  // the hook may replace or erase itself
        hook();
    }
    if (failing.count(method)) throw OleError(E_FAIL, "FakePlugin", method + " failed (injected)");
}

// leaked is moved out and emptied before any Release, so code that a release reaches back into
// sees an empty list and cannot release the same entry twice.
void FakeScenario::releaseLeaks() {
    std::vector<IUnknown*> objects = std::move(leaked);
    leaked.clear();
    for (IUnknown* object : objects) object->Release();
}

void FakeScenario::released(const std::string& object) { log.push_back("release " + object); }

// Throws std::out_of_range for an unknown name. The returned reference stays valid only while
// parameters is not resized.
FakeParameterSpec& parameter(FakeScenario& s, std::u16string_view name) {
    int i = s.parameterIndex(name);
    if (i < 0) throw std::out_of_range("no such fake parameter");
    return s.parameters[static_cast<size_t>(i)];
}

}  // namespace vel::testkit
