// The chart's picture as data: one area series per input level, each point coloured by its
// output level.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vel::controls {

struct ChartPoint {
    double frequency;
    double level;   // output, dB
    int32_t color;  // TColor
};

struct ChartSeries {
    int32_t inputLevel;
    std::vector<ChartPoint> points;
};

struct ChartColors {
    int32_t color1 = 0x00FF00;       // low end of the normal range
    int32_t color2 = 0x00FFFF;       // high end
    int32_t colorSilent = 0x800000;  // very low output
    int32_t colorDanger = 0x0080FF;  // very high output
};

// f_i = 125 * 2^(i / 16) Hz, i = 0 .. 96.
const std::array<double, 97>& chartFrequencies();

// Per colour channel ((span - t) * a + t * b) / span, rounded to the nearest integer (halves to
// even) and cut to its low byte.
int32_t blendColor(int32_t a, int32_t b, int32_t span, int32_t t);

// The colour of an output level: below 30 dB from ColorSilent towards Color1, up to 132 dB from
// Color1 towards Color2, from 132 dB on from ColorDanger towards Color2 (over 40 dB).
int32_t chartPointColor(double level, const ChartColors& colors);

// The number of input levels drawn: (max - min) div steps (steps 0 counts as 5).
int32_t chartSeriesCount(int32_t minLevel, int32_t maxLevel, int32_t steps);

// Appends one series per input level, the loudest first (k = n-1 .. 0: level k * steps + min),
// each with the points at f_1 .. f_96 and response(level, f). A failing response call ends the
// build with its exception; the series completed before it stay in `out`.
void buildChartSeries(int32_t minLevel, int32_t maxLevel, int32_t steps, const ChartColors& colors,
                      const std::function<double(double inputLevel, double frequency)>& response,
                      std::vector<ChartSeries>& out);

}  // namespace vel::controls
