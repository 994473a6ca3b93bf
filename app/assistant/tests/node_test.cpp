// The assistant's tree: building, copying, reading and writing, script handlers and translation.
#include <gtest/gtest.h>

#include "vel/assistant/wizard_node.h"
#include "vel/assistant/wizard_translator.h"
#include "vel/ini.h"
#include "vel/settings/message_box.h"
#include "vel/testing/temp_installation.h"

namespace vel::assistant {
namespace {

// Root "R" with page "P" holding steps "A" (two buttons) and "B" (a child "C").
std::unique_ptr<TWizardNodeData> sampleTree() {
    auto root = std::make_unique<TWizardNodeData>(nullptr);
    root->Description = "R";
    TWizardNodeData& page = root->AddChild();
    page.Description = "P";
    TWizardNodeData& a = page.AddChild();
    a.Description = "A";
    // Script and ID are set so the checks can tell CopyFrom, which keeps both, from the stream,
    // which drops the script.
    a.Script = "not streamed";
    a.ID = 9;
    TWizardActionButton& b1 = a.ButtonList().Add();
    b1.Caption = "Run";
    b1.Description = "Runs";
    b1.Script = "Run()";
    TWizardActionButton& b2 = a.ButtonList().Add();
    b2.Caption = "Stop";
    b2.Script = "Stop()";
    b2.DisplayDiscription = true;
    TWizardNodeData& b = page.AddChild();
    b.Description = "B";
    b.AddChild().Description = "C";
    return root;
}

TEST(WizardNode, ParentsChildrenAndClear) {
    auto root = sampleTree();
    EXPECT_EQ(root->ParentNode(), nullptr);
    TWizardNodeData& page = *root->Children().at(0);
    EXPECT_EQ(page.ParentNode(), root.get());
    ASSERT_EQ(page.Children().size(), 2u);
    EXPECT_EQ(page.Children()[1]->Description, "B");
    root->Clear();
    EXPECT_TRUE(root->Children().empty());
    EXPECT_EQ(root->Description, "R") << "Clear frees children and buttons only";
}

TEST(WizardNode, CopyFromIsDeep) {
    auto source = sampleTree();
    source->LangDescriptionID = 17;
    TWizardNodeData copy(nullptr);
    // A child already in the target must be replaced by the copy, not kept beside it.
    copy.AddChild().Description = "old";
    copy.CopyFrom(source.get());
    // The records hold only the streamed fields, so Script and ID are checked separately below.
    EXPECT_EQ(copy.toRecord(), source->toRecord());
    EXPECT_EQ(copy.LangDescriptionID, 17);
    const TWizardNodeData& a = *copy.Children()[0]->Children()[0];
    EXPECT_EQ(a.Script, "not streamed");
    EXPECT_EQ(a.ID, 9);
    // Changing the source afterwards must not reach the copy.
    source->Children()[0]->Children()[0]->ButtonList().Items(0).Caption = "changed";
    EXPECT_EQ(a.ButtonList().Items(0).Caption, "Run") << "the copy has its own buttons";
    // Copying from itself or from null leaves the target unchanged, still holding its one page.
    copy.CopyFrom(&copy);
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.Children().size(), 1u) << "from itself or nothing: unchanged";
}

TEST(WizardNode, StreamRoundTripAndFailedReadsLeaveTheNodeEmpty) {
    auto source = sampleTree();
    const std::string bytes = source->SaveWizardNodeToStream();
    TWizardNodeData read(nullptr);
    read.LoadFromStream(bytes);
    EXPECT_EQ(read.toRecord(), source->toRecord());
    EXPECT_EQ(read.streamFormat(), 2);
    // Every node read records the stream's format, down to the deepest one.
    EXPECT_EQ(read.Children()[0]->Children()[1]->Children()[0]->streamFormat(), 2);
    EXPECT_TRUE(read.Children()[0]->Children()[0]->Script.empty()) << "scripts of steps are not streamed";

    // Cuts right after the header, in the middle and one byte short. The target starts as a full
    // copy, and each failed load must leave it with no children, no buttons and an empty
    // description.
    for (size_t cut : {size_t{9}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        TWizardNodeData node(nullptr);
        node.CopyFrom(source.get());
        EXPECT_THROW(node.LoadFromStream(std::string_view(bytes).substr(0, cut)), NodeStreamError);
        EXPECT_TRUE(node.Children().empty());
        EXPECT_EQ(node.ButtonList().Count(), 0);
        EXPECT_TRUE(node.Description.empty());
    }
}

TEST(WizardNode, ScriptHandlersReachEveryNodeAndButton) {
    auto root = sampleTree();
    std::vector<std::string> ran;
    // Setting the handler on the root hands it to every descendant and their buttons, as the check
    // on the deepest node shows.
    root->SetOnExecuteScript([&ran](const std::string& s) { ran.push_back(s); });
    TWizardNodeData& a = *root->Children()[0]->Children()[0];
    ASSERT_TRUE(root->Children()[0]->Children()[1]->Children()[0]->OnExecuteScript);
    int restored = 0;
    // Only the second button gets a focus handler; Execute calls it after running the script.
    a.ButtonList().Items(1).OnRestoreTreeviewFocus = [&restored](TWizardActionButton&) { ++restored; };
    a.ButtonList().Items(0).Execute();
    a.ButtonList().Items(1).Execute();
    EXPECT_EQ(ran, (std::vector<std::string>{"Run()", "Stop()"}));
    EXPECT_EQ(restored, 1);

    settings::RecordingMessageBoxes boxes;
    // With the handler cleared, Execute falls back to a message box and still calls the focus
    // handler.
    root->SetOnExecuteScript({});
    a.ButtonList().Items(1).Execute();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Call Script: Stop()");
    EXPECT_EQ(restored, 2);
}

TEST(WizardNode, NewButtonsTakeTheListsFocusHandler) {
    TWizardActionButtonList list;
    int calls = 0;
    list.OnRestoreTreeviewFocus = [&calls](TWizardActionButton&) { ++calls; };
    // A new button takes -1 for both ids, false for DisplayDiscription and the list's focus
    // handler.
    TWizardActionButton& b = list.Add();
    EXPECT_EQ(b.CaptionLangID, -1);
    EXPECT_EQ(b.DescriptionLangID, -1);
    EXPECT_FALSE(b.DisplayDiscription);
    ASSERT_TRUE(b.OnRestoreTreeviewFocus);
    b.OnRestoreTreeviewFocus(b);
    EXPECT_EQ(calls, 1);
}

class Translation : public ::testing::Test {
protected:
    // Writes assistent.ini into the temporary installation and returns its path.
    std::string file(const std::string& text) { return installation.writeFile("assistent.ini", text).string(); }
    vel::testing::TempInstallation installation;
};

TEST_F(Translation, IdsForNewTextsAndTextsForIds) {
    // Of the [TASSISTENT] keys, abc, 0 and -3 are skipped, which leaves 10001, 10002, 5 and 10004.
    // The 10003 key under [Other] does not count.
    const std::string path = file("[TASSISTENT]\r\n10001=Eins\r\n10002=Zwei\r\n5=Seite\r\nabc=x\r\n0=null\r\n-3=minus\r\n"
                                  "10004=Vier\r\n[Other]\r\n10003=elsewhere\r\n");
    TWizardNodeData root(nullptr);
    root.Description = "Version=1.0";
    TWizardNodeData& page = root.AddChild();
    page.Description = "Page";
    page.LangDescriptionID = 5;
    TWizardNodeData& s1 = page.AddChild();
    s1.Description = "Same text";
    TWizardNodeData& s2 = page.AddChild();
    s2.Description = "Same text";
    TWizardActionButton& b = s2.ButtonList().Add();
    b.Caption = "Zwei";
    b.Description = "Kept";
    b.DescriptionLangID = 777;
    TWizardNodeData& s3 = page.AddChild();
    s3.Description = "Other";

    TWizardTranslator t(path);
    EXPECT_EQ(t.entries().size(), 4u) << "keys that are not decimal ids above 0 are skipped";
    t.Translate(root);
    // 10001 and 10002 are taken, and 10003 counts as free because it exists only under [Other].
    EXPECT_EQ(root.LangDescriptionID, 10003) << "the first free number above 10000";
    EXPECT_EQ(page.Description, "Seite");
    // 10004 is taken, so the next new text gets 10005.
    EXPECT_EQ(s1.LangDescriptionID, 10005);
    EXPECT_EQ(s2.LangDescriptionID, 10005) << "equal texts share the new id";
    EXPECT_EQ(b.CaptionLangID, 10002) << "an existing entry with exactly that text";
    EXPECT_EQ(b.Caption, "Zwei");
    EXPECT_EQ(b.Description, "Kept") << "an id the file lacks keeps its text";
    // The next new text gets 10006, which lastNumber reports as the last number handed out.
    EXPECT_EQ(s3.LangDescriptionID, 10006);
    EXPECT_EQ(t.lastNumber(), 10006);
}

TEST_F(Translation, WriteToIniWritesEveryEntryBack) {
    const std::string path = file("; texts\r\n[TASSISTENT]\r\n20=Page one\r\n");
    TWizardNodeData root(nullptr);
    root.Description = "Version=1.0";
    root.AddChild().LangDescriptionID = 20;
    // Setting the file translates at once, so id 20 gives the page its text.
    root.SetLanguageFile(path);
    EXPECT_EQ(root.languageFile(), path);
    EXPECT_EQ(root.Children()[0]->Description, "Page one");
    EXPECT_FALSE(IniFile(path).valueExists("TASSISTENT", "10001")) << "only with WriteToIni";

    root.WriteToIni = true;
    // With the id cleared, the next SetLanguageFile assigns the root 10001, and since WriteToIni
    // is now set, it writes that entry to the file.
    root.LangDescriptionID = -1;
    root.SetLanguageFile(path);
    EXPECT_EQ(IniFile(path).readString("TASSISTENT", "10001"), "Version=1.0");
    // A new page with a UTF-8 text is added; its text reads back from the file with the same
    // bytes.
    root.AddChild().Description = "Neue Seite \xC3\xA4";
    root.SetLanguageFile(path);
    IniFile ini(path);
    EXPECT_EQ(ini.readString("TASSISTENT", "20"), "Page one");
    EXPECT_EQ(ini.readString("TASSISTENT", "10001"), "Version=1.0");
    EXPECT_EQ(ini.readString("TASSISTENT", "10002"), "Neue Seite \xC3\xA4");
    // The new page gets 10002, the next free number after the root's 10001.
    EXPECT_EQ(root.Children()[1]->LangDescriptionID, 10002);
}

TEST_F(Translation, AMissingFileBlanksNothing) {
    TWizardNodeData root(nullptr);
    TWizardNodeData& page = root.AddChild();
    page.Description = "Keep me";
    page.LangDescriptionID = 44;
    root.WriteToIni = true;
    const auto path = installation.path() / "missing.ini";
    root.SetLanguageFile(path.string());
    EXPECT_EQ(page.Description, "Keep me");
    // Ids are assigned even when the file is missing, so the root gets 10001.
    EXPECT_EQ(root.LangDescriptionID, 10001);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written without a file";
}

}  // namespace
}  // namespace vel::assistant
