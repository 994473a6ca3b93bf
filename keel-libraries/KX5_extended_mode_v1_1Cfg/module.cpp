// KX5_extended_mode_v1_1Cfg.so: the product library KX5_extended_mode_v1_1Cfg.
#include "kx5_extended_data.h"

KEEL_LIBRARY_MODULE(::keel::libraries::Kx5ExtendedLibrary().definition)
