// While a host component lives, the plug-ins' message boxes (vel_plugin_ui) are shown as the
// program's own (settings::MessageBoxPresenter::current()); their modal windows keep the default
// presenter's handling. The first living guard installs the forwarding, the last one removes it.
#pragma once

namespace vel::host {

class PluginBoxesForwarding {
public:
    PluginBoxesForwarding();
    ~PluginBoxesForwarding();
    PluginBoxesForwarding(const PluginBoxesForwarding&) = delete;
    PluginBoxesForwarding& operator=(const PluginBoxesForwarding&) = delete;
};

}  // namespace vel::host
