// Vel3Plugin: the Nexo-path plug-in module until its device path is built.
#include "vel/registration/interim_plugin.h"
#include "vel/registration/plugin_classes.h"

namespace {

class TClassNexo final : public vel::registration::InterimDriverPlugin<TClassNexo> {
public:
    static constexpr const char16_t* kDriverName = u"Vel003";
};

}  // namespace

VEL_DRIVER_PLUGIN_MODULE(TClassNexo, vel::registration::kNexoPluginClass)
