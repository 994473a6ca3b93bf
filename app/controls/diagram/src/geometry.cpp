/*
 * Holds the diagram's arithmetic: frequency and level mappings onto the plot, the curve sampling
 * grid, caption unit substitution, target polygons, the overshoot test, the readout text and the
 * snapshot store. The frequency axis is logarithmic over six octaves from 125 Hz. The curve grid
 * has 2 * accuracy points per octave, so curveX and PlotGeometry::x give the same value at each
 * curve point, up to floating-point rounding. Pixel results are truncated towards zero, not
 * rounded.
 */
#include "vel/controls/diagram_geometry.h"

#include <algorithm>
#include <cmath>

#include "vel/text/format.h"
#include "vel/text/strings.h"

namespace vel::controls {

namespace {
// Truncation towards zero: 12.9 gives 12 and -0.5 gives 0.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }
}  // namespace

TGraphMode IntToGraphMode(int32_t mode) {
    switch (mode) {
    case 1: return GM_Frequency_Gain;
    case 2: return GM_Input_Output;
    default: return GM_Frequency_Output;
    }
}

const std::array<double, 11>& diagramFrequencies() {
    static const std::array<double, 11> f = {125, 250, 500, 750, 1000, 1600, 2000, 3000, 4000, 6000, 8000};
    return f;
}

std::string frequencyLabel(double frequency) {
    if (frequency == 750) return {};
    // Below 1 kHz the value is printed without decimals, so 500 gives "500".
    if (frequency < 1000) return Format("%0.f", frequency);
    // Kilohertz values that are not whole keep one decimal, so 1600 gives "1.6k". Whole ones keep
    // none, so 2000 gives "2k".
    if (std::fmod(frequency, 1000) != 0) return Format("%0.1fk", frequency / 1000);
    return Format("%0.fk", frequency / 1000);
}

// With width 300, 1000 Hz lies log2(8) = 3 octaves in, which gives x 150.
int PlotGeometry::x(double frequency) const { return truncated(width * std::log2(frequency / 125) / 6); }

int PlotGeometry::outputY(double level) const {
    // Level 30 lies on the bottom row. For example, height 220, rangeMaxOutput 110 and level 85
    // give 220 - 55 * 220 / 110 = 110.
    return truncated(height - (level - 30) * height / rangeMaxOutput);
}

// For example, height 180, rangeMax 90 and gain 35 give 180 - 45 * 2 = 90, the middle row.
int PlotGeometry::gainY(double gain) const { return truncated(height - (gain + 10) * height / rangeMax); }

int PlotGeometry::levelY(double value) const { return mode == GM_Frequency_Gain ? gainY(value) : outputY(value); }

// The input axis is always 80 dB wide, whatever the ranges are.
int PlotGeometry::ioX(double input) const { return truncated((input - 30) * width / 80); }

// The output axis spans rangeMax + 30 dB, so with rangeMax 80 an output of 85 lies at height / 2.
int PlotGeometry::ioY(double output) const { return truncated(height - (output - 30) * height / (rangeMax + 30)); }

// Zero and negative accuracies act as 1, so there are always at least 13 curve points.
int32_t effectiveAccuracy(int32_t accuracy) { return std::max(accuracy, 1); }

int32_t curvePointCount(int32_t accuracy) { return 12 * effectiveAccuracy(accuracy) + 1; }

double curveFrequency(int32_t point, int32_t accuracy) {
    // Each unit of accuracy adds two points per octave. With accuracy 16, point 32 is 250 Hz and
    // point 192, the last, is 8000 Hz.
    return 125 * std::pow(2.0, static_cast<double>(point) / (2.0 * effectiveAccuracy(accuracy)));
}

int curveX(int32_t point, int32_t accuracy, int32_t width) {
    return truncated(static_cast<double>(point) / effectiveAccuracy(accuracy) * width / 12);
}

std::string replaceUnitToken(std::string text, std::string_view token, std::string_view unit) {
    const std::string replacement = "[" + std::string(unit) + "]";
    size_t at = 0;
    // Matching uses SameText. The scan resumes after the inserted text, so a unit that contains
    // the token is not replaced again.
    while (at + token.size() <= text.size()) {
        if (SameText(std::string_view(text).substr(at, token.size()), token)) {
            text.replace(at, token.size(), replacement);
            at += replacement.size();
        } else {
            ++at;
        }
    }
    return text;
}

std::string inputUnit(const std::vector<std::string>& units, int32_t page) {
    // A negative page, such as the -1 used when no page was read, gives an empty unit.
    return page >= 0 && static_cast<size_t>(page) < units.size() ? units[static_cast<size_t>(page)] : std::string();
}

std::vector<std::string> inputAxisLabels(std::string_view unit) {
    // The search is case-sensitive, so "ma" does not select the sparse label set.
    if (unit.find("mA") != std::string_view::npos) return {"", "10", "", "100", "", "1K", ""};
    return {"40", "50", "60", "70", "80", "90", "100"};
}

std::string inputLevelCaption(const std::string& caption, const std::vector<std::string>& units, int32_t page) {
    // The presence check is exact-case, but the replacement ignores case, so once "[dBSPL]" is
    // present any "[dbspl]" is replaced as well.
    if (units.empty() || caption.find("[dBSPL]") == std::string::npos || page < 0 ||
        static_cast<size_t>(page) >= units.size())
        return caption;
    return replaceUnitToken(caption, "[dBSPL]", units[static_cast<size_t>(page)]);
}

// Index 1 is 250 Hz in diagramFrequencies. A value of -99 or less marks the list as absent.
bool targetPresent(const TargetValues& values) { return values[1] > -99; }

std::vector<TargetPolygon> targetPolygons(const TargetValues& a, const TargetValues& b, const TargetValues& c,
                                          int32_t fittingType, const PlotGeometry& g) {
    const auto& f = diagramFrequencies();
    const bool gainMode = g.mode == GM_Frequency_Gain;
    auto y = [&](double value) {
        // A gain of -10 dB or less is put 10 pixels below the plot. Through levelY, a gain of -10
        // would land exactly on the bottom row.
        if (gainMode && value <= -10) return g.height + 10;
        return g.levelY(value);
    };
    auto polygon = [&](char list, const TargetValues& values, double level) {
        TargetPolygon p{list, {}};
        for (size_t k = 0; k < f.size(); ++k) p.points.emplace_back(g.x(f[k]), y(values[k] - level));
        // The closing edge runs along level 0 minus the input level. In output mode that level
        // lies below the 30 dB bottom of the plot, so the area reaches past the plot's lower edge.
        p.points.emplace_back(g.x(8000), y(0 - level));
        p.points.emplace_back(g.x(125), y(0 - level));
        p.points.push_back(p.points.front());
        return p;
    };
    std::vector<TargetPolygon> out;
    if (!gainMode) {
        // In output mode the lists are drawn C, B, A, so A ends up on top.
        if (fittingType != 1) out.push_back(polygon('C', c, 0));
        out.push_back(polygon('B', b, 0));
        out.push_back(polygon('A', a, 0));
        return out;
    }
    // Without C, the A and B targets are taken relative to 50 and 80 dB instead of 40 and 60.
    const bool twoLevels = !targetPresent(c);
    if (targetPresent(a)) out.push_back(polygon('A', a, twoLevels ? 50 : 40));
    if (targetPresent(b)) out.push_back(polygon('B', b, twoLevels ? 80 : 60));
    if (fittingType != 1 && targetPresent(c)) out.push_back(polygon('C', c, 80));
    return out;
}

OvershootResult checkOvershoot(const TargetValues& ucl, const std::function<double(double)>& responseAt140) {
    OvershootResult result;
    const auto& f = diagramFrequencies();
    for (size_t k = 0; k < f.size(); ++k) {
        // Written as a negation so that a NaN value is skipped as well.
        if (!(ucl[k] > 20)) continue;
        const double r = responseAt140(f[k]);
        // A response equal to the limit counts as an overshoot. The response is printed truncated,
        // so 123.9 at 1000 Hz gives "1000=123" followed by CRLF.
        if (r >= ucl[k]) {
            result.overshoot = true;
            result.text += Format("%d=%d", static_cast<int32_t>(f[k]), static_cast<int32_t>(std::trunc(r))) + "\r\n";
        }
    }
    return result;
}

std::vector<std::string> readoutLines(double cursorFrequency, bool show50and80, int32_t variLevel, double level1,
                                      double level2, const FormatSettings& s) {
    std::vector<std::string> lines{Format(s, "Cursor: %f Hz", cursorFrequency)};
    if (show50and80) {
        lines.push_back(Format(s, "Input[80]: %f dB", level1));
        lines.push_back(Format(s, "Input[50]: %f dB", level2));
        // The ratio divides the 30 dB input difference by the output difference, so 100 and 90 dB
        // give 1:3. Equal levels give "1:INF" instead of dividing by zero.
        lines.push_back(level1 == level2 ? std::string("CR: 1:INF") : Format(s, "CR: 1:%f", 30 / (level1 - level2)));
    } else {
        lines.push_back(Format(s, "Input[%d]: %f dB", variLevel, level1));
    }
    return lines;
}

void addSnapshots(std::vector<SnapshotCurve>& store, std::vector<SnapshotCurve> added, int32_t maxSnapshots) {
    const size_t n = store.size(), a = added.size();
    // Nothing is dropped below the capacity. With maxSnapshots 5, four stored curves and two added
    // give 6; after that, each save of two drops two and the size stays 6. A maxSnapshots of 0 or
    // less always drops.
    if (static_cast<int64_t>(n) >= maxSnapshots) {
        // Full: the oldest make room; the store keeps its size unless the new curves alone exceed it.
        const size_t drop = std::min(n, a);
        store.erase(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    for (SnapshotCurve& curve : added) store.push_back(std::move(curve));
}

}  // namespace vel::controls
