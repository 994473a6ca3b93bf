// Product-library costs against the goals' budgets: the memory build of one write after one
// parameter change (P2, 20 ms) and one redraw's graph work for both ears (P1, 16 ms), with
// compression modelling on a speech-weighted source and slow detector shifts of 15. Each reports
// `budget` = its time per iteration over the budget. The reference encodes the same blocks from
// BuildChipConfig with BitArray alone, without modelling or memory objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "keel/bits/bit_array.h"
#include "keel/pal/chip_image.h"
#include "keel/pal/pal.h"
#include "keel/testing/keel_test_env.h"

namespace {

using keel::pal::Pal;
using keel::pal::SystemConfig;

const double kMicrophone[] = {2, 100, -127.0, 8000, -127.0};
const double kReceiver[] = {2, 100, 75.0, 8000, 75.0};
const double kOutputLimit[] = {2, 100, 112.0, 8000, 112.0};

ICore* core() {
    static keel::testing::KeelTestEnv env;
    static vel::ComPtr<ICore3> instance = env.core();
    return instance.get();
}

std::unique_ptr<Pal> configuredPal() {
    auto pal = std::make_unique<Pal>();
    if (FAILED(pal->Init(core()))) std::abort();
    pal->SetTransducersShort(kMicrophone, kReceiver, kOutputLimit);
    pal->put_SourceInputType(fINPUT_SPEECHWEIGHTED);
    return pal;
}

// Alternates the first channel's low gain between 20 and 21 dB: one changed parameter per write.
void changeOneParameter(SystemConfig& s, bool& odd) {
    s.Channels[0].LowGain = odd ? 21.0 : 20.0;
    odd = !odd;
}

SystemConfig slowShifts() {
    SystemConfig s;
    for (auto& ch : s.Channels) {
        ch.SlowAttack = 15;
        ch.SlowRelease = 15;
    }
    return s;
}

// Wall time of the measured work, reported per iteration over a budget.
class BudgetClock {
public:
    void start() { begin_ = std::chrono::steady_clock::now(); }
    void stop() { total_ += std::chrono::steady_clock::now() - begin_; }
    double ratio(const benchmark::State& state, double budgetSeconds) const {
        const double seconds = std::chrono::duration<double>(total_).count();
        return state.iterations() ? seconds / static_cast<double>(state.iterations()) / budgetSeconds : 0.0;
    }

private:
    std::chrono::steady_clock::time_point begin_;
    std::chrono::steady_clock::duration total_{};
};

void BM_WriteAfterOneChange(benchmark::State& state) {
    std::unique_ptr<Pal> pal = configuredPal();
    SystemConfig s = slowShifts();
    IMemory* since = nullptr;
    if (FAILED(pal->GetControllerMemoryEx(fRAM, fResistor, nullptr, s, &since))) std::abort();
    vel::ComPtr<IMemory> memory;
    if (FAILED(pal->GetControllerMemoryEx(fRegisters, fResistor, &since, s, memory.put()))) std::abort();
    bool odd = false;
    BudgetClock clock;
    for (auto _ : state) {
        clock.start();
        changeOneParameter(s, odd);
        if (FAILED(pal->GetControllerMemoryEx(fRegisters, fResistor, &since, s, memory.put()))) std::abort();
        benchmark::DoNotOptimize(memory.get());
        clock.stop();
    }
    since->Release();
    state.counters["budget"] = clock.ratio(state, 0.020);
}
BENCHMARK(BM_WriteAfterOneChange)->Unit(benchmark::kMillisecond);

void BM_WriteReference(benchmark::State& state) {
    SystemConfig s = slowShifts();
    const keel::pal::PlatformConfig platform;
    std::uint8_t blocks[10][32];
    bool odd = false;
    BudgetClock clock;
    for (auto _ : state) {
        clock.start();
        changeOneParameter(s, odd);
        keel::pal::ChipConfig c;
        if (FAILED(keel::pal::BuildChipConfig(s, c, platform))) std::abort();
        std::uint8_t source[sizeof c.HeaderImage];
        std::memcpy(source, c.HeaderImage, sizeof source);
        for (auto& block : blocks) {
            keel::BitArray bits;
            for (int w = 0; w < 16; ++w)
                bits.Field(16 * w, 16 * w + 15).SetValue((source[(2 * w) % 32] << 8) | source[(2 * w + 1) % 32]);
            bits.ToBytes(block, 32);
        }
        benchmark::DoNotOptimize(blocks);
        clock.stop();
    }
    state.counters["budget"] = clock.ratio(state, 0.020);
}
BENCHMARK(BM_WriteReference)->Unit(benchmark::kMillisecond);

// One redraw: both ears prepare their system graph and compute three curves over the diagram's
// 100 frequencies from 100 Hz to 10 kHz.
void BM_Redraw(benchmark::State& state) {
    std::unique_ptr<Pal> ears[2] = {configuredPal(), configuredPal()};
    std::unique_ptr<keel::pal::GraphAdapter> graphs[2];
    for (int e = 0; e < 2; ++e)
        if (FAILED(ears[e]->CreateGraph(0, graphs[e]))) std::abort();
    std::vector<double> frequencies;
    for (int i = 0; i < 100; ++i) frequencies.push_back(100.0 * std::pow(100.0, i / 99.0));
    SystemConfig s = slowShifts();
    BudgetClock clock;
    for (auto _ : state) {
        clock.start();
        for (auto& g : graphs) {
            if (FAILED(g->Prepare(s))) std::abort();
            for (double level : {50.0, 65.0, 80.0})
                for (double f : frequencies) {
                    double out = 0;
                    g->CalcPoint(level, f, 0, &out);
                    benchmark::DoNotOptimize(out);
                }
        }
        clock.stop();
    }
    state.counters["budget"] = clock.ratio(state, 0.016);
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

}  // namespace
