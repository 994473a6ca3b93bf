/*
 * Keeps the button's own assistant tree and opens it on each click in a modal dialog that works on
 * a deep copy, so edits made in the dialog never reach the button's tree. The pointer dialog_ is
 * set only while that dialog runs; click uses it to refuse a second dialog and CloseWizard uses it
 * to cancel from outside.
 */
#include "vel/assistant/wizard_button.h"

#include "vel/assistant/wizard_dialog.h"

namespace vel::assistant {

TVelFittingWizardButton::TVelFittingWizardButton(components::Component* owner)
    : TBitBtn(owner), root_(std::make_unique<TWizardNodeData>(nullptr)) {
    root_->Description = "Version=1.0";
}

TVelFittingWizardButton::~TVelFittingWizardButton() = default;

TOnExecuteScript TVelFittingWizardButton::scriptHandler() {
    // A directly set handler wins over the layout's event; with neither, the empty handler makes
    // each button show its script in a message instead.
    if (OnExecuteScript) return OnExecuteScript;
    if (!hasEventTarget("OnExecuteScript")) return {};
    return [this](const std::string& script) { fireEvent("OnExecuteScript", {components::Value::of(script)}); };
}

void TVelFittingWizardButton::click() {
    TBitBtn::click();
    // A click while the dialog is already open opens nothing more.
    if (dialog_) return;
    TFormFittingWizardDlg dialog(widget() ? widget()->window() : nullptr);
    dialog_ = &dialog;
    struct Forget {
        TFormFittingWizardDlg*& dialog;
        ~Forget() { dialog = nullptr; }
    } forget{dialog_};
    dialog.GetRootNode().CopyFrom(root_.get());
    dialog.GetRootNode().SetOnExecuteScript(scriptHandler());
    if (onTranslate_) onTranslate_(dialog);
    dialog.Execute();
}

bool TVelFittingWizardButton::CloseWizard() {
    if (!dialog_) return false;
    TFormFittingWizardDlg* dialog = dialog_;
    dialog->close();
    if (dialog->isEnabled() && dialog->isVisible()) dialog->setFocus();
    dialog->reject();
    dialog_ = nullptr;
    return true;
}

}  // namespace vel::assistant
