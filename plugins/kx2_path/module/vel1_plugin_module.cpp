// Vel1_plugin: the KX2-path plug-in module.
#include "vel/kx2/kest_plugin.h"
#include "vel/registration/plugin_classes.h"

VEL_DRIVER_PLUGIN_MODULE(vel::kx2::TTVel_Kest_Plugin, vel::registration::kKx2PluginClass)
