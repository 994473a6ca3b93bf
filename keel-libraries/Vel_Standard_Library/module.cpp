// Vel_Standard_Library.so: the product library Vel_Standard_Library.
#include "vel_standard_field_data.h"

KEEL_LIBRARY_MODULE(::keel::libraries::VelStandardFieldLibrary().definition)
