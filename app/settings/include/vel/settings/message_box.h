// Every message box of the application goes through the installed MessageBoxPresenter: by
// default application-modal QMessageBoxes; tests install RecordingMessageBoxes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vel/plugin_ui/message_box.h"

namespace vel::settings {

// The box vocabulary is the one the plug-ins use.
using plugin_ui::ButtonGroup;
using plugin_ui::DialogResult;
using plugin_ui::MessageBoxRequest;
using plugin_ui::MessageIcon;
using enum plugin_ui::DialogResult;

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // The system's result for the button chosen (see DialogResult); other values are possible.
    virtual int32_t show(const MessageBoxRequest& request) = 0;

    // The presenter in use: the one installed last, else the Qt one.
    static MessageBoxPresenter& current();
    // Installs a presenter (null: back to the Qt one); returns the previous one.
    static MessageBoxPresenter* install(MessageBoxPresenter* presenter);
};

// Application-modal QMessageBoxes.
class QtMessageBoxes : public MessageBoxPresenter {
public:
    int32_t show(const MessageBoxRequest& request) override;
};

// Records every box and answers from a queue (when it is empty: the first button of the group).
// Installs itself while it lives.
class RecordingMessageBoxes : public MessageBoxPresenter {
public:
    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    int32_t show(const MessageBoxRequest& request) override;
    void answer(int32_t result) { answers.push_back(result); }

    std::vector<MessageBoxRequest> shown;
    std::deque<int32_t> answers;

private:
    MessageBoxPresenter* previous_;
};

}  // namespace vel::settings
