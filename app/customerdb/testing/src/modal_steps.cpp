/*
 * Runs a blocking call while a zero-delay timer chain applies queued steps, in order, to the
 * active modal widget. A step runs only when the active modal widget matches it; otherwise the
 * chain retries on the next event-loop turn, and after kMaxWaits misses it fails, drops the queue
 * and rejects the dialog. Steps still queued when the call returns are reported as not run.
 */
#include "vel/customerdb/testing/modal_steps.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <deque>
#include <memory>

namespace vel::customerdb::testing {

namespace {
constexpr int kMaxWaits = 2000;  // event-loop turns a step may wait for its dialog
}  // namespace

bool runWithModalSteps(std::function<bool()> call, std::vector<ModalStep> steps) {
    auto queue = std::make_shared<std::deque<ModalStep>>(steps.begin(), steps.end());
    auto running = std::make_shared<bool>(true);
    auto waits = std::make_shared<int>(0);
    // The timer copies hold only a weak pointer to this function, so it never owns itself; once
    // this function returns and runNext dies, lock() fails and the chain stops.
    auto runNext = std::make_shared<std::function<void()>>();
    *runNext = [queue, running, waits, weak = std::weak_ptr<std::function<void()>>(runNext)] {
        if (!*running) return;
        auto again = [&] {
            if (auto next = weak.lock()) QTimer::singleShot(0, *next);
        };
        QWidget* active = QApplication::activeModalWidget();
        if (queue->empty()) {
            // The last step's dialog may close a few event-loop turns later.
            if (active && ++*waits <= kMaxWaits) {
                again();
                return;
            }
            if (active) {
                ADD_FAILURE() << "a dialog is still open after the last step";
                while (QWidget* w = QApplication::activeModalWidget()) {
                    auto* d = dynamic_cast<QDialog*>(w);
                    if (!d) break;
                    d->reject();
                    QApplication::processEvents();
                    if (QApplication::activeModalWidget() == w) break;
                }
            }
            return;
        }
        if (!active || !queue->front().matches(*active)) {
            if (++*waits > kMaxWaits) {
                ADD_FAILURE() << "no dialog for the step \"" << queue->front().description << "\"";
                queue->clear();
                if (auto* d = dynamic_cast<QDialog*>(active)) d->reject();
            }
            again();
            return;
        }
        *waits = 0;
        ModalStep step = std::move(queue->front());
        queue->pop_front();
        again();  // before the action: it may open a nested dialog and wait in it
        step.action(*active);
    };
    // Scheduled before call() because the call blocks in the dialog's own event loop, which is
    // where this timer fires.
    QTimer::singleShot(0, *runNext);
    const bool result = call();
    *running = false;
    for (const ModalStep& s : *queue) ADD_FAILURE() << "step not run: " << s.description;
    return result;
}

}  // namespace vel::customerdb::testing
