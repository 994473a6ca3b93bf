/*
 * Keeps the installed presenter in an atomic pointer, where null means the built-in default. The
 * default decides on each call whether a QApplication exists: with one it shows a QMessageBox or
 * runs the window, without one it writes to stderr or rejects. The free shortcuts always go
 * through current().
 */
#include "vel/plugin_ui/presenter.h"

#include <QApplication>
#include <atomic>
#include <cstdio>

namespace vel::plugin_ui {

namespace {

std::atomic<Presenter*> g_installed{nullptr};

// The box on stderr: "[caption] text", line breaks kept.
void writeToStderr(const MessageBoxRequest& r) {
    std::string text = r.text;
    // Erases only the CR of each CR LF and searches again from the same index, which now holds the
    // LF; "a\r\nb" becomes "a\nb".
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace

// A plain QCoreApplication does not count, since qobject_cast fails for it.
bool widgetsAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

int32_t Presenter::showMessageBox(const MessageBoxRequest& request) {
    if (widgetsAvailable()) return showQtMessageBox(request);
    writeToStderr(request);
    return firstButton(request.buttons);
}

int Presenter::runDialog(const DialogRequest& request) {
    if (!widgetsAvailable() || !request.create) return QDialog::Rejected;
    std::unique_ptr<QDialog> dialog = request.create();
    if (!dialog) return QDialog::Rejected;
    // A name set by the window itself wins over the request's name.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QString::fromStdString(request.objectName));
    return dialog->exec();
}

Presenter& Presenter::current() {
    static Presenter fallback;
    Presenter* p = g_installed.load();
    return p ? *p : fallback;
}

// Takes no ownership; the caller keeps the presenter alive while it is installed.
Presenter* Presenter::install(Presenter* presenter) { return g_installed.exchange(presenter); }

int32_t messageBox(std::string text, std::string caption, MessageIcon icon, ButtonGroup buttons) {
    MessageBoxRequest request;
    request.text = std::move(text);
    request.caption = std::move(caption);
    request.icon = icon;
    request.buttons = buttons;
    return Presenter::current().showMessageBox(request);
}

int runDialog(const DialogRequest& request) { return Presenter::current().runDialog(request); }

}  // namespace vel::plugin_ui
