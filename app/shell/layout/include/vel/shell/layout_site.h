// LayoutSite: what the layout host needs of the window that owns the workspace (the main window,
// or a test form), beside the components it finds there by name.
#pragma once

#include <string>
#include <vector>

namespace vel::settings {
class TTranslator;
}
namespace vel::assistant {
class TVelFittingWizardButton;
}

namespace vel::shell {

class LayoutSite {
public:
    virtual ~LayoutSite() = default;

    // The window's translator (message boxes, MsgBox, the dialogs it shows).
    virtual const settings::TTranslator& translator() const = 0;
    // ReadLevelDetector (also a script routine).
    virtual void readLevelDetector() = 0;
    // ApplyReceiverInfo, after every layout load.
    virtual void applyReceiverInfo() = 0;
    // The assistant button of a loaded layout, or none: ActAssistent is enabled exactly when there
    // is one.
    virtual void assistantFound(assistant::TVelFittingWizardButton* button) = 0;
    // Developer mode switched on or off: AcnUSB ("USB Programmer") is visible exactly while on.
    virtual void developerModeChanged(bool on) = 0;
    // The 50/80 action AcnDisplay5080: its visibility, and running it.
    virtual bool display5080Visible() const = 0;
    virtual void setDisplay5080Visible(bool visible) = 0;
    virtual void executeDisplay5080() = 0;
    // The limit-reached dialog, translated and shown modally.
    virtual void showLimitReachedDialog() = 0;
    // The parameter dialog with its two pages of lines, shown modally.
    virtual void showParameters(const std::vector<std::string>& values, const std::vector<std::string>& indexes) = 0;
    // The Volume control action (ExtraSettingsExecute).
    virtual void extraSettings() = 0;
};

}  // namespace vel::shell
