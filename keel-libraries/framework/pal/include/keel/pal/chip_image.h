// Translation between the product's SystemConfig and the chip's ChipConfig: header and filter
// images, filter sections, compressor and output members, platform overrides.
#pragma once

#include <cstdint>

#include "keel/pal/chip_config.h"
#include "keel/pal/platform_config.h"
#include "keel/pal/system_config.h"
#include "vel/com/types.h"

namespace keel::pal {

// Filter sample rate of the platform: clock / 64.
double FilterSampleRate(const PlatformConfig& p);

// Builds the chip configuration. Writes Ratio floors (1e-6) back into s. On failure the
// ChipConfig is partly filled and must be discarded.
HRESULT BuildChipConfig(SystemConfig& s, ChipConfig& c, const PlatformConfig& p);

// Inverse after a read: header and filter images, sections, compressor and output members.
void ChipConfigToSystem(const ChipConfig& c, SystemConfig& s);

// Reads the header and filter images and redesigns the input stage from them.
HRESULT DecodeHeader(ChipConfig& c, const PlatformConfig& p);

// Clock (1536000 Hz with ClockSelect, else 2048000 Hz) and the two platform values.
void ApplyPlatformOverrides(const SystemConfig& s, PlatformConfig& p);
void PlatformToSystem(const PlatformConfig& p, SystemConfig& s);

// Q14 conversion; coefficients truncated toward zero and saturated to the int32 range.
RawBiquad BiquadToRaw(const Biquad& q);
Biquad RawToBiquad(const RawBiquad& r);

// Entry index (0..7) of a 32-byte filter image: Type 4, Order 4, FrequencyIndex 8, GainIndex 7,
// QIndex 5 bits, 4 bits 0. A null descriptor writes 32 zero bits; other indices are ignored.
void PackFilterDescriptor(std::uint8_t image[32], int index, const FilterDescriptor* d);
// Type 0 reads as {0, 0, 85, 60, 16}.
FilterDescriptor UnpackFilterDescriptor(const std::uint8_t image[32], int index);

}  // namespace keel::pal
