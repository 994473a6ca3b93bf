// Vel1_plugin: the KX2-path plug-in module until its device path is built.
#include "vel/registration/interim_plugin.h"
#include "vel/registration/plugin_classes.h"

namespace {

class TTVel_Kest_Plugin final : public vel::registration::InterimDriverPlugin<TTVel_Kest_Plugin> {
public:
    static constexpr const char16_t* kDriverName = u"Vel001";
};

}  // namespace

VEL_DRIVER_PLUGIN_MODULE(TTVel_Kest_Plugin, vel::registration::kKx2PluginClass)
