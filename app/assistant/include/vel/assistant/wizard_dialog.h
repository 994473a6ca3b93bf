// The fitting assistant's modal dialog: TFormFittingWizardDlg holds TAnpassassistent, which shows
// the pages as tabs, the steps of the chosen page as a tree and the chosen step's action buttons
// as TFrameWizButton frames.
#pragma once

#include <memory>
#include <string>

#include <QDialog>
#include <QFrame>

#include "vel/assistant/wizard_node.h"

class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace vel::assistant {

// Item data of the step tree: the node, its image, selected image and state image.
inline constexpr int kNodeRole = Qt::UserRole;
inline constexpr int kImageRole = Qt::UserRole + 1;
inline constexpr int kSelectedImageRole = Qt::UserRole + 2;
inline constexpr int kStateImageRole = Qt::UserRole + 3;

// One action button of a step: its description in a read-only memo and its caption on the
// button. A caption containing "<disabled>" disables the button, one containing "<invisible>"
// hides it; the marker stays in the caption.
class TFrameWizButton : public QFrame {
public:
    TFrameWizButton(TWizardActionButton& button, bool showDescription, QWidget* parent);
    TWizardActionButton& button() const { return button_; }

    QPlainTextEdit* Memo1;
    QPushButton* BtnAction;

private:
    TWizardActionButton& button_;
};

class TAnpassassistent : public QWidget {
public:
    explicit TAnpassassistent(QWidget* parent = nullptr);
    ~TAnpassassistent() override;

    // The tree the frame shows (owned).
    TWizardNodeData& ParentNode() { return *root_; }
    TOnExecuteScript OnExecuteScript;
    std::string LanguageFileMark;

    // Tabs from the pages; the previous tab stays selected (the first when there was none), and
    // the tree of the selected page is built: steps in order with IDs in display order.
    void RefreshTabs();
    // The frames of the item's step, or none.
    void ShowNodeButtons(QTreeWidgetItem* item);
    // Empties tabs, tree and button area.
    void Clear();

    QTabBar* TabControl1;
    QTreeWidget* TreeView1;
    QScrollArea* ScrollBox1;

private:
    void buildTree();
    void addSteps(TWizardNodeData& parent, QTreeWidgetItem* parentItem, int& counter);
    void clearButtons();

    std::unique_ptr<TWizardNodeData> root_;
    QWidget* buttonPanel_;
    QVBoxLayout* buttonLayout_;
};

class TFormFittingWizardDlg : public QDialog {
public:
    explicit TFormFittingWizardDlg(QWidget* parent = nullptr);

    TWizardNodeData& GetRootNode() { return Anpassassistent1->ParentNode(); }
    // Clears tabs and tree, gives an empty tree a page "Page1" with the step "Write Description
    // here...", shows the pages and runs modally; true on OK.
    bool Execute();

    TAnpassassistent* Anpassassistent1;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
};

}  // namespace vel::assistant
