/*
 * Computes the chart's data: a fixed frequency axis, point colors blended by level, and one series
 * of points for each input level, with the response values supplied by the caller.
 */
#include "vel/controls/chart_series.h"

#include <cmath>

#include "vel/text/number.h"

namespace vel::controls {

// 97 frequencies starting at 125, each a sixteenth of an octave above the last, so index 16 is 250
// and index 96 is 125·2^6 = 8000; the table is built on the first call.
const std::array<double, 97>& chartFrequencies() {
    static const std::array<double, 97> table = [] {
        std::array<double, 97> f{};
        for (size_t i = 0; i < f.size(); ++i) f[i] = 125.0 * std::pow(2.0, static_cast<double>(i) / 16.0);
        return f;
    }();
    return table;
}

// Blends each of the low three bytes separately: t 0 gives a and t span gives b. Example: channels
// 0 and 200 with span 140 and t 70 give 100. span must not be 0.
int32_t blendColor(int32_t a, int32_t b, int32_t span, int32_t t) {
    int32_t result = 0;
    for (int shift : {0, 8, 16}) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        const int64_t c = RoundHalfEven((static_cast<double>(span - t) * ca + static_cast<double>(t) * cb) / span);
        result |= static_cast<int32_t>(static_cast<uint64_t>(c) & 0xFF) << shift;
    }
    return result;
}

// The truncated level is the blend position. Below 30 and below 132 the span is 140; from 132 the
// color moves from colorDanger toward color2 over 40 levels.
int32_t chartPointColor(double level, const ChartColors& colors) {
    const auto e = static_cast<int32_t>(std::trunc(level));
    if (level < 30) return blendColor(colors.colorSilent, colors.color1, 140, e);
    if (level < 132) return blendColor(colors.color1, colors.color2, 140, e);
    return blendColor(colors.colorDanger, colors.color2, 40, e - 132);
}

// Example: 35 to 90 in steps of 5 gives 11 series; integer division drops any remainder.
int32_t chartSeriesCount(int32_t minLevel, int32_t maxLevel, int32_t steps) {
    if (steps == 0) steps = 5;
    return (maxLevel - minLevel) / steps;
}

void buildChartSeries(int32_t minLevel, int32_t maxLevel, int32_t steps, const ChartColors& colors,
                      const std::function<double(double, double)>& response, std::vector<ChartSeries>& out) {
    if (steps == 0) steps = 5;
    const int32_t n = chartSeriesCount(minLevel, maxLevel, steps);
    const auto& f = chartFrequencies();
    // Series are appended from the highest input level down; for 35 to 90 in steps of 5 the levels
    // are 85, 80 … 35, so maxLevel itself gets no series.
    for (int32_t k = n - 1; k >= 0; --k) {
        ChartSeries series{k * steps + minLevel, {}};
        series.points.reserve(f.size() - 1);
        // Index 0 is skipped, so each series has 96 points, from the second frequency to the last.
        for (size_t i = 1; i < f.size(); ++i) {
            const double level = response(series.inputLevel, f[i]);
            series.points.push_back({f[i], level, chartPointColor(level, colors)});
        }
        out.push_back(std::move(series));
    }
}

}  // namespace vel::controls
