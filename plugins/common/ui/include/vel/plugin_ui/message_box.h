// Message boxes as the system asks for them: text, caption, icon and a group of buttons, answered
// with the system's result code. The application's boxes and the plug-ins' boxes share these
// types; the plug-ins show theirs through the plug-in presenter (vel/plugin_ui/presenter.h).
#pragma once

#include <cstdint>
#include <string>

namespace vel::plugin_ui {

enum class MessageIcon { None, Warning, Error, Information, Question };
enum class ButtonGroup { OK, OKCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel };

// The system's answers.
enum DialogResult : int32_t { idOK = 1, idCancel = 2, idAbort = 3, idRetry = 4, idIgnore = 5, idYes = 6, idNo = 7 };

struct MessageBoxRequest {
    std::string text;  // UTF-8, CR LF allowed
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    ButtonGroup buttons = ButtonGroup::OK;
};

// The answer of the group's first button (OK, Yes, Abort or Retry).
int32_t firstButton(ButtonGroup group);

// An application-modal QMessageBox; needs a QApplication. Windows that stay on top step back
// while it is shown. Gives the answer of the button pressed (0 when the box closed otherwise).
int32_t showQtMessageBox(const MessageBoxRequest& request);

}  // namespace vel::plugin_ui
