/*
 * Returns a fixed list of component class names and fills the class registry. Registration runs
 * once per process through call_once. It first adds the standard, control, bound-control,
 * assistant and script class sets. It then describes the track bar, the designer and the inspector
 * by reflection: their properties with getters and setters, references to other components by
 * class, string-list objects and event names.
 */
#include "vel/shell/layout_classes.h"

#include <mutex>

#include "vel/assistant/wizard_node.h"
#include "vel/components/controls.h"
#include "vel/controls/bound_classes.h"
#include "vel/controls/slider.h"
#include "vel/script/script_interface.h"
#include "vel/shell/designer.h"
#include "vel/shell/track_bar.h"

namespace vel::shell {

const std::vector<std::string>& layoutClassNames() {
    // Built on the first call and kept for the life of the process; every call returns a reference
    // to the same vector.
    static const std::vector<std::string> names = {
        "TLabel", "TEdit", "TMemo", "TButton", "TCheckBox", "TRadioButton", "TListBox", "TComboBox", "TGroupBox",
        "TPanel", "TRadioGroup", "TPageControl", "TBitBtn", "TSpeedButton", "TImage", "TShape", "TBevel",
        "TStaticText", "TDSPSlider", "TDSPCheckbox", "TDSPRadioButton", "TDSP_Panel", "TDSPAdvancedModeButton",
        "TVelProgrammingModeBox", "TVelDiagramm", "TNormalSlider", "TVelFittingWizardButton", "TDSP_GainTable",
        "TDSP_CompressionTable", "TScripter", "TVBLang", "TTabSheet", "TDSP_MuteButton", "TDSP_Chart",
    };
    return names;
}

void registerLayoutClasses() {
    static std::once_flag once;
    // Later calls, from any thread, return without registering anything a second time.
    std::call_once(once, [] {
        components::registerStandardClasses();
        controls::registerControlClasses();
        controls::registerBoundControlClasses();
        assistant::registerAssistantClasses();
        script::registerScriptInterface();

        // The track bar is described under TWinControl, with its range, its position and a change
        // event.
        VEL_CLASS_UNDER(TTrackBar, "TWinControl")
            .prop("Max", &TTrackBar::max, &TTrackBar::setMax, 10)
            .prop("Min", &TTrackBar::min, &TTrackBar::setMin, 0)
            .prop("Position", &TTrackBar::position, &TTrackBar::setPosition, 0)
            .event("OnChange");
        VEL_CLASS(TRFDesigner, components::Component)
            .prop("Active", &TRFDesigner::active, &TRFDesigner::setActive, false)
            .notStored()
            .ref("DesignControl", "TWinControl", &TRFDesigner::designControlRef)
            .ref("Inspector", "TRFCInspector", &TRFDesigner::inspectorRef)
            .prop("ShowNonVisual", &TRFDesigner::showNonVisual, &TRFDesigner::setShowNonVisual, false)
            .object("LockedControls", [](TRFDesigner& d) { return &d.lockedControls; })
            .object("TransparentControls", [](TRFDesigner& d) { return &d.transparentControls; })
            .object("ProtectedControls", [](TRFDesigner& d) { return &d.protectedControls; })
            .events({"OnChange", "OnComponentEditable", "OnControlDblClick", "OnAddControl", "OnSelectControl",
                     "OnKeyDown", "OnMessage", "OnContextPopup"});
        VEL_CLASS(TRFCInspector, components::Component)
            .ref("Root", "TComponent", &TRFCInspector::rootRef)
            .ref("Designer", "TRFDesigner", &TRFCInspector::designerRef)
            .ref("Scripter", "TRFCScripter", &TRFCInspector::scripterRef);
    });
}

}  // namespace vel::shell
