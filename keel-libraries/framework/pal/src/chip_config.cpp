#include "keel/pal/chip_config.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace keel::pal {

// Every member is set here. Members whose defaults the register map gives carry them; the others
// have no documented default and take 0, detector factors 1.0 and DerivedStale true.
ChipConfig::ChipConfig() {
    KindFlag = 0;
    std::memset(HeaderImage, 0, sizeof HeaderImage);
    std::memset(FilterImage, 0, sizeof FilterImage);

    OutputMode = 0;
    const std::int32_t stage[11] = {15, 5, 3, 9, 4, 583, 1642, 4125, 207, 583, 1642};
    std::copy(std::begin(stage), std::end(stage), OutputStage);
    OutputModeAlt = 3;
    OutputConstV = 3;
    OutputConst26 = 0;
    OutputModeU = 0;
    OutputLevelOffsetDb = 0.0;

    CompressorMode = 0;  // no documented default
    ChannelCount = 0;    // no documented default
    CrossoverHz = 0.0f;  // no documented default
    WidebandDetectorEnable = 0;
    Wideband = {};
    WidebandDetectorFactor = 1.0;
    ChannelMode = 0;  // no documented default
    std::fill(std::begin(CrossoverCoefficients), std::end(CrossoverCoefficients), 0.0);

    VolumeControlDb = 0.0;
    WidebandGainDb = 0.0;
    VolumeConstantOne = 1;
    ExternalVolumeControl = 0;  // no documented default
    VolumeGainLin = 0.0;
    WidebandGainLin = 0.0;
    RegisterWidebandGain = 0.0;
    ReferenceWidebandGainLin = 0.0;
    LimiterLevelDb = 0.0;
    LimiterEnable = 0;
    Limiter = {};
    LimiterLevelLin = 0.0;
    DetLimiterLevel = 0.0;
    DetLimiterLevelLog2 = 0.0;
    OutputCeiling = 0.0;
    OutputCeilingNeg = 0.0;
    OutputCeilingClamped = 0.0;
    OutputCeilingNegClamped = 0.0;

    std::fill(std::begin(HrxThresholds), std::end(HrxThresholds), 0);

    Block8Bit = 0;
    Block8Value = 0;
    Block8SourceFlag = 0;
    Block8StoredBit = 0;
    Block8StoredValue = 0;

    DerivedStale = true;
    std::fill(std::begin(BlockReceived), std::end(BlockReceived), false);
    std::memset(Scratch, 0, sizeof Scratch);
}

}  // namespace keel::pal
