/*
 * Describes the single product KX5_extended as constant data and builds the library record once.
 * The included tables sit in an unnamed namespace, so they stay private to this library, and they
 * fill one AlderProductData. Each AlderProduct made by the product entry's factory refers to that
 * data. Kx5ExtendedLibrary gathers the lists, entries and data into the LibraryData the module
 * exports.
 */
#include "kx5_extended_data.h"

#include "keel/library/alder_product.h"

namespace keel::libraries {
namespace {

#include "data/lists.inc"
#include "data/params.inc"
#include "data/mapping.inc"
#include "data/groups.inc"
#include "data/configuration.inc"

// alderLevel 7 stops the answered interfaces at IAlderProduct7, so the memory-count members of
// IAlderProduct8 are not offered.
constexpr AlderProductData kKx5Extended{
    .parameterMap = u"KX5_extended",
    .generation = FrameworkGeneration::Later,
    .variant = prol::ProlVariant::Later,
    .alderLevel = 7,
    .params = kParams,
    .mapping = kMapping,
    .valueLists = kProductValueLists,
    .descriptor = &kDescriptor,
    .lutRecords = kKx3ExtendedLutRecords,
    .tables = {kPacking.data(), static_cast<std::int32_t>(kPacking.size()), kLutTable},
    .transducers = {kMicrophoneTable, kReceiverTable, kOutputLimitTable},
    .groups = kGroups,
    .channelHeadings = kChannelHeadings,
    .otherLibraryId = -1,
    .otherProductId = -1,
    .fieldDefaults = nullptr,
    .fieldMemories = 0,
};

// Each call of the factory makes a new AlderProduct that keeps a reference to kKx5Extended, and
// the static storage of kKx5Extended outlives it.
constexpr ProductEntry kProducts[] = {
    {u"KX5_extended", 111.31, 63.7, []() -> ProductBase* { return new AlderProduct(kKx5Extended); }}};

constexpr const AlderProductData* kProductData[] = {&kKx5Extended};

}  // namespace

const LibraryData& Kx5ExtendedLibrary() {
    static const LibraryData data = MakeLibrary(
        {.clsid = vel::guid("{123962D2-4621-4BA2-BFE3-172B1F4350CC}"),
         .typeLib = vel::guid("{9E421E9F-B434-47E5-BEE8-66B6E051FC5D}"),
         .appId = vel::guid("{E66246BF-B372-400C-A182-3C71BD4575F6}"),
         .name = "KX5_extended_mode_v1_1Cfg",
         .title = "KX5_extended_mode_v1_1 [Cfg]",
         .libraryId = 4,
         .version = u"1.0.0.1 [2008-07-16 05:19:05]",
         .generation = FrameworkGeneration::Later},
        {kProductValueLists, kProductTextLists}, {kKxControlValueLists, kKxControlTextLists}, kProducts, kProductData);
    return data;
}

}  // namespace keel::libraries
