// The response diagram's arithmetic without drawing: plot mappings, curve points, labels,
// caption units, target polygons, the overshoot check, the cursor readout and the snapshot store.
// Pixel coordinates are plot pixels (x to the right, y downwards), truncated towards zero.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QPoint>

#include "vel/text/number.h"

namespace vel::controls {

enum TGraphMode : int32_t { GM_Frequency_Output, GM_Frequency_Gain, GM_Input_Output };
enum TDiagrammCursorMode : int32_t { DCM_Follow, DCM_Hold, DCM_Hide };

// 0, 1 and 2 give the three modes, any other value GM_Frequency_Output.
TGraphMode IntToGraphMode(int32_t mode);

// Eleven values, one per target frequency.
using TargetValues = std::array<double, 11>;

// The target and grid frequencies: 125, 250, 500, 750, 1000, 1600, 2000, 3000, 4000, 6000, 8000.
const std::array<double, 11>& diagramFrequencies();
// A frequency label: "125", "1.6k", "2k"; "" for 750 Hz, which has a line but no label.
std::string frequencyLabel(double frequency);

struct PlotGeometry {
    int32_t width = 0;   // W
    int32_t height = 0;  // H
    TGraphMode mode = GM_Frequency_Output;
    int32_t rangeMax = 80;
    int32_t rangeMaxOutput = 110;

    // 125 Hz at the left edge, 8000 Hz at the right edge.
    int x(double frequency) const;
    // Output mode: 30 dB at the bottom, RangeMaxOutput above it at the top.
    int outputY(double level) const;
    // Gain mode: -10 dB at the bottom, RangeMax above it at the top.
    int gainY(double gain) const;
    // The mode's vertical mapping: gainY in gain mode, outputY otherwise.
    int levelY(double value) const;
    // Input/output mode: input 30 .. 110 dB across, output 30 .. RangeMax + 30 dB up.
    int ioX(double input) const;
    int ioY(double output) const;
};

// Curve points per half octave, at least 1.
int32_t effectiveAccuracy(int32_t accuracy);
// 12 * accuracy + 1 points from 125 to 8000 Hz.
int32_t curvePointCount(int32_t accuracy);
double curveFrequency(int32_t point, int32_t accuracy);
int curveX(int32_t point, int32_t accuracy, int32_t width);

// Every occurrence of token, in any letter case, replaced by "[" + unit + "]".
std::string replaceUnitToken(std::string text, std::string_view token, std::string_view unit);

// Input/output mode: the current memory's input unit, line `page` of the units ("" for a page
// outside the list).
std::string inputUnit(const std::vector<std::string>& units, int32_t page);
// The input-axis labels under the lines at 40, 50, ... 100 dB: "", "10", "", "100", "", "1K", ""
// when the unit contains "mA" (exact case), else "40" ... "100".
std::vector<std::string> inputAxisLabels(std::string_view unit);
// The input-axis caption: with units, a caption holding "[dBSPL]" (exact case) and a page within
// the list, every "[dBSPL]" in any case becomes "[" + that page's unit + "]".
std::string inputLevelCaption(const std::string& caption, const std::vector<std::string>& units, int32_t page);

// A target list counts as present when its 250 Hz value is above -99.
bool targetPresent(const TargetValues& values);

struct TargetPolygon {
    char list;                  // 'A', 'B' or 'C'
    std::vector<QPoint> points;  // the eleven targets, (8000 Hz, level 0), (125 Hz, level 0), the first again
};

// The target areas in drawing order. Output mode: C, B, A as output levels (B, A for fitting
// type 1), drawn whether present or not. Gain mode: each present list minus its input level (A
// 40, B 60, C 80; A 50 and B 80 when C is absent; no C for fitting type 1); a gain of -10 dB or
// less lies 10 pixels below the plot.
std::vector<TargetPolygon> targetPolygons(const TargetValues& a, const TargetValues& b, const TargetValues& c,
                                          int32_t fittingType, const PlotGeometry& geometry);

struct OvershootResult {
    bool overshoot = false;
    // "<frequency>=<response truncated>" and a line break, per overshooting point.
    std::string text;
};
// Points whose uncomfortable level is above 20 dB and at or below the response at 140 dB input.
OvershootResult checkOvershoot(const TargetValues& ucl, const std::function<double(double frequency)>& responseAt140);

// The cursor readout's lines: "Cursor: %f Hz", then the levels (and the ratio with Show50_80).
std::vector<std::string> readoutLines(double cursorFrequency, bool show50and80, int32_t variLevel, double level1,
                                      double level2, const FormatSettings& settings);

// A stored curve: the output levels at the curve points of its own accuracy.
struct SnapshotCurve {
    int32_t accuracy = 16;
    std::vector<double> levels;
};
// Adds the new curves at the end. Below the capacity the store grows; at or above it the oldest
// curves make room and the store keeps its size, or holds just the new curves when they do not fit.
void addSnapshots(std::vector<SnapshotCurve>& store, std::vector<SnapshotCurve> added, int32_t maxSnapshots);

}  // namespace vel::controls
