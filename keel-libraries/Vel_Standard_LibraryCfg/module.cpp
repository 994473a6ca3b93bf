// Vel_Standard_LibraryCfg.so: the product library Vel_Standard_LibraryCfg.
#include "vel_standard_cfg_data.h"

KEEL_LIBRARY_MODULE(::keel::libraries::VelStandardCfgLibrary().definition)
