// TDSP_MuteButton: mutes the instrument of its port's side. The button holds the state; the
// device follows it at every refresh. Its glyph is the side's "enable" picture while muted and
// its "disable" picture otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "vel/controls/design_state.h"
#include "vel/controls/port_binding.h"

namespace vel::controls {

class MouseWatcher;

class TDSP_MuteButton : public components::TSpeedButton, public host::IParameterBoundControl, public BoundToPort {
    VEL_OBJECT(TDSP_MuteButton)
public:
    explicit TDSP_MuteButton(components::Component* owner);
    ~TDSP_MuteButton() override;

    const std::string& parameterName() const { return name_; }
    void setParameterName(const std::string& name) { name_ = name; }
    // Owned pictures; writing one (through its object) re-applies the glyph.
    components::TBitmap& leftEnableBitmap() { return leftEnable_; }
    components::TBitmap& rightEnableBitmap() { return rightEnable_; }
    components::TBitmap& leftDisableBitmap() { return leftDisable_; }
    components::TBitmap& rightDisableBitmap() { return rightDisable_; }
    // Copies the picture into the owned one (null empties it).
    static void assignBitmap(components::TBitmap& target, const components::TGraphicData* source);
    components::TLabel* statusLabel() const;
    components::ComponentRef& statusLabelRef() { return statusLabel_; }
    int32_t langIdEnable() const { return langIdEnable_; }
    void setLangIdEnable(int32_t id) { langIdEnable_ = id; }
    int32_t langIdDisable() const { return langIdDisable_; }
    void setLangIdDisable(int32_t id) { langIdDisable_ = id; }

    // Greater than 0: muted.
    int32_t muteState() const { return state_; }
    // Takes the port's side, chooses that side's glyph, sets Down and the status label.
    void setMuteState(int32_t state);
    // The side whose pictures the glyph comes from.
    int32_t glyphSide() const { return glyphSide_; }

    // Clicks keep Down at the mute state.
    void click() override;

    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override { name_ = name; }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    // Makes the device follow the button; the last Set_Mute is not guarded.
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override { design_ = DesignState::of(*this, name_); }
    void RestoreDesignState() override;
    void Invalidate() override;

private:
    void pressed();
    void released();
    void applyGlyph();
    void refreshStatusLabel();

    MouseWatcher* mouse_;  // owned by the widget
    std::string name_;
    components::TBitmap leftEnable_;
    components::TBitmap rightEnable_;
    components::TBitmap leftDisable_;
    components::TBitmap rightDisable_;
    components::ComponentRef statusLabel_;
    int32_t langIdEnable_ = 1633;
    int32_t langIdDisable_ = 1632;
    int32_t state_ = 0;
    int32_t glyphSide_ = 0;
    bool busy_ = false;
    DesignState design_;
};

}  // namespace vel::controls
