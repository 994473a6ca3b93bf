// Number texts of table cells and device dumps.
#include <benchmark/benchmark.h>

#include "vel/text/format.h"
#include "vel/text/number.h"

namespace {

// x grows by 0.001 on every iteration, so the calls do not all format one unchanging number at two
// decimals.
void BM_FormatFixed(benchmark::State& state) {
    double x = 95.125;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vel::FormatFixed(x, 2));
        x += 0.001;
    }
}
BENCHMARK(BM_FormatFixed);

// One pattern mixes integer, zero-decimal, two-decimal and eight-digit upper-case hex conversions,
// so parsing and each conversion are timed together.
void BM_FormatPattern(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vel::Format("CH %d, %0.f Hz, %.2f dB [%.8X]", 3, 1000.0, -12.5, 0x80004005u));
}
BENCHMARK(BM_FormatPattern);

}  // namespace
