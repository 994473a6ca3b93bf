// The checks a ChipConfig must pass before it is written, evaluated for a graph or packed into a
// look-up table. The first failing check is reported (PROL texts, 0x800405E8 for the
// configuration checks), prefixed with the channel or section name where it belongs.
#pragma once

#include "keel/pal/chip_config.h"
#include "vel/com/types.h"

namespace keel::prol {

// In order: per channel below ChannelCount the thresholds (13), slope (8), low-level gain (9),
// high-level gain (10), knee (11) and squelch (44); the wideband gain (14), volume (15) and HRX
// thresholds (32); the filter sections prefb0, prefb1, preAGCo1..4, postAGCo1..2 and, in
// compressor modes 2 and 3, the crossover section lpl (27 range, 26 stability); the tone
// frequency (46).
HRESULT ValidateChipConfig(const pal::ChipConfig& c);

}  // namespace keel::prol
