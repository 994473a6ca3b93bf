#include "keel/pal/pending_product_data.h"

#include <cmath>

namespace keel::pal {

// Product data not yet supplied; replace when supplied.
double PendingInputStageGainFactor(double gainDb) { return std::pow(10.0, gainDb / 20.0); }

// Product data not yet supplied; replace when supplied.
std::optional<Biquad> PendingCompensationTableDesign(int, double) { return std::nullopt; }

}  // namespace keel::pal
