// The data of Vel_Standard_Library (LibraryID 7): the field edition of the two products KX3 and
// KX3_2502 on the earlier framework (IAlderProduct5, IProductWithUtilities4), paired with the
// products of the configuration edition Vel_Standard_LibraryCfg (LibraryID 6).
#pragma once

#include "keel/libraries/shared_data.h"

namespace keel::libraries {

const LibraryData& VelStandardFieldLibrary();

}  // namespace keel::libraries
