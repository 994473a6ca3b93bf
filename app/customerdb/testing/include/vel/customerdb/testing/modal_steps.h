// Modal dialogs driven by queued steps: each step waits on the event loop until a dialog of its
// kind is the active modal window (and ready), then acts on it.
//
//   runWithModalSteps([&] { return dialog.exec() == QDialog::Accepted; },
//                     {stepIn<QInputDialog>([](QInputDialog& d) { d.accept(); }, "accept")});
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

namespace vel::customerdb::testing {

struct ModalStep {
    std::function<bool(QWidget&)> matches;  // the active modal window is the step's dialog
    std::function<void(QWidget&)> action;
    std::string description;
};

// A step for the dialog class D, when `ready` (if given) says it is ready for it.
template <class D>
ModalStep stepIn(std::function<void(D&)> action, std::string description, std::function<bool(D&)> ready = {}) {
    return {[ready](QWidget& w) {
                auto* d = dynamic_cast<D*>(&w);
                return d && (!ready || ready(*d));
            },
            [action](QWidget& w) { action(dynamic_cast<D&>(w)); }, std::move(description)};
}

// Runs a call that shows modal dialogs, with the steps queued on them; the call's result. Fails
// the test when a step finds no dialog of its kind, or a dialog is still open after the last
// step (it is then closed as cancelled).
bool runWithModalSteps(std::function<bool()> call, std::vector<ModalStep> steps);

}  // namespace vel::customerdb::testing
