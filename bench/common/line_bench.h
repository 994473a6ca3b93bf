// What the line benchmarks share: the chip link library's functions, resolved by name from the
// built library, and the measurement of one metered operation.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>

#include "brlink/brlink.h"
#include "vel/clock.h"
#include "vel/sim/line_meter.h"

// The Br functions the benchmarks call.
struct BrlinkFunctions {
    explicit BrlinkFunctions(const char* path) {
        handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(::dlerror());
        resolve(InitCom, "BrInitCom");
        resolve(Login, "BrLogin");
        resolve(SetComSpeed, "BrSetComSpeed");
        resolve(ConfigEEPROM, "BrConfigEEPROM");
        resolve(ReadBlock, "BrReadDRAMBlock");
        resolve(WriteBlock, "BrWriteDRAMBlock");
        resolve(WriteEepromWord, "BrWriteEEPROMWord");
    }
    template <class F>
    void resolve(F& f, const char* name) {
        f = reinterpret_cast<F>(::dlsym(handle, name));
        if (!f) throw std::runtime_error(name);
    }
    void* handle = nullptr;
    decltype(&::BrInitCom) InitCom = nullptr;
    decltype(&::BrLogin) Login = nullptr;
    decltype(&::BrSetComSpeed) SetComSpeed = nullptr;
    decltype(&::BrConfigEEPROM) ConfigEEPROM = nullptr;
    decltype(&::BrReadDRAMBlock) ReadBlock = nullptr;
    decltype(&::BrWriteDRAMBlock) WriteBlock = nullptr;
    decltype(&::BrWriteEEPROMWord) WriteEepromWord = nullptr;
};

// Runs the operation once per iteration with the line metered; the counters describe one run:
// wire_ms (the metered line time), limit_ms (the bit time of limitBits at rate), ratio
// (wire / limit) and pause_ms (the interface's own pauses and the clock's sleeps).
template <class F>
void measureLine(benchmark::State& state, vel::sim::LineMeter& meter, vel::ManualClock& clock, double limitBits,
                 uint32_t rate, F&& operation) {
    double wire = 0, pause = 0;
    for (auto _ : state) {
        meter.reset();
        const int64_t slept = clock.sleptMs();
        if (!operation()) {
            state.SkipWithError("the operation failed");
            return;
        }
        wire = meter.lineMs();
        pause = meter.pauseMs() + static_cast<double>(clock.sleptMs() - slept);
    }
    const double limit = limitBits * 1000.0 / rate;
    state.counters["wire_ms"] = wire;
    state.counters["limit_ms"] = limit;
    state.counters["ratio"] = wire / limit;
    state.counters["pause_ms"] = pause;
}
