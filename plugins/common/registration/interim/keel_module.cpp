// Vel_OrvDriverPlugin2: the Keel-path plug-in module until its device path is built.
#include "vel/registration/interim_plugin.h"
#include "vel/registration/plugin_classes.h"

namespace {

class TOrvDriverPlugin final : public vel::registration::InterimDriverPlugin<TOrvDriverPlugin> {
public:
    static constexpr const char16_t* kDriverName = u"Vel002";
};

}  // namespace

VEL_DRIVER_PLUGIN_MODULE(TOrvDriverPlugin, vel::registration::kKeelPluginClass)
