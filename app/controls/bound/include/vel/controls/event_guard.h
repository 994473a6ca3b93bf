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

// Sets a flag for a scope and restores its previous value, also when an exception ends the
// scope (a nested write keeps the outer one's busy flag).
class ScopedFlag {
public:
    ScopedFlag(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~ScopedFlag() { flag_ = old_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
    bool old_;
};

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
