#include "keel/pal/pending_product_data.h"

#include <cmath>

namespace keel::pal {

// Stand-in values of this project, not the maker's product data; replace when supplied.
double PendingInputStageGainFactor(double gainDb) { return std::pow(10.0, gainDb / 20.0); }

}  // namespace keel::pal
