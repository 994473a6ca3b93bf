/*
 * Builds a small modal message dialog, titled and kept on top, with a text label and one default
 * button that accepts it, centred on the primary screen. showKestMessage creates it through a
 * factory handed to plugin_ui::runDialog under kKestMessageDlgName and returns true only when the
 * dialog ends accepted.
 */
#include "vel/kx2/kest_message_dlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "vel/plugin_ui/presenter.h"

namespace vel::kx2 {

namespace {

// Design size of the dialog; resizeEvent measures the button's margins against it.
constexpr int kWidth = 438;
constexpr int kHeight = 149;
const QRect kButton(333, 111, 91, 25);

// Turns CR LF pairs into single LF for Qt, since the hint texts use CR LF line ends.
QString qt(const std::u16string& text) {
    QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

class KestMessageDlg final : public QDialog {
public:
    KestMessageDlg(const std::u16string& caption, const std::u16string& text, const std::u16string& button)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
        setObjectName(kKestMessageDlgName);
        setWindowTitle(qt(caption));
        label_ = new QLabel(qt(text), this);
        label_->setObjectName("lblMessageText");
        label_->move(24, 16);
        label_->adjustSize();
        button_ = new QPushButton(qt(button), this);
        button_->setObjectName("BitBtnOK");
        button_->setGeometry(kButton);
        button_->setDefault(true);
        connect(button_, &QPushButton::clicked, this, &QDialog::accept);
        resize(kWidth, kHeight);
        // Centring is skipped when no primary screen exists.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }

protected:
    // The button keeps its distance to the right and bottom edges.
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        // Keeps the design margins: 438 - 333 = 105 from the right and 149 - 111 = 38 from the
        // bottom, so at width 500 the button sits at x 395.
        button_->move(width() - (kWidth - kButton.x()), height() - (kHeight - kButton.y()));
    }

private:
    QLabel* label_;
    QPushButton* button_;
};

}  // namespace

std::unique_ptr<QDialog> makeKestMessageDlg(const std::u16string& caption, const std::u16string& text,
                                            const std::u16string& button) {
    return std::make_unique<KestMessageDlg>(caption, text, button);
}

bool showKestMessage(const std::u16string& caption, const std::u16string& text, const std::u16string& button) {
    return plugin_ui::runDialog({kKestMessageDlgName, [&] { return makeKestMessageDlg(caption, text, button); }}) ==
           QDialog::Accepted;
}

}  // namespace vel::kx2
