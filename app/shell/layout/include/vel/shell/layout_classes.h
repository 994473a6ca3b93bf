// The classes a layout stream may contain and the designer may place: the 34 the window
// registers, and TTrackBar (the single-curve track bar a layout may carry).
#pragma once

#include <string>
#include <vector>

namespace vel::shell {

// The 34 class names, in registration order.
const std::vector<std::string>& layoutClassNames();
// Registers them (with the bound controls, the assistant button, TTrackBar, the designer and
// the script interface); idempotent.
void registerLayoutClasses();

}  // namespace vel::shell
