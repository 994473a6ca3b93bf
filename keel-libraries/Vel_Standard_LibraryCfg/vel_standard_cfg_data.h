// The data of Vel_Standard_LibraryCfg (LibraryID 6): the configuration edition of the two
// products KX3 and KX3_2502 on the earlier framework (IAlderProduct5, IProductWithUtilities4),
// paired with the products of the field edition Vel_Standard_Library (LibraryID 7).
#pragma once

#include "keel/libraries/shared_data.h"

namespace keel::libraries {

const LibraryData& VelStandardCfgLibrary();

}  // namespace keel::libraries
