// What the window publishes and registers, written out as the window registers it.
#include <gtest/gtest.h>

#include "vel/components/reflect.h"
#include "vel/shell/layout_classes.h"
#include "vel/shell/layout_members.h"
#include "vel/shell/testing/layout_fixture.h"

namespace vel::shell::testing {
namespace {

// Each declaration is parsed only to get the routine's name. The registered method must then carry
// exactly that declaration text, so spacing and parameter spelling matter.
TEST(LayoutMembers, TheWindowsRoutinesAreDeclaredAsRegistered) {
    registerLayoutTestForm();
    const components::ClassInfo& cls = TLayoutTestForm::staticClass();
    for (const char* declaration : {
             "function GetVBScriptFile(Filename : String) : String;",
             "procedure VBASleep(Time : Integer);",
             "procedure ShowLimitReachedDialog;",
             "procedure ReadLevelDetector;",
             "function ComponentExists(ComponentName: String): Boolean;",
             "procedure ExtraSettingsExecute;",
         }) {
        const components::MethodInfo m = components::MethodInfo::parse(declaration);
        const components::MethodInfo* found = cls.findMethod(m.name);
        ASSERT_NE(found, nullptr) << declaration;
        EXPECT_EQ(found->declaration, declaration);
    }
    // These routines are checked only for presence and for a single parameter, not for their
    // declaration text.
    for (const char* method : {"LoadGUILayoutFile", "SaveGUILayoutFile", "LoadGUIScript", "SaveGUIScript",
                               "PanelEQualizerDisplayStatusChanged"}) {
        const components::MethodInfo* m = cls.findMethod(method);
        ASSERT_NE(m, nullptr) << method;
        EXPECT_EQ(m->params.size(), 1u) << method;
    }
    // Properties are checked for presence only.
    for (const char* property : {"LayoutMode", "GUILayoutFileName", "GUIScriptFileName", "VBAHelper"})
        EXPECT_NE(cls.findProperty(property), nullptr) << property;
}

// layoutClassNames must match the list in order. Each name must then be registered and must not be
// abstract.
TEST(LayoutClasses, TheThirtyFourClassesCanBeMade) {
    registerLayoutClasses();
    const std::vector<std::string> expected = {
        "TLabel", "TEdit", "TMemo", "TButton", "TCheckBox", "TRadioButton", "TListBox", "TComboBox", "TGroupBox",
        "TPanel", "TRadioGroup", "TPageControl", "TBitBtn", "TSpeedButton", "TImage", "TShape", "TBevel",
        "TStaticText", "TDSPSlider", "TDSPCheckbox", "TDSPRadioButton", "TDSP_Panel", "TDSPAdvancedModeButton",
        "TVelProgrammingModeBox", "TVelDiagramm", "TNormalSlider", "TVelFittingWizardButton", "TDSP_GainTable",
        "TDSP_CompressionTable", "TScripter", "TVBLang", "TTabSheet", "TDSP_MuteButton", "TDSP_Chart",
    };
    EXPECT_EQ(layoutClassNames(), expected);
    for (const std::string& name : expected) {
        const components::ClassInfo* cls = components::ClassRegistry::instance().find(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_FALSE(cls->isAbstract()) << name;
    }
    // TTrackBar is registered as well, though it is not in the layout class list.
    EXPECT_NE(components::ClassRegistry::instance().find("TTrackBar"), nullptr);
}

}  // namespace
}  // namespace vel::shell::testing
