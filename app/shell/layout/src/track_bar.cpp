/*
 * Wraps a horizontal QSlider as a TControl whose position is kept in position_ and clamped to
 * min_..max_. Code changes go through setPosition, which updates the slider while syncing_ is set
 * so that the slider's valueChanged signal does not loop back. User moves come in through that
 * signal and take the same path. Only a real change of position calls changed(), which stays
 * silent while loading.
 */
#include "vel/shell/track_bar.h"

#include <algorithm>

#include <QSlider>

namespace vel::shell {

TTrackBar::TTrackBar(components::Component* owner) : TControl(owner), slider_(new QSlider(Qt::Horizontal)) {
    setWidget(slider_);
    slider_->setRange(min_, max_);
    QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int v) {
        if (syncing_) return;
        setPosition(v);
    });
}

void TTrackBar::setMin(int32_t v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    syncing_ = true;
    slider_->setRange(min_, max_);
    syncing_ = false;
    // Re-clamps the old position into the new range. For example, with range 0..100 and position
    // 80, setMax(50) moves the position to 50 and fires OnChange.
    setPosition(position_);
}

void TTrackBar::setMax(int32_t v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    syncing_ = true;
    slider_->setRange(min_, max_);
    syncing_ = false;
    setPosition(position_);
}

void TTrackBar::setPosition(int32_t v) {
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    syncing_ = true;
    slider_->setValue(v);
    syncing_ = false;
    changed();
}

void TTrackBar::changed() {
    // When OnChange is set it takes precedence; the script event "OnChange" fires only when no
    // callback is set.
    if (loading()) return;
    if (OnChange)
        OnChange();
    else
        fireEvent("OnChange");
}

}  // namespace vel::shell
