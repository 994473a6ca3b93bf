// Events of real components run script routines: named in the layout, or by AutoAssign.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "vel/components/layout.h"
#include "vel/host/port.h"
#include "vel/settings/translator.h"

namespace vel::script::testing {
namespace {

using components::TButton;
using components::Value;

// loadButton creates buttons through the layout loader, so OnClick is set the same way a layout
// text sets it.
class Events : public ScriptFixture {
protected:
    TButton* loadButton(const std::string& name, const std::string& handler) {
        std::string text = "object " + name + ": TButton\r\n  Left = 8\r\n  Top = 8\r\n  Width = 75\r\n  Height = 25\r\n";
        // With an empty handler the button has no OnClick entry, so only AutoAssign can find a
        // routine.
        if (!handler.empty()) text += "  OnClick = " + handler + "\r\n";
        text += "end\r\n";
        // Null when the loaded object is not a TButton.
        return dynamic_cast<TButton*>(components::loadLayoutText(form(), &form(), text));
    }
};

// The layout names DoClick, and the script Sub receives the button as Sender.
TEST_F(Events, AHandlerNamedInTheLayoutRunsTheScriptSub) {
    TButton* button = loadButton("btnA", "DoClick");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(load("Dim clicked\nSub DoClick(Sender)\nclicked = Sender.Name & TypeName(Sender)\nEnd Sub"));
    button->click();
    EXPECT_EQ(global("clicked"), "btnATButton");
}

// btnTest_Click is found from the component name plus the event OnClick with "On" removed.
TEST_F(Events, AutoAssignRunsComponentUnderscoreEvent) {
    TButton* button = loadButton("btnTest", "");
    ASSERT_TRUE(load("Dim n\nSub btnTest_Click()\nn = n + 1\nEnd Sub"));
    // hasEventTarget is true only for events that have a matching routine, and there is no
    // btnTest_DblClick.
    EXPECT_TRUE(button->hasEventTarget("OnClick"));
    EXPECT_FALSE(button->hasEventTarget("OnDblClick"));
    button->click();
    button->click();
    EXPECT_EQ(global("n"), "2");
    // With AutoAssign off, a click runs nothing and the button no longer reports a target.
    scripter->setAutoAssign(false);
    button->click();
    EXPECT_EQ(global("n"), "2");
    EXPECT_FALSE(button->hasEventTarget("OnClick"));
}

// When the form has a method named ButtonClick, the event goes there, and the script Sub of the
// same name does not run.
TEST_F(Events, TheOwnersMethodBeatsAScriptRoutineOfThatName) {
    TButton* button = loadButton("btnB", "ButtonClick");
    ASSERT_TRUE(load("Dim script\nSub ButtonClick(Sender)\nscript = True\nEnd Sub"));
    button->click();
    EXPECT_EQ(form().clicks, 1);
    EXPECT_EQ(form().lastSender, "btnB");
    EXPECT_EQ(global("script"), "");
}

// Sender comes first, then the fired values. btnC_Click takes all three. btnC_DblClick takes only
// Sender, so the 5 and 2.5 are dropped. btnC_Resize declares four parameters but gets two, so 450
// is reported and its body never runs.
TEST_F(Events, SenderFirstThenTheValuesFewerParametersDropTheRestMoreGive450) {
    TButton* button = loadButton("btnC", "");
    ASSERT_TRUE(load("Dim r, d, never\nSub btnC_Click(Sender, A, B)\nr = Sender.Name & A & B\nEnd Sub\n"
                     "Sub btnC_DblClick(Sender)\nd = Sender.Name\nEnd Sub\n"
                     "Sub btnC_Resize(Sender, A, B, C)\nnever = True\nEnd Sub"));
    button->fireEvent("OnClick", {Value::of(int32_t{5}), Value::of("x")});
    EXPECT_EQ(global("r"), "btnC5x");
    button->fireEvent("OnDblClick", {Value::of(int32_t{5}), Value::of(2.5)});
    EXPECT_EQ(global("d"), "btnC");
    button->fireEvent("OnResize", {Value::of(int32_t{1})});
    EXPECT_EQ(global("never"), "");
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].number, 450);
}

TEST_F(Events, AnUnhandledErrorReachesTheSinkWithItsLine) {
    TButton* button = loadButton("btnD", "");
    ASSERT_TRUE(load("Dim z\nSub btnD_Click\nx = 1\ny = x / 0\nz = 3\nEnd Sub"));
    button->click();
    ASSERT_EQ(scriptErrors().size(), 1u);
    const vbs::ScriptError e = scriptErrors()[0];
    EXPECT_EQ(e.number, 11);
    EXPECT_EQ(e.line, 4);
    EXPECT_EQ(e.column, 7);
    // The message carries the source name given by load, plus the line and column.
    EXPECT_STREQ(e.what(), "VBScript error 11 in test.bas, line 4, column 7: Division by zero");
    EXPECT_EQ(global("z"), "");
}

TEST_F(Events, ASourceThatDoesNotCompileIsKeptAndRunsNothing) {
    TButton* button = loadButton("btnE", "");
    ASSERT_TRUE(load("Dim clicked\nSub btnE_Click\nclicked = True\nEnd Sub"));
    // The failing source replaces the old one. Its text is kept, but the new engine holds no
    // routines and no globals, so the click runs nothing and x is missing.
    EXPECT_FALSE(load("x = 1\nSub btnE_Click\nIf x Then\nEnd Sub"));
    EXPECT_EQ(scripter->source(), u"x = 1\nSub btnE_Click\nIf x Then\nEnd Sub");
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].line, 4);
    button->click();
    EXPECT_EQ(global("clicked"), "<none>");
    EXPECT_EQ(global("x"), "<none>");
}

// Each MsgBox is shown through the translator with the icon and buttons taken from its buttons
// value. The translator's answer goes back to the script.
TEST_F(Events, MsgBoxGoesThroughTheTranslator) {
    settings::TTranslator translator{settings::TTranslator::Empty{}};
    scripter->setTranslator(&translator);
    boxes.expect("Stop?", settings::idNo);
    boxes.expect("Careful", settings::idOK);
    boxes.expect("Note", settings::idCancel);
    boxes.expect("Sure?", settings::idRetry);
    boxes.expect("Plain", settings::idOK);
    // vbCritical + vbYesNo gives an error icon with Yes and No. vbYesNoCancel alone gives no icon.
    // The title argument is dropped.
    ASSERT_TRUE(load("a = MsgBox(\"Stop?\", vbCritical + vbYesNo)\n"
                     "b = MsgBox(\"Careful\", vbExclamation)\n"
                     "c = MsgBox(\"Note\", vbInformation + vbOKCancel)\n"
                     "d = MsgBox(\"Sure?\", vbQuestion + vbRetryCancel, \"ignored title\")\n"
                     "MsgBox \"Plain\", vbYesNoCancel\n"
                     "r = a & b & c & d & (a = vbNo)"));
    boxes.verifyAllShown();
    // The answers No, OK, Cancel and Retry read as 7, 1, 2 and 4.
    EXPECT_EQ(global("r"), "7124True");
    ASSERT_EQ(boxes.shown.size(), 5u);
    using settings::ButtonGroup;
    using settings::MessageIcon;
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(boxes.shown[0].buttons, ButtonGroup::YesNo);
    EXPECT_EQ(boxes.shown[1].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes.shown[1].buttons, ButtonGroup::OK);
    EXPECT_EQ(boxes.shown[2].icon, MessageIcon::Information);
    EXPECT_EQ(boxes.shown[2].caption, "Information");
    EXPECT_EQ(boxes.shown[2].buttons, ButtonGroup::OKCancel);
    EXPECT_EQ(boxes.shown[3].caption, "Confirmation");
    EXPECT_EQ(boxes.shown[3].buttons, ButtonGroup::RetryCancel);
    EXPECT_EQ(boxes.shown[4].icon, MessageIcon::None);
    EXPECT_EQ(boxes.shown[4].buttons, ButtonGroup::YesNoCancel);
}

// The button's owner chain never reaches the scripter's form, so belongsToForm rejects it and
// btnF_Click does not run.
TEST_F(Events, EventsOfAnotherFormAreNotTheScripts) {
    auto other = std::make_unique<components::TForm>();
    other->setName("OtherForm");
    auto* button = new TButton(other.get());
    button->setName("btnF");
    ASSERT_TRUE(load("Dim clicked\nSub btnF_Click\nclicked = True\nEnd Sub"));
    button->click();
    EXPECT_EQ(global("clicked"), "");
}

// The script routine passes the step text to ExecuteGlobal. The text runs in the global scope, so
// it sets the device parameter and the global stepped.
TEST_F(Events, AStepScriptRunsThroughExecuteGlobal) {
    auto s = connectFake();
    auto* hearingAid = new host::TVelControllerPort(&form());
    hearingAid->setName("HearingAid");
    hearingAid->setProvider(provider.get());
    TButton* button = loadButton("Wizard1", "");
    ASSERT_TRUE(load("Sub Wizard1_ExecuteScript(Sender, Script)\nExecuteGlobal Script\nEnd Sub"));
    button->fireEvent("OnExecuteScript", {Value::of("HearingAid.SetParameterValues \"Gain\", 4 : stepped = True")});
    EXPECT_EQ(value(*s, 0, u"Gain"), 4);
    EXPECT_EQ(global("stepped"), "True");
}

}  // namespace
}  // namespace vel::script::testing
