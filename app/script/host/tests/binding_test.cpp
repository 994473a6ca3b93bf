// Scripts reach real components through the reflection tables only.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "vel/controls/dsp_tables.h"
#include "vel/host/port.h"

namespace vel::script::testing {
namespace {

using components::TButton;
using components::TEdit;
using components::TLabel;
using components::TMemo;
using components::TPanel;

// Adds to the fixture a connected fake device port named HearingAid and a converter named
// VBAConverter. Both are owned by the form, so scripts reach them by name like any other control.
class Binding : public ScriptFixture {
protected:
    void SetUp() override {
        // scenario is the fake device that value() reads parameter values back from.
        scenario = connectFake();
        hearingAid = new host::TVelControllerPort(&form());
        hearingAid->setName("HearingAid");
        hearingAid->setProvider(provider.get());
        converter = new TVBATypeConverter(&form());
        converter->setName("VBAConverter");
    }

    std::shared_ptr<testkit::FakeScenario> scenario;
    host::TVelControllerPort* hearingAid = nullptr;
    TVBATypeConverter* converter = nullptr;
};

// Each case writes a property from the script and reads it back. r checks what the script sees,
// and state checks the real component.
TEST_F(Binding, EveryPropertyKindReadsAndWrites) {
    auto* edit = make<TEdit>("Edit1");
    auto* memo = make<TMemo>("Memo1");
    auto* panel = make<TPanel>("Panel1");
    auto* button = make<TButton>("Button1");
    auto* label = make<components::TLabel>("Label1");

    struct Case {
        const char* code;     // run, then r is compared
        const char* r;        // expected CStr(r)
        std::function<bool()> state;
    };
    // Integer properties round fractions half to even (12.5 to 12, 13.5 to 14) and read back as
    // Long, VarType 3. Enumerations take a name or an ordinal and read back as the ordinal. Sets
    // take a bitmask or a bracketed list of names, so [akTop,akBottom] reads back as 10. Colors
    // take a number or a name; clBlue is stored as 0xFF0000 and reads back as 16711680. Object
    // properties take Set with a component or Nothing, and event properties hold the handler name
    // as text.
    const std::vector<Case> cases = {
        {"Edit1.Left = 12.5 : r = Edit1.Left", "12", [&] { return edit->left() == 12; }},
        {"Edit1.Width = 13.5 : r = VarType(Edit1.Width)", "3", [&] { return edit->width() == 14; }},
        {"Edit1.Text = \"abc\" : r = Edit1.Text & TypeName(Edit1.Text)", "abcString", [&] { return edit->text() == "abc"; }},
        {"Edit1.Visible = False : r = Edit1.Visible", "False", [&] { return !edit->visible(); }},
        {"Edit1.Enabled = 0 : r = Edit1.Enabled", "False", [&] { return !edit->enabled(); }},
        {"Panel1.Align = \"alTop\" : r = Panel1.Align", "1", [&] { return panel->align() == components::alTop; }},
        {"Panel1.Align = 5 : r = Panel1.Align", "5", [&] { return panel->align() == components::alClient; }},
        {"Panel1.BevelOuter = \"bvLowered\" : r = Panel1.BevelOuter", "1", [&] { return panel->bevelOuter == 1; }},
        {"Panel1.Anchors = 5 : r = Panel1.Anchors", "5",
         [&] { return panel->anchors() == (components::akLeft | components::akRight); }},
        {"Panel1.Anchors = \"[akTop,akBottom]\" : r = Panel1.Anchors", "10",
         [&] { return panel->anchors() == (components::akTop | components::akBottom); }},
        {"Panel1.Color = &HFF : r = Panel1.Color", "255", [&] { return panel->color() == 0xFF; }},
        {"Panel1.Color = \"clBlue\" : r = Panel1.Color", "16711680", [&] { return panel->color() == 0xFF0000; }},
        {"Edit1.Font.Color = 255 : r = Edit1.Font.Color", "255", [&] { return edit->font().color == 255; }},
        {"Edit1.Font.Style = 3 : r = TypeName(Edit1.Font)", "TFont", [&] { return edit->font().style == 3u; }},
        {"Memo1.Lines.Clear : Memo1.Lines.Add \"one\" : Memo1.Lines.Add \"two\"\n"
         "r = Memo1.Lines.Count & Memo1.Lines.Strings(1)",
         "2two", [&] { return memo->lines.lines() == std::vector<std::string>{"one", "two"}; }},
        {"Memo1.Lines.Text = \"a\" & vbCrLf & \"b\" : r = \"\" : For Each l In Memo1.Lines : r = r & l & \";\" : Next",
         "a;b;", [&] { return memo->lines.count() == 2; }},
        {"Set Label1.FocusControl = Edit1 : r = TypeName(Label1.FocusControl) & Label1.FocusControl.Name", "TEditEdit1",
         [&] { return label->focusControl.get() == edit; }},
        {"Set Label1.FocusControl = Nothing : r = Label1.FocusControl Is Nothing", "True",
         [&] { return label->focusControl.get() == nullptr; }},
        {"Button1.OnClick = \"DoIt\" : r = Button1.OnClick", "DoIt",
         [&] { return button->eventHandler("OnClick") == "DoIt"; }},
        {"Button1.Caption = 42 : r = Button1.Caption", "42", [&] { return button->caption() == "42"; }},
        {"r = TypeName(TestForm) & TestForm.Button1.Name & (TestForm Is TestForm)", "TTestFormButton1True",
         [] { return true; }},
    };
    // Each load replaces the whole source and engine. Globals such as r never carry over from the
    // previous case, but the components and their changed properties do.
    for (const Case& c : cases) {
        // On failure the message shows the last error that reached the sink.
        ASSERT_TRUE(load(c.code)) << c.code << ": " << (errors.empty() ? "" : host::errorText(errors.back()));
        EXPECT_EQ(global("r"), c.r) << c.code;
        EXPECT_TRUE(c.state()) << c.code;
    }
}

// Each bad assignment raises a script error. On Error Resume Next turns it into an Err.Number,
// which is captured before Err.Clear.
TEST_F(Binding, BadPropertyValuesAreScriptErrors) {
    make<TPanel>("Panel1");
    make<TEdit>("Edit1");
    ASSERT_TRUE(load("On Error Resume Next\n"
                     "Panel1.Align = \"alNowhere\" : a = Err.Number : Err.Clear\n"
                     "Panel1.Align = 9 : b = Err.Number : Err.Clear\n"
                     "Edit1.Left = 2147483648 : c = Err.Number : Err.Clear\n"
                     "Set Edit1.Font = Nothing : d = Err.Number : Err.Clear\n"
                     "Edit1.Nonsense = 1 : e = Err.Number : Err.Clear\n"
                     "Set Panel1.PopupMenu = Edit1 : f = Err.Number : Err.Clear\n"
                     "Panel1 = 1 : g = Err.Number"));
    // An unknown enumeration name and an out-of-range ordinal both give 380.
    EXPECT_EQ(global("a"), "380");
    EXPECT_EQ(global("b"), "380");
    // 2147483648 is one past the largest Long, so assigning it to Left overflows with error 6.
    EXPECT_EQ(global("c"), "6");
    // Setting Font to Nothing gives 450. An unknown property gives 438, a component of the wrong
    // class gives 13, and assigning to the component itself gives 501.
    EXPECT_EQ(global("d"), "450");
    EXPECT_EQ(global("e"), "438");
    EXPECT_EQ(global("f"), "13");
    EXPECT_EQ(global("g"), "501");
}

// Integer method arguments round like properties: 2.5 becomes 2 and 3.5 becomes 4. A numeric
// string converts, and True passes as -1.
TEST_F(Binding, IntegerArgumentsRoundHalfToEvenAndOverflow) {
    const std::vector<std::pair<const char*, int32_t>> cases = {{"2.5", 2}, {"3.5", 4}, {"\"7\"", 7}, {"True", -1}};
    for (const auto& [argument, expected] : cases) {
        ASSERT_TRUE(load(std::string("HearingAid.SetParameterValues \"Gain\", ") + argument));
        EXPECT_EQ(value(*scenario, 0, u"Gain"), expected) << argument;
    }
    EXPECT_FALSE(load("HearingAid.SetParameterValues \"Gain\", 2147483648"));
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].number, 6);
    EXPECT_EQ(scriptErrors()[0].line, 1);
    // Too few arguments give 450, and so do too many, as the next call shows.
    ASSERT_TRUE(load("On Error Resume Next\nHearingAid.SetParameterValues \"Gain\"\nr = Err.Number"));
    EXPECT_EQ(global("r"), "450");
    ASSERT_TRUE(load("On Error Resume Next\nx = HearingAid.GetParameterValues(\"Gain\", 1)\nr = Err.Number"));
    EXPECT_EQ(global("r"), "450");
}

TEST_F(Binding, MethodResultsAndDoubles) {
    // Joins one result of each kind with |: an Integer, a String, a Double turned into an index,
    // and a Boolean.
    ASSERT_TRUE(load("r = HearingAid.GetParameterValues(\"Program\") & \"|\" & TypeName(HearingAid.ParamNamesAsCSV) & \"|\" & "
                     "HearingAid.RealValueToIndex(\"Gain\", 6.9) & \"|\" & HearingAid.FastModifyString(\"Gain=1\")"));
    EXPECT_EQ(global("r"), "0|String|3|True");
    EXPECT_EQ(value(*scenario, 0, u"Gain"), 6);
}

// A failing device method raises a script error whose number is the result of the failed call.
TEST_F(Binding, AFailingDeviceCallIsAScriptErrorWithItsResult) {
    scenario->failing = {"Test"};
    ASSERT_TRUE(load("On Error Resume Next\nHearingAid.Test\nn = Err.Number\ns = Err.Source\nd = Err.Description"));
    // E_FAIL is compared as a signed 32-bit value, which is the form Err.Number takes.
    EXPECT_EQ(global("n"), std::to_string(static_cast<int32_t>(E_FAIL)));
    EXPECT_NE(global("d").find("Test"), std::string::npos) << global("d");
    // Err.Source names something other than the engine's own run-time source, and is not empty.
    EXPECT_NE(global("s"), "VBScript runtime error");
    EXPECT_FALSE(global("s").empty());
}

// The script owns a list that a method returns. l.Free ends it for every reference, and so does
// dropping the last reference.
TEST_F(Binding, AListAMethodReturnsBelongsToTheScript) {
    ASSERT_TRUE(load("Set l = HearingAid.ParameterRealValueList(\"Gain\")\n"
                     "r = l.Count & \"|\" & l.Item(3) & \"|\" & l.Item(99) & \"|\" & TypeName(l)\n"
                     "l.AddItem 2.5\n"
                     "r = r & \"|\" & l.Item(11)\n"
                     "Set kept = l\n"
                     "l.Free\n"
                     "On Error Resume Next\n"
                     "x = l.Count\n"
                     "e1 = Err.Number : Err.Clear\n"
                     "x = kept.Item(0)\n"
                     "e2 = Err.Number"));
    // An out-of-range Item (99) gives 0. AddItem appends, so the 11 items become 12 and Item(11)
    // is the added 2.5.
    EXPECT_EQ(global("r"), "11|6|0|TVBADynList|2.5");
    // After Free, both l and the copy in kept give 424.
    EXPECT_EQ(global("e1"), "424");
    EXPECT_EQ(global("e2"), "424");
    // Without Free the last reference frees it (the sanitizer build sees a leak otherwise).
    ASSERT_TRUE(load("Set l = HearingAid.ParameterRealValueList(\"Gain\")\nn = l.Count\nSet l = Nothing"));
    EXPECT_EQ(global("n"), "11");
    // The same holds for a list that no variable ever holds.
    ASSERT_TRUE(load("n = HearingAid.ParameterRealValueList(\"Gain\").Count"));
    EXPECT_EQ(global("n"), "11");
}

// Deleting a component from C++ leaves the script's handle in place; using the handle afterwards
// raises 424.
TEST_F(Binding, AHandleToAFreedComponentGives424) {
    make<TButton>("Button1");
    ASSERT_TRUE(load("Set b = Button1\nFunction Caption\nCaption = b.Caption\nEnd Function"));
    // call returns true while the button exists, and false once the error has been reported.
    EXPECT_TRUE(scripter->call(u"Caption", {}));
    delete form().findComponent("Button1");
    EXPECT_FALSE(scripter->call(u"Caption", {}));
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].number, 424);
    EXPECT_EQ(scriptErrors()[0].line, 3);
}

TEST_F(Binding, TheConverterMapsIntegersToGraphModes) {
    // The TGraphMode constants are the element positions set up in newEngine, so GM_Input_Output
    // prints as 2.
    ASSERT_TRUE(load("r = (VBAConverter.IntToGraphMode(7) = GM_Frequency_Output) & "
                     "(VBAConverter.IntToGraphMode(2) = GM_Input_Output) & "
                     "(VBAConverter.IntToGraphMode(1) = GM_Frequency_Gain) & GM_Input_Output"));
    EXPECT_EQ(global("r"), "TrueTrueTrue2");
}

TEST_F(Binding, TheTablesStepThroughTheirRoutines) {
    // A gain table bound to the port. StepUp and StepDown must run without any error reaching the
    // sink.
    auto* table = make<controls::TDSP_GainTable>("GainTable1");
    table->setControllerPort(hearingAid);
    ASSERT_TRUE(load("GainTable1.StepUp\nGainTable1.StepDown"));
    EXPECT_TRUE(errors.empty());
}

// Every declaration of the script interface, exactly as registered.
TEST(ScriptInterface, EveryDeclarationIsInTheTables) {
    // This test does not use the fixture, so it registers the script interface itself.
    registerScriptInterface();
    const std::vector<std::pair<const char*, std::vector<const char*>>> expected = {
        {"TVBATypeConverter", {"function IntToGraphMode(Mode: Integer): TGraphMode;"}},
        {"TVBADynList",
         {"procedure AddItem(Value : Double);", "function Item(Index : Integer) : Double;", "function Count: Integer;",
          "procedure Free;"}},
        {"TVelControllerPort",
         {"function GetParameterValues(Parametername: string): Integer;",
          "procedure SetParameterValues(Parametername: string; const Value: Integer);",
          "procedure UpdateAllChildComponents;", "function GetFrequencyResponse(dbLevel, Frequency: Double): Double;",
          "function ParameterRealValueList(Parametername: string): TVBADynList;",
          "function RealValueToIndex(Parametername: String; RealValue : Double) : Integer;",
          "procedure WriteCurrentMemory;", "function FastModifyString(Modify: string): Boolean;",
          "function Lys1CalcVCLevel: Double;", "procedure Test;", "function ParamNamesAsCSV: String;",
          "function ReadVCLevel: Double;"}},
        {"TDSP_GainTable", {"procedure StepUp;", "procedure StepDown;"}},
        {"TDSP_CompressionTable", {"procedure StepUp;", "procedure StepDown;"}},
    };
    // Each expected declaration must match one of the class's own methods text for text. Extra
    // methods do not fail the test.
    for (const auto& [className, declarations] : expected) {
        const components::ClassInfo* cls = components::ClassRegistry::instance().find(className);
        ASSERT_NE(cls, nullptr) << className;
        std::vector<std::string> own;
        for (const auto& m : cls->ownMethods()) own.push_back(m.declaration);
        for (const char* d : declarations)
            EXPECT_NE(std::find(own.begin(), own.end(), d), own.end()) << className << ": " << d;
    }
    // The first script type is TGraphMode with size 1, and its element order gives the constants
    // 0, 1 and 2.
    ASSERT_FALSE(scriptTypes().empty());
    EXPECT_EQ(scriptTypes()[0].name, "TGraphMode");
    EXPECT_EQ(scriptTypes()[0].size, 1);
    EXPECT_EQ(scriptTypes()[0].elements,
              (std::vector<std::string>{"GM_Frequency_Output", "GM_Frequency_Gain", "GM_Input_Output"}));
}

}  // namespace
}  // namespace vel::script::testing
