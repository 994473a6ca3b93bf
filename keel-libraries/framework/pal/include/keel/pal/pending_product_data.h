// Product data that has not been supplied: stand-in values of this project.
#pragma once

namespace keel::pal {

// Stand-in values of this project, not the maker's product data; replace when supplied.
// Gain factor that the kind-3 input-stage low-pass is scaled to at its table B frequency:
// 10^(gainDb / 20).
double PendingInputStageGainFactor(double gainDb);

}  // namespace keel::pal
