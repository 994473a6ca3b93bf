/*
 * Maps message box requests onto QMessageBox and maps the pressed button back onto the system's
 * result codes. firstButton gives the answer of a group's leading button, which callers use when
 * no box is shown. showQtMessageBox builds the box and runs it application-modal. While it runs,
 * every visible stay-on-top window loses that flag, and the flag is restored afterwards.
 */
#include "vel/plugin_ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <vector>

namespace vel::plugin_ui {

// The default case covers OK and OKCancel, which both start with OK.
int32_t firstButton(ButtonGroup group) {
    switch (group) {
    case ButtonGroup::YesNo:
    case ButtonGroup::YesNoCancel: return idYes;
    case ButtonGroup::AbortRetryIgnore: return idAbort;
    case ButtonGroup::RetryCancel: return idRetry;
    default: return idOK;
    }
}

int32_t showQtMessageBox(const MessageBoxRequest& r) {
    QMessageBox box;
    QString text = QString::fromStdString(r.text);
    // Turns CR LF into a single line feed, so each line break in the request shows as one break in
    // the box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(text);
    box.setWindowTitle(QString::fromStdString(r.caption));
    switch (r.icon) {
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    using SB = QMessageBox::StandardButton;
    QMessageBox::StandardButtons buttons;
    switch (r.buttons) {
    case ButtonGroup::OK: buttons = SB::Ok; break;
    case ButtonGroup::OKCancel: buttons = SB::Ok | SB::Cancel; break;
    case ButtonGroup::YesNo: buttons = SB::Yes | SB::No; break;
    case ButtonGroup::YesNoCancel: buttons = SB::Yes | SB::No | SB::Cancel; break;
    case ButtonGroup::AbortRetryIgnore: buttons = SB::Abort | SB::Retry | SB::Ignore; break;
    case ButtonGroup::RetryCancel: buttons = SB::Retry | SB::Cancel; break;
    }
    box.setStandardButtons(buttons);
    box.setWindowModality(Qt::ApplicationModal);
    // top-most windows step back while the box is shown
    std::vector<QPointer<QWidget>> lowered;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) {
            lowered.emplace_back(w);
            w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            // Changing window flags hides a widget in Qt, so show() is needed to bring it back.
            w->show();
        }
    box.exec();
    for (const auto& w : lowered)
        if (w) {
            w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            w->show();
        }
    // clickedButton is null when the box closed without a button; that maps to NoButton and
    // answers 0.
    switch (box.standardButton(box.clickedButton())) {
    case SB::Ok: return idOK;
    case SB::Cancel: return idCancel;
    case SB::Abort: return idAbort;
    case SB::Retry: return idRetry;
    case SB::Ignore: return idIgnore;
    case SB::Yes: return idYes;
    case SB::No: return idNo;
    default: return 0;
    }
}

}  // namespace vel::plugin_ui
