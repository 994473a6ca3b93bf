/*
 * Chooses who shows message boxes. A presenter installed through install() replaces a built-in Qt
 * one. RecordingMessageBoxes installs itself for its lifetime, records each request and replays
 * queued answers instead of opening a window.
 */
#include "vel/settings/message_box.h"

namespace vel::settings {

namespace {
MessageBoxPresenter*& installed() {
    static MessageBoxPresenter* p = nullptr;
    return p;
}

}  // namespace

MessageBoxPresenter& MessageBoxPresenter::current() {
    static QtMessageBoxes qt;
    return installed() ? *installed() : qt;
}

MessageBoxPresenter* MessageBoxPresenter::install(MessageBoxPresenter* presenter) {
    MessageBoxPresenter* old = installed();
    installed() = presenter;
    return old;
}

int32_t QtMessageBoxes::show(const MessageBoxRequest& r) { return plugin_ui::showQtMessageBox(r); }

// The constructor installs the recorder and the destructor puts the previous presenter back, so
// recorders must be destroyed in reverse order of creation.
RecordingMessageBoxes::RecordingMessageBoxes() : previous_(MessageBoxPresenter::install(this)) {}

RecordingMessageBoxes::~RecordingMessageBoxes() { MessageBoxPresenter::install(previous_); }

int32_t RecordingMessageBoxes::show(const MessageBoxRequest& request) {
    shown.push_back(request);
    // With no queued answer, the recorder returns the first button of the request's group.
    if (answers.empty()) return plugin_ui::firstButton(request.buttons);
    int32_t a = answers.front();
    answers.pop_front();
    return a;
}

}  // namespace vel::settings
