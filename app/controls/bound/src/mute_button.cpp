/*
 * Implements a speed button that flips a mute state on a left-button press and writes it to the
 * device on the release. It shows one of four bitmaps, chosen by the mute state and the port's
 * side, and puts a translated caption on an optional status label. A port binding keeps the button
 * registered with its controller port. The port calls UpdateComponent, which pushes the button's
 * state to the device and never takes the device's mute into state_. Bitmap edits, label-reference
 * changes and binding changes all lead back to setMuteState, refreshStatusLabel or Invalidate, so
 * the glyph, the Down flag and the caption stay tied to state_ and glyphSide_.
 */
#include "vel/controls/mute_button.h"

#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/contract/records.h"
#include "vel/controls/event_guard.h"
#include "vel/host/provider.h"
#include "vel/text/utf.h"

namespace vel::controls {

using components::TLabel;

TDSP_MuteButton::TDSP_MuteButton(components::Component* owner)
    : TSpeedButton(owner), BoundToPort(*this, *this), mouse_(new MouseWatcher(widget())) {
    // Editing any of the four pictures re-runs setMuteState with the current state, so a new
    // bitmap shows at once if it is the one in use.
    for (components::TBitmap* b : {&leftEnable_, &rightEnable_, &leftDisable_, &rightDisable_})
        b->onChange = [this] { setMuteState(state_); };
    statusLabel_.onChange = [this] { refreshStatusLabel(); };
    binding_.changed = [this] { Invalidate(); };
    // Only the left button toggles; a press does the toggle and refresh, and the matching release
    // does the device write.
    mouse_->afterPress = [this](QMouseEvent& e) {
        if (e.button() == Qt::LeftButton) pressed();
    };
    mouse_->afterRelease = [this](QMouseEvent& e) {
        if (e.button() == Qt::LeftButton) released();
    };
}

TDSP_MuteButton::~TDSP_MuteButton() {
    // The mouse watcher is detached first, so no press or release can reach a half-destroyed
    // button.
    mouse_->detach();
    // The callbacks are cleared before the members are destroyed, so their destruction cannot call
    // back into this object.
    for (components::TBitmap* b : {&leftEnable_, &rightEnable_, &leftDisable_, &rightDisable_}) b->onChange = nullptr;
    statusLabel_.onChange = nullptr;
    binding_.release();
}

void TDSP_MuteButton::assignBitmap(components::TBitmap& target, const components::TGraphicData* source) {
    // A null source empties both fields rather than leaving the old picture.
    target.className = source ? source->className : std::string();
    target.data = source ? source->data : std::string();
    // Firing onChange lets the owning button re-apply its glyph.
    if (target.onChange) target.onChange();
}

// Yields null when the reference is empty or points at something other than a label;
// refreshStatusLabel then does nothing.
TLabel* TDSP_MuteButton::statusLabel() const { return dynamic_cast<TLabel*>(statusLabel_.get()); }

void TDSP_MuteButton::setMuteState(int32_t state) {
    // Without a port the previous side is kept, so a button that never had a port shows the side-0
    // (right) pictures.
    if (host::TVelControllerPort* port = controllerPort()) glyphSide_ = port->GetSide();
    state_ = state;
    applyGlyph();
    // Down mirrors the mute state: any positive state is down.
    setDown(state_ > 0);
    refreshStatusLabel();
    Invalidate();
}

void TDSP_MuteButton::applyGlyph() {
    // Only side 1 picks the left pictures; every other side value uses the right ones. For
    // example, state 1 on side 1 shows leftEnable_, and state 0 on side 0 shows rightDisable_.
    const bool left = glyphSide_ == 1;
    const components::TBitmap& picture =
        state_ > 0 ? (left ? leftEnable_ : rightEnable_) : (left ? leftDisable_ : rightDisable_);
    glyph.className = picture.className;
    glyph.data = picture.data;
    if (glyph.onChange) glyph.onChange();
}

void TDSP_MuteButton::refreshStatusLabel() {
    TLabel* label = statusLabel();
    host::TVelControllerPort* port = controllerPort();
    // The caption stays unchanged unless a label, a port and its provider all exist.
    if (!label || !port || !port->provider()) return;
    WordBool found = 0;
    BStr text;
    // A failed lookup or an id the provider does not know leaves the old caption in place.
    if (FAILED(port->provider()->Translate(state_ > 0 ? langIdEnable_ : langIdDisable_, &found, text.put()))) return;
    if (contract::fromWordBool(found)) label->setCaption(toUtf8(text.view()));
}

void TDSP_MuteButton::click() {
    // Qt toggles a checkable button on its own; Down is the mute state.
    {
        QSignalBlocker block(widget());
        // The signal blocker keeps the forced Down value from firing toggle signals, so only the
        // mute state decides Down before the base click runs.
        setDown(state_ > 0);
    }
    guardEvent([this] { TSpeedButton::click(); });
}

void TDSP_MuteButton::pressed() {
    // busy_ stays set for the toggle and the sibling refresh; the tests show the port's refresh
    // passes over a busy button.
    ScopedFlag busy(busy_, true);
    setMuteState(state_ > 0 ? 0 : 1);
    if (host::TVelControllerPort* port = controllerPort()) port->UpdateAllChildComponents();
}

void TDSP_MuteButton::released() {
    // The device gets the state the press already set, so a press followed by a release mutes or
    // unmutes once.
    if (host::TVelControllerPort* port = controllerPort()) port->SetDeviceMute(state_ > 0);
}

void TDSP_MuteButton::UpdateComponent(host::TVelControllerPort& port) {
    ComPtr<IDevice> device = port.GetDevice();
    // Without a device there is nothing to write, and the glyph is left unchanged.
    if (!device) return;
    try {
        // The port's mute is written only when it differs from the button's state.
        if (port.GetMute() != (state_ > 0)) port.SetDeviceMute(state_ > 0);
        // A port whose side changed re-applies the glyph for that side.
        if (port.GetSide() != glyphSide_) setMuteState(state_);
    } catch (...) {
        // The direct write below still runs.
    }
    // This write always runs once a device exists and is outside the try, so its failure reaches
    // the caller. With the device reporting mute 1 and state 0, the device therefore gets two
    // writes of 0.
    OleCheck(device->Set_Mute(contract::toWordBool(state_ > 0)));
}

void TDSP_MuteButton::RestoreDesignState() {
    // The snapshot is taken before restore runs, and the name is set from it first.
    const DesignState saved = design_;
    name_ = saved.name;
    saved.restore(*this, true);
}

void TDSP_MuteButton::Invalidate() {
    // The widget may not exist yet, so the repaint is skipped then.
    if (widget()) widget()->update();
}

}  // namespace vel::controls
