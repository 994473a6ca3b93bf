/*
 * A MouseWatcher lets a control act after its widget has handled a mouse press or release. It
 * filters the widget's events, hands a press or release to the widget itself, then runs the
 * matching callback under guardEvent and consumes the event. detach clears both callbacks and
 * removes the filter. The watcher is a QObject child of the widget.
 */
#include "vel/controls/event_guard.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace vel::controls {

MouseWatcher::MouseWatcher(QWidget* widget) : QObject(widget), widget_(widget) { widget->installEventFilter(this); }

void MouseWatcher::detach() {
    afterPress = nullptr;
    afterRelease = nullptr;
    if (widget_) widget_->removeEventFilter(this);
    widget_ = nullptr;
}

bool MouseWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (!widget_ || watched != widget_) return false;
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    std::function<void(QMouseEvent&)>& after = press ? afterPress : afterRelease;
    // Events other than press and release, and events with no callback set, pass through
    // untouched.
    if ((!press && !release) || !after) return false;
    // The widget handles the event first; then the control follows up.
    QPointer<QObject> self(this);
    QPointer<QWidget> widget(widget_);
    // The event is handled here rather than left to Qt, so the widget acts on it first. The
    // QPointers detect whether that handling destroyed the watcher or the widget; in that case the
    // callback is skipped, but the event still counts as consumed.
    static_cast<QObject*>(widget.data())->event(event);  // QWidget::event through its public base
    if (!self || !widget) return true;
    // The callback is copied, so that clearing or replacing it from inside the call, for example
    // through detach, cannot destroy the function while it runs.
    std::function<void(QMouseEvent&)> callback = after;
    guardEvent([&] { callback(*static_cast<QMouseEvent*>(event)); });
    return true;
}

}  // namespace vel::controls
