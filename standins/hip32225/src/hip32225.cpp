// HIP32225.so: the HI-PRO driver's functions, each forwarded to the simulated box the process has
// installed (vel::sim::HiProBox::current()). The library keeps no state of its own.
#include <type_traits>

#include "hip32225/hip32225.h"
#include "vel/sim/hipro_box.h"

// extern "C" keeps each exported name unmangled, so dlsym and the binding code find it by its
// plain name, such as "GetInputData"; default visibility keeps it exported even when the build
// hides symbols by default.
#define HIP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// No exception leaves the library: a failure inside the box is a failed call.
template <class F>
int forward(F&& f) noexcept {
    // The box is looked up on every call, so each call goes to whatever box is installed at that
    // moment, and installing another box redirects the next call without reloading the library.
    try {
        return f(vel::sim::HiProBox::current());
    } catch (...) {
        // 0 is the driver's failed-call result. The tests show 1 for a successful Login and 0 for
        // the rejected SetTimingSpec(0). Because forward is noexcept, an exception that got past
        // this catch would end the process through std::terminate, so the catch-all is what keeps
        // a throwing box from taking down the caller.
        return 0;
    }
}

}  // namespace

// The lambda captures by reference, so the arguments reach the box exactly as the caller passed
// them, pointers and texts included. The box method's result becomes the exported function's
// result. For example, GetErrorString(code, text) runs box.GetErrorString(code, text) inside
// forward.
#define HIP_FORWARD(name, ...) return forward([&](vel::sim::HiProBox& box) { return box.name(__VA_ARGS__); })

HIP_EXPORT int AnyLoggedIn(void) { HIP_FORWARD(AnyLoggedIn); }
HIP_EXPORT int ClearInputBuffer(void) { HIP_FORWARD(ClearInputBuffer); }
HIP_EXPORT int ClearOutputBuffer(void) { HIP_FORWARD(ClearOutputBuffer); }
HIP_EXPORT int EndCommandSequence(void) { HIP_FORWARD(EndCommandSequence); }
HIP_EXPORT int ExecuteCommandSequence(int32_t sequence) { HIP_FORWARD(ExecuteCommandSequence, sequence); }
HIP_EXPORT int GetComSettings(char* settings) { HIP_FORWARD(GetComSettings, settings); }
HIP_EXPORT int GetErrorString(int32_t code, char* text) { HIP_FORWARD(GetErrorString, code, text); }
HIP_EXPORT int GetHiProUserID(char* userId) { HIP_FORWARD(GetHiProUserID, userId); }
HIP_EXPORT int GetInputData(HipBitStream* record) { HIP_FORWARD(GetInputData, record); }
HIP_EXPORT int GetLastHiProError(void) { HIP_FORWARD(GetLastHiProError); }
HIP_EXPORT int GetMeasuredIOVoltageValue(int32_t* readings) { HIP_FORWARD(GetMeasuredIOVoltageValue, readings); }
HIP_EXPORT int GetMeasuredTimingInput(int32_t* value) { HIP_FORWARD(GetMeasuredTimingInput, value); }
// The box fills five separate buffers; callers size each one HIP_SYSTEM_ID_TEXT_SIZE, as the test
// does.
HIP_EXPORT int GetSystemID(char* serial, char* hardware, char* firmware, char* boxType, char* driver) {
    HIP_FORWARD(GetSystemID, serial, hardware, firmware, boxType, driver);
}
HIP_EXPORT int LearnCommandSequence(int32_t sequence) { HIP_FORWARD(LearnCommandSequence, sequence); }
HIP_EXPORT int LockComPort(void) { HIP_FORWARD(LockComPort); }
// The owner value is passed through unchanged; Login(0x1234) followed by LoggedIn(0x1234) reports
// 1 in the test.
HIP_EXPORT int LoggedIn(intptr_t owner) { HIP_FORWARD(LoggedIn, owner); }
HIP_EXPORT int Login(intptr_t owner) { HIP_FORWARD(Login, owner); }
HIP_EXPORT int Logout(void) { HIP_FORWARD(Logout); }
HIP_EXPORT int SetAsynchComSpec(int32_t a, int32_t stopBits, int32_t dataBits, int32_t d) {
    HIP_FORWARD(SetAsynchComSpec, a, stopBits, dataBits, d);
}
HIP_EXPORT int SetComSettings(const char* settings, int32_t save) { HIP_FORWARD(SetComSettings, settings, save); }
HIP_EXPORT int SetDSDComSpec(int32_t frameBits, int32_t b) { HIP_FORWARD(SetDSDComSpec, frameBits, b); }
HIP_EXPORT int SetDSDComSpecExt(int32_t mode, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                int32_t a7, int32_t frameBits, int32_t b) {
    HIP_FORWARD(SetDSDComSpecExt, mode, a1, a2, a3, a4, a5, a6, a7, frameBits, b);
}
HIP_EXPORT int SetDSDComSpecRO(int32_t outputBits, int32_t frameBits, int32_t b) {
    HIP_FORWARD(SetDSDComSpecRO, outputBits, frameBits, b);
}
HIP_EXPORT int SetEnable50mAbat(int32_t on) { HIP_FORWARD(SetEnable50mAbat, on); }
HIP_EXPORT int SetEnableIO(int32_t on) { HIP_FORWARD(SetEnableIO, on); }
HIP_EXPORT int SetEnableProgVoltagePin4(int32_t on) { HIP_FORWARD(SetEnableProgVoltagePin4, on); }
HIP_EXPORT int SetEnableProgVoltageSupply(int32_t on) { HIP_FORWARD(SetEnableProgVoltageSupply, on); }
HIP_EXPORT int SetHIInterfaceToDefault(void) { HIP_FORWARD(SetHIInterfaceToDefault); }
HIP_EXPORT int SetHiProUserID(const char* userId) { HIP_FORWARD(SetHiProUserID, userId); }
HIP_EXPORT int SetInputThresholdVoltage(int32_t code) { HIP_FORWARD(SetInputThresholdVoltage, code); }
HIP_EXPORT int SetInputTimingComSpec(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                     int32_t a7) {
    HIP_FORWARD(SetInputTimingComSpec, a1, a2, a3, a4, a5, a6, a7);
}
HIP_EXPORT int SetNewInputSpecification(int32_t a1, int32_t a2, int32_t a3) {
    HIP_FORWARD(SetNewInputSpecification, a1, a2, a3);
}
HIP_EXPORT int SetOutput3Specification(int32_t a1, int32_t a2, int32_t a3) {
    HIP_FORWARD(SetOutput3Specification, a1, a2, a3);
}
HIP_EXPORT int SetOutput4Specification(int32_t a1, int32_t a2, int32_t a3) {
    HIP_FORWARD(SetOutput4Specification, a1, a2, a3);
}
HIP_EXPORT int SetOutput6Specification(int32_t a1, int32_t a2, int32_t a3) {
    HIP_FORWARD(SetOutput6Specification, a1, a2, a3);
}
HIP_EXPORT int SetOutputBitStream(const HipBitStream* record) { HIP_FORWARD(SetOutputBitStream, record); }
HIP_EXPORT int SetOutputDataLines(int32_t lines) { HIP_FORWARD(SetOutputDataLines, lines); }
#ifndef HIP32225_WITHOUT_SETOUTPUTVOLTAGE
// This function is exported only when HIP32225_WITHOUT_SETOUTPUTVOLTAGE is undefined. The partial
// test build defines it, and its exports then lack exactly this one name.
HIP_EXPORT int SetOutputVoltage(int32_t code) { HIP_FORWARD(SetOutputVoltage, code); }
#endif
HIP_EXPORT int SetProgrammableVoltageSupply(int32_t code) { HIP_FORWARD(SetProgrammableVoltageSupply, code); }
HIP_EXPORT int SetProgrammingVoltage(int32_t code) { HIP_FORWARD(SetProgrammingVoltage, code); }
HIP_EXPORT int SetSelectedHI(int32_t side) { HIP_FORWARD(SetSelectedHI, side); }
HIP_EXPORT int SetTimeDelay(int32_t microseconds) { HIP_FORWARD(SetTimeDelay, microseconds); }
HIP_EXPORT int SetTimingSpec(int32_t value) { HIP_FORWARD(SetTimingSpec, value); }
HIP_EXPORT int SetVsupplyTimeout(int32_t value) { HIP_FORWARD(SetVsupplyTimeout, value); }
HIP_EXPORT int StartDataInput(int32_t value) { HIP_FORWARD(StartDataInput, value); }
HIP_EXPORT int StartDataOutput(int32_t a, int32_t clocks) { HIP_FORWARD(StartDataOutput, a, clocks); }
HIP_EXPORT int StartDataOutputAndInput(int32_t a, int32_t clocks, int32_t characters) {
    HIP_FORWARD(StartDataOutputAndInput, a, clocks, characters);
}
HIP_EXPORT int UnLockComPort(void) { HIP_FORWARD(UnLockComPort); }

// Every function has the type of the interface.
#define HIP_CHECK_TYPE(name, params) static_assert(std::is_same_v<decltype(&::name), Hip##name##Fn>);
#ifdef HIP32225_WITHOUT_SETOUTPUTVOLTAGE
// A declaration with no definition is enough here, because the type check's decltype is
// unevaluated and never needs the function's body.
int SetOutputVoltage(int32_t code);  // declared only for the check; this build does not export it
#endif
// The check expands once for each function in HIP32225_FUNCTIONS. If a function's parameters drift
// from its Hip…Fn type, or a listed function is absent from this file, the build fails.
HIP32225_FUNCTIONS(HIP_CHECK_TYPE)
