/*
 * Sends plugin message boxes to the application's settings message box presenter while at least
 * one PluginBoxesForwarding object exists. The guards are counted in a shared static: the first
 * constructed installs the forwarding presenter, and the last destroyed puts back whatever was
 * installed before.
 */
#include "vel/host/plugin_boxes.h"

#include "vel/plugin_ui/presenter.h"
#include "vel/settings/message_box.h"

namespace vel::host {

namespace {

class ForwardingPresenter final : public plugin_ui::Presenter {
public:
    int32_t showMessageBox(const plugin_ui::MessageBoxRequest& request) override {
        return settings::MessageBoxPresenter::current().show(request);
    }
};

struct Forwarding {
    ForwardingPresenter presenter;
    plugin_ui::Presenter* previous = nullptr;
    int guards = 0;
};

Forwarding& forwarding() {
    static Forwarding f;
    return f;
}

}  // namespace

PluginBoxesForwarding::PluginBoxesForwarding() {
    Forwarding& f = forwarding();
    // install returns the presenter it replaces, which is kept so the last guard can restore it.
    if (f.guards++ == 0) f.previous = plugin_ui::Presenter::install(&f.presenter);
}

PluginBoxesForwarding::~PluginBoxesForwarding() {
    Forwarding& f = forwarding();
    // Nested guards only decrement the count; the earlier presenter returns when the outermost
    // guard ends.
    if (--f.guards == 0) plugin_ui::Presenter::install(f.previous);
}

}  // namespace vel::host
