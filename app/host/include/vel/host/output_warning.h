// TFormOutputWarning: the warning before output above the limit is allowed.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vel::host {

class TVelControllerProvider;

class TFormOutputWarning : public QDialog {
public:
    explicit TFormOutputWarning(QWidget* parent = nullptr);

    // OK pressed with all four boxes checked.
    bool approved() const;

    QLabel* labelWarning;
    QLabel* labelText;
    QCheckBox* chk1;
    QCheckBox* chk2;
    QCheckBox* chk3;
    QCheckBox* chk4;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Shows the form modally (after the provider's OnTranslateForm) and returns approved().
bool runOutputWarning(TVelControllerProvider& provider);

}  // namespace vel::host
