/*
 * Describes the single product KX3_extended as constant data and builds the library record once.
 * The included tables sit in an unnamed namespace, so each library keeps its own copies, and they
 * fill one AlderProductData. A product entry's factory hands that data to each new AlderProduct.
 * Kx3ExtendedLibrary gathers the lists, entries and data into the LibraryData whose definition the
 * module exports.
 */
#include "kx3_extended_data.h"

#include "keel/library/alder_product.h"

namespace keel::libraries {
namespace {

#include "data/lists.inc"
#include "data/params.inc"
#include "data/mapping.inc"
#include "data/groups.inc"
#include "data/configuration.inc"

// alderLevel 8 makes the product answer up to IAlderProduct8, and -1 for both other ids leaves it
// unpaired.
constexpr AlderProductData kKx3Extended{
    .parameterMap = u"KX3_extended_v1_1",
    .generation = FrameworkGeneration::Later,
    .variant = prol::ProlVariant::Later,
    .alderLevel = 8,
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

constexpr ProductEntry kProducts[] = {
    {u"KX3_extended", 111.56, 62.0, []() -> ProductBase* { return new AlderProduct(kKx3Extended); }}};

constexpr const AlderProductData* kProductData[] = {&kKx3Extended};

}  // namespace

const LibraryData& Kx3ExtendedLibrary() {
    // As a function-local static, MakeLibrary runs once, on the first call, and every later call
    // gets the same record.
    static const LibraryData data = MakeLibrary(
        {.clsid = vel::guid("{F57B12D8-B25E-438E-9169-FFA333A38FE4}"),
         .typeLib = vel::guid("{A2AE4BE7-17CB-408B-8B66-7CD7B2BA72F0}"),
         .appId = vel::guid("{64C892CB-E84D-4B41-A1AB-B9E9DDA819E3}"),
         .name = "KX3_extended_mode_v1_1Cfg",
         .title = "KX3_extended_mode_v1_1 [Cfg]",
         .libraryId = 13,
         .version = u"1.0.0.7 [2008-10-07 04:44:50]",
         .generation = FrameworkGeneration::Later},
        {kProductValueLists, kProductTextLists}, {kKxControlValueLists, kKxControlTextLists}, kProducts, kProductData);
    return data;
}

}  // namespace keel::libraries
