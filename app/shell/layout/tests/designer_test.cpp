// The designer: switched on by a script, the selection in the window's caption, controls placed
// and bound to HearingAid, locked, transparent and protected components.
#include <gtest/gtest.h>

#include "vel/controls/dsp_buttons.h"
#include "vel/controls/dsp_slider.h"
#include "vel/host/port.h"
#include "vel/shell/designer.h"
#include "vel/shell/testing/layout_fixture.h"

namespace vel::shell::testing {
namespace {

using components::Component;
using components::TControl;

// Each test starts with a workspace holding one button, btnTest, at (8, 8) sized 75 x 25, and
// counts HearingAid's update callbacks.
class Designer : public LayoutHostFixture {
protected:
    void SetUp() override {
        writeFile("GUI/a.gui", workspaceLayout("  object btnTest: TButton\r\n    Left = 8\r\n    Top = 8\r\n"
                                               "    Width = 75\r\n    Height = 25\r\n  end\r\n"));
        // The file is written under GUI/ and loaded by its bare name.
        layout().LoadGUILayoutFile("a.gui");
        // The counter is hooked up after loading, so updates caused by the load itself are not
        // counted.
        hearingAid->OnAfterUpdateControls = [this] { ++updates; };
    }
    TRFDesigner& designer() { return layout().designer(); }
    int updates = 0;
};

TEST_F(Designer, AScriptSwitchesItOn) {
    EXPECT_FALSE(designer().active());
    // The script sets the property and then reads it back into the global r, which is checked as
    // the text "True".
    ASSERT_TRUE(runScript("cmpFormDesigner.Active = True\r\nr = cmpFormDesigner.Active"));
    EXPECT_TRUE(designer().active());
    EXPECT_EQ(scriptGlobal("r"), "True");
    EXPECT_EQ(designer().designControl(), layout().workspace());
    ASSERT_TRUE(runScript("cmpFormDesigner.Active = False"));
    EXPECT_FALSE(designer().active());
}

TEST_F(Designer, TheSelectionShowsInTheCaption) {
    designer().setActive(true);
    ASSERT_TRUE(designer().select(form().findComponent("btnTest")));
    EXPECT_EQ(form().caption(), "Name: btnTest; Class: TButton; Left: 8; Top: 8; Width: 75; Height: 25");
    // Moving by (10, 2) takes Left from 8 to 18 and Top from 8 to 10; the size stays 75 x 25.
    designer().moveSelection(10, 2);
    EXPECT_EQ(form().caption(), "Name: btnTest; Class: TButton; Left: 18; Top: 10; Width: 75; Height: 25");
    Component* placed = designer().addControl("TScripter", nullptr, QPoint(0, 0));
    ASSERT_NE(placed, nullptr);
    // A non-visual component's caption shows only name and class. It is the first TScripter
    // placed, so it gets the name Scripter1.
    EXPECT_EQ(form().caption(), "Name: Scripter1; Class: TScripter");
    designer().select(nullptr);
    EXPECT_EQ(form().caption(), "[no selected controls]");
    // the workspace is locked
    EXPECT_FALSE(designer().select(layout().workspace()));
    EXPECT_EQ(designer().selection(), nullptr);
}

TEST_F(Designer, APlacedSliderIsBoundToHearingAidWithOneUpdate) {
    designer().setActive(true);
    // Placed at (100, 50), the slider gets the name DSPSlider1, the workspace as parent,
    // HearingAid as its port, and causes exactly one update.
    Component* c = designer().addControl("TDSPSlider", nullptr, QPoint(100, 50));
    auto* slider = dynamic_cast<controls::TDSPSlider*>(c);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->name(), "DSPSlider1");
    EXPECT_EQ(slider->parent(), layout().workspace());
    EXPECT_EQ(slider->left(), 100);
    EXPECT_EQ(slider->controllerPort(), hearingAid);
    EXPECT_EQ(updates, 1);
    // An unknown class and TTrackBar are both refused with nullptr.
    EXPECT_EQ(designer().addControl("TNoSuchClass", nullptr, QPoint()), nullptr);
    EXPECT_EQ(designer().addControl("TTrackBar", nullptr, QPoint()), nullptr);
}

TEST_F(Designer, APlacedCheckboxWithAPortKeepsItAndNothingUpdates) {
    // OtherPort is on side 1, so a binding to it is easy to tell apart from HearingAid.
    auto* other = new host::TVelControllerPort(&form());
    other->setName("OtherPort");
    other->setProvider(hostComponent);
    other->SetSide(1);
    auto* box = new controls::TDSPCheckbox(&form());
    box->setName("DSPCheckbox1");
    box->setControllerPort(other);
    // Resets the counter so only the placement below is measured.
    updates = 0;
    designer().place(box, nullptr, QPoint(20, 20));
    EXPECT_EQ(box->controllerPort(), other);
    EXPECT_EQ(box->parent(), layout().workspace());
    EXPECT_EQ(updates, 0);
    // without a port it is bound
    Component* fresh = designer().addControl("TDSPCheckbox", nullptr, QPoint(40, 40));
    EXPECT_EQ(dynamic_cast<controls::TDSPCheckbox*>(fresh)->controllerPort(), hearingAid);
    EXPECT_EQ(updates, 1);
}

TEST_F(Designer, ProtectedAndTransparentComponents) {
    // A component named btnRead can be selected but neither deleted nor renamed. The deletable
    // btnTest serves as the contrast.
    auto* hipro = new components::TButton(&form());
    hipro->setName("btnRead");
    hipro->setParent(layout().workspace());
    ASSERT_TRUE(designer().select(hipro));
    EXPECT_FALSE(designer().deleteSelection());
    EXPECT_FALSE(designer().rename(*hipro, "Other"));
    EXPECT_EQ(hipro->name(), "btnRead");
    ASSERT_TRUE(designer().select(form().findComponent("btnTest")));
    EXPECT_TRUE(designer().deleteSelection());
    EXPECT_EQ(form().findComponent("btnTest"), nullptr);

    std::vector<std::string> listed;
    // With non-visual components shown, Provider and RFCScripter are still left out, while
    // HearingAid is listed exactly once.
    designer().setShowNonVisual(true);
    for (Component* c : designer().listed()) listed.push_back(c->name());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Provider"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "RFCScripter"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "HearingAid"), 1);
    // VBLang cannot be edited; HearingAid can.
    EXPECT_FALSE(designer().isEditable(*form().findComponent("VBLang")));
    EXPECT_TRUE(designer().isEditable(*form().findComponent("HearingAid")));
}

TEST_F(Designer, TheInspectorEditsThroughTheTables) {
    TRFCInspector& inspector = layout().inspector();
    Component* button = form().findComponent("btnTest");
    designer().select(button);
    EXPECT_EQ(inspector.inspected(), button);
    auto rows = inspector.rows();
    ASSERT_FALSE(rows.empty());
    // Name is the first row; the other rows are only checked for presence.
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Name", "btnTest"}));
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<std::string, std::string>{"Left", "8"}), rows.end());
    std::string error;
    EXPECT_TRUE(inspector.setText("Caption", "Go", error)) << error;
    EXPECT_TRUE(inspector.setText("Font.Color", "clRed", error)) << error;
    EXPECT_TRUE(inspector.setText("Align", "alBottom", error)) << error;
    // An invalid enumeration value is refused and fills error with a message.
    EXPECT_FALSE(inspector.setText("Align", "alNowhere", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(inspector.setText("PopupMenu", "SliderPopup", error)) << error;
    // The PopupMenu reference accepts the SliderPopup component by name but refuses HearingAid.
    EXPECT_FALSE(inspector.setText("PopupMenu", "HearingAid", error));
    EXPECT_TRUE(inspector.setText("OnClick", "DoIt", error)) << error;
    EXPECT_TRUE(inspector.setText("Name", "btnGo", error)) << error;
    auto* b = dynamic_cast<components::TButton*>(button);
    EXPECT_EQ(b->caption(), "Go");
    // "clRed" ends up as the font colour value 0x0000FF.
    EXPECT_EQ(b->font().color, 0x0000FF);
    EXPECT_EQ(b->align(), components::alBottom);
    EXPECT_EQ(b->popupMenuRef().get(), &layout().sliderPopup());
    // An event property stores the handler's name as given.
    EXPECT_EQ(b->eventHandler("OnClick"), "DoIt");
    EXPECT_EQ(b->name(), "btnGo");
    designer().select(form().findComponent("VBLang"));
    // Properties of a non-editable component refuse changes.
    EXPECT_FALSE(inspector.setText("Tag", "1", error));
}

}  // namespace
}  // namespace vel::shell::testing
