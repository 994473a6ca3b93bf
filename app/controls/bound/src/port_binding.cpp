/*
 * Keeps an owner control registered with whichever controller port its reference currently holds.
 * On each change it runs the leaving, joining and changed callbacks around the switch. release
 * clears the reference.
 */
#include "vel/controls/port_binding.h"

namespace vel::controls {

PortBinding::PortBinding(components::Component& owner, host::IParameterBoundControl& control)
    : owner_(owner), control_(control) {
    ref_.onChange = [this] { rebind(); };
}

PortBinding::~PortBinding() {
    leaving = nullptr;
    joining = nullptr;
    changed = nullptr;
    release();
}

void PortBinding::release() {
    // The handler is detached while clearing, so rebind runs exactly once, explicitly, after it is
    // restored.
    ref_.onChange = nullptr;
    ref_.set(nullptr);
    ref_.onChange = [this] { rebind(); };
    rebind();
}

void PortBinding::rebind() {
    auto* now = dynamic_cast<host::TVelControllerPort*>(ref_.get());
    if (now == port_) return;
    // A port that is being destroyed is not told to drop the control, and no leaving callback runs
    // for it.
    if (port_ && !portObject_->destroying()) {
        if (leaving) leaving(*port_);
        port_->RemoveBoundControl(&owner_);
    }
    port_ = nullptr;
    portObject_ = nullptr;
    if (joining) joining(now);
    port_ = now;
    portObject_ = now;
    if (port_) port_->AddBoundControl(&owner_, &control_);
    if (changed) changed();
}

}  // namespace vel::controls
