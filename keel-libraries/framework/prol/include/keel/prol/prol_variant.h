// ProlVariant: how a library's register layer differs from the common one.
//
//   Later            the later framework: every block encoded and decoded in full.
//   TwoProductConfig the earlier configuration library: blocks 4 and 5 decode without their
//                    second squelch level (bits 21..40), block 62 decodes only up to bit 168,
//                    InitScratch makes a short last entry instead of rounding up, and
//                    ApplyHybrid uses fixed smoothing coefficients (kFixedSmoothing...).
//   FieldEdition     the earlier field library: only the platform blocks 0, 10, 61, 62 and 63
//                    are encoded, and block 62 ends at bit 167.
#pragma once

namespace keel::prol {

enum class ProlVariant { Later, TwoProductConfig, FieldEdition };

// ApplyHybrid's smoothing coefficients of the two-product configuration library, for the second
// receiver kind and for every other one.
inline constexpr double kFixedSmoothingSecondReceiver = 0.01855571;
inline constexpr double kFixedSmoothingOther = 0.030359144;

}  // namespace keel::prol
