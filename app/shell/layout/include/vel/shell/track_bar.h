// TTrackBar: a horizontal track bar (the single-curve input level of developer mode).
#pragma once

#include <functional>

#include "vel/components/controls.h"

class QSlider;

namespace vel::shell {

class TTrackBar : public components::TControl {
    VEL_OBJECT(TTrackBar)
public:
    explicit TTrackBar(components::Component* owner);

    int32_t min() const { return min_; }
    int32_t max() const { return max_; }
    int32_t position() const { return position_; }
    void setMin(int32_t v);
    void setMax(int32_t v);
    // Kept within Min .. Max; a change fires OnChange.
    void setPosition(int32_t v);
    // Without a function, the handler the layout names for OnChange runs.
    std::function<void()> OnChange;

private:
    void changed();
    QSlider* slider_;
    int32_t min_ = 0;
    int32_t max_ = 10;
    int32_t position_ = 0;
    bool syncing_ = false;
};

}  // namespace vel::shell
