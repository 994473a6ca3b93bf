// TFormSelectAlg: the modal choice of the prescription for a first fit ("Select formulae"), with
// the settings frame of the chosen prescription.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "vel/settings/translator.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QShowEvent;

namespace vel::fitting {

class TPrescriptionFrame;

// Prescription flags of the product settings and the device: 2 bone conduction, 4 NAL-NL1, 8 DSL.
enum AlgorithmFlag : uint8_t { kFlagBoneConduction = 2, kFlagNalNl1 = 4, kFlagDsl = 8 };

struct TAlgTypeEntry {
    uint8_t Kind;      // the prescription kind (1, 2, 3)
    std::string Name;  // its display name
};
using TAlgTypeList = std::vector<TAlgTypeEntry>;

// The entries of the flags in the order bone conduction, NAL-NL1, DSL.
TAlgTypeList algorithmTypeList(uint8_t flags);

class TFormSelectAlg : public QDialog {
public:
    explicit TFormSelectAlg(QWidget* parent = nullptr);
    ~TFormSelectAlg() override;

    void SetAvailableAlgorithms(uint8_t flags);
    const TAlgTypeList& typeList() const { return types_; }
    // Selects the entry when the list is shown; an index beyond it is kept for the next showing.
    void SetSelectedIndex(int32_t index);
    int32_t GetSelectedIndex() const;
    // The kind of the selected entry; 0 when nothing is selected.
    int32_t GetSelectedAlgorithm() const;
    void SetFrameSettings(std::string text) { settings_ = std::move(text); }
    const std::string& GetFrameSettings() const { return settings_; }
    void SetOnTranslateForm(std::function<void(QWidget&)> handler) { translate_ = std::move(handler); }
    // Modal; on OK the settings are taken from the frame and the result is true.
    bool Execute();

    TPrescriptionFrame* currentFrame() const { return frame_; }

    QLabel* Label1;
    QComboBox* cbAlgorithm;
    QFrame* Workspace;
    QLabel* lblNothingSelected;
    QLabel* lblSelectOne;
    QLabel* lblWarning;
    QPushButton* btnAbort;
    QPushButton* btnOK;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Frees what the workspace holds and shows the frame of the kind (0: none).
    void showFrame(int32_t kind);
    void selectionChanged(int index);

    settings::TTranslator translator_;
    uint8_t flags_ = 0;
    TAlgTypeList types_;
    TPrescriptionFrame* frame_ = nullptr;
    std::string settings_;
    int32_t pending_ = -1;
    std::function<void(QWidget&)> translate_;
};

}  // namespace vel::fitting
