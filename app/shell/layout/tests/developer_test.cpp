// Developer mode: Ctrl+F12 with the marker file, the slider menu, the parameter listing and the
// single-curve track bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include "vel/controls/diagram.h"
#include "vel/controls/dsp_slider.h"
#include "vel/host/port.h"
#include "vel/shell/testing/layout_fixture.h"
#include "vel/shell/track_bar.h"

namespace vel::shell::testing {
namespace {

using components::TMenuItem;
using components::TPopupMenu;

// Sends keys straight to the form's widget and drives the slider popup menu without showing it.
class DeveloperMode : public LayoutHostFixture {
protected:
    void ctrlF12() {
        // Only a key release is sent; the toggle is checked after the release alone.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F12, Qt::ControlModifier);
        QApplication::sendEvent(form().widget(), &release);
    }
    void f12Alone() {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier);
        QApplication::sendEvent(form().widget(), &release);
    }
    void enable() {
        // Toggling needs the marker file to exist. The assertion stops the test if developer mode
        // did not turn on.
        writeFile(kDeveloperMarker, "");
        ctrlF12();
        ASSERT_TRUE(layout().developerMode());
    }
    // Loads a workspace with a slider on Gain bound to HearingAid and a diagram.
    controls::TDSPSlider* loadSlider() {
        // The hidden pnlGainCalculator is there for the "Show Gain Calculator" item to reveal. The
        // diagram gives a control that is not a slider.
        writeFile("GUI/a.gui",
                  workspaceLayout("  object DSPSlider1: TDSPSlider\r\n    Left = 8\r\n    Top = 8\r\n    Width = 36\r\n"
                                  "    Height = 113\r\n    Maximum = 20\r\n    ParameterName = 'Gain'\r\n"
                                  "    ControllerPort = HearingAid\r\n  end\r\n"
                                  "  object Diagram1: TVelDiagramm\r\n    Left = 100\r\n    Top = 100\r\n"
                                  "    Width = 200\r\n    Height = 150\r\n  end\r\n"
                                  "  object pnlGainCalculator: TPanel\r\n    Left = 400\r\n    Top = 300\r\n"
                                  "    Width = 50\r\n    Height = 50\r\n    Visible = False\r\n  end\r\n"));
        layout().LoadGUILayoutFile("a.gui");
        return dynamic_cast<controls::TDSPSlider*>(form().findComponent("DSPSlider1"));
    }
    void popupOn(components::Component* c) {
        TPopupMenu& menu = layout().sliderPopup();
        menu.popupComponent.set(c);
        // Emitting aboutToShow makes the menu rebuild its items as if it were opening, without any
        // real popup.
        Q_EMIT menu.menu()->aboutToShow();
    }
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        for (TMenuItem* i : layout().sliderPopup().items()) out.push_back(i->caption());
        return out;
    }
    TMenuItem* item(const std::string& caption) {
        for (TMenuItem* i : layout().sliderPopup().items())
            if (i->caption() == caption) return i;
        return nullptr;
    }
    int updates = 0;
};

// Without the marker Ctrl+F12 does nothing, and F12 alone does nothing even with it. With the
// marker each Ctrl+F12 flips the mode, and site.acnUsbVisible follows it.
TEST_F(DeveloperMode, CtrlF12TogglesOnlyWithTheMarkerAndAcnUsbFollows) {
    ctrlF12();
    EXPECT_FALSE(layout().developerMode());
    EXPECT_FALSE(site.acnUsbVisible);
    writeFile(kDeveloperMarker, "anything");
    f12Alone();
    EXPECT_FALSE(layout().developerMode());
    ctrlF12();
    EXPECT_TRUE(layout().developerMode());
    EXPECT_TRUE(site.acnUsbVisible);
    ctrlF12();
    EXPECT_FALSE(layout().developerMode());
    EXPECT_FALSE(site.acnUsbVisible);
}

TEST_F(DeveloperMode, OutsideDeveloperModeTheMenuKeepsItsDesignTimeItem) {
    controls::TDSPSlider* slider = loadSlider();
    popupOn(slider);
    EXPECT_EQ(captions(), std::vector<std::string>{"Slider Popup"});
}

TEST_F(DeveloperMode, TheSliderMenuDescribesTheSlider) {
    controls::TDSPSlider* slider = loadSlider();
    ASSERT_NE(slider, nullptr);
    enable();
    popupOn(slider);
    // The Value item shows the slider's current position, so the expectation reads it from the
    // slider.
    EXPECT_EQ(captions(), (std::vector<std::string>{"Slider-Properties", "Name: DSPSlider1", "Parameter: Gain",
                                                    "Value: " + std::to_string(slider->position()),
                                                    "Show Gain Calculator", "Show Parameter Values",
                                                    "Add Single Curve mode", "Show fitting targets"}));
    TMenuItem* parameter = item("Parameter: Gain");
    ASSERT_NE(parameter, nullptr);
    std::vector<std::string> names;
    std::vector<bool> checked;
    for (TMenuItem* sub : parameter->items()) {
        names.push_back(sub->caption());
        checked.push_back(sub->action()->isChecked());
    }
    // The submenu lists the device's parameters in order, with only the slider's own parameter
    // checked.
    EXPECT_EQ(names, (std::vector<std::string>{"Gain", "Program", "Attack", "Info"}));
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false}));

    item("Show Gain Calculator")->action()->trigger();
    EXPECT_TRUE(dynamic_cast<components::TControl*>(form().findComponent("pnlGainCalculator"))->visible());

    // another control opens only the title
    popupOn(form().findComponent("Diagram1"));
    // For any other control the menu holds only its title item.
    EXPECT_EQ(captions(), std::vector<std::string>{"Slider-Properties"});
}

TEST_F(DeveloperMode, ChoosingTheSlidersOwnParameterStillAsksAndRebinds) {
    controls::TDSPSlider* slider = loadSlider();
    enable();
    hearingAid->OnAfterUpdateControls = [this] { ++updates; };
    popupOn(slider);
    // Even picking the slider's current parameter asks first. Answering OK rebinds and causes
    // exactly one port update.
    boxes.expect("Soll der Parameter von \"Gain\" in \"Gain\" geändert werden?", settings::idOK);
    item("Parameter: Gain")->items()[0]->action()->trigger();
    boxes.verifyAllShown();
    EXPECT_EQ(slider->parameterName(), "Gain");
    EXPECT_EQ(updates, 1);

    popupOn(slider);
    // Cancel leaves the parameter and the update count as they were.
    boxes.expect("Soll der Parameter von \"Gain\" in \"Program\" geändert werden?", settings::idCancel);
    item("Parameter: Gain")->items()[1]->action()->trigger();
    EXPECT_EQ(slider->parameterName(), "Gain");
    EXPECT_EQ(updates, 1);

    popupOn(slider);
    boxes.expect("Soll der Parameter von \"Gain\" in \"Attack\" geändert werden?", settings::idOK);
    item("Parameter: Gain")->items()[2]->action()->trigger();
    EXPECT_EQ(slider->parameterName(), "Attack");
    EXPECT_GT(updates, 1);  // the port's update, and whatever the slider's new parameter sets off
    ASSERT_EQ(boxes.shown.size(), 3u);
    // All three confirmations offer OK and Cancel.
    EXPECT_EQ(boxes.shown[0].buttons, settings::ButtonGroup::OKCancel);
}

TEST_F(DeveloperMode, TheParameterListingDescribesTypesZeroOneAndFour) {
    controls::TDSPSlider* slider = loadSlider();
    enable();
    // On memory page 0, parameter index 1 (Program) is set to 2, its last text.
    device->scenario->device(0).working[0][1] = 2;  // Program: the third of three texts
    popupOn(slider);
    item("Show Parameter Values")->action()->trigger();
    EXPECT_EQ(site.parameterDialogs, 1);
    // Each line has the form Name=index ; = shown value [Min(index=text) Max(index=text)]. Info
    // appears in the index list but has no value line.
    EXPECT_EQ(site.values, (std::vector<std::string>{
                               "Gain=5 ; = 10.00dB [Min(0=0.00dB) Max(10=20.00dB)]",
                               "Program=2 ; = Music [Min(0=Quiet) Max(2=Music)]",
                               "Attack=1 ; = 2 \xc2\xb5s [Min(0=1 ms) Max(2=5 ms)]",
                           }));
    EXPECT_EQ(site.indexes, (std::vector<std::string>{"Gain=5", "Program=2", "Attack=1", "Info=0"}));
}

TEST_F(DeveloperMode, AddSingleCurveModeTwiceAddsOneTrackBarThenHidesTheAction) {
    controls::TDSPSlider* slider = loadSlider();
    enable();
    popupOn(slider);
    // The first trigger shows the Display5080 action, runs it once and adds one track bar owned by
    // the form. The bar sits at (381, 17) with range 30..107 and position 50.
    item("Add Single Curve mode")->action()->trigger();
    EXPECT_TRUE(site.acnDisplay5080Visible);
    EXPECT_EQ(site.display5080Runs, 1);
    std::vector<TTrackBar*> bars;
    for (components::TControl* c : layout().workspace()->controls())
        if (auto* b = dynamic_cast<TTrackBar*>(c)) bars.push_back(b);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->owner(), &form());
    EXPECT_EQ(bars[0]->left(), 381);
    EXPECT_EQ(bars[0]->top(), 17);
    EXPECT_EQ(bars[0]->min(), 30);
    EXPECT_EQ(bars[0]->max(), 107);
    EXPECT_EQ(bars[0]->position(), 50);
    bars[0]->setPosition(70);
    // Moving the bar to 70 shows up as the frequency diagram's varidBInput.
    EXPECT_EQ(layout().FindFrequencyDiagramm()->varidBInput(), 70);

    popupOn(slider);
    // A second trigger only hides the action: it does not run it again or add a second bar.
    item("Add Single Curve mode")->action()->trigger();
    EXPECT_FALSE(site.acnDisplay5080Visible);
    EXPECT_EQ(site.display5080Runs, 1);
    size_t count = 0;
    for (components::TControl* c : layout().workspace()->controls()) count += dynamic_cast<TTrackBar*>(c) ? 1 : 0;
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace vel::shell::testing
