// Product data that the register layer works on: the ConfigDescriptor of a product's Alder
// configuration (base configuration, look-up-table blocks, trimmer slots, program-word patches,
// platform values), the trimmer assignments, the packing table of PackConfigSet and the LUT
// table of GetLUTDims / GetLUTValues. Every list ends with its terminator row; the data are
// constant tables of the library and must outlive every product.
#pragma once

#include <cstdint>

namespace keel::prol {

// One block of the chip's base configuration; the list ends with block -1.
struct BaseBlock {
    std::int32_t block;
    std::uint8_t data[32];
};

// {look-up-table id, block number}; the list ends with id 0.
struct LutBlock {
    std::int32_t id;
    std::int32_t block;
};

// {id, value}; the list ends with id 0. Ids 1000 and 1001 are the alternative entries of trimmer
// word 2, id 1002 the battery-voltage entry.
struct TrimmerSlot {
    std::int32_t id;
    std::int32_t value;
};
inline constexpr std::int32_t kSlotTrimmerWordA = 1000;
inline constexpr std::int32_t kSlotTrimmerWordB = 1001;
inline constexpr std::int32_t kSlotBatteryVoltage = 1002;

// A program word of the base configuration that the fitting patches: word `word` of block
// `block` (bytes 2 word and 2 word + 1, high byte first); the list ends with code 0.
struct PatchEntry {
    std::int32_t code;
    std::int32_t block;
    std::int32_t word;
};

inline constexpr int kPlatformValues = 20;

struct ConfigDescriptor {
    const BaseBlock* baseBlocks;
    const LutBlock* lutBlocks;
    const TrimmerSlot* trimmerSlots;
    const PatchEntry* patchList;
    // The platform values: [0] the descriptor kind, [1] the receiver kind (2 = the second),
    // [2] the trimmer kind (2 = the device has trimmers), [7..14] the ParamIDs of the
    // trimmer-compatible parameters (-1 = none), [18] the number of memories less 1.
    std::int32_t platform[kPlatformValues];

    std::int32_t DescriptorKind() const { return platform[0]; }
    std::int32_t ReceiverKind() const { return platform[1]; }
    std::int32_t TrimmerKind() const { return platform[2]; }
    std::int32_t MemoriesLessOne() const { return platform[18]; }
};

// One of a product's eight trimmer entries; unused entries have trimmer and index -1.
struct TrimmerAssignment {
    std::int32_t paramId = 0;
    std::int32_t valueCount = 0;  // Max - Min + 1
    std::int32_t trimmer = -1;    // AssignedToTrimmer
    std::int32_t value = -1;      // the trimmer's value read by ReadTrimmerAssignments
    std::int32_t index = -1;      // position of the parameter in IntParameters
};

// A run of bits of one register block, first..last inclusive.
struct BlockPiece {
    std::int32_t block;
    std::int32_t first;
    std::int32_t last;
};

// An entry of the packing table of PackConfigSet, indexed by packing id.
struct PackingEntry {
    bool zero;  // the block is 32 zero bytes
    bool skip;  // nothing is packed
    BlockPiece piece;
};

// A row of the LUT table: the register bits of a parameter id; the table ends with pid -1.
struct LutTableRow {
    std::int32_t pid;
    const BlockPiece* pieces;
    std::int32_t pieceCount;
};

// The product tables that the register layer looks up.
struct ProductTables {
    const PackingEntry* packing = nullptr;  // indexed by packing id
    std::int32_t packingCount = 0;
    const LutTableRow* luts = nullptr;
};

}  // namespace keel::prol
