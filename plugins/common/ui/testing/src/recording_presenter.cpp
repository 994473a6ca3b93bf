/*
 * Implements the test presenter. Boxes are appended to `boxes` and answered from `answers`.
 * Windows are matched to queued scripts by objectName. A scripted window is built and runs
 * modally, while a timer chain feeds it one step per event-loop turn. The chain ends on its own
 * when the window closes, when the steps run out, or when exec returns.
 */
#include "vel/plugin_ui/testing/recording_presenter.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace vel::plugin_ui::testing {

DialogStep click(std::string buttonName) {
    return [name = std::move(buttonName)](QDialog& d) {
        if (auto* button = d.findChild<QAbstractButton*>(QString::fromStdString(name)))
            button->click();
        else
            d.reject();
    };
}

DialogStep inspect(std::function<void(QDialog&)> check) { return check; }

// Installs itself during construction and restores the previous presenter on destruction, so
// nested RecordingPresenters must be destroyed in reverse order.
RecordingPresenter::RecordingPresenter() : previous_(Presenter::install(this)) {}

RecordingPresenter::~RecordingPresenter() { Presenter::install(previous_); }

int32_t RecordingPresenter::showMessageBox(const MessageBoxRequest& request) {
    boxes.push_back(request);
    if (answers.empty()) return firstButton(request.buttons);
    const int32_t a = answers.front();
    answers.pop_front();
    return a;
}

void RecordingPresenter::script(const std::string& objectName, std::vector<DialogStep> steps) {
    scripts_[objectName].push_back(std::move(steps));
}

std::vector<std::string> RecordingPresenter::texts() const {
    std::vector<std::string> t;
    for (const MessageBoxRequest& b : boxes) t.push_back(b.text);
    return t;
}

int RecordingPresenter::runDialog(const DialogRequest& request) {
    DialogRun run;
    run.objectName = request.objectName;
    run.result = QDialog::Rejected;
    auto found = scripts_.find(request.objectName);
    // A script is consumed only after these checks, so without a QApplication or a create function
    // it stays queued for a later window.
    if (found == scripts_.end() || found->second.empty() || !widgetsAvailable() || !request.create) {
        dialogs.push_back(run);
        return run.result;
    }
    // The steps are copied into shared storage because each timer turn runs a fresh copy of the
    // lambda.
    auto steps = std::make_shared<std::deque<DialogStep>>(found->second.front().begin(), found->second.front().end());
    found->second.pop_front();
    std::unique_ptr<QDialog> dialog = request.create();
    if (!dialog) {
        dialogs.push_back(run);
        return run.result;
    }
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QString::fromStdString(request.objectName));

    // One step per turn of the window's event loop, while it is open.
    auto running = std::make_shared<bool>(true);
    auto leftOpen = std::make_shared<bool>(false);
    // The lambda holds itself only weakly, so once this function returns and `next` is gone, no
    // queued copy can reschedule.
    auto next = std::make_shared<std::function<void()>>();
    QPointer<QDialog> target(dialog.get());
    *next = [steps, running, leftOpen, target, weak = std::weak_ptr<std::function<void()>>(next)] {
        // A step that closed or destroyed the window ends the chain here.
        if (!*running || !target || !target->isVisible()) return;
        if (steps->empty()) {
            *leftOpen = true;
            target->reject();
            return;
        }
        DialogStep step = std::move(steps->front());
        steps->pop_front();
        step(*target);
        if (auto again = weak.lock()) QTimer::singleShot(0, *again);
    };
    // Queued before exec, so the first step runs inside the window's own loop with the window
    // shown.
    QTimer::singleShot(0, *next);
    run.result = dialog->exec();
    *running = false;
    run.built = true;
    run.leftOpen = *leftOpen;
    dialogs.push_back(run);
    return run.result;
}

}  // namespace vel::plugin_ui::testing
