/*
 * Modal dialog that lets the user pick one fitting prescription and edit its settings in a
 * matching frame. algorithmTypeList turns availability bits into the ordered list of choices.
 * SetAvailableAlgorithms, SetSelectedIndex and the frame settings are only stored until showEvent
 * fills the combo box and applies the stored index. The change signal from that index builds the
 * frame through selectionChanged and showFrame. Execute runs the dialog and, on OK, copies the
 * current frame's settings back, so the stored settings are both what each new frame starts from
 * and what callers read afterwards.
 */
#include "vel/fitting/select_alg_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vel/fitting/prescription_frames.h"
#include "vel/prescriptions/algorithm.h"
#include "vel/prescriptions/prescriptions.h"

namespace vel::fitting {

namespace {

// Passes the byte count explicitly, so the whole string is converted even if it holds a null byte.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

TAlgTypeList algorithmTypeList(uint8_t flags) {
    TAlgTypeList list;
    // The table fixes the order of the list, not the bit values: kFlagNalNl1 | kFlagDsl gives
    // NAL-NL1 then DSL, and all three give bone conduction, NAL-NL1, DSL. Bits not in the table
    // are ignored, and zero flags give an empty list.
    const std::pair<uint8_t, uint8_t> order[] = {{kFlagBoneConduction, prescriptions::kBoneConduction},
                                                 {kFlagNalNl1, prescriptions::kNalNl1},
                                                 {kFlagDsl, prescriptions::kDsl}};
    for (const auto& [flag, kind] : order)
        if (flags & flag) list.push_back({kind, prescriptions::prescriptionName(kind)});
    return list;
}

TFormSelectAlg::TFormSelectAlg(QWidget* parent) : QDialog(parent) {
    setObjectName("FormSelectAlg");
    setModal(true);
    // Each caption is looked up by its text id; the literal is what shows when the translation has
    // no entry for it.
    setWindowTitle(qs(translator_.GetTextDef(7000, "Select formulae")));
    resize(520, 460);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(qs(translator_.GetTextDef(7001, "Select fitting formulae")), this);
    Label1->setObjectName("Label1");
    cbAlgorithm = new QComboBox(this);
    cbAlgorithm->setObjectName("cbAlgorithm");
    lblSelectOne = new QLabel(qs(translator_.GetTextDef(7002, "Select one")), this);
    lblSelectOne->setObjectName("lblSelectOne");
    // Never shown; it only carries the translated text that showFrame puts into the combo box as
    // placeholder.
    lblSelectOne->setVisible(false);
    Workspace = new QFrame(this);
    Workspace->setObjectName("Workspace");
    Workspace->setFrameShape(QFrame::StyledPanel);
    auto* workspaceLayout = new QVBoxLayout(Workspace);
    // Placeholder for the empty workspace; the first showFrame call deletes it.
    lblNothingSelected = new QLabel(qs(translator_.GetTextDef(7003, "Nothing selected!")), Workspace);
    lblNothingSelected->setObjectName("lblNothingSelected");
    workspaceLayout->addWidget(lblNothingSelected);
    lblWarning = new QLabel(qs(translator_.GetTextDef(7006, "Achtung die rechnerisch ermittelten...")), this);
    lblWarning->setObjectName("lblWarning");
    lblWarning->setWordWrap(true);
    btnAbort = new QPushButton(qs(translator_.GetTextDef(7004, "Cancel")), this);
    btnAbort->setObjectName("btnAbort");
    btnOK = new QPushButton(qs(translator_.GetTextDef(7005, "OK")), this);
    btnOK->setObjectName("btnOK");
    layout->addWidget(Label1);
    layout->addWidget(cbAlgorithm);
    layout->addWidget(Workspace, 1);
    layout->addWidget(lblWarning);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAbort);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAbort, &QPushButton::clicked, this, &QDialog::reject);
    // Every index change, by the user or by code, replaces the frame in the workspace.
    connect(cbAlgorithm, &QComboBox::currentIndexChanged, this, [this](int index) { selectionChanged(index); });
}

TFormSelectAlg::~TFormSelectAlg() = default;

void TFormSelectAlg::SetAvailableAlgorithms(uint8_t flags) {
    // Only stored: the combo box stays empty until showEvent, so GetSelectedAlgorithm returns 0
    // before the dialog is shown.
    flags_ = flags;
    types_ = algorithmTypeList(flags);
}

void TFormSelectAlg::SetSelectedIndex(int32_t index) {
    // Before the first show the combo box is empty, so any index is kept in pending_ and applied
    // by showEvent.
    if (index >= 0 && index < cbAlgorithm->count())
        cbAlgorithm->setCurrentIndex(index);
    else
        pending_ = index;
}

int32_t TFormSelectAlg::GetSelectedIndex() const { return cbAlgorithm->currentIndex(); }

int32_t TFormSelectAlg::GetSelectedAlgorithm() const {
    const int index = cbAlgorithm->currentIndex();
    // Maps the combo box row to its prescription kind through types_; no selection, or a row
    // outside the list, gives 0.
    return index >= 0 && index < static_cast<int>(types_.size()) ? types_[static_cast<size_t>(index)].Kind : 0;
}

void TFormSelectAlg::showEvent(QShowEvent* event) {
    {
        // Signals are blocked while refilling so that clearing and adding items builds no frames.
        // The index is forced to -1 so that the next setCurrentIndex is a change whose signal does
        // build one.
        QSignalBlocker block(cbAlgorithm);
        cbAlgorithm->clear();
        for (const TAlgTypeEntry& e : types_) cbAlgorithm->addItem(qs(e.Name), static_cast<int>(e.Kind));
        cbAlgorithm->setCurrentIndex(-1);
    }
    // A stored index outside the list is ignored and the first entry is taken instead: pending 5
    // with one entry selects row 0. With an empty list nothing is selected and the workspace keeps
    // its placeholder.
    if (pending_ >= 0 && pending_ < cbAlgorithm->count()) cbAlgorithm->setCurrentIndex(pending_);
    if (cbAlgorithm->currentIndex() < 0 && cbAlgorithm->count() > 0) cbAlgorithm->setCurrentIndex(0);
    // The translation hook runs after the frame exists, so it reaches the frame's widgets too.
    if (translate_) translate_(*this);
    QDialog::showEvent(event);
}

void TFormSelectAlg::selectionChanged(int index) {
    showFrame(index >= 0 && index < static_cast<int>(types_.size()) ? types_[static_cast<size_t>(index)].Kind : 0);
}

void TFormSelectAlg::showFrame(int32_t kind) {
    QLayout* layout = Workspace->layout();
    // Deletes whatever the workspace holds, the placeholder label or the previous frame, which is
    // why both pointers are cleared next.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    lblNothingSelected = nullptr;
    frame_ = nullptr;
    switch (kind) {
    case prescriptions::kBoneConduction: frame_ = new TFrameKnochenleitung(translator_, Workspace); break;
    case prescriptions::kNalNl1: frame_ = new TFrameNAL(translator_, Workspace); break;
    case prescriptions::kDsl: frame_ = new TFrameMarlow(translator_, Workspace); break;
    // Kind 0 or unknown: the selection is dropped without re-entering selectionChanged, and the
    // combo box shows the "Select one" text while the workspace stays empty.
    default: {
        QSignalBlocker block(cbAlgorithm);
        cbAlgorithm->setCurrentIndex(-1);
        cbAlgorithm->setPlaceholderText(lblSelectOne->text());
        return;
    }
    }
    layout->addWidget(frame_);
    // Each new frame starts from the stored settings, so edits made in a frame that is then
    // replaced are lost; only Execute writes a frame's settings back.
    frame_->SetSettings(settings_);
}

bool TFormSelectAlg::Execute() {
    // Cancel leaves the stored settings unchanged; OK with no frame returns true and also leaves
    // them unchanged.
    if (exec() != QDialog::Accepted) return false;
    if (frame_) settings_ = frame_->GetSettings();
    return true;
}

}  // namespace vel::fitting
