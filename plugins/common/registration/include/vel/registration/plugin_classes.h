// The classes of the three driver plug-in modules.
#pragma once

#include "vel/registration/dsp_plugin_registration.h"

namespace vel::registration {

// Vel_OrvDriverPlugin2 (Keel path): single-threaded, no ThreadingModel value.
inline constexpr DriverPluginClass kKeelPluginClass{vel::guid("{4F7B6430-03D8-4505-A305-587563553760}"),
                                                    "VelOrvDriverPlugin", "Vel Orvex Driver Plugin", "",
                                                    "Vel_OrvDriverPlugin"};
// Vel3Plugin (Nexo path): an empty description.
inline constexpr DriverPluginClass kNexoPluginClass{vel::guid("{C2029DF2-AB50-4E63-BC33-E4B9CD268E88}"),
                                                    "ClassNexo", "", "Apartment", "NexoPlugin"};
// Vel1_plugin (KX2 path).
inline constexpr DriverPluginClass kKx2PluginClass{vel::guid("{FFF2BC2B-E380-4F2E-89B5-32449F2CE9A8}"),
                                                   "TVel_Kest_Plugin", "Kest-Interface", "Apartment",
                                                   "TARN1_Plugin"};

}  // namespace vel::registration
