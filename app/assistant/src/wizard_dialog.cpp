/*
 * Builds the assistant's Qt widgets: a tab bar with one tab per page, a tree of the selected
 * page's steps, and a scroll area of button frames for the current step. A tab change rebuilds the
 * tree and a current-item change rebuilds the frames, and each level clears the one below first.
 * Tree items hold raw pointers to nodes of the owned tree and frames hold references to its
 * buttons, so those nodes and buttons must outlive the items and frames. The dialog's Execute
 * seeds an empty tree and calls RefreshTabs before the modal loop.
 */
#include "vel/assistant/wizard_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vel/settings/translator.h"

namespace vel::assistant {

namespace {

// The explicit length keeps bytes after an embedded zero and needs no terminator.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The tree's images: 0 an opened folder, 1 a closed folder, 2 a step.
QIcon treeImage(const QWidget& w, int index) {
    // The indices match the kImageRole and kSelectedImageRole values that addSteps stores; any
    // index other than 0 or 1 gives the step icon.
    switch (index) {
    case 0: return w.style()->standardIcon(QStyle::SP_DirOpenIcon);
    case 1: return w.style()->standardIcon(QStyle::SP_DirClosedIcon);
    default: return w.style()->standardIcon(QStyle::SP_FileIcon);
    }
}

}  // namespace

// ---- TFrameWizButton

TFrameWizButton::TFrameWizButton(TWizardActionButton& button, bool showDescription, QWidget* parent)
    : QFrame(parent), button_(button) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    Memo1 = new QPlainTextEdit(qs(button.Description), this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(64);
    Memo1->setVisible(showDescription);
    BtnAction = new QPushButton(qs(button.Caption), this);
    BtnAction->setObjectName("BtnAction");
    // The markers are looked up in the raw caption and stay in the shown text: "Run <disabled>"
    // shows that whole caption on a greyed-out button.
    BtnAction->setEnabled(button.Caption.find("<disabled>") == std::string::npos);
    BtnAction->setVisible(button.Caption.find("<invisible>") == std::string::npos);
    layout->addWidget(Memo1);
    layout->addWidget(BtnAction);
    // Runs the button's Execute, which calls its script handler and then OnRestoreTreeviewFocus.
    connect(BtnAction, &QPushButton::clicked, this, [this] { button_.Execute(); });
}

// ---- TAnpassassistent

TAnpassassistent::TAnpassassistent(QWidget* parent) : QWidget(parent), root_(std::make_unique<TWizardNodeData>(nullptr)) {
    setObjectName("Anpassassistent");
    auto* layout = new QVBoxLayout(this);
    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName("TabControl1");
    auto* body = new QHBoxLayout;
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setWidgetResizable(true);
    // Created without a parent; setWidget below makes the scroll area its owner.
    buttonPanel_ = new QWidget;
    buttonLayout_ = new QVBoxLayout(buttonPanel_);
    // The stretch stays the layout's last item: clearButtons deletes everything before it and
    // ShowNodeButtons inserts at 0, so frames stay packed at the top.
    buttonLayout_->addStretch();
    ScrollBox1->setWidget(buttonPanel_);
    body->addWidget(TreeView1, 1);
    body->addWidget(ScrollBox1, 1);
    layout->addWidget(TabControl1);
    layout->addLayout(body);

    // The tab bar drives the tree and the tree drives the button area; both methods are also
    // called directly with the signals blocked.
    connect(TabControl1, &QTabBar::currentChanged, this, [this](int) { buildTree(); });
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { ShowNodeButtons(current); });
}

TAnpassassistent::~TAnpassassistent() {
    // the frames refer to buttons of the tree: free them first
    clearButtons();
}

void TAnpassassistent::Clear() {
    clearButtons();
    {
        // Blocking keeps removeTab from emitting currentChanged and rebuilding the tree while it
        // is being emptied.
        QSignalBlocker block(TabControl1);
        while (TabControl1->count() > 0) TabControl1->removeTab(0);
    }
    QSignalBlocker block(TreeView1);
    TreeView1->clear();
}

void TAnpassassistent::clearButtons() {
    // Count above 1 keeps the trailing stretch.
    while (buttonLayout_->count() > 1) {
        QLayoutItem* item = buttonLayout_->takeAt(0);
        // Deleting only the layout item would leave the frame widget alive.
        delete item->widget();
        delete item;
    }
}

void TAnpassassistent::RefreshTabs() {
    // Read before the tabs are removed, because removal changes the current index.
    const int previous = TabControl1->currentIndex();
    {
        QSignalBlocker block(TabControl1);
        while (TabControl1->count() > 0) TabControl1->removeTab(0);
        for (TWizardNodeData* page : root_->Children()) TabControl1->addTab(qs(page->Description));
        // Example: three pages with tab 2 selected, now two pages: index 2 is out of range, so the
        // first tab is selected.
        if (previous >= 0 && previous < TabControl1->count())
            TabControl1->setCurrentIndex(previous);
        else if (TabControl1->count() > 0)
            TabControl1->setCurrentIndex(0);
    }
    // The tab signals were blocked, so the tree is built exactly once here.
    buildTree();
}

void TAnpassassistent::buildTree() {
    clearButtons();
    QSignalBlocker block(TreeView1);
    TreeView1->clear();
    const std::vector<TWizardNodeData*> pages = root_->Children();
    const int index = TabControl1->currentIndex();
    // With no pages, or no current tab, the tree and the button area stay empty.
    if (index < 0 || index >= static_cast<int>(pages.size())) return;
    int counter = 0;
    addSteps(*pages[static_cast<size_t>(index)], nullptr, counter);
    TreeView1->expandAll();
}

void TAnpassassistent::addSteps(TWizardNodeData& parent, QTreeWidgetItem* parentItem, int& counter) {
    for (TWizardNodeData* step : parent.Children()) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(TreeView1);
        item->setText(0, qs(step->Description));
        item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(step)));
        // The counter is shared through the recursion, so IDs follow display order and overwrite
        // the node's stored ID: steps A (with A1, A2) and B get A=1, A1=2, A2=3, B=4.
        step->ID = ++counter;
        // A step is a folder only when it has children and no buttons; a step with buttons gets
        // the step image even if it has children.
        const bool folder = !step->Children().empty() && step->ButtonList().Count() == 0;
        const int image = folder ? 1 : 2;
        const int selected = folder ? 0 : 2;
        item->setData(0, kImageRole, image);
        item->setData(0, kSelectedImageRole, selected);
        item->setData(0, kStateImageRole, 2);
        QIcon icon = treeImage(*TreeView1, image);
        // The selected pixmap goes into the icon's Selected mode, so a selected folder shows the
        // opened folder.
        icon.addPixmap(treeImage(*TreeView1, selected).pixmap(16), QIcon::Selected);
        item->setIcon(0, icon);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        addSteps(*step, item, counter);
    }
}

void TAnpassassistent::ShowNodeButtons(QTreeWidgetItem* item) {
    clearButtons();
    if (!item) return;
    // Converts the stored address back to the node; it holds only while root_ keeps that node.
    auto* step = reinterpret_cast<TWizardNodeData*>(item->data(0, kNodeRole).value<quintptr>());
    if (!step) return;
    TWizardActionButtonList& buttons = step->ButtonList();
    // Walking from last to first and inserting each frame at 0 leaves them in list order: for
    // three buttons, 2 goes in, then 1 above it, then 0 on top.
    for (int32_t i = buttons.Count() - 1; i >= 0; --i) {
        TWizardActionButton& b = buttons.Items(i);
        // Overwrites the callback the list gave the button, so after its action the focus returns
        // to this tree.
        b.OnRestoreTreeviewFocus = [this](TWizardActionButton&) { TreeView1->setFocus(); };
        // The first button always shows its description; the others only when DisplayDiscription
        // is set.
        auto* frame = new TFrameWizButton(b, i == 0 || b.DisplayDiscription, buttonPanel_);
        frame->setObjectName(QStringLiteral("FrameWizButton%1").arg(i));
        buttonLayout_->insertWidget(0, frame);
    }
}

// ---- TFormFittingWizardDlg

TFormFittingWizardDlg::TFormFittingWizardDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFittingWizardDlg");
    setModal(true);
    // The title is text 1410 of the translator, or "Anpassassistent" when it has none.
    const settings::TTranslator translator;
    setWindowTitle(qs(translator.GetTextDef(1410, "Anpassassistent")));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    Anpassassistent1 = new TAnpassassistent(this);
    layout->addWidget(Anpassassistent1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName("BtnOK");
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName("BtnCancel");
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFormFittingWizardDlg::Execute() {
    // Clearing first removes frames that refer to buttons of a tree shown before.
    Anpassassistent1->Clear();
    TWizardNodeData& root = GetRootNode();
    // Only an empty tree gets the placeholder page and step; they are added to the root itself, so
    // they stay in the tree afterwards.
    if (root.Children().empty()) {
        TWizardNodeData& page = root.AddChild();
        page.Description = "Page1";
        page.AddChild().Description = "Write Description here...";
    }
    Anpassassistent1->RefreshTabs();
    // Blocks until the dialog ends; only accept (OK) gives true, Cancel, closing or CloseWizard
    // give false.
    return exec() == QDialog::Accepted;
}

}  // namespace vel::assistant
