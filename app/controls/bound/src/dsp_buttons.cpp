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

namespace {

// True while set; restores the previous value (nested clicks keep the outer flag).
class Scoped {
public:
    Scoped(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~Scoped() { flag_ = old_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    bool& flag_;
    bool old_;
};

// The parameter's type and index from the device; false when the device has no such parameter.
bool readParameter(IDevice& device, const std::string& name, TOleEnum& type, int32_t& index) {
    ComPtr<IDSP_Parameter> parameter;
    OleCheck(device.Get_ParameterByName(BStr(name).get(), parameter.put()));
    if (!parameter) return false;
    OleCheck(parameter->Get_ParamType(&type));
    if (type == ParamType::ValueList) OleCheck(parameter->Get_Value(&index));
    return true;
}

// A click's write: true when the device took the value (the port refreshed its controls).
bool writeAndRefresh(host::TVelControllerPort& port, const std::string& name, int32_t value, int32_t& old, bool& busy) {
    const std::u16string name16 = toUtf16(name);
    old = port.GetParameterValues(name16);
    busy = true;
    struct Clear {
        bool& b;
        ~Clear() { b = false; }
    } clear{busy};
    if (!port.SetParamValueAndRefresh(name16, value)) return false;
    port.UpdateAllChildComponents();
    return true;
}

// Runs a click's follow-up: inside an update its errors stay with the update's guard, otherwise
// they go to the error sink.
template <class F>
void clickBody(bool updating, F&& body) {
    if (updating)
        body();
    else
        guardEvent(std::forward<F>(body));
}

}  // namespace

// ---- TDSPCheckbox

TDSPCheckbox::TDSPCheckbox(components::Component* owner)
    : TCheckBox(owner), binding_(*this, *this), mouse_(new MouseWatcher(widget())) {
    binding_.changed = [this] { repaint(); };
    mouse_->afterRelease = [this](QMouseEvent& e) {
        if (e.button() == Qt::LeftButton)
            if (host::TVelControllerPort* port = controllerPort()) port->WriteCurrentMemory();
    };
}

TDSPCheckbox::~TDSPCheckbox() {
    mouse_->detach();
    binding_.release();
}

void TDSPCheckbox::repaint() {
    if (widget()) widget()->update();
}

void TDSPCheckbox::click() {
    clickBody(updating_, [this] {
        TCheckBox::click();
        host::TVelControllerPort* port = controllerPort();
        if (!userCanModify_ || !port) return;
        int32_t old = 0;
        if (!writeAndRefresh(*port, name_, checked() ? 1 : 0, old, busy_)) setChecked(old > 0);
    });
}

void TDSPCheckbox::UpdateComponent(host::TVelControllerPort& port) {
    if (name_.empty()) return;
    ComPtr<IDevice> device = port.GetDevice();
    if (!device) {
        setEnabled(false);
        return;
    }
    Scoped updating(updating_, true);
    try {
        TOleEnum type = 0;
        int32_t index = 0;
        if (!readParameter(*device, name_, type, index)) {
            setEnabled(false);
            return;
        }
        if (type == ParamType::ValueList) setChecked(index == 1);
        if (!enabled() && userCanModify_) setEnabled(true);
    } catch (...) {
        // The box keeps the state reached so far.
    }
}

void TDSPCheckbox::SaveDesignState() { design_ = {name_, visible(), enabled(), top(), left(), 0, 0}; }

void TDSPCheckbox::RestoreDesignState() {
    const DesignState saved = design_;
    name_ = saved.name;
    setVisible(saved.visible);
    setEnabled(saved.enabled);
    setTop(saved.top);
    setLeft(saved.left);
}

void TDSPCheckbox::Invalidate() { repaint(); }

// ---- TDSPRadioButton

TDSPRadioButton::TDSPRadioButton(components::Component* owner)
    : TRadioButton(owner), binding_(*this, *this), mouse_(new MouseWatcher(widget())) {
    auto* button = static_cast<QRadioButton*>(widget());
    button->setAutoExclusive(false);
    // A click on a checked button leaves it checked, as a radio button does.
    auto wasChecked = std::make_shared<bool>(false);
    QObject::connect(button, &QRadioButton::pressed, button, [button, wasChecked] { *wasChecked = button->isChecked(); });
    QObject::connect(button, &QRadioButton::clicked, button, [button, wasChecked](bool on) {
        if (on || !*wasChecked) return;
        QSignalBlocker block(button);
        button->setChecked(true);
    });
    binding_.changed = [this] { repaint(); };
    mouse_->afterRelease = [this](QMouseEvent& e) {
        if (e.button() == Qt::LeftButton)
            if (host::TVelControllerPort* port = controllerPort()) port->WriteCurrentMemory();
    };
}

TDSPRadioButton::~TDSPRadioButton() {
    mouse_->detach();
    binding_.release();
}

void TDSPRadioButton::repaint() {
    if (widget()) widget()->update();
}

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

void TDSPRadioButton::click() {
    clickBody(updating_, [this] {
        TRadioButton::click();
        host::TVelControllerPort* port = controllerPort();
        if (!userCanModify_ || !port) return;
        int32_t old = 0;
        if (!writeAndRefresh(*port, name_, selectValue_, old, busy_)) setChecked(old == selectValue_);
    });
}

void TDSPRadioButton::UpdateComponent(host::TVelControllerPort& port) {
    if (name_.empty()) return;
    ComPtr<IDevice> device = port.GetDevice();
    if (!device) {
        setEnabled(false);
        return;
    }
    Scoped updating(updating_, true);
    try {
        TOleEnum type = 0;
        int32_t index = 0;
        if (!readParameter(*device, name_, type, index)) {
            setEnabled(false);
            return;
        }
        if (type == ParamType::ValueList) setChecked(index == selectValue_);
        if (!enabled() && userCanModify_) setEnabled(true);
    } catch (...) {
        // The button keeps the state reached so far.
    }
}

void TDSPRadioButton::SaveDesignState() { design_ = {name_, visible(), enabled(), top(), left(), 0, 0}; }

void TDSPRadioButton::RestoreDesignState() {
    const DesignState saved = design_;
    setParameterName(saved.name);
    setVisible(saved.visible);
    setEnabled(saved.enabled);
    setTop(saved.top);
    setLeft(saved.left);
}

void TDSPRadioButton::Invalidate() { repaint(); }

// ---- TDSP_Panel

TDSP_Panel::TDSP_Panel(components::Component* owner) : TCustomPanel(owner), binding_(*this, *this) {
    binding_.changed = [this] {
        if (widget()) widget()->update();
    };
}

TDSP_Panel::~TDSP_Panel() { binding_.release(); }

void TDSP_Panel::setDisplayStatus(int32_t status) {
    displayStatus_ = status;
    fireEventWithoutSender("OnDisplayStatusChanged", {components::Value::of(status)});
}

void TDSP_Panel::SaveDesignState() { design_ = {{}, visible(), enabled(), top(), left(), width(), height()}; }

void TDSP_Panel::RestoreDesignState() {
    const DesignState saved = design_;
    setVisible(saved.visible);
    setEnabled(saved.enabled);
    setTop(saved.top);
    setLeft(saved.left);
    setWidth(saved.width);
    setHeight(saved.height);
}

}  // namespace vel::controls
