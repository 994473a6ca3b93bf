// Band responses of the input stage and the compressor crossover at a frequency entry, and the
// crossover prototype transformation.
#pragma once

#include <complex>

#include "keel/pal/system_config.h"

namespace keel::pal {

// A frequency with its trigonometric values; w = 128 pi f / clock (radians per filter sample).
struct FrequencyEntry {
    double f = 0.0;
    double cosw = 1.0, sinw = 0.0, sin2w = 0.0, cos2w = 1.0;
};
FrequencyEntry MakeFrequencyEntry(double f, double clockHz);

using Complex = std::complex<double>;

// (B0 + B1 z^-1 + B2 z^-2) / (1 + A1 z^-1 + A2 z^-2).
Complex BiquadResponse(const FrequencyEntry& e, const Biquad& q);
double BiquadMagnitude(const FrequencyEntry& e, const Biquad& q);

// HL = (1 - b)/2 (1 + z^-1)/(1 - b z^-1), HH = (1 + b)/2 (1 - z^-1)/(1 - b z^-1).
Complex FirstOrderLowResponse(const FrequencyEntry& e, double b);
Complex FirstOrderHighResponse(const FrequencyEntry& e, double b);
double FirstOrderLowMagnitude(const FrequencyEntry& e, double b);
double FirstOrderHighMagnitude(const FrequencyEntry& e, double b);
Complex FirstOrderLowSquaredResponse(const FrequencyEntry& e, double b);
Complex FirstOrderHighSquaredResponse(const FrequencyEntry& e, double b);

// H2 = (1 + k0 + k1)/4 (1 + z^-1)^2 / (1 + k0 z^-1 + k1 z^-2); these give H2^2 and |H2|^2.
Complex SecondOrderLowSquaredResponse(const FrequencyEntry& e, double k0, double k1);
double SecondOrderLowSquaredMagnitude(const FrequencyEntry& e, double k0, double k1);
// A = (k1 + k0 z^-1 + z^-2) / (1 + k0 z^-1 + k1 z^-2).
Complex AllpassResponse(const FrequencyEntry& e, double k0, double k1);

// Low-pass to low-pass transformation of {1, k0, k1} from angle wp to wc; out = {c0, c1}.
void TransformPrototype(double k0, double k1, double wp, double wc, double out[2]);

// Crossover of a complex signal by compressor mode (coefficients: b = c[0]; sections A = c[0..1],
// B = c[2..3]). Modes outside 1..3 split like mode 0.
void CrossoverBands(int mode, const double coefficients[4], const FrequencyEntry& e, Complex x, Complex& low,
                    Complex& high);
// Magnitude forms for a real magnitude p.
void CrossoverBandMagnitudes(int mode, const double coefficients[4], const FrequencyEntry& e, double p,
                             double& low, double& high);

}  // namespace keel::pal
