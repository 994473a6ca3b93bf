// Helpers for the controls' own event handling: exceptions never unwind Qt's event loop, and
// mouse presses and releases can be followed after the widget has handled them.
#pragma once

#include <exception>
#include <functional>

#include <QObject>

#include "vel/host/error_sink.h"

class QMouseEvent;
class QWidget;

namespace vel::controls {

// Runs a handler; an exception goes to the application's error sink.
template <class F>
void guardEvent(F&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        host::reportApplicationError(std::current_exception());
    }
}

// Watches a widget's mouse presses and releases and calls back after the widget handled them
// (a check box has toggled, a button has clicked). The callbacks run under guardEvent.
class MouseWatcher : public QObject {
public:
    explicit MouseWatcher(QWidget* widget);
    std::function<void(QMouseEvent&)> afterPress;
    std::function<void(QMouseEvent&)> afterRelease;
    // The control is going away: events that still arrive are passed on untouched.
    void detach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
};

}  // namespace vel::controls
