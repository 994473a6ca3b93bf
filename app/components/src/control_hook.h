// The QObject side of a control: filters its widget's events.
#pragma once

#include <QObject>

namespace vel::components {

class TControl;

class ControlHook : public QObject {
public:
    explicit ControlHook(TControl* control);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The control is gone; events that still arrive are ignored.
    void detach() { control_ = nullptr; }

private:
    TControl* control_;
};

}  // namespace vel::components
