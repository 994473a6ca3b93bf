// The data of KX5_extended_mode_v1_1Cfg (LibraryID 4): one product, KX5_extended, on the later
// framework (IAlderProduct7, IProductWithUtilities5).
#pragma once

#include "keel/libraries/shared_data.h"

namespace keel::libraries {

const LibraryData& Kx5ExtendedLibrary();

}  // namespace keel::libraries
