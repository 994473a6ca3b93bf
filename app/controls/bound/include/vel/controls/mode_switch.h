// Switching a device between its standard and advanced programming mode: the mode button and
// the mode radio group. Both ask the user first and show the host's progress window while the
// device switches.
#pragma once

#include <cstdint>
#include <string>

#include "vel/controls/design_state.h"
#include "vel/controls/port_binding.h"

namespace vel::controls {

class MouseWatcher;

// The published texts and text ids both mode controls share.
struct ModeSwitchTexts {
    int32_t langIdStandard = 1710;
    int32_t langIdAdvanced = 1711;
    int32_t langIdMsgStandard = 1702;  // stored only
    int32_t langIdMsgAdvanced = 1703;  // stored only
    // Shown unchanged: "\n" is a backslash and an n.
    std::string switchToAdvancedMsg =
        "Should Vel-Fit switch to the Advanced mode?\\nThis action will take approx. 40-50sec.\\nAttention:\\nDon't "
        "break the connection between bone conduction spectacle and programmer!\\nBreaking the connection while "
        "switching the modes can lead to permanent destruction of the electronic in the device!";
    std::string switchToStandardMsg =
        "Should Vel-Fit switch to Standard mode?\\nThis action will take approx. 2 min.\\n\\nAttention:\\nDon't break "
        "the connection between bone conduction spectacle and programmer!\\nBreaking the connection while switching "
        "the modes can lead to permanent destruction of the electronic in the device!";
};

// Device modes of IDevice.Get_AdvancedMode.
enum : int32_t { kNoModes = 0, kStandardMode = 1, kAdvancedMode = 2 };

// Shows the button only for a device with modes; its caption names the mode it switches to. A
// mouse release asks and switches.
class TDSPAdvancedModeButton : public components::TSpeedButton, public host::IParameterBoundControl, public BoundToPort {
    VEL_OBJECT(TDSPAdvancedModeButton)
public:
    explicit TDSPAdvancedModeButton(components::Component* owner);
    ~TDSPAdvancedModeButton() override;

    ModeSwitchTexts& texts() { return texts_; }

    // The switch a mouse release runs.
    void switchByUser();

    std::string GetParameterName() override { return {}; }
    void SetParameterName(const std::string&) override {}
    bool GetBusy() override { return false; }
    void SetBusy(bool) override {}
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override { design_ = DesignState::of(*this); }
    void RestoreDesignState() override { DesignState(design_).restore(*this, true); }
    void Invalidate() override;

private:
    MouseWatcher* mouse_;  // owned by the widget
    ModeSwitchTexts texts_;
    DesignState design_;
};

// Item 0 stands for the standard mode, item 1 for the advanced mode (the layout gives the texts).
// The box follows the device's mode; picking the other item asks and switches.
class TVelProgrammingModeBox : public components::TCustomRadioGroup,
                               public host::IParameterBoundControl,
                               public BoundToPort {
    VEL_OBJECT(TVelProgrammingModeBox)
public:
    explicit TVelProgrammingModeBox(components::Component* owner);
    ~TVelProgrammingModeBox() override;

    ModeSwitchTexts& texts() { return texts_; }

    // The user picked an item: fires OnClick, then asks and switches.
    void click() override;

    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override { name_ = name; }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override { design_ = DesignState::of(*this, name_); }
    void RestoreDesignState() override;
    void Invalidate() override;

private:
    void setItemQuietly(int32_t index);
    ModeSwitchTexts texts_;
    std::string name_;
    bool busy_ = false;
    DesignState design_;
};

}  // namespace vel::controls
