// The layout host end to end: layouts and scripts loaded by identifier, clicks running scripts
// that write through HearingAid into the table device, files refused or missing, the front-end
// map, the workspace walks and the script routines of the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "vel/assistant/wizard_button.h"
#include "vel/assistant/wizard_dialog.h"
#include "vel/clock.h"
#include "vel/com/bstr.h"
#include "vel/components/layout.h"
#include "vel/controls/diagram.h"
#include "vel/controls/slider.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/script/scripter.h"
#include "vel/shell/testing/layout_fixture.h"
#include "vel/text/utf.h"

namespace vel::shell::testing {
namespace {

namespace fs = std::filesystem;
using components::TButton;
using components::TControl;

// Reads the whole file in binary mode, so CR LF pairs survive and byte comparisons between saved
// layouts are exact. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A button named btnTest, in text form with CR LF line ends and a two-space indent, so that
// workspaceLayout places it as a direct child of the workspace. The tests look it up and click it
// by that name.
const std::string kButton =
    "  object btnTest: TButton\r\n    Left = 8\r\n    Top = 8\r\n    Width = 75\r\n    Height = 25\r\n"
    "    Caption = 'Test'\r\n  end\r\n";
// A static text named LabelReceiverName. The first test expects its caption to be the receiver
// name given to OnReceiverChanged before the layout was loaded.
const std::string kReceiverLabel =
    "  object LabelReceiverName: TStaticText\r\n    Left = 8\r\n    Top = 40\r\n    Width = 100\r\n    Height = 17\r\n  end\r\n";

class Layouts : public LayoutHostFixture {
protected:
    // Returns null both when no component has the name and when the component is not a TButton, so
    // tests can check that a button is gone after a workspace is cleared.
    TButton* button(const std::string& name) { return dynamic_cast<TButton*>(form().findComponent(name)); }
    // The path is relative to the fixture's installation. The tests then load bare names such as
    // "a.gui", and these resolve into this GUI folder.
    void writeGui(const std::string& name, const std::string& text) { writeFile("GUI/" + name, text); }
    int updates = 0;
    // Replaces any earlier OnAfterUpdateControls handler. Call it only after the steps whose
    // updates should not be counted, as the broken-stream test does after its first load.
    void countUpdates() {
        hearingAid->OnAfterUpdateControls = [this] { ++updates; };
    }
};

// The receiver change is signalled before any layout exists. The label must still show the name
// after the load, and receiverInfoApplied must count one application.
TEST_F(Layouts, LayoutAndScriptLoadByIdentifierAndAClickWritesThroughHearingAid) {
    hostComponent->OnReceiverChangedGUI = [](host::TVelControllerProvider&, int32_t, const std::u16string&, int32_t,
                                             host::TSessionType) {};
    hostComponent->OnReceiverChanged(3, BStr(u"Receiver XL").get(), 0, 0);
    writeGui("Vel800.Test.gui", workspaceLayout(kButton + kReceiverLabel));
    writeGui("Vel800.Test.bas", "Sub btnTest_Click(Sender)\r\n  HearingAid.SetParameterValues \"Gain\", 4\r\nEnd Sub\r\n");
    // Both names come from the product identifier the fixture sets up, not from an earlier load.
    // They point into the GUI folder with the .gui and .bas extensions.
    EXPECT_EQ(layout().GUILayoutFileName(), (installation.path() / "GUI" / "Vel800.Test.gui").string());
    EXPECT_EQ(layout().GUIScriptFileName(), (installation.path() / "GUI" / "Vel800.Test.bas").string());
    countUpdates();

    layout().LoadGUILayoutFile(layout().GUILayoutFileName());
    layout().LoadGUIScript(layout().GUIScriptFileName());

    ASSERT_NE(layout().workspace(), nullptr);
    EXPECT_EQ(layout().workspace()->name(), "WorkSpacePanel");
    // One layout load gives exactly one controls update, one level detector read, one receiver
    // info apply and one assistant search. This layout has no wizard button, so the assistant
    // action stays disabled.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(site.levelDetectorReads, 1);
    EXPECT_EQ(site.receiverInfoApplied, 1);
    EXPECT_EQ(site.assistantSearches, 1);
    EXPECT_FALSE(site.actAssistentEnabled);
    auto* label = dynamic_cast<components::TStaticText*>(form().findComponent("LabelReceiverName"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->caption(), "Receiver XL");

    // The click runs btnTest_Click from the loaded script, which calls
    // HearingAid.SetParameterValues. The value 4 is read back from the device itself.
    button("btnTest")->click();
    EXPECT_EQ(deviceValue(u"Gain"), 4);
    EXPECT_TRUE(errors.empty());
}

// The lookup must fail before the current workspace is touched. The message is "File not found:"
// and the name as given, joined by CR LF.
TEST_F(Layouts, AMissingLayoutRaisesFileNotFoundAndKeepsTheWorkspace) {
    writeGui("a.gui", workspaceLayout(kButton));
    layout().LoadGUILayoutFile("a.gui");
    TControl* before = layout().workspace();
    try {
        layout().LoadGUILayoutFile("Nothing.gui");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File not found:\r\nNothing.gui");
    }
    // The pointer is the same as before the failed call, so the old tree was neither freed nor
    // rebuilt.
    EXPECT_EQ(layout().workspace(), before);
    EXPECT_NE(button("btnTest"), nullptr);
}

// The second file has a property with no value, so reading it fails. Unlike a missing file, this
// leaves no workspace at all, and it still triggers one controls update.
TEST_F(Layouts, ABrokenStreamClearsTheWorkspaceUpdatesThePortAndRaises) {
    writeGui("a.gui", workspaceLayout(kButton));
    writeGui("broken.gui", "object WorkSpacePanel: TPanel\r\n  Left = \r\nend\r\n");
    layout().LoadGUILayoutFile("a.gui");
    countUpdates();
    EXPECT_ANY_THROW(layout().LoadGUILayoutFile("broken.gui"));
    EXPECT_EQ(layout().workspace(), nullptr);
    EXPECT_EQ(button("btnTest"), nullptr);
    // The counter was set up after the first load, so this single update comes from the failed
    // load.
    EXPECT_EQ(updates, 1);
    // the same layout loads again: nothing of the first one is left over
    layout().LoadGUILayoutFile("a.gui");
    // Reloading succeeds and btnTest comes back, which checks that the failed load left no
    // components behind in the form.
    EXPECT_NE(button("btnTest"), nullptr);
}

// The first save may normalise the hand-written text, so the round trip compares the second and
// third generations rather than the source file.
TEST_F(Layouts, SaveLoadSaveIsByteIdenticalInBothForms) {
    const std::string children = kButton + kReceiverLabel +
                                 "  object Slider1: TDSPSlider\r\n    Left = 200\r\n    Top = 8\r\n    Width = 36\r\n"
                                 "    Height = 113\r\n    Maximum = 20\r\n    ParameterName = 'Gain'\r\n"
                                 "    ControllerPort = HearingAid\r\n  end\r\n"
                                 "  object Memo1: TMemo\r\n    Left = 8\r\n    Top = 200\r\n    Width = 120\r\n"
                                 "    Height = 60\r\n    Lines.Strings = (\r\n      'one'\r\n      'two')\r\n  end\r\n"
                                 "  object Scripter1: TScripter\r\n  end\r\n";
    writeGui("text.gui", workspaceLayout(children));
    layout().LoadGUILayoutFile("text.gui");
    layout().SaveGUILayoutFile("text1.gui");
    layout().LoadGUILayoutFile("text1.gui");
    layout().SaveGUILayoutFile("text2.gui");
    const fs::path gui = installation.path() / "GUI";
    EXPECT_EQ(readFile(gui / "text1.gui"), readFile(gui / "text2.gui"));
    // The non-visual TScripter is written out as well, not only the controls.
    EXPECT_NE(readFile(gui / "text1.gui").find("Scripter1"), std::string::npos);

    // writeLayout turns the current workspace into a binary stream. Loading that stream records
    // Binary as the layout format, and the next save uses the same format.
    writeGui("binary.gui", components::writeLayout(*layout().workspace(), components::stream::Format::Binary));
    layout().LoadGUILayoutFile("binary.gui");
    EXPECT_EQ(layout().layoutFormat(), components::stream::Format::Binary);
    // Saving in binary form under the product name Vel800.Test.gui must reproduce binary.gui byte
    // for byte.
    layout().SaveGUILayoutFile(layout().GUILayoutFileName());
    EXPECT_EQ(readFile(gui / "binary.gui"), readFile(gui / "Vel800.Test.gui"));
}

// Wizard1 and Wizard2 are direct children of the workspace, and Wizard3 sits inside Panel1. The
// last direct child wins, which is Wizard2, and the nested Wizard3 is not considered.
TEST_F(Layouts, TheLastAssistantButtonAmongTheDirectChildrenWinsHidden) {
    auto wizard = [](const std::string& name) {
        return "  object " + name + ": TVelFittingWizardButton\r\n    Left = 8\r\n    Top = 8\r\n    Width = 75\r\n"
               "    Height = 25\r\n  end\r\n";
    };
    writeGui("a.gui", workspaceLayout(wizard("Wizard1") + wizard("Wizard2") +
                                      "  object Panel1: TPanel\r\n    Left = 100\r\n    Top = 100\r\n    Width = 50\r\n"
                                      "    Height = 50\r\n" + wizard("Wizard3") + "  end\r\n"));
    layout().LoadGUILayoutFile("a.gui");
    ASSERT_NE(layout().assistantButton(), nullptr);
    EXPECT_EQ(layout().assistantButton()->name(), "Wizard2");
    // The chosen button is handed to the site and hidden. An earlier direct-child wizard button
    // stays visible.
    EXPECT_EQ(site.assistant, layout().assistantButton());
    EXPECT_TRUE(site.actAssistentEnabled);
    EXPECT_FALSE(layout().assistantButton()->visible());
    EXPECT_TRUE(dynamic_cast<TControl*>(form().findComponent("Wizard1"))->visible());

    // Loading a layout without a wizard button clears the assistant and disables the action again.
    writeGui("b.gui", workspaceLayout(kButton));
    layout().LoadGUILayoutFile("b.gui");
    EXPECT_EQ(layout().assistantButton(), nullptr);
    EXPECT_FALSE(site.actAssistentEnabled);
}

TEST_F(Layouts, AnAssistantActionRunsItsStepThroughExecuteGlobal) {
    writeGui("a.gui", workspaceLayout("  object VelFittingWizardButton1: TVelFittingWizardButton\r\n    Left = 8\r\n"
                                      "    Top = 8\r\n    Width = 75\r\n    Height = 25\r\n  end\r\n"));
    layout().LoadGUILayoutFile("a.gui");
    // The button's ExecuteScript event receives the action's Script text and runs it at global
    // scope. That is how stepDone becomes a script global checked at the end.
    ASSERT_TRUE(runScript("Sub VelFittingWizardButton1_ExecuteScript(Sender, Script)\r\n"
                          "  ExecuteGlobal Script\r\nEnd Sub"));
    auto* wizard = layout().assistantButton();
    ASSERT_NE(wizard, nullptr);
    assistant::TWizardNodeData& page = wizard->Wizard().AddChild();
    page.Description = "Page A";
    assistant::TWizardNodeData& step = page.AddChild();
    step.Description = "Louder";
    assistant::TWizardActionButton& action = step.ButtonList().Add();
    action.Caption = "Do it";
    action.Script = "HearingAid.SetParameterValues \"Gain\", 6 : stepDone = True";

    // wizard->click() does not return until the dialog closes. The dialog steps are therefore
    // queued with a zero timer, which fires inside the dialog's own event loop.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        assistant::TFormFittingWizardDlg* dialog = wizard->openDialog();
        ASSERT_NE(dialog, nullptr);
        QTreeWidget* tree = dialog->Anpassassistent1->TreeView1;
        // Exactly one tree node carries the step's description. Selecting it shows the step's
        // action, whose frame is FrameWizButton0.
        const auto items = tree->findItems("Louder", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1);
        tree->setCurrentItem(items.front());
        auto* frame = dialog->Anpassassistent1->findChild<assistant::TFrameWizButton*>("FrameWizButton0");
        ASSERT_NE(frame, nullptr);
        frame->BtnAction->click();
        ran = true;
        dialog->BtnOK->click();
    });
    wizard->click();
    // ran is set only after the action click. If it is false here, the timer never fired inside
    // the dialog or an assertion in it failed.
    EXPECT_TRUE(ran);
    EXPECT_EQ(deviceValue(u"Gain"), 6);
    EXPECT_EQ(scriptGlobal("stepDone"), "True");
}

// Each name in the list must be refused for both loading and saving. The list covers parent steps
// with either separator, an absolute path outside GUI, a path into GUI and back out, a symlink in
// GUI pointing outside, and the empty name.
TEST_F(Layouts, ScriptFileNamesOutsideTheGuiFolderAreRefused) {
    writeGui("a.gui", workspaceLayout(kButton));
    fs::create_symlink(installation.path() / "Vel.INI", installation.path() / "GUI" / "link.gui");
    for (const std::string& name : {std::string("../Vel.INI"), std::string("..\\Vel.INI"),
                                   (installation.path() / "Vel.INI").string(), std::string("GUI/../Vel.INI"),
                                   (installation.path() / "GUI" / "link.gui").string(), std::string()}) {
        try {
            layout().LoadGUILayoutFile(name);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Refused file name"), std::string::npos) << name << ": " << e.what();
        }
        // Saving must throw the same exception type, but its message is not checked.
        EXPECT_THROW(layout().SaveGUIScript(name), std::runtime_error) << name;
    }
    // Two accepted forms: an absolute path inside GUI, and a relative name that starts with GUI
    // and uses a backslash separator.
    layout().LoadGUILayoutFile((installation.path() / "GUI" / "a.gui").string());
    layout().LoadGUILayoutFile("GUI\\a.gui");
    EXPECT_NE(button("btnTest"), nullptr);
    // Vel.INI still has its content, so none of the refused saves wrote through the link or the
    // parent paths.
    EXPECT_EQ(readFile(installation.path() / "Vel.INI"), "[Main]\r\nlang_path=\r\n");
}

TEST_F(Layouts, ScriptsSaveAsUtf8AndAMissingScriptChangesNothing) {
    // The source bytes are not UTF-8. The global read back below and the saved file are both
    // UTF-8.
    writeGui("a.bas", "' Gr\xfc\xdf" "e\r\nDim greeting : greeting = \"caf\xe9\"\r\n");  // Windows-1252
    layout().LoadGUIScript("a.bas");
    EXPECT_EQ(scriptGlobal("greeting"), "caf\xc3\xa9");
    // No exception is expected here, unlike a missing layout. The loaded script and its globals
    // stay as they were.
    layout().LoadGUIScript("missing.bas");
    EXPECT_EQ(scriptGlobal("greeting"), "caf\xc3\xa9");
    layout().SaveGUIScript("b.bas");
    EXPECT_EQ(readFile(installation.path() / "GUI" / "b.bas"), "' Gr\xc3\xbc\xc3\x9f" "e\r\nDim greeting : greeting = \"caf\xc3\xa9\"\r\n");
    // A plain file named sub blocks creating the folder. The error names the folder that could not
    // be created, not the target file.
    writeFile("GUI/sub", "a file where a folder should be");
    try {
        layout().SaveGUIScript("GUI/sub/c.bas");
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create: " + (installation.path() / "GUI" / "sub").string());
    }
}

// The compile error goes to the error sink with the file name as its source and a line number. The
// text stays loaded, so a save writes it back unchanged.
TEST_F(Layouts, AScriptThatDoesNotCompileGoesToTheSinkAndIsKeptForSaving) {
    writeGui("bad.bas", "Sub X\r\n  If True Then\r\nEnd Sub\r\n");
    layout().LoadGUIScript("bad.bas");
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].source, "bad.bas");
    EXPECT_EQ(scriptErrors()[0].line, 3);
    layout().SaveGUIScript("again.bas");
    EXPECT_EQ(readFile(installation.path() / "GUI" / "again.bas"), "Sub X\r\n  If True Then\r\nEnd Sub\r\n");
}

// GetVBScriptFile reads from the VBA folder and takes bare file names only. A separator or parent
// step raises error 52 naming the argument, and a missing file raises 53 naming the full path.
TEST_F(Layouts, GetVBScriptFileTakesPlainNamesOnly) {
    writeFile("VBA/step.vbs", "stepRan = True\r\n");
    // On Error Resume Next lets each failing call set Err. Err is copied to globals and cleared
    // before the next call, so every number belongs to its own line.
    ASSERT_TRUE(runScript("On Error Resume Next\r\n"
                          "ExecuteGlobal GetVBScriptFile(\"step.vbs\")\r\n"
                          "ok = stepRan\r\n"
                          "x = GetVBScriptFile(\"..\\Vel.INI\") : e1 = Err.Number : d1 = Err.Description : Err.Clear\r\n"
                          "x = GetVBScriptFile(\"sub/a.vbs\") : e2 = Err.Number : d2 = Err.Description : Err.Clear\r\n"
                          "x = GetVBScriptFile(\"missing.vbs\") : e3 = Err.Number : d3 = Err.Description"));
    // ok is True only if ExecuteGlobal ran the returned text, which sets stepRan.
    EXPECT_EQ(scriptGlobal("ok"), "True");
    EXPECT_EQ(scriptGlobal("e1"), "52");
    EXPECT_EQ(scriptGlobal("d1"), "Bad file name: ..\\Vel.INI");
    EXPECT_EQ(scriptGlobal("e2"), "52");
    EXPECT_EQ(scriptGlobal("d2"), "Bad file name: sub/a.vbs");
    EXPECT_EQ(scriptGlobal("e3"), "53");
    EXPECT_EQ(scriptGlobal("d3"), "File not found: " + (installation.path() / "VBA" / "missing.vbs").string());
}

TEST_F(Layouts, TheFrontEndMapIsAppliedAndABadLineIsShownWhileTheSessionGoesOn) {
    // The label is created directly on the form, outside any loaded layout, and the front-end map
    // still finds it by name.
    auto* label = new components::TLabel(&form());
    label->setName("lblFront");
    // The map sits in the product INI under Ini, one Component.Property=value entry per line. The
    // entry naming an unknown component must produce an error message box.
    writeFile("Ini/Vel800.Test.ini", "[Frontend_Map]\r\nlblFront.Caption=Front\r\nNope.Caption=x\r\n");
    layout().SetLayoutMode(5);
    // boxes.expect registers the message box the bad entry raises. verifyAllShown fails if that
    // box was not shown.
    boxes.expect("Scriptfehler in Zeile 1\r\nNope.Caption");
    layout().ApplyFrontendMap();
    boxes.verifyAllShown();
    EXPECT_EQ(label->caption(), "Front");
    // Applying the map resets LayoutMode to 0.
    EXPECT_EQ(layout().LayoutMode(), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, settings::MessageIcon::Error);

    // without the product INI nothing happens
    fs::remove(installation.path() / "Ini" / "Vel800.Test.ini");
    layout().SetLayoutMode(5);
    layout().ApplyFrontendMap();
    // With no product INI the map does nothing, so LayoutMode keeps its 5.
    EXPECT_EQ(layout().LayoutMode(), 5);
}

// ComponentExists looks inside containers, such as Edit1 within GroupBox1. HearingAid is reachable
// from scripts but is not a component of the layout, so it is not found.
TEST_F(Layouts, ComponentExistsSearchesDepthFirstThroughCustomControls) {
    writeGui("a.gui", workspaceLayout(
                          "  object GroupBox1: TGroupBox\r\n    Left = 8\r\n    Top = 8\r\n    Width = 200\r\n"
                          "    Height = 100\r\n    object Edit1: TEdit\r\n      Left = 8\r\n      Top = 20\r\n"
                          "      Width = 100\r\n      Height = 21\r\n    end\r\n  end\r\n"
                          "  object Panel2: TPanel\r\n    Left = 8\r\n    Top = 120\r\n    Width = 200\r\n"
                          "    Height = 100\r\n  end\r\n"));
    layout().LoadGUILayoutFile("a.gui");
    EXPECT_TRUE(layout().ComponentExists("Edit1"));
    EXPECT_TRUE(layout().ComponentExists("Panel2"));
    EXPECT_FALSE(layout().ComponentExists("Edit2"));
    EXPECT_FALSE(layout().ComponentExists("HearingAid"));
    // From a script the function returns Booleans, and & joins them as text.
    ASSERT_TRUE(runScript("found = ComponentExists(\"Edit1\") & ComponentExists(\"Nope\")"));
    EXPECT_EQ(scriptGlobal("found"), "TrueFalse");
}

// Diagram1 has GraphMode GM_Input_Output and Diagram2 keeps the default. Only Diagram2 is taken as
// the frequency diagram, and it is handed to the fitting provider.
TEST_F(Layouts, WorkspaceWalksFindSlidersDiagramsAndClasses) {
    writeGui("a.gui",
             workspaceLayout("  object Diagram1: TVelDiagramm\r\n    Left = 300\r\n    Top = 8\r\n    Width = 200\r\n"
                             "    Height = 150\r\n    GraphMode = GM_Input_Output\r\n  end\r\n"
                             "  object Diagram2: TVelDiagramm\r\n    Left = 300\r\n    Top = 200\r\n    Width = 200\r\n"
                             "    Height = 150\r\n  end\r\n"
                             "  object Panel1: TPanel\r\n    Left = 8\r\n    Top = 8\r\n    Width = 200\r\n"
                             "    Height = 200\r\n    object DSPSlider1: TDSPSlider\r\n      Left = 8\r\n      Top = 8\r\n"
                             "      Width = 36\r\n      Height = 113\r\n    end\r\n  end\r\n"));
    layout().LoadGUILayoutFile("a.gui");
    ASSERT_NE(layout().FindFrequencyDiagramm(), nullptr);
    EXPECT_EQ(layout().FindFrequencyDiagramm()->name(), "Diagram2");
    EXPECT_EQ(fittingProvider->Diagramm(), layout().FindFrequencyDiagramm());
    ASSERT_NE(layout().FindSliderByName("DSPSlider1"), nullptr);
    // The slider lookup compares names case-sensitively and returns sliders only. A panel of that
    // name gives null.
    EXPECT_EQ(layout().FindSliderByName("dspslider1"), nullptr);
    EXPECT_EQ(layout().FindSliderByName("Panel1"), nullptr);
    // Listing is by exact class name. TSimpleSlider has no instance here, so its list is empty.
    EXPECT_EQ(layout().ListComponentsOfClass("TVelDiagramm"), (std::vector<std::string>{"Diagram1", "Diagram2"}));
    EXPECT_TRUE(layout().ListComponentsOfClass("TSimpleSlider").empty());

    // The script keeps its own reference to DSPSlider1, and this reference outlives
    // ClearWorkspace.
    ASSERT_TRUE(runScript("Set kept = DSPSlider1"));
    layout().ClearWorkspace();
    EXPECT_EQ(layout().workspace(), nullptr);
    EXPECT_EQ(form().findComponent("DSPSlider1"), nullptr);
    // Going through the kept reference after the clear fails with script error 424, which lands in
    // the sink.
    EXPECT_FALSE(runScript("x = kept.Left"));
    ASSERT_EQ(scriptErrors().size(), 1u);
    EXPECT_EQ(scriptErrors()[0].number, 424);
    // Clearing an already empty workspace must not fail.
    layout().ClearWorkspace();  // a second call finds nothing
}

TEST_F(Layouts, TheWindowsRoutinesReachTheSite) {
    ASSERT_TRUE(runScript("ShowLimitReachedDialog\r\nReadLevelDetector\r\nExtraSettingsExecute\r\n"
                          "LayoutMode = 3 : m = LayoutMode\r\nPanelEQualizerDisplayStatusChanged 2 : n = LayoutMode\r\n"
                          "f = GUILayoutFileName\r\nSet h = VBAHelper : t = TypeName(h) & TypeName(Mainform)"));
    EXPECT_EQ(site.limitDialogs, 1);
    EXPECT_EQ(site.levelDetectorReads, 1);
    EXPECT_EQ(site.extraSettingsRuns, 1);
    EXPECT_EQ(scriptGlobal("m"), "3");
    EXPECT_EQ(scriptGlobal("n"), "2");
    // PanelEQualizerDisplayStatusChanged sets LayoutMode to its argument, replacing the 3 set just
    // before.
    EXPECT_EQ(layout().LayoutMode(), 2);
    EXPECT_EQ(scriptGlobal("f"), layout().GUILayoutFileName());
    // TypeName returns THelperModule and TLayoutTestForm, concatenated here.
    EXPECT_EQ(scriptGlobal("t"), "THelperModuleTLayoutTestForm");
}

// A ManualClock installed as the process clock makes VBASleep record the time instead of waiting
// for it.
TEST_F(Layouts, AHandlerRunsWhileVBASleepWaits) {
    ManualClock clock;
    ScopedProcessClock scoped(clock);
    writeGui("a.gui", workspaceLayout(kButton));
    layout().LoadGUILayoutFile("a.gui");
    ASSERT_TRUE(runScript("Dim clicks\r\nSub btnTest_Click\r\n  clicks = clicks + 1\r\nEnd Sub"));
    TButton* b = button("btnTest");
    // The click is queued on the button's widget before the script starts. It can only run while
    // VBASleep processes events.
    QTimer::singleShot(0, b->widget(), [b] { b->click(); });
    ASSERT_TRUE(runScript("before = clicks\r\nVBASleep 500\r\nafter = clicks"));
    EXPECT_EQ(clock.sleptMs(), 500);
    // clicks is still Empty before the handler runs, and Empty reads back as an empty string.
    EXPECT_EQ(scriptGlobal("before"), "");
    EXPECT_EQ(scriptGlobal("after"), "1");
    // A negative time adds nothing to the slept total.
    ASSERT_TRUE(runScript("VBASleep -20"));
    EXPECT_EQ(clock.sleptMs(), 500);
}

}  // namespace
}  // namespace vel::shell::testing
