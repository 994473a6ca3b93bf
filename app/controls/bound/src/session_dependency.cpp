/*
 * Decides whether a control with a session dependency is enabled for a session type and a port
 * side. It returns current unchanged when the dependency is none or the type or side is unknown.
 */
#include "vel/controls/session_dependency.h"

namespace vel::controls {

const std::vector<std::string>& sessionDepencyNames() {
    static const std::vector<std::string> names = {"CSD_None", "CSD_EnableOnWeakSide", "CSD_EnableOnStrongSide"};
    return names;
}

bool sessionEnabled(int32_t sessionType, int32_t side, TControlSessionDepency dependency, bool current) {
    if (dependency == CSD_None) return current;
    switch (sessionType) {
    case 0:
    // Session types 0 and 1 enable every dependent control.
    case 1: return true;
    case 2:  // left weak
        // In type 2, side 1 is weak; for example, side 0 with CSD_EnableOnWeakSide gives false.
        if (side == 1) return dependency == CSD_EnableOnWeakSide;
        if (side == 0) return dependency == CSD_EnableOnStrongSide;
        return current;
    case 3:  // right weak
        // Type 3 mirrors type 2: side 0 is weak.
        if (side == 0) return dependency == CSD_EnableOnWeakSide;
        if (side == 1) return dependency == CSD_EnableOnStrongSide;
        return current;
    default: return current;
    }
}

}  // namespace vel::controls
