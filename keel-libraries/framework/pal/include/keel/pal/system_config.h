// SystemConfig: the product's view of a configuration (gains, thresholds, filter choices),
// filled by the product hooks and turned into a ChipConfig by BuildChipConfig.
// Also the filter records shared with the chip view: FilterDescriptor, Biquad, RawBiquad.
#pragma once

#include <cstdint>

namespace keel::pal {

// A filter choice; the indices select entries of the filter tables. Type 0 means absent.
struct FilterDescriptor {
    std::int32_t Type = 0;
    std::int32_t Order = 0;
    std::int32_t FrequencyIndex = 0;
    std::int32_t GainIndex = 0;
    std::int32_t QIndex = 0;

    friend bool operator==(const FilterDescriptor&, const FilterDescriptor&) = default;
};

// A second-order section (B0 + B1 z^-1 + B2 z^-2) / (A0 + A1 z^-1 + A2 z^-2); A0 is 1.0.
// The default is a pass-through section.
struct Biquad {
    std::int32_t Enabled = 0;
    std::int32_t reserved = 0;
    double B0 = 1.0, B1 = 0.0, B2 = 0.0;
    double A0 = 1.0, A1 = 0.0, A2 = 0.0;
};

// The same section in chip form: coefficients in Q14 (16384 = 1.0).
struct RawBiquad {
    std::int32_t Enabled = 0;
    std::int32_t B0 = 16384, B1 = 0, B2 = 0, A1 = 0, A2 = 0;

    friend bool operator==(const RawBiquad&, const RawBiquad&) = default;
};

// Number of descriptor slots: 0 microphone compensation (low cut), 1 second compensation,
// 2 high cut, 3..7 equaliser bands.
inline constexpr int kFilterSlots = 8;

// One compressor channel as the product sets it.
struct ChannelSettings {
    std::int32_t FastAttack = 8;
    std::int32_t FastRelease = 8;
    std::int32_t UnusedShiftA = 13;  // filled by no product
    std::int32_t UnusedShiftB = 13;
    std::int32_t SlowAttack = 11;
    std::int32_t SlowRelease = 11;
    std::int32_t CurveMode = 3;  // which I/O-curve member BuildChipConfig completes (1..4)
    std::int32_t Reserved0 = 0;
    double LowerThreshold = 40.0;
    double UpperThreshold = 90.0;
    double LowGain = 20.0;
    double UpperGain = 0.0;
    double Ratio = 1.0;
    double SquelchLevel = 60.0;
    std::int32_t ChannelFlagA = 0;  // squelch enable
    std::int32_t ChannelFlagB = 0;  // use the wideband detector
    std::int32_t SquelchAttack = 10;
    std::int32_t SquelchRelease = 5;
    std::int32_t Reserved[4] = {0, 0, 0, 0};
};

struct SystemConfig {
    std::int32_t ConfigKind = 0;        // header bits 18..25; kinds 3 and 5 set KindFlag
    std::int32_t ExplicitGainFlag = 0;  // header bit 51: GainDb is used unchanged
    double GainDb = 20.0;               // header bits 26..33
    std::int32_t HeaderValueA = 25;     // header bits 34..41 (a table A frequency index)
    std::int32_t HeaderValueB = 37;     // header bits 42..49 (a table B frequency index)
    std::int32_t HeaderFlagC = 0;       // header bit 50; output-stage mode 3 and +18 dB
    FilterDescriptor FilterDescriptors[kFilterSlots];
    RawBiquad RawBiquads[kFilterSlots];  // chip-form sections of Type 7 descriptors
    std::int32_t HeaderFlagD = 0;        // header bit 52: wideband detector enable
    std::int32_t WidebandFastAttack = 8;
    std::int32_t WidebandFastRelease = 8;
    std::int32_t WidebandUnusedShiftA = 13;  // filled by no product
    std::int32_t WidebandUnusedShiftB = 13;
    std::int32_t WidebandSlowAttack = 11;
    std::int32_t WidebandSlowRelease = 11;
    std::int32_t HeaderValueE = 0;  // header bits 53..55
    std::int32_t CompressorModeSelect = 0;
    std::int32_t ChannelMode = 1;  // 0 one channel, 1 two channels
    double CrossoverHz = 2000.0;
    ChannelSettings Channels[2];
    // Volume, wideband gain and output limiter.
    std::int32_t ExternalVolumeControl = 1;
    double VolumeControlDb = 0.0;
    double WidebandGainDb = 0.0;
    std::int32_t LimiterEnable = 0;
    double LimiterLevelDb = 0.0;
    std::int32_t LimiterFastAttack = 6;
    std::int32_t LimiterFastRelease = 16;
    std::int32_t LimiterUnusedShiftA = 6;  // filled by no product
    std::int32_t LimiterUnusedShiftB = 16;
    std::int32_t LimiterSlowAttack = 6;
    std::int32_t LimiterSlowRelease = 16;
    double OutputCeilingDb = 0.0;
    double ToneFrequencyHz = 1000.0;
    double ToneLevelDb = -20.0;
    double MemoryToneFrequencyHz = 1000.0;
    double MemoryToneLevelDb = -20.0;
    std::int32_t HeaderValueF = 0;  // header bits 56..58
    // Platform overrides (ApplyPlatformOverrides, PlatformToSystem).
    std::int32_t ClockSelect = 0;
    std::int32_t PlatformValueA = 1;
    std::int32_t PlatformValueB = 1;
    double ConfiguredWith[2] = {1.135, 5.0};
    std::int32_t Undecoded = 1;  // 0 once ChipConfigToSystem filled the record from a read memory
};

}  // namespace keel::pal
