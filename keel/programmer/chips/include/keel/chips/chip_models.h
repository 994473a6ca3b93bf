// The nine controller-chip models: their published constants, memory descriptors and identity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "keel/enums.h"
#include "keel/framework/param_defs.h"

namespace keel::chips {

// In the order of the model table.
enum class ChipModel : int32_t { KC7304, KC7303, KaspFPGA, KC7302, Kasp1, KC7301, KP812, KP811, KR930 };

inline constexpr std::array<ChipModel, 9> kAllModels = {
    ChipModel::KC7304, ChipModel::KC7303, ChipModel::KaspFPGA, ChipModel::KC7302, ChipModel::Kasp1,
    ChipModel::KC7301, ChipModel::KP812,  ChipModel::KP811,    ChipModel::KR930};

struct ModelTraits {
    const char16_t* name;
    int32_t typeCode;
    int16_t memoryCount;
    int16_t descriptorVersion;  // the table in use
    uint32_t accessIntervalMs;
    uint32_t sideSwitchDelayMs;
};

const ModelTraits& Traits(ChipModel model) noexcept;
// The model of an exact (case-sensitive) name.
std::optional<ChipModel> ModelByName(std::u16string_view name) noexcept;

// What a model gives for one memory number.
struct MemoryDescriptor {
    MemoryConstants kind = fResistor;
    int32_t count = 0;
    const ValueParamDef* definitions = nullptr;
};

// The descriptor of memory under a descriptor version. A memory outside 0..MemoryCount-1 is
// reported with the "out of range" text and 0x800405F0; a version without a table gives
// E_INVALIDARG. KC7303 and the analog models ignore the version.
HRESULT GetMemoryDescriptor(ChipModel model, int16_t memory, int32_t version, MemoryDescriptor* out) noexcept;

// What the first identity byte tells.
enum class IdentityClass { Unknown, KP811, KP812, KR930, Digital };
IdentityClass ClassifyIdentityByte(uint8_t first) noexcept;
// The model the identity reads name. `first` is the byte of the 8-bit read. When it puts the chip
// among the digital ones, `digital` is the 24-bit read that follows and its second byte alone
// selects the family (0x02 KC7303, 0x22 KC7301, 0x42 KC7304, 0x82 KC7302); the first byte of
// that read is not looked at. A KC7301 is reported as KC7301; whether it is a Kasp1 is the
// engine's question to the model.
std::optional<ChipModel> DecodeIdentity(uint8_t first, std::span<const uint8_t> digital) noexcept;

// Digital chip families of the command framing.
enum class ChipFamily { KC7301, KC7302, KC7303, KC7304 };

// The 24-bit command header: 6-bit command code c and address a, packed most significant bit
// first with the family's address order and tail.
std::array<uint8_t, 3> PackCommandHeader(ChipFamily family, uint8_t c, uint32_t a) noexcept;

// Reverses the order of the low `bits` bits of value.
uint32_t ReverseBits(uint32_t value, int bits) noexcept;

}  // namespace keel::chips
