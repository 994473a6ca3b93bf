// Product data that has not been supplied yet. Every entry here is provisional: product data
// not yet supplied; replace when supplied.
#pragma once

#include <optional>

#include "keel/pal/system_config.h"

namespace keel::pal {

// Gain factor that the kind-3 input-stage low-pass is scaled to at its table B frequency.
// Provisional: 10^(gainDb / 20).
double PendingInputStageGainFactor(double gainDb);

// Second-order design of the chip's compensation table (descriptor Type 15). The table is not
// available, so there is no design; callers report "Filter not found. [PAL]".
std::optional<Biquad> PendingCompensationTableDesign(int frequencyIndex, double fs);

}  // namespace keel::pal
