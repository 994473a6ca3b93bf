// Codes of the PROL error texts that the register layer reports (keel/pal/pal_errors.h).
#pragma once

namespace keel::prol::text {

// Each code is passed to pal::ReportProlError, or to pal::ReportProlErrorFor, which also names the
// channel or filter section at fault. The validation checks use the channel and range codes, and
// the scratch functions use kNotInitialized and the scratch codes.
inline constexpr int kNotInitialized = 0;
inline constexpr int kSlope = 8;
inline constexpr int kLowGain = 9;
inline constexpr int kHighGain = 10;
inline constexpr int kCurve = 11;
inline constexpr int kThresholds = 13;
inline constexpr int kWidebandGain = 14;
inline constexpr int kVolume = 15;
inline constexpr int kChannelNumber = 17;
inline constexpr int kTransducerRange = 18;
inline constexpr int kInvalidPage = 22;
// kUnstable and kCoefficientRange are always reported with a section name, either a biquad's name
// or "lpl" for the crossover coefficients.
inline constexpr int kUnstable = 26;
inline constexpr int kCoefficientRange = 27;
inline constexpr int kHrxThreshold = 32;
inline constexpr int kBadGraph = 33;
inline constexpr int kPageReserved = 37;
inline constexpr int kNotEnoughData = 38;
inline constexpr int kScratchType = 39;
inline constexpr int kScratchSpace = 40;
inline constexpr int kScratchNotInitialized = 41;
inline constexpr int kBadFrequencyIndex = 43;
inline constexpr int kSquelch = 44;
inline constexpr int kInvalidParamId = 45;
inline constexpr int kToneFrequency = 46;
inline constexpr int kOverflow = 47;
inline constexpr int kConfiguration = 48;
inline constexpr int kLowBattery = 50;
inline constexpr int kMemoryCount = 52;

}  // namespace keel::prol::text
