// KX3_extended_mode_v1_1Cfg.so: the product library KX3_extended_mode_v1_1Cfg.
#include "kx3_extended_data.h"

KEEL_LIBRARY_MODULE(::keel::libraries::Kx3ExtendedLibrary().definition)
