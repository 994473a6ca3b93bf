/*
 * Describes the field edition of KX3 and KX3_2502 and builds its library record once. Product
 * fills the fields both share, so the two AlderProductData differ only in parameter map,
 * parameters and paired product. Each entry's factory makes a FieldProduct from its data, and
 * VelStandardFieldLibrary gathers the lists, entries and data into the LibraryData the module
 * exports.
 */
#include "vel_standard_field_data.h"

#include "keel/library/field_product.h"

namespace keel::libraries {
namespace {

#include "data/lists.inc"
#include "data/params.inc"
#include "data/mapping.inc"
#include "data/groups.inc"
#include "data/field_defaults.inc"

// There is no descriptor, no LUT records and no PROL tables, so members that need the descriptor
// answer E_NOTIMPL. The field defaults and two memories seed the product's StoredConfig, and
// otherLibraryId 6 points to the configuration edition.
constexpr AlderProductData Product(const char16_t* map, std::span<const ParamDef> params, std::int16_t otherProduct) {
    return {
        .parameterMap = map,
        .generation = FrameworkGeneration::Earlier,
        .variant = prol::ProlVariant::FieldEdition,
        .alderLevel = 5,
        .params = params,
        .mapping = kMapping,
        .valueLists = kProductValueLists,
        .descriptor = nullptr,
        .lutRecords = {},
        .tables = {},
        .transducers = {kMicrophoneTable, kReceiverTable, kOutputLimitTable},
        .groups = kGroups,
        .channelHeadings = kChannelHeadings,
        .otherLibraryId = 6,
        .otherProductId = otherProduct,
        .fieldDefaults = &kFieldDefaults,
        .fieldMemories = 2,
    };
}

// The otherProduct values 0 and 1 are the positions of KX3 and KX3_2502 in the configuration
// library's product list.
constexpr AlderProductData kKx3 = Product(u"KX3_researchField", kKx3Params, 0);
constexpr AlderProductData kKx3_2502 = Product(u"KX3_2502Field", kKx3_2502Params, 1);

constexpr ProductEntry kProducts[] = {
    {u"KX3", 114.8, 62.9, []() -> ProductBase* { return new FieldProduct(kKx3); }},
    {u"KX3_2502", 114.8, 80.9, []() -> ProductBase* { return new FieldProduct(kKx3_2502); }}};

constexpr const AlderProductData* kProductData[] = {&kKx3, &kKx3_2502};

}  // namespace

const LibraryData& VelStandardFieldLibrary() {
    static const LibraryData data = MakeLibrary(
        {.clsid = vel::guid("{74F295BF-339D-4DFC-839F-A7B1476D2EA9}"),
         .typeLib = vel::guid("{8F175890-C21F-4F49-AAA1-A1BE084FFB1B}"),
         .appId = vel::guid("{E2C23811-6FA1-4DAE-AFDB-663F998AFDEB}"),
         .name = "Vel_Standard_Library",
         .title = "Vel_Stand_Lib",
         .libraryId = 7,
         .version = u"1.1.5 [2005-02-25 05:47:28]",
         .generation = FrameworkGeneration::Earlier},
        {kProductValueLists, kProductTextLists}, {{}, kBasicControlTextLists}, kProducts, kProductData);
    return data;
}

}  // namespace keel::libraries
