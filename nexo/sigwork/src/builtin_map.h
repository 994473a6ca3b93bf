// The DSP map compiled into the library (data/dsp_map.txt without its comment lines), ending
// with an empty line.
#pragma once

#include <span>
#include <string_view>

namespace sigwork::detail {

std::span<const std::string_view> builtInMap();

}  // namespace sigwork::detail
