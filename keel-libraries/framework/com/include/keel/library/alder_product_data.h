// The constant data of one Alder-platform product: everything in which the products of the four
// libraries differ. A library module describes each of its products with one AlderProductData
// and makes the product object from it (AlderProduct, FieldProduct).
#pragma once

#include <cstdint>
#include <span>

#include "keel/framework/param_defs.h"
#include "keel/mapping/config_map.h"
#include "keel/pal/system_config.h"
#include "keel/prol/config_descriptor.h"
#include "keel/prol/prol.h"
#include "keel/prol/prol_variant.h"

namespace keel {

enum class FrameworkGeneration;

// A group of a product's parameter-group tree: IParamGroups.Add(name, key), then its subgroups.
struct ParamGroupRow {
    const OLECHAR* name;
    std::int32_t key;
    std::span<const OLECHAR* const> subgroups;
};

// A look-up-table record: {packing id, four ParamIDs of the stepping parameter (0 = none), entry
// width in bits, scale word (low byte: the flag), scale kind (0..3), upper-entries word (low byte:
// the flag), selection of ParamID 48 (0 low, 1 high, other: none), skip word (second byte: the
// flag), key (-1: a table of the base configuration, else its memory number)}.
struct LutRecord {
    std::int32_t id;  // the look-up-table id the record is found by
    std::int32_t values[12];

    std::int32_t PackingId() const { return values[0]; }
    const std::int32_t* ParamIds() const { return values + 1; }
    std::int32_t Width() const { return values[5]; }
    bool Scaled() const { return (values[6] & 0xFF) != 0; }
    std::int32_t ScaleKind() const { return values[7]; }
    bool UpperEntries() const { return (values[8] & 0xFF) != 0; }
    std::int32_t Select48() const { return values[9]; }
    bool Skipped() const { return ((values[10] >> 8) & 0xFF) != 0; }
    std::int32_t Key() const { return values[11]; }
};

// The three transducer tables handed to the PAL (microphone, receiver, output limit).
struct TransducerSet {
    prol::TransducerTable microphone;
    prol::TransducerTable receiver;
    prol::TransducerTable outputLimit;
};

struct AlderProductData {
    const char16_t* parameterMap;
    FrameworkGeneration generation;
    prol::ProlVariant variant;
    // IAlderProduct..IAlderProduct<alderLevel> are answered.
    int alderLevel;
    std::span<const ParamDef> params;
    std::span<const mapping::MapRow> mapping;
    std::span<const ValueListRow> valueLists;  // the library's ProductLists value lists
    // The configuration; null for the field edition.
    const prol::ConfigDescriptor* descriptor;
    std::span<const LutRecord> lutRecords;
    prol::ProductTables tables;  // packing entries and the LUT table of the PROL
    TransducerSet transducers;
    std::span<const ParamGroupRow> groups;
    std::span<const OLECHAR* const> channelHeadings;
    std::int16_t otherLibraryId;
    std::int16_t otherProductId;
    // The field edition: its StoredConfig at start and its number of memories.
    const pal::SystemConfig* fieldDefaults;
    std::int16_t fieldMemories;
};

}  // namespace keel
