// Level-detector simulation and compressor modelling costs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "keel/pal/compressor_tables.h"
#include "keel/pal/detector_simulation.h"

namespace {

using namespace keel::pal;

// Builds the test spectrum: point k gets magnitude 0.05 times its speech weighting and its fixed
// multitone phase, so every run measures the same input.
Spectrum speechSpectrum() {
    Spectrum s{};
    for (int k = 0; k < kSpectrumPoints; ++k)
        s[k] = std::polar(0.05 * kSpeechWeighting[k], kMultiTonePhases[k]);
    return s;
}

// Each argument (0, 8, 11, 15) is passed as both values of the pair. The periods counter records
// DetectorPeriods for that argument, so the time can be read per period.
void BM_SimulateDetector(benchmark::State& state) {
    const Spectrum s = speechSpectrum();
    const int shift = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(SimulateDetector(s, {shift, shift}));
    state.counters["periods"] = static_cast<double>(DetectorPeriods(shift));
}
BENCHMARK(BM_SimulateDetector)->Arg(0)->Arg(8)->Arg(11)->Arg(15)->Unit(benchmark::kMicrosecond);

// Times SynthesizePeriod alone on the same spectrum, with no argument sweep.
void BM_SynthesizePeriod(benchmark::State& state) {
    const Spectrum s = speechSpectrum();
    for (auto _ : state) benchmark::DoNotOptimize(SynthesizePeriod(s));
}
BENCHMARK(BM_SynthesizePeriod)->Unit(benchmark::kMicrosecond);

}  // namespace
