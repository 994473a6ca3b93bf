// Digital filter design of the PAL: frequency transformations of the prototypes, bilinear
// designs of analog sections, descriptor-driven designs and the input stage.
//
// Designs write coefficients only (B0..A2, A0 = 1); Enabled is the caller's business except in
// DesignInputStage. Failures report a PAL error text and leave the output untouched.
#pragma once

#include <complex>
#include <cstdint>

#include "keel/pal/filter_tables.h"
#include "keel/pal/system_config.h"
#include "vel/com/types.h"

namespace keel::pal {

// Low-pass at f: z^-1 -> (z^-1 - alpha)/(1 - alpha z^-1), alpha = sin((wp - w)/2)/sin((wp + w)/2).
Biquad TransformToLowPass(const Section& prototype, double f, double fs);
// High-pass at f: z^-1 -> -(z^-1 + alpha)/(1 + alpha z^-1), alpha = -cos((w + wp)/2)/cos((wp - w)/2).
Biquad TransformToHighPass(const Section& prototype, double f, double fs);

// H(s) = (N2 s^2 + N1 s + N0) / (M2 s^2 + M1 s + M0).
struct AnalogSection {
    double N2 = 0, N1 = 0, N0 = 0;
    double M2 = 0, M1 = 0, M0 = 0;
};

// Bilinear transform pre-warped at f0; returns false (and writes nothing) when the
// denominator vanishes.
bool BilinearDesign(const AnalogSection& s, double f0, double fs, Biquad& out);

// Response of a section at the angle w (radians per sample).
std::complex<double> SectionResponse(const Biquad& q, double w);

// The chip's compensation table (descriptor Type 15): kCompensationRows analog sections, one per
// frequency table A index.
inline constexpr int kCompensationRows = 86;
// The section of compensation row index, designed bilinearly at f0 = w fs / (2 pi) with
// w = sin((1 - 20000/fs) / (20000/fs + 1)). False (nothing written) for an index outside the table.
bool CompensationTableDesign(int index, double fs, Biquad& out);

// Type 0 no change; 1 low cut (high-pass, Order 1 or 2, above 20 Hz); 2/5 peaking (tables A/B);
// 4/6 resonant low-pass (tables A/B); anything else "Unsupported filter type. [PAL]".
HRESULT DesignFilter(const FilterDescriptor& d, double fs, Biquad& out);

// High-cut stage: Type 3 below 16000 Hz gives a low-pass of Order 1 or 2 (other orders fail);
// other types leave out unchanged. Returns whether a section was designed through `designed`.
HRESULT DesignHighCut(const FilterDescriptor& d, double fs, Biquad& out, bool& designed);

struct InputStageRequest {
    std::int32_t kind = 0;    // ConfigKind
    std::int32_t indexA = 0;  // table A index of the kind-3 low-pass
    std::int32_t indexB = 0;  // table B index where its gain is matched
    double gainDb = 0.0;      // header gain
    double fs = 32000.0;
    const FilterDescriptor* descriptors = nullptr;  // slots 0..2
    const RawBiquad* raw = nullptr;                 // slots 0..1 (Type 7 compensation)
};

// Designs the two input-stage sections from the compensation descriptors (slot 0, then 1),
// the kind-3 low-pass and the 20 Hz default high-pass.
HRESULT DesignInputStage(const InputStageRequest& request, Biquad out[2]);

}  // namespace keel::pal
