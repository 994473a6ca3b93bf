/*
 * Describes the configuration edition of KX3 and KX3_2502 and builds its library record once.
 * Product fills the fields both share. Unlike the field edition, each product brings its own
 * mapping rows as well as its parameters, and carries the descriptor, LUT records and packing
 * tables used to program a device. Factories make AlderProduct objects, and VelStandardCfgLibrary
 * gathers everything into the LibraryData the module exports.
 */
#include "vel_standard_cfg_data.h"

#include "keel/library/alder_product.h"

namespace keel::libraries {
namespace {

#include "data/lists.inc"
#include "data/params.inc"
#include "data/mapping.inc"
#include "data/groups.inc"
#include "data/configuration.inc"

// otherLibraryId 7 pairs each product with the field edition. fieldDefaults stays null and
// fieldMemories stays 0, since those values describe field products.
constexpr AlderProductData Product(const char16_t* map, std::span<const ParamDef> params,
                                   std::span<const mapping::MapRow> rows, std::int16_t otherProduct) {
    return {
        .parameterMap = map,
        .generation = FrameworkGeneration::Earlier,
        .variant = prol::ProlVariant::TwoProductConfig,
        .alderLevel = 5,
        .params = params,
        .mapping = rows,
        .valueLists = kProductValueLists,
        .descriptor = &kDescriptor,
        .lutRecords = kLutRecords,
        .tables = {kPacking.data(), static_cast<std::int32_t>(kPacking.size()), kLutTable},
        .transducers = {kMicrophoneTable, kReceiverTable, kOutputLimitTable},
        .groups = kGroups,
        .channelHeadings = kChannelHeadings,
        .otherLibraryId = 7,
        .otherProductId = otherProduct,
        .fieldDefaults = nullptr,
        .fieldMemories = 0,
    };
}

// The otherProduct values 0 and 1 match the positions of KX3 and KX3_2502 in the field library,
// which points back with the same numbers.
constexpr AlderProductData kKx3 = Product(u"KX3_research", kKx3Params, kKx3Mapping, 0);
constexpr AlderProductData kKx3_2502 = Product(u"KX3_2502", kKx3_2502Params, kKx3_2502Mapping, 1);

constexpr ProductEntry kProducts[] = {
    {u"KX3", 114.8, 62.9, []() -> ProductBase* { return new AlderProduct(kKx3); }},
    {u"KX3_2502", 114.8, 80.9, []() -> ProductBase* { return new AlderProduct(kKx3_2502); }}};

constexpr const AlderProductData* kProductData[] = {&kKx3, &kKx3_2502};

}  // namespace

const LibraryData& VelStandardCfgLibrary() {
    static const LibraryData data = MakeLibrary(
        {.clsid = vel::guid("{F022F787-710C-4158-BBD0-17FD22E44DF7}"),
         .typeLib = vel::guid("{5B4C4B79-737F-4520-9502-218A531524F8}"),
         .appId = vel::guid("{5D86AEE0-F767-4193-93D7-59ECFBF21AAF}"),
         .name = "Vel_Standard_LibraryCfg",
         .title = "Vel_Stand_Lib [Cfg]",
         .libraryId = 6,
         .version = u"1.1.5 [2005-02-25 05:47:28]",
         .generation = FrameworkGeneration::Earlier},
        {kProductValueLists, kProductTextLists}, {{}, kBasicControlTextLists}, kProducts, kProductData);
    return data;
}

}  // namespace keel::libraries
