// The driver-plug-in category as a CATEGORYINFO record, shared by the host and the plug-ins.
#pragma once

#include "vel/com/comcat.h"

namespace vel::contract {

// Identifier, locale 0x800 and "DSPDriver Plugins", filled once.
const CATEGORYINFO& dspDriverPluginsCategory();

}  // namespace vel::contract
