// PortBinding: the ControllerPort of a bound control. A control is bound to at most one port:
// a new port (or none) first removes the control from the old one, then registers it with the
// new one; destroying the binding unbinds. A port that is freed drops the binding by itself.
#pragma once

#include <functional>

#include "vel/components/component.h"
#include "vel/host/port.h"

namespace vel::controls {

class PortBinding {
public:
    // `control` is what the port drives; `owner` is the component it is registered under.
    PortBinding(components::Component& owner, host::IParameterBoundControl& control);
    // Unbinds without running the hooks (the control is going away).
    ~PortBinding();
    PortBinding(const PortBinding&) = delete;
    PortBinding& operator=(const PortBinding&) = delete;

    host::TVelControllerPort* port() const { return port_; }
    void set(host::TVelControllerPort* port) { ref_.set(port); }
    // The reflected reference (streams, scripts and the property mapper write it).
    components::ComponentRef& ref() { return ref_; }
    // Unbinds now, running `leaving` while the old port is still bound. For destructors that
    // need their members in the hook.
    void release();

    // Before the control leaves a port that lives on (tables flush their pending write).
    std::function<void(host::TVelControllerPort& old)> leaving;
    // After leaving the old port and before joining the new one (null: none).
    std::function<void(host::TVelControllerPort* now)> joining;
    // After every change of the binding (bound, unbound, port freed).
    std::function<void()> changed;

private:
    void rebind();

    components::Component& owner_;
    host::IParameterBoundControl& control_;
    components::ComponentRef ref_;
    host::TVelControllerPort* port_ = nullptr;
    components::Component* portObject_ = nullptr;  // the same object, usable while it is destroyed
};

// The ControllerPort property every bound control publishes. Listed after the control's
// component base, so that the binding can register the finished control.
class BoundToPort {
public:
    host::TVelControllerPort* controllerPort() const { return binding_.port(); }
    void setControllerPort(host::TVelControllerPort* port) { binding_.set(port); }
    components::ComponentRef& portRef() { return binding_.ref(); }

protected:
    BoundToPort(components::Component& owner, host::IParameterBoundControl& control) : binding_(owner, control) {}
    ~BoundToPort() = default;
    PortBinding binding_;
};

}  // namespace vel::controls
