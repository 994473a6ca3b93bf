/*
 * Builds the driver-plug-in CATEGORYINFO from the contract constants on first use and hands out
 * that one static record.
 */
#include "vel/contract/plugin_category.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "DSPPluginIntf.h"

namespace vel::contract {

namespace {

CATEGORYINFO makeCategory() {
    CATEGORYINFO info{};
    info.catid = CATID_DSPDriverPlugins;
    info.lcid = DSPDriverPluginsLocale;
    std::u16string_view description(DSPDriverPluginsDescription);
    // Leaves room for the terminator: at most the array size minus one characters are copied, so a
    // longer description is truncated.
    const size_t n = std::min<size_t>(description.size(), std::size(info.szDescription) - 1);
    std::copy_n(description.begin(), n, info.szDescription);
    info.szDescription[n] = 0;
    return info;
}

}  // namespace

const CATEGORYINFO& dspDriverPluginsCategory() {
    static const CATEGORYINFO info = makeCategory();
    return info;
}

}  // namespace vel::contract
