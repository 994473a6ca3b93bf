/*
 * Two controls switch the device between standard and advanced mode. The button's caption names
 * the mode it switches to, and a mouse release asks for confirmation and then switches. The radio
 * group shows the device mode as its item index (0 standard, 1 advanced) and switches when the
 * user picks the other item and confirms. Both controls call runSwitch, which opens the host's
 * progress window, sets the mode, refreshes the port's controls, closes the window and reports any
 * error. setItemQuietly raises busy_, so the click that selecting an item can cause returns early.
 */
#include "vel/controls/mode_switch.h"

#include <exception>
#include <functional>

#include <QMouseEvent>
#include <QWidget>

#include "vel/com/errorinfo.h"
#include "vel/controls/event_guard.h"
#include "vel/host/provider.h"
#include "vel/settings/translator.h"

namespace vel::controls {

namespace {

// Passed together with the two ids to the host's progress window; it is not translated in this
// file.
constexpr const char* kProgressMessage = "Advanced mode wird programmiert, bitte nicht abziehen!";
constexpr int32_t kProgressCaptionId = 1712;
constexpr int32_t kProgressMessageId = 1713;

// Only a Yes answer counts as confirmation; every other result counts as no.
bool confirmed(const std::string& question) {
    return settings::TTranslator().ShowMessageBox(question, 3, settings::mbYes | settings::mbNo) == settings::idYes;
}

// Without a provider, the built-in text is used.
std::string translated(host::TVelControllerPort& port, int32_t id, const char* fallback) {
    host::TVelControllerProvider* provider = port.provider();
    return provider ? provider->translate(id, fallback) : std::string(fallback);
}

TOleEnum deviceMode(IDevice& device) {
    TOleEnum mode = 0;
    OleCheck(device.Get_AdvancedMode(&mode));
    return mode;
}

// Switches the device to `target` with the host's progress window open. The port's controls are
// refreshed and the window is closed in every case; `succeeded` runs only after a successful
// switch. A failure goes to the error sink.
void runSwitch(host::TVelControllerPort& port, IDevice& device, TOleEnum target, const char* caption,
               const std::function<void()>& succeeded) {
    // The error is stored rather than thrown, so the refresh and the closing of the window still
    // happen after a failed switch. Only the first error is kept and reported; a later one from
    // the refresh or from succeeded is dropped.
    QWidget* progress = nullptr;
    std::exception_ptr error;
    try {
        host::TVelControllerProvider* provider = port.provider();
        if (provider && provider->OnShowProgressWindow)
            progress = provider->OnShowProgressWindow(caption, kProgressMessage, kProgressCaptionId, kProgressMessageId);
        OleCheck(device.Set_AdvancedMode(target));
    } catch (...) {
        error = std::current_exception();
    }
    try {
        port.UpdateAllChildComponents();
        if (!error && succeeded) succeeded();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    // The window returned by OnShowProgressWindow is closed and deleted here.
    if (progress) {
        progress->close();
        delete progress;
    }
    if (error) host::reportApplicationError(error);
}

}  // namespace

// ---- TDSPAdvancedModeButton

TDSPAdvancedModeButton::TDSPAdvancedModeButton(components::Component* owner)
    : TSpeedButton(owner), BoundToPort(*this, *this), mouse_(new MouseWatcher(widget())) {
    setWidth(102);
    binding_.changed = [this] { Invalidate(); };
    // A release of any mouse button starts the switch, after the widget has handled the release.
    mouse_->afterRelease = [this](QMouseEvent&) { switchByUser(); };
}

TDSPAdvancedModeButton::~TDSPAdvancedModeButton() {
    mouse_->detach();
    binding_.release();
}

void TDSPAdvancedModeButton::switchByUser() {
    host::TVelControllerPort* port = controllerPort();
    if (!port) return;
    ComPtr<IDevice> device = port->GetDevice();
    if (!device) return;
    const TOleEnum mode = deviceMode(*device);
    // Any other mode, including kNoModes, ignores the click.
    if (mode == kStandardMode) {
        if (confirmed(texts_.switchToAdvancedMsg)) runSwitch(*port, *device, kAdvancedMode, "Gerät wird Programmiert", {});
    } else if (mode == kAdvancedMode) {
        if (confirmed(texts_.switchToStandardMsg)) runSwitch(*port, *device, kStandardMode, "Gerät wird programmiert", {});
    }
}

void TDSPAdvancedModeButton::UpdateComponent(host::TVelControllerPort& port) {
    ComPtr<IDevice> device = port.GetDevice();
    if (!device) return;
    try {
        const bool wasVisible = visible();
        const std::string oldCaption = caption();
        std::string newCaption;
        // In kNoModes the button is hidden and its caption set to empty. An unknown mode returns
        // before the comparison and leaves the button as it is.
        switch (deviceMode(*device)) {
        case kNoModes: setVisible(false); break;
        case kStandardMode:
            setVisible(true);
            newCaption = translated(port, texts_.langIdAdvanced, "Advanced Mode");
            break;
        case kAdvancedMode:
            setVisible(true);
            newCaption = translated(port, texts_.langIdStandard, "Standard Mode");
            break;
        default: return;
        }
        // The caption is set and the button repainted only when its visibility or caption changed.
        if (visible() != wasVisible || newCaption != oldCaption) {
            if (caption() != newCaption) setCaption(newCaption);
            Invalidate();
        }
    } catch (...) {
        // The button stays as it is.
    }
}

void TDSPAdvancedModeButton::Invalidate() {
    if (widget()) widget()->update();
}

// ---- TVelProgrammingModeBox

TVelProgrammingModeBox::TVelProgrammingModeBox(components::Component* owner)
    : TCustomRadioGroup(owner), BoundToPort(*this, *this) {
    setTag(1715);
    binding_.changed = [this] { Invalidate(); };
}

TVelProgrammingModeBox::~TVelProgrammingModeBox() { binding_.release(); }

void TVelProgrammingModeBox::setItemQuietly(int32_t index) {
    ScopedFlag busy(busy_, true);
    setItemIndex(index);
}

void TVelProgrammingModeBox::click() {
    guardEvent([this] {
        TCustomRadioGroup::click();
        // busy_ is raised by setItemQuietly, so selecting an item from code never starts a switch.
        if (busy_) return;
        host::TVelControllerPort* port = controllerPort();
        if (!port) return;
        ComPtr<IDevice> device = port->GetDevice();
        if (!device) return;
        const TOleEnum mode = deviceMode(*device);
        // In standard mode only item 1 asks for a switch. Any other selection, or a declined
        // confirmation, snaps the group back to 0; advanced mode mirrors this with the items
        // swapped.
        if (mode == kStandardMode) {
            if (itemIndex() != 1) {
                setItemQuietly(0);
            } else if (confirmed(texts_.switchToAdvancedMsg)) {
                runSwitch(*port, *device, kAdvancedMode, "Gerät wird Programmiert", [this] {
                    fireEvent("OnAfterSwitch");
                    fireEvent("OnSwitchToAdvanced");
                });
            } else {
                setItemQuietly(0);
            }
        } else if (mode == kAdvancedMode) {
            if (itemIndex() != 0) {
                setItemQuietly(1);
            } else if (confirmed(texts_.switchToStandardMsg)) {
                // OnBeforeSwitch fires only before a switch to standard, and it fires even if the
                // switch then fails. The After events run only when runSwitch succeeds.
                fireEvent("OnBeforeSwitch");
                runSwitch(*port, *device, kStandardMode, "Gerät wird programmiert", [this] {
                    fireEvent("OnAfterSwitch");
                    fireEvent("OnSwitchToStandard");
                });
            } else {
                setItemQuietly(1);
            }
        }
    });
}

void TVelProgrammingModeBox::UpdateComponent(host::TVelControllerPort& port) {
    host::TVelControllerProvider* provider = port.provider();
    // The box is disabled whenever the provider simulates, and enabled otherwise, even without a
    // device.
    setEnabled(!(provider && provider->simulation()));
    ComPtr<IDevice> device = port.GetDevice();
    if (!device) return;
    try {
        const TOleEnum mode = deviceMode(*device);
        // An item is selected only if it exists; other modes leave the selection unchanged.
        if (mode == kStandardMode && items.count() >= 1) setItemQuietly(0);
        if (mode == kAdvancedMode && items.count() >= 2) setItemQuietly(1);
    } catch (...) {
        // The box stays as it is.
    }
}

void TVelProgrammingModeBox::RestoreDesignState() {
    const DesignState saved = design_;
    // The name is assigned directly, so restoring the state starts no device update.
    name_ = saved.name;
    saved.restore(*this, true);
}

void TVelProgrammingModeBox::Invalidate() {
    if (widget()) widget()->update();
}

}  // namespace vel::controls
