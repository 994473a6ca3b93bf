// What the application registers with the script host before any form exists: the type
// TGraphMode and the routines of TVBATypeConverter, the controller port, TVBADynList and the gain
// and compression tables, each by its declaration text; string lists get Add, Clear, Count,
// Strings and Text. The main window's own routines come with its layout members
// (vel/shell/layout_members.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vel/components/component.h"
#include "vel/vbscript/variant.h"

namespace vel::script {

// A type registered for scripts: its name, size in bytes and, for an enumeration, its elements
// (which scripts see as constants of their ordinal).
struct ScriptType {
    std::string name;
    int32_t size;
    std::vector<std::string> elements;
};

// Registers everything (idempotent).
void registerScriptInterface();
// The registered types, in registration order.
const std::vector<ScriptType>& scriptTypes();

// VBAConverter: the converter component of the main window.
class TVBATypeConverter : public components::Component {
    VEL_OBJECT(TVBATypeConverter)
public:
    using Component::Component;
};

// VBAHelper: an empty data module offered to scripts.
class THelperModule : public components::Component {
    VEL_OBJECT(THelperModule)
public:
    using Component::Component;
};

}  // namespace vel::script
