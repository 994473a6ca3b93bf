// The assistant inside layout streams: the tree travels as the raw bytes of "FittingWizard".
#include <gtest/gtest.h>

#include "vel/assistant/wizard_button.h"
#include "vel/components/layout.h"
#include "vel/components/testing/test_form.h"

namespace vel::assistant {
namespace {

using components::LayoutError;
using components::loadLayout;
using components::loadLayoutText;
using components::writeLayout;
namespace stream = components::stream;

class WizardLayout : public ::testing::Test {
protected:
    WizardLayout() {
        components::testing::ensureApplication();
        registerAssistantClasses();
    }

    // A panel with an assistant button holding a small tree, as text.
    std::string textLayout() {
        // The form is local, so the components are destroyed once the text is returned; only the
        // text carries them into the tests.
        components::testing::TestForm form;
        auto* panel = new components::TPanel(&form.form());
        panel->setName("Workspace");
        panel->setParent(&form.form());
        auto* b = new TVelFittingWizardButton(&form.form());
        b->setName("VelFittingWizardButton1");
        b->setParent(panel);
        b->setCaption("Assistent");
        b->SetVersion("2.1.0.0");
        b->setEventHandler("OnExecuteScript", "VelFittingWizardButton1_ExecuteScript");
        TWizardNodeData& page = b->Wizard().AddChild();
        page.Description = "Anpassung";
        page.LangDescriptionID = 10001;
        TWizardNodeData& step = page.AddChild();
        step.Description = "Hörschwelle prüfen";
        TWizardActionButton& action = step.ButtonList().Add();
        action.Caption = "Start";
        // 300 characters is more than the 255 a node description is cut to. Button texts have an
        // int32 length and are stored whole.
        action.Description = std::string(300, 'd');
        action.Script = "Call Check(1)";
        action.DisplayDiscription = true;
        return writeLayout(*panel, stream::Format::Text);
    }

    static TVelFittingWizardButton* findButton(components::Component& owner) {
        return dynamic_cast<TVelFittingWizardButton*>(owner.findComponent("VelFittingWizardButton1"));
    }
};

TEST_F(WizardLayout, TextToBinaryToTextIsByteForByte) {
    const std::string text = textLayout();
    // The tree property appears in the text as a brace-delimited block of the stream's bytes.
    ASSERT_NE(text.find("FittingWizard = {"), std::string::npos) << text;

    std::string binary;
    {
        components::testing::TestForm first;
        components::Component* root = loadLayoutText(first.form(), &first.form(), text);
        binary = writeLayout(*root, stream::Format::Binary);
    }

    components::testing::TestForm second;
    components::Component* again = loadLayout(second.form(), &second.form(), binary).root;
    TVelFittingWizardButton* b = findButton(second.form());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Version(), "2.1.0.0");
    // The root keeps its default description, since only a page was added under it.
    EXPECT_EQ(b->Wizard().Description, "Version=1.0");
    ASSERT_EQ(b->Wizard().Children().size(), 1u);
    const TWizardNodeData& step = *b->Wizard().Children()[0]->Children().at(0);
    EXPECT_EQ(step.Description, "Hörschwelle prüfen");
    EXPECT_EQ(step.ButtonList().Items(0).Script, "Call Check(1)");
    // Text to binary and back must reproduce the original text exactly.
    EXPECT_EQ(writeLayout(*again, stream::Format::Text), text);
}

TEST_F(WizardLayout, AMalformedTreeFailsTheLoad) {
    std::string text = textLayout();
    const size_t at = text.find("FittingWizard = {");
    ASSERT_NE(at, std::string::npos);
    // the record length of the root (bytes 10 to 13) becomes 0x0D010000
    const size_t data = text.find('{', at) + 1;
    const size_t hexStart = text.find_first_not_of(" \r\n", data);
    text.replace(hexStart + 18, 8, "0D010000");
    components::testing::TestForm form;
    try {
        loadLayoutText(form.form(), &form.form(), text);
        ADD_FAILURE() << "loaded";
    } catch (const LayoutError& e) {
        // The node stream's message reaches the LayoutError together with the name of the
        // property.
        EXPECT_NE(std::string(e.what()).find("FittingWizard"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("record length"), std::string::npos) << e.what();
    }
    EXPECT_EQ(findButton(form.form()), nullptr) << "nothing of a failed load stays";
}

TEST_F(WizardLayout, ANodeStreamsItsTreeAsData) {
    WizardNodeRecord written;
    std::string text;
    {
        components::testing::TestForm form;
        // The node is itself a component, so it can be streamed on its own without a button.
        auto* node = new TWizardNodeData(&form.form());
        node->setName("Tree");
        node->Description = "Root";
        node->AddChild().Description = "Page";
        written = node->toRecord();
        text = writeLayout(*node, stream::Format::Text);
    }
    components::testing::TestForm other;
    auto* read = dynamic_cast<TWizardNodeData*>(loadLayoutText(other.form(), nullptr, text));
    ASSERT_NE(read, nullptr);
    // Reading back the layout gives the same record that was written.
    EXPECT_EQ(read->toRecord(), written);
}

}  // namespace
}  // namespace vel::assistant
