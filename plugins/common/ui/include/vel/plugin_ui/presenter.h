// The plug-ins' window service: every message box and modal window of a driver plug-in goes
// through the one presenter of the process. This library is shared, so every module and the
// program see the same presenter, and tests can replace it.
//
//   vel::plugin_ui::messageBox("Error reading device: Code 3");
//   int result = vel::plugin_ui::runDialog({"FormKestMessageDlg", [] { return makeForm(); }});
//
// The default presenter shows a QMessageBox and runs the window modally when a QApplication
// exists. Without one (vel-plugins, tests without widgets) a box is written to stderr and answered
// with its first button, and a modal window is not built and answers QDialog::Rejected, so that
// nothing ever blocks. The program installs a presenter that forwards boxes to its own message
// boxes (the host component does so while it lives); tests install a recording one.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "vel/plugin_ui/message_box.h"

namespace vel::plugin_ui {

// A modal window of a plug-in: its objectName (also the name tests answer it by) and how to
// build it. create is called only where the window is really shown.
struct DialogRequest {
    std::string objectName;
    std::function<std::unique_ptr<QDialog>()> create;
};

class Presenter {
public:
    virtual ~Presenter() = default;

    // The default: a QMessageBox with a QApplication, else stderr and the first button.
    virtual int32_t showMessageBox(const MessageBoxRequest& request);
    // The default: with a QApplication the window is built and run with exec() and its result is
    // returned (QDialog::Accepted, QDialog::Rejected or what it was done with); without one,
    // QDialog::Rejected.
    virtual int runDialog(const DialogRequest& request);

    // The presenter in use: the one installed last, else the default.
    static Presenter& current();
    // Installs a presenter (null: back to the default); returns the previous one (null for the
    // default).
    static Presenter* install(Presenter* presenter);
};

// Whether the process has a QApplication (widgets can be shown).
bool widgetsAvailable();

// Shortcuts through the current presenter.
int32_t messageBox(std::string text, std::string caption = {}, MessageIcon icon = MessageIcon::None,
                   ButtonGroup buttons = ButtonGroup::OK);
int runDialog(const DialogRequest& request);

}  // namespace vel::plugin_ui
