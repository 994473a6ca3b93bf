// PlatformConfig: the platform's own configuration, owned by the product layer and passed to
// the PAL computations as an argument. This header holds the members those computations use;
// the register-block layer adds the rest.
#pragma once

#include <cstdint>

namespace keel::pal {

inline constexpr int kIoStageValues = 11;

struct PlatformConfig {
    float ClockHz = 2048000.0f;        // filter sample rate = clock / 64
    std::int32_t ClockSelect = 0;      // 1: the 1536000 Hz clock
    std::int32_t PlatformValueA = 1;
    std::int32_t PlatformValueB = 1;
    float ReferenceLevel = 6.558f;     // input reference level (dB), as stored
    float OutputLevel = 2.607f;        // output reference level (dB), as stored
    std::int32_t VolumeSteps = 255;    // volume-control step count
    std::int32_t IoStageOverride = 0;  // 1: the output stage takes IoStage
    // Output-stage values in block bit order (three inverted 5-bit, a 3-bit, a 2-bit, six words).
    std::int32_t IoStage[kIoStageValues] = {11, 5, 3, 11, 6, 1024, 2896, 8192, 16383, 16383, 16383};
    std::int32_t Block8ValueFlag = 0;  // 1: the block-8 value comes from Block8Value
    std::int32_t Block8Value = 0;      // 20-bit signed
    std::int32_t GainOverride = 0;     // 1: header gain = ReferenceLevel - GainOffset
    float GainOffset = -140.0f;
    std::int32_t ReferenceFrequencyHz = 1000;  // transducer reference frequency
};

}  // namespace keel::pal
