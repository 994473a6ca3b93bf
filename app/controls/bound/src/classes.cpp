// The reflection tables of the parameter-bound controls.
#include "vel/controls/bound_classes.h"

#include "vel/controls/diagram.h"
#include "vel/controls/dsp_buttons.h"
#include "vel/controls/dsp_slider.h"
#include "vel/controls/dsp_tables.h"
#include "vel/controls/mode_switch.h"
#include "vel/controls/mute_button.h"
#include "vel/host/provider.h"

namespace vel::controls {

using components::TLabel;
using host::TVelControllerPort;

namespace {

// The names are listed by ordinal, like sessionDepencyNames, so their order must follow the values
// of the visible-mode enumeration; the first entry belongs to VM_If_Available, which is also the
// slider's default.
const std::vector<std::string> kVisibleMode = {"VM_If_Available", "VM_Always_visible", "VB_Always_Invisible"};

// The texts and ids both mode controls publish.
template <class C>
void modeTexts(components::ClassBuilder<C>& b) {
    // Works for any class with a texts() member, so TDSPAdvancedModeButton and
    // TVelProgrammingModeBox publish the same six properties. The two message defaults are taken
    // from a default-constructed ModeSwitchTexts, so the stored default always equals the struct's
    // initial text. The numeric defaults are written out here and have to match the struct by
    // hand.
    b.prop("LangID_Standard", [](C& c) { return c.texts().langIdStandard; },
           [](C& c, int32_t v) { c.texts().langIdStandard = v; }, 1710)
        .prop("LangID_Advanced", [](C& c) { return c.texts().langIdAdvanced; },
              [](C& c, int32_t v) { c.texts().langIdAdvanced = v; }, 1711)
        .prop("LangID_MsgStandard", [](C& c) { return c.texts().langIdMsgStandard; },
              [](C& c, int32_t v) { c.texts().langIdMsgStandard = v; }, 1702)
        .prop("LangID_MsgAdvanced", [](C& c) { return c.texts().langIdMsgAdvanced; },
              [](C& c, int32_t v) { c.texts().langIdMsgAdvanced = v; }, 1703)
        .prop("SwitchToAdvancedMsg", [](C& c) { return c.texts().switchToAdvancedMsg; },
              [](C& c, std::string v) { c.texts().switchToAdvancedMsg = std::move(v); },
              ModeSwitchTexts{}.switchToAdvancedMsg)
        .prop("SwitchToStandardMsg", [](C& c) { return c.texts().switchToStandardMsg; },
              [](C& c, std::string v) { c.texts().switchToStandardMsg = std::move(v); },
              ModeSwitchTexts{}.switchToStandardMsg);
}

// Registers every bound class except the tables and the diagram, which registerBoundControlClasses
// adds through their own functions.
void registerSliderAndButtons() {
    using S = TDSPSlider;
    // ReversedValue and Caption are notStored because they hold no state of their own:
    // ReversedValue is computed from Position and Reverse, and Caption reads and writes the
    // display label's caption. Only those sources are streamed.
    VEL_CLASS(TDSPSlider, TSimpleSlider)
        .prop("ParameterName", &S::parameterName, &S::setParameterName, "")
        .ref<TVelControllerPort>("ControllerPort", &S::portRef)
        .prop("ParamUnit", &S::paramUnit, &S::setParamUnit, "")
        .prop("Reverse", &S::reverse, &S::setReverse, false)
        .prop("ReversedValue", &S::reversedValue, &S::setReversedValue)
        .notStored()
        .ref<TLabel>("ValueLabel", &S::valueLabelRef)
        .ref<TLabel>("DisplayLabel", &S::displayLabelRef)
        .prop("Caption", &S::displayCaption, &S::setDisplayCaption)
        .notStored()
        .prop("FormatString", &S::formatString, &S::setFormatString, "")
        .enumeration("VisibleMode", kVisibleMode, &S::visibleMode, &S::setVisibleMode, VM_If_Available)
        .prop("ValueAccuracy", &S::valueAccuracy, &S::setValueAccuracy, 0)
        .events({"OnAfterParameterChanged", "OnAfterUpdateComponent"})
        .prop("EnablePrint", &S::enablePrint, &S::setEnablePrint, false)
        .prop("PrintIndex", &S::printIndex, &S::setPrintIndex, -1)
        .prop("LanguageID", &S::languageId, &S::setLanguageId, -1)
        .enumeration("SessionDepency", sessionDepencyNames(), &S::sessionDepency, &S::setSessionDepency, CSD_None);

    using C = TDSPCheckbox;
    VEL_CLASS(TDSPCheckbox, components::TCheckBox)
        .prop("ParameterName", &C::parameterName, &C::setParameterName, "")
        .ref<TVelControllerPort>("ControllerPort", &C::portRef)
        .prop("UserCanModify", &C::userCanModify, &C::setUserCanModify, true);

    using R = TDSPRadioButton;
    // SelectValue defaults to 999, and the stored default has to match the member's initial value,
    // or streaming would treat the value as changed.
    VEL_CLASS(TDSPRadioButton, components::TRadioButton)
        .ref<TVelControllerPort>("ControllerPort", &R::portRef)
        .prop("ParameterName", &R::parameterName, &R::setParameterName, "")
        .prop("SelectValue", &R::selectValue, &R::setSelectValue, 999)
        .prop("UserCanModify", &R::userCanModify, &R::setUserCanModify, true);

    using P = TDSP_Panel;
    VEL_CLASS(TDSP_Panel, components::TCustomPanel)
        .ref<TVelControllerPort>("ControllerPort", &P::portRef)
        .prop("DisplayStatus", &P::displayStatus, &P::setDisplayStatus, 0)
        .event("OnDisplayStatusChanged");

    using A = TDSPAdvancedModeButton;
    // Built in separate statements rather than one chain, so that modeTexts can add the shared
    // texts to the same builder.
    auto button = VEL_CLASS(TDSPAdvancedModeButton, components::TSpeedButton);
    button.ref<TVelControllerPort>("ControllerPort", &A::portRef);
    modeTexts(button);

    using M = TVelProgrammingModeBox;
    auto box = VEL_CLASS(TVelProgrammingModeBox, components::TCustomRadioGroup);
    box.ref<TVelControllerPort>("ControllerPort", &M::portRef);
    modeTexts(box);
    box.events({"OnBeforeSwitch", "OnAfterSwitch", "OnSwitchToAdvanced", "OnSwitchToStandard"});

    using U = TDSP_MuteButton;
    // The four pictures are published as objects through pointers to the bitmaps the button owns,
    // so reading a form writes into those bitmaps rather than replacing them. The two LangID
    // defaults repeat the member initializers in mute_button.h and must stay equal to them.
    VEL_CLASS(TDSP_MuteButton, components::TSpeedButton)
        .prop("ParameterName", &U::parameterName, &U::setParameterName, "")
        .object("Left_EnableBitmap", [](U& u) { return &u.leftEnableBitmap(); })
        .object("Right_EnableBitmap", [](U& u) { return &u.rightEnableBitmap(); })
        .object("Left_DisableBitmap", [](U& u) { return &u.leftDisableBitmap(); })
        .object("Right_DisableBitmap", [](U& u) { return &u.rightDisableBitmap(); })
        .ref<TVelControllerPort>("ControllerPort", &U::portRef)
        .ref<TLabel>("StatusLabel", &U::statusLabelRef)
        .prop("LangID_Enable", &U::langIdEnable, &U::setLangIdEnable, 1633)
        .prop("LangID_Disable", &U::langIdDisable, &U::setLangIdDisable, 1632);
}

}  // namespace

// Idempotent: the static flag is set before any work, so a repeated call, including one reached
// from inside the registration below, returns at once. The base control classes and the host
// classes are registered first, so that the classes added afterwards can refer to types such as
// TLabel and TVelControllerPort.
void registerBoundControlClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    registerControlClasses();
    host::registerHostClasses();
    registerSliderAndButtons();
    registerTableClasses();
    registerDiagramClasses();
}

}  // namespace vel::controls
