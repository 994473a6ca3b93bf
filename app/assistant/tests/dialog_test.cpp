// The assistant button and dialog, offscreen: what the dialog shows, what its buttons run, and
// that it works on its own copy of the tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include "vel/assistant/wizard_button.h"
#include "vel/assistant/wizard_dialog.h"
#include "vel/components/testing/test_form.h"
#include "vel/settings/message_box.h"

namespace vel::assistant {
namespace {

class WizardDialog : public ::testing::Test {
protected:
    // Each test gets a fresh form and a button parented to it, so the button goes away with the
    // form.
    WizardDialog() {
        components::testing::ensureApplication();
        registerAssistantClasses();
        button = new TVelFittingWizardButton(&form.form());
        button->setParent(&form.form());
    }

    // Clicks the button and runs the step while the assistant is open; the step must close it.
    void withOpenAssistant(std::function<void(TFormFittingWizardDlg&)> step) {
        bool ran = false;
        // A zero-delay timer fires only inside an event loop. Because ran is checked right after
        // click(), the step must run while click() is still inside the open dialog's loop.
        QTimer::singleShot(0, [&] {
            TFormFittingWizardDlg* d = button->openDialog();
            // ASSERT_NE here leaves only the lambda, so the checks after it in withOpenAssistant
            // still run.
            ASSERT_NE(d, nullptr);
            ran = true;
            step(*d);
            // If the step left the dialog open, rejecting it lets click() return instead of
            // waiting forever.
            if (button->openDialog() && d->isVisible()) {
                ADD_FAILURE() << "the assistant is still open";
                d->reject();
            }
        });
        button->click();
        EXPECT_TRUE(ran);
        // Once the dialog has closed, the button must no longer report it as open.
        EXPECT_EQ(button->openDialog(), nullptr);
    }

    // "Page A": step "Folder" (child "Leaf" with three buttons), step "Plain"; "Page B": step "Only".
    void buildTree() {
        // The root's children are the pages, one tab each; their descendants are the steps shown
        // in that tab's tree.
        TWizardNodeData& root = button->Wizard();
        TWizardNodeData& a = root.AddChild();
        a.Description = "Page A";
        TWizardNodeData& folder = a.AddChild();
        folder.Description = "Folder";
        TWizardNodeData& leaf = folder.AddChild();
        leaf.Description = "Leaf";
        auto add = [&leaf](const char* caption, const char* description, const char* script, bool display) {
            // Buttons are appended in call order. The captions carry the <invisible> and
            // <disabled> markers the dialog reacts to.
            TWizardActionButton& b = leaf.ButtonList().Add();
            b.Caption = caption;
            b.Description = description;
            b.Script = script;
            b.DisplayDiscription = display;
        };
        add("First", "first text", "Sub1", false);
        add("Hidden <invisible>", "second text", "Sub2", true);
        add("<disabled> Third", "third text", "Sub3", false);
        a.AddChild().Description = "Plain";
        TWizardNodeData& b = root.AddChild();
        b.Description = "Page B";
        b.AddChild().Description = "Only";
    }

    // Searches only the current tab's tree, for an exact text at any depth, and returns the first
    // match or null.
    static QTreeWidgetItem* item(TFormFittingWizardDlg& d, const char* text) {
        const auto found = d.Anpassassistent1->TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    static TWizardNodeData* node(QTreeWidgetItem* i) {
        // Each item keeps its node's address as an integer under kNodeRole; this turns it back
        // into a pointer into the dialog's tree.
        return reinterpret_cast<TWizardNodeData*>(i->data(0, kNodeRole).value<quintptr>());
    }
    static std::vector<TFrameWizButton*> frames(TFormFittingWizardDlg& d) {
        std::vector<TFrameWizButton*> out;
        // Looks up FrameWizButton0, 1, 2 and so on, and stops at the first missing number, so the
        // result follows the frame numbering.
        for (int i = 0;; ++i) {
            auto* f = d.Anpassassistent1->findChild<TFrameWizButton*>(QStringLiteral("FrameWizButton%1").arg(i));
            if (!f) return out;
            out.push_back(f);
        }
    }

    components::testing::TestForm form;
    TVelFittingWizardButton* button = nullptr;  // owned by the form
};

TEST_F(WizardDialog, AnEmptyTreeShowsOnePageWithOneStep) {
    // A fresh button starts with these defaults.
    EXPECT_EQ(button->Wizard().Description, "Version=1.0");
    EXPECT_EQ(button->Version(), "1.0.0.0");
    withOpenAssistant([](TFormFittingWizardDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Anpassassistent");
        ASSERT_EQ(d.Anpassassistent1->TabControl1->count(), 1);
        EXPECT_EQ(d.Anpassassistent1->TabControl1->tabText(0), "Page1");
        ASSERT_EQ(d.Anpassassistent1->TreeView1->topLevelItemCount(), 1);
        // An empty tree is shown with a generated page and a placeholder step.
        EXPECT_EQ(d.Anpassassistent1->TreeView1->topLevelItem(0)->text(0), "Write Description here...");
        d.BtnOK->click();
    });
    EXPECT_TRUE(button->Wizard().Children().empty()) << "the page was made in the dialog's copy";
}

TEST_F(WizardDialog, PagesStepsIdsAndImages) {
    buildTree();
    withOpenAssistant([&](TFormFittingWizardDlg& d) {
        TAnpassassistent& a = *d.Anpassassistent1;
        ASSERT_EQ(a.TabControl1->count(), 2);
        EXPECT_EQ(a.TabControl1->tabText(1), "Page B");
        EXPECT_EQ(a.TabControl1->currentIndex(), 0);
        QTreeWidgetItem* folder = item(d, "Folder");
        QTreeWidgetItem* leaf = item(d, "Leaf");
        QTreeWidgetItem* plain = item(d, "Plain");
        ASSERT_TRUE(folder && leaf && plain);
        EXPECT_EQ(leaf->parent(), folder);
        EXPECT_TRUE(folder->isExpanded());
        // IDs run 1, 2, 3 down the tab's tree depth first: Folder, then its child Leaf, then
        // Plain.
        EXPECT_EQ(node(folder)->ID, 1);
        EXPECT_EQ(node(leaf)->ID, 2);
        EXPECT_EQ(node(plain)->ID, 3) << "ids follow display order";
        struct Images {
            QTreeWidgetItem* item;
            int image, selected;
        };
        // A node with children shows image 1 and selected image 0, childless nodes show 2 for
        // both, and every item has state image 2.
        for (const Images& c : {Images{folder, 1, 0}, Images{leaf, 2, 2}, Images{plain, 2, 2}}) {
            SCOPED_TRACE(c.item->text(0).toStdString());
            EXPECT_EQ(c.item->data(0, kImageRole).toInt(), c.image);
            EXPECT_EQ(c.item->data(0, kSelectedImageRole).toInt(), c.selected);
            EXPECT_EQ(c.item->data(0, kStateImageRole).toInt(), 2);
        }
        EXPECT_FALSE(plain->flags() & Qt::ItemIsEditable);

        a.TabControl1->setCurrentIndex(1);
        ASSERT_EQ(a.TreeView1->topLevelItemCount(), 1);
        // Numbering starts again at 1 on each tab.
        EXPECT_EQ(node(a.TreeView1->topLevelItem(0))->ID, 1);
        a.RefreshTabs();
        EXPECT_EQ(a.TabControl1->currentIndex(), 1) << "the previous tab stays selected";
        d.BtnCancel->click();
    });
}

TEST_F(WizardDialog, ActionButtonsOfAStep) {
    buildTree();
    std::vector<std::string> scripts;
    button->OnExecuteScript = [&scripts](const std::string& s) { scripts.push_back(s); };
    withOpenAssistant([&](TFormFittingWizardDlg& d) {
        TAnpassassistent& a = *d.Anpassassistent1;
        a.TreeView1->setCurrentItem(item(d, "Leaf"));
        std::vector<TFrameWizButton*> f = frames(d);
        ASSERT_EQ(f.size(), 3u);
        QLayout* area = a.ScrollBox1->widget()->layout();
        // The frames are laid out top down in the order the buttons were added.
        EXPECT_LT(area->indexOf(f[0]), area->indexOf(f[1]));
        EXPECT_LT(area->indexOf(f[1]), area->indexOf(f[2])) << "first button on top";
        EXPECT_EQ(f[0]->BtnAction->text(), "First");
        EXPECT_EQ(f[0]->Memo1->toPlainText(), "first text");
        EXPECT_FALSE(f[0]->Memo1->isHidden()) << "the first description always shows";
        EXPECT_FALSE(f[1]->Memo1->isHidden()) << "DisplayDiscription";
        // The <invisible> marker hides the action button but stays in its caption. The second
        // description shows only because DisplayDiscription is set.
        EXPECT_TRUE(f[1]->BtnAction->isHidden()) << "<invisible>";
        EXPECT_EQ(f[1]->BtnAction->text(), "Hidden <invisible>");
        // The third button is neither first nor flagged, so its description is hidden. <disabled>
        // greys the button out but leaves it visible.
        EXPECT_TRUE(f[2]->Memo1->isHidden());
        EXPECT_FALSE(f[2]->BtnAction->isEnabled()) << "<disabled>";
        EXPECT_FALSE(f[2]->BtnAction->isHidden());
        // A click hands the button's Script to OnExecuteScript.
        f[0]->BtnAction->click();
        EXPECT_EQ(scripts, std::vector<std::string>{"Sub1"});

        a.TreeView1->setCurrentItem(item(d, "Plain"));
        // Selecting a step without buttons removes every frame.
        EXPECT_TRUE(frames(d).empty());
        d.BtnOK->click();
    });
}

TEST_F(WizardDialog, WithoutAHandlerTheScriptIsShown) {
    buildTree();
    // Captures the message boxes shown while it lives, so the fallback can be checked.
    settings::RecordingMessageBoxes boxes;
    withOpenAssistant([&](TFormFittingWizardDlg& d) {
        d.Anpassassistent1->TreeView1->setCurrentItem(item(d, "Leaf"));
        frames(d).at(0)->BtnAction->click();
        d.BtnOK->click();
    });
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Call Script: Sub1");
}

TEST_F(WizardDialog, TheLayoutsHandlerRunsWithoutAFunction) {
    buildTree();
    std::vector<std::string> seen;
    // The resolver receives the sender, the handler name bound by setEventHandler and the event
    // arguments, the second of which is the script. It is global, so it is cleared again below.
    components::Component::setEventResolver(
        [&seen](components::Component& sender, std::string_view handler, std::vector<components::Value>& args) {
            seen.push_back(sender.className() + " " + std::string(handler) + " " + args.at(1).toString());
            return true;
        });
    button->setEventHandler("OnExecuteScript", "Wizard_ExecuteScript");
    withOpenAssistant([&](TFormFittingWizardDlg& d) {
        d.Anpassassistent1->TreeView1->setCurrentItem(item(d, "Leaf"));
        frames(d).at(0)->BtnAction->click();
        d.BtnOK->click();
    });
    components::Component::setEventResolver({});
    EXPECT_EQ(seen, std::vector<std::string>{"TVelFittingWizardButton Wizard_ExecuteScript Sub1"});
}

TEST_F(WizardDialog, EditsInTheDialogNeverReachTheButton) {
    buildTree();
    // A plain snapshot of the button's tree, taken to compare against after the dialog closes.
    const WizardNodeRecord before = button->Wizard().toRecord();
    int translated = 0;
    button->SetOnTranslate([&translated](QWidget& w) {
        EXPECT_NE(dynamic_cast<TFormFittingWizardDlg*>(&w), nullptr);
        ++translated;
    });
    withOpenAssistant([](TFormFittingWizardDlg& d) {
        // These edits change only the dialog's own copy, reached through GetRootNode.
        d.GetRootNode().Children()[0]->Description = "edited";
        d.GetRootNode().AddChild().Description = "added";
        d.BtnOK->click();
    });
    EXPECT_EQ(button->Wizard().toRecord(), before);
    // The translate hook runs once per opening and receives the dialog itself.
    EXPECT_EQ(translated, 1);
}

TEST_F(WizardDialog, CloseWizard) {
    EXPECT_FALSE(button->CloseWizard()) << "nothing open";
    withOpenAssistant([&](TFormFittingWizardDlg& d) {
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(button->CloseWizard());
        EXPECT_EQ(button->openDialog(), nullptr);
        // CloseWizard closes the dialog by rejecting it.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(button->CloseWizard());
    });
}

TEST_F(WizardDialog, WritingTheWizardCopiesTheTree) {
    TWizardNodeData tree(nullptr);
    tree.Description = "Version=2.0";
    tree.AddChild().Description = "Page";
    // The button keeps its own deep copy, so a later change to the local tree does not reach it.
    button->SetWizard(&tree);
    tree.Children()[0]->Description = "changed";
    EXPECT_EQ(button->Wizard().Description, "Version=2.0");
    EXPECT_EQ(button->Wizard().Children().at(0)->Description, "Page");
}

}  // namespace
}  // namespace vel::assistant
