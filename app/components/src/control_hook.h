// The QObject side of a control: filters its widget's events.
#pragma once

#include <QObject>

namespace vel::components {

class TControl;

class ControlHook : public QObject {
public:
    explicit ControlHook(TControl* control);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TControl* control_;
};

}  // namespace vel::components
