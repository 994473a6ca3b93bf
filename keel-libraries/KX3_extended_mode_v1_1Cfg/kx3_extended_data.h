// The data of KX3_extended_mode_v1_1Cfg (LibraryID 13): one product, KX3_extended, on the later
// framework (IAlderProduct8, IProductWithUtilities5).
#pragma once

#include "keel/libraries/shared_data.h"

namespace keel::libraries {

const LibraryData& Kx3ExtendedLibrary();

}  // namespace keel::libraries
