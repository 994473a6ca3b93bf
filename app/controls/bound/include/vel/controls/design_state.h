// What a bound control remembers for IParameterBoundControl::RestoreDesignState. No part of the
// program saves it, so a restore at first blanks the control: no name, invisible, disabled, all
// bounds 0.
#pragma once

#include <cstdint>
#include <string>

#include "vel/components/controls.h"

namespace vel::controls {

struct DesignState {
    std::string name;
    bool visible = false;
    bool enabled = false;
    int32_t top = 0;
    int32_t left = 0;
    int32_t width = 0;
    int32_t height = 0;

    // The control's state now, with the parameter name it is bound to.
    static DesignState of(const components::TControl& c, std::string name = {}) {
        return {std::move(name), c.visible(), c.enabled(), c.top(), c.left(), c.width(), c.height()};
    }
    // Writes Visible, Enabled, Top, Left and, with `size`, Width and Height back through the
    // setters (the name is the caller's).
    void restore(components::TControl& c, bool size) const {
        c.setVisible(visible);
        c.setEnabled(enabled);
        c.setTop(top);
        c.setLeft(left);
        if (!size) return;
        c.setWidth(width);
        c.setHeight(height);
    }
};

}  // namespace vel::controls
