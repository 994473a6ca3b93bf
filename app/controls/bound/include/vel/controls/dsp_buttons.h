// The bound check box and radio button (one parameter index each), and the panel that groups
// bound controls and passes a display status on to the layout.
#pragma once

#include <cstdint>
#include <string>

#include "vel/controls/design_state.h"
#include "vel/controls/port_binding.h"

namespace vel::controls {

class MouseWatcher;

// A check box or radio button whose mark stands for a parameter index. A click (by the user, or
// when the program changes the mark) writes the index and refreshes the port's controls; a
// refused write sets the mark from the device's value again. Releasing the left button stores
// the memory. Base is components::TCheckBox or components::TRadioButton.
template <class Base>
class BoundMark : public Base, public host::IParameterBoundControl, public BoundToPort {
public:
    ~BoundMark() override;

    const std::string& parameterName() const { return name_; }
    bool userCanModify() const { return userCanModify_; }

    // Fires OnClick, then writes the mark's value.
    void click() override;

    std::string GetParameterName() override { return name_; }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    // Reads the parameter: missing (or no device) disables; a value list sets the mark; a box
    // the user may modify is enabled again.
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override { design_ = DesignState::of(*this, name_); }
    void RestoreDesignState() override;
    void Invalidate() override { repaint(); }

protected:
    explicit BoundMark(components::Component* owner);
    // The index a click writes.
    virtual int32_t clickValue() const = 0;
    // The mark for a device index (after an update, or after a refused write).
    virtual bool markFor(int32_t index, bool afterRefusal) const = 0;
    void repaint();

    std::string name_;
    bool userCanModify_ = true;

private:
    MouseWatcher* mouse_;  // owned by the widget
    bool busy_ = false;
    bool updating_ = false;
    DesignState design_;
};

// Checked stands for index 1, unchecked for 0; a refused write leaves the box checked while the
// device's value is above 0.
class TDSPCheckbox : public BoundMark<components::TCheckBox> {
    VEL_OBJECT(TDSPCheckbox)
public:
    explicit TDSPCheckbox(components::Component* owner) : BoundMark(owner) {}
    void setParameterName(const std::string& name) { name_ = name; }
    void setUserCanModify(bool on) { userCanModify_ = on; }
    void SetParameterName(const std::string& name) override { name_ = name; }

protected:
    int32_t clickValue() const override { return checked() ? 1 : 0; }
    bool markFor(int32_t index, bool afterRefusal) const override { return afterRefusal ? index > 0 : index == 1; }
};

// Stands for the index SelectValue: checked while the parameter holds it. Qt's automatic
// exclusivity is off, so the update can uncheck the button; its siblings follow through the
// port's refresh. A click on a checked button leaves it checked.
class TDSPRadioButton : public BoundMark<components::TRadioButton> {
    VEL_OBJECT(TDSPRadioButton)
public:
    explicit TDSPRadioButton(components::Component* owner);
    void setParameterName(const std::string& name);
    int32_t selectValue() const { return selectValue_; }
    void setSelectValue(int32_t index);
    void setUserCanModify(bool on);
    void SetParameterName(const std::string& name) override { setParameterName(name); }

protected:
    int32_t clickValue() const override { return selectValue_; }
    bool markFor(int32_t index, bool) const override { return index == selectValue_; }

private:
    int32_t selectValue_ = 999;
};

// A panel bound to a port only for the port's design-state restore. Writing DisplayStatus
// fires OnDisplayStatusChanged(DisplayStatus).
class TDSP_Panel : public components::TCustomPanel, public host::IParameterBoundControl, public BoundToPort {
    VEL_OBJECT(TDSP_Panel)
public:
    explicit TDSP_Panel(components::Component* owner);
    ~TDSP_Panel() override;

    int32_t displayStatus() const { return displayStatus_; }
    void setDisplayStatus(int32_t status);

    std::string GetParameterName() override { return {}; }
    void SetParameterName(const std::string&) override {}
    bool GetBusy() override { return false; }
    void SetBusy(bool) override {}
    void UpdateComponent(host::TVelControllerPort&) override {}
    void SaveDesignState() override { design_ = DesignState::of(*this); }
    void RestoreDesignState() override { DesignState(design_).restore(*this, true); }
    void Invalidate() override {}

private:
    int32_t displayStatus_ = 0;
    DesignState design_;
};

}  // namespace vel::controls
