// The register blocks of the Alder platform: the block table of the controller memories and the
// 32-byte layouts of blocks 0..12 and 61..63, encoded from and decoded into a ChipConfig and the
// platform state. Bits are numbered from the start of the block, most significant bit first.
#pragma once

#include <cstdint>
#include <span>

#include "keel/enums.h"
#include "keel/pal/chip_config.h"
#include "keel/pal/platform_config.h"
#include "keel/prol/prol_variant.h"

namespace keel::prol {

inline constexpr int kBlockBytes = 32;

// One row of the block table. Blocks marked ROM only are never written to the registers; blocks
// that need data must be present when a memory is decoded.
struct BlockInfo {
    int block;
    bool romOnly;
    bool needsData;
    MemoryConstants type;
};

// The fifteen rows in table order: 1..9 and 11 (fResistor), 0, 10, 63, 62 (fControl), 61
// (fStorage).
std::span<const BlockInfo> BlockTable();
// The rows of one memory type, in table order (empty for fScratch and unknown types).
std::span<const BlockInfo> BlocksOfType(MemoryConstants type);

// The platform side of the register layer: the platform configuration, block 61's words and the
// hybrid value (block 62 carries the reference level, and block 63 the alternative one, when it
// is 2).
struct PlatformState {
    pal::PlatformConfig platform;
    float block61Floats[4] = {6.558f, 2.607f, 0.0f, 0.0f};
    std::int32_t block61Words[3] = {0, 0, 0};
    std::int32_t hybrid = 2;
};

// Writes the 32 bytes of a block. Returns false (out untouched) for a block this variant does not
// encode. Block 62 stores its constant 2 back into ConfigRevision.
bool EncodeBlock(int block, const pal::ChipConfig& c, PlatformState& state, ProlVariant variant,
                 std::uint8_t out[kBlockBytes]);
// Reads a block into c (blocks 1..9, 11, 12) or state (0, 10, 61, 62, 63) and sets
// c.BlockReceived[block]. Other block numbers only set the flag (0..63) or are ignored.
void DecodeBlock(int block, pal::ChipConfig& c, PlatformState& state, ProlVariant variant,
                 const std::uint8_t data[kBlockBytes]);

// The knee gain of a channel record in register form (bits 80..106 of blocks 4 and 5): the low
// gain moved along the slope between the detector thresholds by the chip's logarithm.
double RegisterKneeGain(const pal::CompressorChannel& ch);

}  // namespace keel::prol
