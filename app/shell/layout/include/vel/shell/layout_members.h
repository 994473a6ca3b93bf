// The members a window with a layout host publishes (to scripts, the inspector and the mapper):
// the properties LayoutMode, GUILayoutFileName, GUIScriptFileName and VBAHelper; the methods
// LoadGUILayoutFile, SaveGUILayoutFile, LoadGUIScript, SaveGUIScript and
// PanelEQualizerDisplayStatusChanged; and the script routines GetVBScriptFile, VBASleep,
// ShowLimitReachedDialog, ReadLevelDetector, ComponentExists and ExtraSettingsExecute, each by
// its declaration text.
//
//   VEL_CLASS(TMainform, components::TForm) ... ;
//   addLayoutMembers(TMainform::staticClass(),
//                    [](components::ReflectedObject& o) -> LayoutHost& { return dynamic_cast<TMainform&>(o).layout(); });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vel/components/reflect.h"

namespace vel::shell {

class LayoutHost;

void addLayoutMembers(components::ClassInfo& windowClass,
                      std::function<LayoutHost&(components::ReflectedObject&)> hostOf);

// The declarations of the script routines, in registration order.
const std::vector<std::string>& scriptRoutineDeclarations();

}  // namespace vel::shell
