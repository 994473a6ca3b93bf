// The hint window of the KX2 path (objectName "FormKestMessageDlg"): a caption, a message in the
// label "lblMessageText" and the OK button "BitBtnOK". It runs modally through the plug-in window
// service, stays on top, is centred on the screen and uses the application font.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace vel::kx2 {

inline constexpr const char* kKestMessageDlgName = "FormKestMessageDlg";

// The window, built and not shown.
std::unique_ptr<QDialog> makeKestMessageDlg(const std::u16string& caption, const std::u16string& text,
                                            const std::u16string& button);
// Shows the window modally; true when it was closed with OK.
bool showKestMessage(const std::u16string& caption, const std::u16string& text, const std::u16string& button);

}  // namespace vel::kx2
