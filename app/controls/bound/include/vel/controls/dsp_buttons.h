// The bound check box and radio button (one parameter index each), and the panel that groups
// bound controls and passes a display status on to the layout.
#pragma once

#include <cstdint>
#include <string>

#include "vel/controls/dsp_slider.h"
#include "vel/controls/port_binding.h"

namespace vel::controls {

class MouseWatcher;

// Checked stands for index 1, unchecked for 0. A click writes the value at once; releasing the
// left button stores the memory.
class TDSPCheckbox : public components::TCheckBox, public host::IParameterBoundControl {
    VEL_OBJECT(TDSPCheckbox)
public:
    explicit TDSPCheckbox(components::Component* owner);
    ~TDSPCheckbox() override;

    const std::string& parameterName() const { return name_; }
    void setParameterName(const std::string& name) { name_ = name; }
    host::TVelControllerPort* controllerPort() const { return binding_.port(); }
    void setControllerPort(host::TVelControllerPort* port) { binding_.set(port); }
    components::ComponentRef& portRef() { return binding_.ref(); }
    bool userCanModify() const { return userCanModify_; }
    void setUserCanModify(bool on) { userCanModify_ = on; }

    // Fires OnClick, then writes the new mark (also when the program changed it).
    void click() override;

    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override { name_ = name; }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override;
    void RestoreDesignState() override;
    void Invalidate() override;

private:
    void repaint();
    PortBinding binding_;
    MouseWatcher* mouse_;  // owned by the widget
    std::string name_;
    bool userCanModify_ = true;
    bool busy_ = false;
    bool updating_ = false;
    DesignState design_;
};

// Stands for the index SelectValue: checked while the parameter holds it. Qt's automatic
// exclusivity is off, so the update can uncheck the button; its siblings follow through the
// port's refresh.
class TDSPRadioButton : public components::TRadioButton, public host::IParameterBoundControl {
    VEL_OBJECT(TDSPRadioButton)
public:
    explicit TDSPRadioButton(components::Component* owner);
    ~TDSPRadioButton() override;

    host::TVelControllerPort* controllerPort() const { return binding_.port(); }
    void setControllerPort(host::TVelControllerPort* port) { binding_.set(port); }
    components::ComponentRef& portRef() { return binding_.ref(); }
    const std::string& parameterName() const { return name_; }
    void setParameterName(const std::string& name);
    int32_t selectValue() const { return selectValue_; }
    void setSelectValue(int32_t index);
    bool userCanModify() const { return userCanModify_; }
    void setUserCanModify(bool on);

    void click() override;

    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override { setParameterName(name); }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override;
    void RestoreDesignState() override;
    void Invalidate() override;

private:
    void repaint();
    PortBinding binding_;
    MouseWatcher* mouse_;  // owned by the widget
    std::string name_;
    int32_t selectValue_ = 999;
    bool userCanModify_ = true;
    bool busy_ = false;
    bool updating_ = false;
    DesignState design_;
};

// A panel bound to a port only for the port's design-state restore. Writing DisplayStatus
// fires OnDisplayStatusChanged(DisplayStatus).
class TDSP_Panel : public components::TCustomPanel, public host::IParameterBoundControl {
    VEL_OBJECT(TDSP_Panel)
public:
    explicit TDSP_Panel(components::Component* owner);
    ~TDSP_Panel() override;

    host::TVelControllerPort* controllerPort() const { return binding_.port(); }
    void setControllerPort(host::TVelControllerPort* port) { binding_.set(port); }
    components::ComponentRef& portRef() { return binding_.ref(); }
    int32_t displayStatus() const { return displayStatus_; }
    void setDisplayStatus(int32_t status);

    std::string GetParameterName() override { return {}; }
    void SetParameterName(const std::string&) override {}
    bool GetBusy() override { return false; }
    void SetBusy(bool) override {}
    void UpdateComponent(host::TVelControllerPort&) override {}
    void SaveDesignState() override;
    void RestoreDesignState() override;
    void Invalidate() override {}

private:
    PortBinding binding_;
    int32_t displayStatus_ = 0;
    DesignState design_;
};

}  // namespace vel::controls
