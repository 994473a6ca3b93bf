// TVelFittingWizardButton: the layout's button that holds a fitting assistant (its tree streamed
// as the raw-byte property "FittingWizard") and opens it in a modal TFormFittingWizardDlg.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vel/assistant/wizard_node.h"
#include "vel/components/controls.h"

class QWidget;

namespace vel::assistant {

class TFormFittingWizardDlg;

class TVelFittingWizardButton : public components::TBitBtn {
    VEL_OBJECT(TVelFittingWizardButton)
public:
    explicit TVelFittingWizardButton(components::Component* owner);
    ~TVelFittingWizardButton() override;

    // The button's own tree; its root starts with the Description "Version=1.0".
    TWizardNodeData& Wizard() { return *root_; }
    // Replaces the button's tree with a deep copy of the given one.
    void SetWizard(const TWizardNodeData* tree) { root_->CopyFrom(tree); }
    const std::string& Version() const { return version_; }
    void SetVersion(std::string v) { version_ = std::move(v); }

    // The steps' script handler; without one the handler the layout names for the event
    // "OnExecuteScript" runs (sender and script), or the script host's automatic one.
    TOnExecuteScript OnExecuteScript;
    // Called with every opened assistant dialog before it shows.
    void SetOnTranslate(std::function<void(QWidget& dialog)> handler) { onTranslate_ = std::move(handler); }

    // The inherited click, then the assistant: a new dialog whose tree is a copy of the button's,
    // with the button's script handler, translated, run modally and freed.
    void click() override;
    // Closes an open assistant dialog (as cancelled); false when none is open.
    bool CloseWizard();
    // The open dialog, or none.
    TFormFittingWizardDlg* openDialog() const { return dialog_; }

private:
    TOnExecuteScript scriptHandler();

    std::unique_ptr<TWizardNodeData> root_;
    std::string version_ = "1.0.0.0";
    std::function<void(QWidget&)> onTranslate_;
    TFormFittingWizardDlg* dialog_ = nullptr;
};

}  // namespace vel::assistant
