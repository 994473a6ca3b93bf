// FakeScenario: the data and behaviour behind the in-memory fake plug-in (FakePlugin and its
// devices, parameters and lists), and everything the fakes observed.
//
// Behaviour of the fake device:
//  - every memory has a working copy and an "instrument" copy of the parameter values;
//    ReadMemory copies instrument -> working, WriteMemory and BurnMemory working -> instrument
//    (BurnMemory also marks the device burned). Each sends a status message with Buisy true and
//    one with Buisy false, texts through IClientHost.Translate (kStatusTextIds, defaults
//    "Reading memory", "Writing memory", "Burning memory"); ReadMemory then calls
//    UpdateComponents(0).
//  - response formula: GetFrequencyResponse(in, f) = in + sum of the current memory's value
//    indexes + f / 1000, unless the test gives `responseFunction`.
//  - every other getter answers `values[<method name>]` (numbers, WordBools as 0/1, TOleEnums)
//    or `texts[<method name>]`; every setter stores into the getter's entry and is logged;
//    the Autofit family keeps its TTargetLists in `autofitCalls`.
//  - Get_DeviceDump / Set_DeviceDump and Get_MemoryDump / Set_MemoryDump go through dsp_format
//    (memory dump: a DSP_Device with the current memory only).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DSPDriverFramework_TLB.h"

namespace vel::testkit {

struct FakeParameterSpec {
    std::u16string name;
    TOleEnum type = ParamType::ValueList;  // 0, 1, 4 or any other (no list)
    std::vector<double> values;            // entries of types 0 and 4
    std::vector<std::u16string> texts;     // entries of types 1 and 4
    std::u16string units;
    std::vector<int32_t> valuePerMemory;   // missing memories hold 0
    bool enabled = true;
    bool visible = true;

    int32_t count() const;  // entries of its list (0 without one)
};

struct FakeSide {
    bool connected = true;
    std::u16string identifier;
    std::u16string serial;
    std::u16string controllerInfo;
};

struct AutofitCall {
    std::string method;
    std::vector<int32_t> levels;
    std::vector<TTargetList> targets;
};

// Deliberate contract violations, for testing the conformance suite itself.
struct FakeFaults {
    bool lastStatusBusy = false;          // the closing status message still says busy
    bool leakReference = false;           // IDevices.Get_Device hands out an extra reference
    bool hostCallOnFinalRelease = false;  // the plug-in calls the host while being destroyed
    bool deviceDumpShiftsValues = false;  // Set_DeviceDump restores every value plus one
};

class FakeScenario {
public:
    static constexpr std::array<int32_t, 3> kStatusTextIds = {31001, 31002, 31003};  // read, write, burn

    // A working default: driver "Vel900", identifiers "Vel900.FakeRight"/"Vel900.FakeLeft", two
    // memories, one parameter of each type 0, 1, 4 and one without a list.
    FakeScenario();

    // ---- configuration ----
    std::u16string driverName;
    std::u16string version;
    FakeSide right;
    FakeSide left;
    bool sharedDevice = false;                  // one device object serves both sides
    bool reportThroughDetectionInfo2 = false;   // DetectDevices reports through DetectionInfo2
    TOleEnum weakEar = Side::Right;
    int32_t memoryCount = 2;
    std::vector<FakeParameterSpec> parameters;
    std::map<std::string, double> values;
    std::map<std::string, std::u16string> texts;
    FakeFaults faults;

    // Methods (by name, any object) that fail with E_FAIL and error info naming them.
    std::set<std::string> failing;
    // Replaces the response formula (device index 0 right, 1 left; a shared device uses 0).
    std::function<double(int device, double input, double frequency)> responseFunction;
    // Replaces Get_GetSaturation's answer (the frequency + 100).
    std::function<double(int device, double frequency)> saturationFunction;
    // Called at the entry of a method (by name), before it does anything: re-entrancy tests.
    std::map<std::string, std::function<void()>> onEntry;

    // ---- observations ----
    std::vector<std::string> log;  // "<object>.<method>(<arguments>)" and "release <object>"
    std::vector<AutofitCall> autofitCalls;
    int liveObjects = 0;
    IClientHost* host = nullptr;  // from InitPlugin / Set_ClientHost (not reference-counted)
    TOleEnum programmerType = 0;
    bool simulation = false;
    // References handed out too many by a fault; releaseLeaks() gives them back.
    std::vector<IUnknown*> leaked;
    void releaseLeaks();

    // ---- device state (index 0 right, 1 left; a shared device uses 0) ----
    struct DeviceState {
        std::vector<std::vector<int32_t>> working;     // [memory][parameter]
        std::vector<std::vector<int32_t>> instrument;
        int32_t page = 0;
        bool burned = false;
        std::u16string identifier;
    };
    DeviceState& device(int index);
    int parameterIndex(std::u16string_view name) const;  // -1 when unknown
    double response(int index, double input, double frequency);

    // Logs the call, runs its entry hook and raises the injected failure. Used by the fakes.
    void enter(const std::string& object, const std::string& method, const std::string& arguments = {});
    void released(const std::string& object);

private:
    std::array<DeviceState, 2> devices_;
    std::array<bool, 2> built_{};
};

// A parameter of a scenario by name, for tests; throws std::out_of_range.
FakeParameterSpec& parameter(FakeScenario& s, std::u16string_view name);

}  // namespace vel::testkit
