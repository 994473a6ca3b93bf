/*
 * Binds check boxes and radio buttons to one device parameter through their ControllerPort.
 * BoundMark, the shared template, writes the mark's value through the port on a click and, if the
 * port refuses, puts the mark back from the value read before the write. UpdateComponent reads a
 * value-list parameter's index back into the checked state. A mouse watcher writes the port's
 * current memory after each left-button release. TDSPRadioButton also stops a second click from
 * unchecking it, and TDSP_Panel only carries the port plus a display status that fires an event on
 * every set.
 */
#include "vel/controls/dsp_buttons.h"

#include <memory>

#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/controls/event_guard.h"
#include "vel/text/utf.h"

namespace vel::controls {

// ---- BoundMark

template <class Base>
BoundMark<Base>::BoundMark(components::Component* owner)
    : Base(owner), BoundToPort(*this, *this), mouse_(new MouseWatcher(this->widget())) {
    // Each change of the binding (bound, unbound, or port freed) only repaints the control; the
    // device is not read here.
    binding_.changed = [this] { repaint(); };
    mouse_->afterRelease = [this](QMouseEvent& e) {
        if (e.button() == Qt::LeftButton)
            if (host::TVelControllerPort* port = controllerPort()) port->WriteCurrentMemory();
    };
}

template <class Base>
BoundMark<Base>::~BoundMark() {
    // The watcher is detached first, so that its callback, which captures this, cannot run during
    // destruction. The binding is then released while the members used by its hooks still exist.
    mouse_->detach();
    binding_.release();
}

template <class Base>
void BoundMark<Base>::repaint() {
    if (this->widget()) this->widget()->update();
}

template <class Base>
void BoundMark<Base>::click() {
    // Base::click runs first, so the mark already shows the user's choice when the value is
    // written. If the write is refused, the mark is reset from old, the value read before the
    // write.
    auto body = [this] {
        Base::click();
        host::TVelControllerPort* port = controllerPort();
        if (!userCanModify_ || !port) return;
        const std::u16string name = toUtf16(name_);
        const int32_t old = port->GetParameterValues(name);
        // busy_ stays raised across the write and the refresh of all child controls, so GetBusy
        // reports this control as busy. ScopedFlag restores the flag on every exit.
        ScopedFlag busy(busy_, true);
        if (port->SetParamValueAndRefresh(name, clickValue()))
            port->UpdateAllChildComponents();
        else
            this->setChecked(markFor(old, true));
    };
    // Inside an update the errors stay with the update's guard; otherwise they go to the sink.
    if (updating_)
        body();
    else
        guardEvent(body);
}

template <class Base>
void BoundMark<Base>::UpdateComponent(host::TVelControllerPort& port) {
    if (name_.empty()) return;
    ComPtr<IDevice> device = port.GetDevice();
    if (!device) {
        this->setEnabled(false);
        return;
    }
    // Marks the update for its whole length, including the early returns and exceptions, so that a
    // click reached from inside it runs without a guard of its own.
    ScopedFlag updating(updating_, true);
    try {
        ComPtr<IDSP_Parameter> parameter;
        OleCheck(device->Get_ParameterByName(BStr(name_).get(), parameter.put()));
        if (!parameter) {
            this->setEnabled(false);
            return;
        }
        TOleEnum type = 0;
        OleCheck(parameter->Get_ParamType(&type));
        // Only value-list parameters move the mark; parameters of any other type keep the current
        // checked state but can still re-enable the control.
        if (type == ParamType::ValueList) {
            int32_t index = 0;
            OleCheck(parameter->Get_Value(&index));
            this->setChecked(markFor(index, false));
        }
        // A control the user may not modify is never re-enabled here, even when its parameter
        // exists.
        if (!this->enabled() && userCanModify_) this->setEnabled(true);
    } catch (...) {
        // The control keeps the state reached so far.
    }
}

template <class Base>
void BoundMark<Base>::RestoreDesignState() {
    // Works on a copy of the saved state: the name is set first through SetParameterName, then the
    // rest of the saved state is restored.
    const DesignState saved = design_;
    SetParameterName(saved.name);
    saved.restore(*this, false);
}

// Explicit instantiations for the only two bases in use; the template's members are defined only
// in this file.
template class BoundMark<components::TCheckBox>;
template class BoundMark<components::TRadioButton>;

// ---- TDSPRadioButton

TDSPRadioButton::TDSPRadioButton(components::Component* owner) : BoundMark(owner) {
    // Auto-exclusivity is off, so that radio buttons bound to different values do not uncheck each
    // other through Qt. The pressed handler records the state before the click. If a click turns
    // off a button that was already checked, the button is checked again with its signals blocked,
    // so no second clicked or toggled signal goes out. Both lambdas share one wasChecked through
    // the shared_ptr.
    auto* button = static_cast<QRadioButton*>(widget());
    button->setAutoExclusive(false);
    auto wasChecked = std::make_shared<bool>(false);
    QObject::connect(button, &QRadioButton::pressed, button, [button, wasChecked] { *wasChecked = button->isChecked(); });
    QObject::connect(button, &QRadioButton::clicked, button, [button, wasChecked](bool on) {
        if (on || !*wasChecked) return;
        QSignalBlocker block(button);
        button->setChecked(true);
    });
}

// These setters only repaint; the new name, value or permission reaches the device only through
// the next click or update.
void TDSPRadioButton::setParameterName(const std::string& name) {
    name_ = name;
    repaint();
}

void TDSPRadioButton::setSelectValue(int32_t index) {
    selectValue_ = index;
    repaint();
}

void TDSPRadioButton::setUserCanModify(bool on) {
    userCanModify_ = on;
    repaint();
}

// ---- TDSP_Panel

TDSP_Panel::TDSP_Panel(components::Component* owner) : TCustomPanel(owner), BoundToPort(*this, *this) {
    binding_.changed = [this] {
        if (widget()) widget()->update();
    };
}

TDSP_Panel::~TDSP_Panel() { binding_.release(); }

// The event fires on every set, even when the status is unchanged, and it fires without a sender.
void TDSP_Panel::setDisplayStatus(int32_t status) {
    displayStatus_ = status;
    fireEventWithoutSender("OnDisplayStatusChanged", {components::Value::of(status)});
}

}  // namespace vel::controls
