// A prescription's copy of both audiograms and how audiogram texts reach it.
//
// Inside the prescriptions a missing value is -999 (the audiogram texts write -99).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vel/prescriptions/frequencies.h"

namespace vel::prescriptions {

// "No value" inside the prescriptions: missing audiogram points, targets that cannot be given.
inline constexpr double kNoValue = -999;

using Curve = std::array<double, kAudiogramPoints>;

enum CurveKind : std::size_t { kAirCurve = 0, kBoneCurve = 1, kUclCurve = 2 };

struct SideCurves {
    std::array<Curve, 3> curves{};  // air (LL), bone (BC), uncomfortable level (US); all start at 0
    Curve& operator[](CurveKind k) { return curves[k]; }
    const Curve& operator[](CurveKind k) const { return curves[k]; }
};

// Sides are numbered 0 right, 1 left.
struct AudiogramData {
    SideCurves left;
    SideCurves right;
    SideCurves& side(int direction) { return direction == 1 ? left : right; }
    const SideCurves& side(int direction) const { return direction == 1 ? left : right; }
};

// Reads the lines of an audiogram text into one side. A line's value is its integer (-999 when
// it is not one; -99 also becomes -999); the name's first two characters choose the curve ("LL",
// "BC", "US"; other lines are skipped) and the rest is the frequency, stored at its audiogram
// index. A line whose frequency is not a number is skipped. Points the text does not name keep
// their values. Then the missing points of the air and bone curves are filled in.
void readAudiogramText(SideCurves& side, std::string_view text);

// Fills the missing points of a curve (values of -99 and below are missing): with fewer than two
// present values the curve stays as it is; otherwise, from the first point to the last, a point
// below -88 takes at the first point the first present value above it, at the last point the
// nearest present value below it, elsewhere the step from the nearest present value below
// towards the nearest present value above (linear interpolation, filled in order); a point
// without a present value on one side stays.
void fillMissingValues(Curve& curve);

// Whether the five points of an audiogram text that a first fit needs are present: kind 0 the
// air keys LL250, LL500, LL1000, LL2000, LL3000, kind 1 the bone keys (BC...). A key that is
// missing, not a number or below 0 makes the answer false and adds its frequency to missing.
bool audiogramTextComplete(std::string_view text, int kind, std::vector<std::string>& missing);

}  // namespace vel::prescriptions
