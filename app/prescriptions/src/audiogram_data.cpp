/*
 * Parses audiogram texts into per-side curves and then fills gaps. Lines named LL, BC or US plus a
 * frequency feed the air, bone and UCL curves, and afterwards the air and bone curves get missing
 * points filled from their neighbours. audiogramTextComplete checks the raw text for the five
 * points a prescription needs.
 */
#include "vel/prescriptions/audiogram_data.h"

#include "vel/prescriptions/name_value.h"
#include "vel/text/number.h"

namespace vel::prescriptions {

namespace {

bool present(double v) { return v > -99; }

}  // namespace

void readAudiogramText(SideCurves& side, std::string_view text) {
    for (std::string_view line : splitLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, eq);
        int32_t value = 0;
        // Unparsable values and the -99 marker both become kNoValue, so they read as gaps later.
        if (!TryStrToInt(line.substr(eq + 1), value) || value == -99) value = static_cast<int32_t>(kNoValue);
        const std::string_view prefix = name.substr(0, 2);
        CurveKind kind;
        if (prefix == "LL")
            kind = kAirCurve;
        else if (prefix == "BC")
            kind = kBoneCurve;
        else if (prefix == "US")
            kind = kUclCurve;
        else
            continue;
        int32_t frequency = 0;
        // The frequency maps through audiogramIndex, so a later line landing on the same point
        // overwrites an earlier one.
        if (!TryStrToInt(name.substr(2), frequency)) continue;
        side[kind][audiogramIndex(frequency)] = value;
    }
    // UCL curves keep their gaps.
    fillMissingValues(side[kAirCurve]);
    fillMissingValues(side[kBoneCurve]);
}

void fillMissingValues(Curve& c) {
    const int n = static_cast<int>(c.size());
    int count = 0;
    for (double v : c)
        if (present(v)) ++count;
    // With fewer than two measured points there is nothing to interpolate between, so the curve
    // stays as it is.
    if (count < 2) return;
    for (int i = 0; i < n; ++i) {
        if (c[i] >= -88) continue;
        // Edge points copy the nearest present value: the first point searches from the left end
        // onward, the last point searches leftward from its neighbour.
        if (i == 0) {
            for (int k = 0; k < n; ++k)
                if (present(c[k])) {
                    c[i] = c[k];
                    break;
                }
        } else if (i == n - 1) {
            for (int k = n - 2; k >= 0; --k)
                if (present(c[k])) {
                    c[i] = c[k];
                    break;
                }
        } else {
            int lo = -1;
            int hi = -1;
            for (int k = i - 1; k >= 0 && lo < 0; --k)
                if (present(c[k])) lo = k;
            for (int k = i + 1; k < n && hi < 0; ++k)
                if (present(c[k])) hi = k;
            // Filling left to right makes each step start from the point just filled, so a gap
            // becomes a straight line; e.g. 20, gap, gap, 50 becomes 20, 30, 40, 50. A gap with no
            // present point on one side stays unfilled.
            if (lo >= 0 && hi >= 0) c[i] = c[lo] + (c[hi] - c[lo]) / (hi - lo);
        }
    }
}

bool audiogramTextComplete(std::string_view text, int kind, std::vector<std::string>& missing) {
    static constexpr const char* kFrequencies[] = {"250", "500", "1000", "2000", "3000"};
    const std::string prefix = kind == 1 ? "BC" : "LL";
    bool complete = true;
    for (const char* f : kFrequencies) {
        const auto value = lineValue(text, prefix + f);
        int32_t v = 0;
        // Missing, non-integer and negative values count as absent; each absent frequency is
        // appended to missing, which is not cleared first.
        if (!value || !TryStrToInt(*value, v) || v < 0) {
            complete = false;
            missing.emplace_back(f);
        }
    }
    return complete;
}

}  // namespace vel::prescriptions
