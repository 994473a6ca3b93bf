// One read of a parameter in the host's order: type, the list of that type and its count, value,
// units, enabled, visible. Failures of the parameter raise vel::OleError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSPDriverFramework_TLB.h"

namespace vel::contract {

struct ParameterInfo {
    TOleEnum type = 0;
    // Whether the type has a list (0, 1 or 4); otherwise the value range is empty.
    bool hasList = false;
    int32_t count = 0;  // number of value indexes
    // The list's entries (filled when asked for): doubles for lists of type 0 and 4, texts for
    // lists of type 1 and 4.
    std::vector<double> values;
    std::vector<std::u16string> texts;
    int32_t value = 0;
    std::u16string units;
    bool enabled = false;
    bool visible = false;
};

enum class ListEntries { CountOnly, Read };

// A nil list of a listed type counts as an empty list.
ParameterInfo readParameterInfo(IDSP_Parameter* parameter, ListEntries entries = ListEntries::Read);

}  // namespace vel::contract
