// ChipConfig: the chip's view of a configuration (quantisable register values, filter sections,
// compressor records and the two packed images). This header holds the members the PAL and the
// compressor model use; the register-block layer adds the rest.
#pragma once

#include <cstdint>

#include "keel/pal/system_config.h"

namespace keel::pal {

// An attack/release pair of detector time shifts.
struct ShiftPair {
    std::int32_t Attack = 0;
    std::int32_t Release = 0;
};

// A detector's time-shift record: the first pair, the capped copies of the slow pair, the slow pair.
struct ShiftRecord {
    std::int32_t FastAttack = 0;
    std::int32_t FastRelease = 0;
    std::int32_t SlowAttackPlus2 = 0;
    std::int32_t SlowReleasePlus2 = 0;
    std::int32_t SlowAttack = 0;
    std::int32_t SlowRelease = 0;
};

// One compressor channel of the chip (index 0 is channel 1).
struct CompressorChannel {
    std::int32_t FastAttack = 0;
    std::int32_t FastRelease = 0;
    std::int32_t SlowAttackPlus2 = 0;
    std::int32_t SlowReleasePlus2 = 0;
    std::int32_t SlowAttack = 0;
    std::int32_t SlowRelease = 0;
    double DetectorFactor = 1.0;  // detector level of a 0 dB input
    std::int32_t ChannelActive = 0;
    double LowGain = 0.0;
    double LowerThreshold = 0.0;
    double UpperThreshold = 0.0;
    double UpperGain = 0.0;
    double Slope = 0.0;  // 1/Ratio - 1
    std::int32_t UseWidebandDetector = 0;
    double LowGainLin = 0.0;
    double LowerThresholdLin = 0.0;
    double LowerThresholdLog2 = 0.0;
    double DetLowerThreshold = 0.0;
    double DetLowerThresholdLog2 = 0.0;
    double KneeGainLin = 0.0;
    double UpperGainLin = 0.0;
    double UpperThresholdLin = 0.0;
    double DetUpperThreshold = 0.0;
    std::int32_t SquelchEnable = 0;
    double SquelchLevel = 0.0;
    double SquelchLevelLin = 0.0;
    double DetSquelchThreshold = 0.0;
    double DetSquelchScale = 0.0;
    double SquelchScale = 0.0;
    std::int32_t SquelchAttack = 0;
    std::int32_t SquelchRelease = 0;
    double SquelchDetectorFactor = 1.0;
};

template <class Record>
ShiftPair FirstPair(const Record& r) { return {r.FastAttack, r.FastRelease}; }
template <class Record>
ShiftPair SlowPair(const Record& r) { return {r.SlowAttack, r.SlowRelease}; }
inline ShiftPair SquelchPair(const CompressorChannel& c) { return {c.SquelchAttack, c.SquelchRelease}; }

struct ToneGenerator {
    double LevelDb = 0.0;
    double FrequencyHz = 0.0;
    double LevelLin = 0.0;
    std::int32_t Period = 0;
};

struct ChipConfig {
    ChipConfig();

    std::int32_t KindFlag;
    std::uint8_t HeaderImage[32];
    std::uint8_t FilterImage[32];

    // Output stage (block 1). OutputMode is bits 0..1; OutputModeAlt bits 22..23 (the opposite
    // choice); OutputConstV bits 24..25; OutputConst26 bits 26..27; OutputModeU bits 28..29.
    std::int32_t OutputMode;
    std::int32_t OutputStage[11];  // the remaining values in bit order
    std::int32_t OutputModeAlt;
    std::int32_t OutputConstV;
    std::int32_t OutputConst26;
    std::int32_t OutputModeU;
    double OutputLevelOffsetDb;  // 18 dB with HeaderFlagC

    // Filter sections: the input stage, then the named slots of the two banks
    // (preAGCo1 = high cut, preAGCo2..4 = descriptors 3..5, postAGCo1..2 = descriptors 6..7).
    Biquad InputStage[2];
    Biquad preAGCo1, preAGCo2, preAGCo3, preAGCo4;
    Biquad postAGCo1, postAGCo2;

    // Compressor.
    std::int32_t CompressorMode;
    std::int32_t ChannelCount;
    float CrossoverHz;
    std::int32_t WidebandDetectorEnable;
    ShiftRecord Wideband;
    double WidebandDetectorFactor;
    CompressorChannel Channels[2];
    std::int32_t ChannelMode;
    double CrossoverCoefficients[4];

    // Volume, wideband gain and limiter.
    double VolumeControlDb;
    double WidebandGainDb;
    std::int32_t VolumeConstantOne;
    std::int32_t ExternalVolumeControl;
    double VolumeGainLin;
    double WidebandGainLin;
    double RegisterWidebandGain;
    double ReferenceWidebandGainLin;
    double LimiterLevelDb;
    std::int32_t LimiterEnable;
    ShiftRecord Limiter;
    double LimiterLevelLin;
    double DetLimiterLevel;
    double DetLimiterLevelLog2;
    double OutputCeiling;
    double OutputCeilingNeg;
    double OutputCeilingClamped;
    double OutputCeilingNegClamped;

    // Tone, memory tone and the third tone generator.
    ToneGenerator Tones[3];

    // Thresholds of the HRX detectors; no register block carries them.
    std::int32_t HrxThresholds[6];

    // Block-8 value pair (bit 0, bits 1..20), its source flag and stored copies.
    std::int32_t Block8Bit;
    std::int32_t Block8Value;
    std::int32_t Block8SourceFlag;
    std::int32_t Block8StoredBit;
    std::int32_t Block8StoredValue;

    bool DerivedStale;
    bool BlockReceived[64];
    std::uint8_t Scratch[64][32];
};

}  // namespace keel::pal
