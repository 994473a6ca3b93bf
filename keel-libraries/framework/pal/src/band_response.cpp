/*
 * Computes the complex and magnitude frequency responses of the crossover and biquad filters at
 * one frequency. MakeFrequencyEntry precomputes the cosines and sines of w and 2w once, and every
 * response function reads them through z1 and z2. Each response is a ratio of polynomials in those
 * delays. CrossoverBands splits a complex value into low and high bands, and
 * CrossoverBandMagnitudes splits a real value, by the same mode number and coefficient array.
 */
#include "keel/pal/band_response.h"

#include <cmath>
#include <numbers>

namespace keel::pal {
namespace {

// z1 is e^-jw, one sample of delay on the unit circle, and z2 is e^-j2w.
Complex z1(const FrequencyEntry& e) { return {e.cosw, -e.sinw}; }
Complex z2(const FrequencyEntry& e) { return {e.cos2w, -e.sin2w}; }

// Double zero at z = -1 over the denominator 1 + k0 z^-1 + k1 z^-2. The factor (1+k0+k1)/4 makes
// DC gain exactly 1, since at z = 1 the numerator is 4 and the denominator is 1+k0+k1.
Complex secondOrderLow(const FrequencyEntry& e, double k0, double k1) {
    const Complex one_z = 1.0 + z1(e);
    return (1.0 + k0 + k1) / 4.0 * one_z * one_z / (1.0 + k0 * z1(e) + k1 * z2(e));
}

}  // namespace

// w = 2*pi*f / (clockHz/64), so the filter rate is the clock divided by 64. For example, a 2048000
// Hz clock and f = 1000 give w = pi/16, about 0.196.
FrequencyEntry MakeFrequencyEntry(double f, double clockHz) {
    const double w = 128.0 * std::numbers::pi * f / clockHz;
    // The initializer order is f, cos w, sin w, sin 2w, cos 2w, and it must match FrequencyEntry's
    // member order.
    return {f, std::cos(w), std::sin(w), std::sin(2.0 * w), std::cos(2.0 * w)};
}

// A0 is not read, so the denominator assumes coefficients normalized to A0 = 1.
Complex BiquadResponse(const FrequencyEntry& e, const Biquad& q) {
    return (q.B0 + q.B1 * z1(e) + q.B2 * z2(e)) / (1.0 + q.A1 * z1(e) + q.A2 * z2(e));
}

double BiquadMagnitude(const FrequencyEntry& e, const Biquad& q) { return std::abs(BiquadResponse(e, q)); }

// Zero at z = -1 and pole at z = b. The factor (1-b)/2 gives unity DC gain: (1-b)/2 * 2 / (1-b) =
// 1.
Complex FirstOrderLowResponse(const FrequencyEntry& e, double b) {
    return (1.0 - b) / 2.0 * (1.0 + z1(e)) / (1.0 - b * z1(e));
}

// Zero at z = 1. The factor (1+b)/2 gives unity gain at Nyquist (z = -1).
Complex FirstOrderHighResponse(const FrequencyEntry& e, double b) {
    return (1.0 + b) / 2.0 * (1.0 - z1(e)) / (1.0 - b * z1(e));
}

double FirstOrderLowMagnitude(const FrequencyEntry& e, double b) { return std::abs(FirstOrderLowResponse(e, b)); }
double FirstOrderHighMagnitude(const FrequencyEntry& e, double b) { return std::abs(FirstOrderHighResponse(e, b)); }

Complex FirstOrderLowSquaredResponse(const FrequencyEntry& e, double b) {
    const Complex h = FirstOrderLowResponse(e, b);
    return h * h;
}

Complex FirstOrderHighSquaredResponse(const FrequencyEntry& e, double b) {
    const Complex h = FirstOrderHighResponse(e, b);
    return h * h;
}

Complex SecondOrderLowSquaredResponse(const FrequencyEntry& e, double k0, double k1) {
    const Complex h = secondOrderLow(e, k0, k1);
    return h * h;
}

double SecondOrderLowSquaredMagnitude(const FrequencyEntry& e, double k0, double k1) {
    const double m = std::abs(secondOrderLow(e, k0, k1));
    return m * m;
}

// The numerator is the denominator with its coefficients reversed, so the magnitude is 1 at every
// w.
Complex AllpassResponse(const FrequencyEntry& e, double k0, double k1) {
    return (k1 + k0 * z1(e) + z2(e)) / (1.0 + k0 * z1(e) + k1 * z2(e));
}

// Lowpass-to-lowpass transform that moves the prototype edge wp to wc and writes the new k0 and k1
// into out[0] and out[1]. Dividing by g keeps the leading denominator coefficient at 1. When wp
// equals wc, a is 0 and the inputs pass through unchanged.
void TransformPrototype(double k0, double k1, double wp, double wc, double out[2]) {
    const double a = std::sin((wp - wc) / 2.0) / std::sin((wp + wc) / 2.0);
    const double g = 1.0 - a * k0 + a * a * k1;
    out[0] = (k0 * (1.0 + a * a) - 2.0 * a * (1.0 + k1)) / g;
    out[1] = (a * a + k1 - a * k0) / g;
}

// Mode 1 and the default use c[0], mode 2 uses c[0..1], and mode 3 uses c[0..3]. In modes 2 and 3
// the high band is the allpass path minus the low band, so low + high always equals x times the
// allpass response.
void CrossoverBands(int mode, const double c[4], const FrequencyEntry& e, Complex x, Complex& low, Complex& high) {
    switch (mode) {
        case 1:
            low = x * FirstOrderLowSquaredResponse(e, c[0]);
            high = x * FirstOrderHighSquaredResponse(e, c[0]);
            return;
        case 2:
            low = x * SecondOrderLowSquaredResponse(e, c[0], c[1]);
            high = x * AllpassResponse(e, c[0], c[1]) - low;
            return;
        case 3:
            low = x * SecondOrderLowSquaredResponse(e, c[0], c[1]) * SecondOrderLowSquaredResponse(e, c[2], c[3]);
            high = x * AllpassResponse(e, c[0], c[1]) * AllpassResponse(e, c[2], c[3]) - low;
            return;
        default:
            low = x * FirstOrderLowResponse(e, c[0]);
            high = x * FirstOrderHighResponse(e, c[0]);
            return;
    }
}

// Modes 2 and 3 set high = p - low, so the two bands sum to p. Mode 1 squares the first-order
// magnitudes, and the default uses them unsquared.
void CrossoverBandMagnitudes(int mode, const double c[4], const FrequencyEntry& e, double p, double& low,
                             double& high) {
    switch (mode) {
        case 1: {
            const double l = FirstOrderLowMagnitude(e, c[0]);
            const double h = FirstOrderHighMagnitude(e, c[0]);
            low = p * l * l;
            high = p * h * h;
            return;
        }
        case 2:
            low = p * SecondOrderLowSquaredMagnitude(e, c[0], c[1]);
            high = p - low;
            return;
        case 3:
            low = p * SecondOrderLowSquaredMagnitude(e, c[0], c[1]) * SecondOrderLowSquaredMagnitude(e, c[2], c[3]);
            high = p - low;
            return;
        default:
            low = p * FirstOrderLowMagnitude(e, c[0]);
            high = p * FirstOrderHighMagnitude(e, c[0]);
            return;
    }
}

}  // namespace keel::pal
