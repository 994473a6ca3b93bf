/*
 * Shows a modal confirmation before high-output operation: a red bold warning, an explanation,
 * four declaration check boxes, and OK and Cancel buttons. runOutputWarning lets the provider's
 * OnTranslateForm handler adapt the form, runs it, and reports approval. Approval needs both OK
 * and all four boxes ticked.
 */
#include "vel/host/output_warning.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vel/host/provider.h"

namespace vel::host {

TFormOutputWarning::TFormOutputWarning(QWidget* parent) : QDialog(parent) {
    setObjectName("FormOutputWarning");
    setWindowTitle(QStringLiteral("Warnung "));
    setModal(true);
    // The labels and boxes stack vertically, with the buttons right-aligned in a row beneath them.
    auto* layout = new QVBoxLayout(this);
    labelWarning = new QLabel(QStringLiteral("Warning!"), this);
    QFont bold = labelWarning->font();
    bold.setBold(true);
    labelWarning->setFont(bold);
    labelWarning->setStyleSheet(QStringLiteral("color: red"));
    labelText = new QLabel(QStringLiteral("This device can reach sound pressure levels above 132 dB SPL! If used whithout "
                                          "attention this can caus impairments of hearing!"),
                           this);
    labelText->setFont(bold);
    labelText->setWordWrap(true);
    // The boxes start unchecked; OK accepts whatever their state, and approved() checks them
    // afterwards.
    chk1 = new QCheckBox(QStringLiteral("Eine Ausgangsleistung von über 132dB ist unbedingt erforderlich."), this);
    chk2 = new QCheckBox(QStringLiteral("Ich habe die Geräte-Bedienungsanleitung vollständig gelesen."), this);
    chk3 = new QCheckBox(QStringLiteral("Ich habe den Kunden über die Risiken aufgeklärt!"), this);
    chk4 = new QCheckBox(QStringLiteral("Das Hörgerät darf nicht in die Hände von Kindern gelangen!"), this);
    chk1->setObjectName("chk1");
    chk2->setObjectName("chk2");
    chk3->setObjectName("chk3");
    chk4->setObjectName("chk4");
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnOK->setObjectName("btnOK");
    btnCancel->setObjectName("btnCancel");
    for (QWidget* w : {static_cast<QWidget*>(labelWarning), static_cast<QWidget*>(labelText),
                       static_cast<QWidget*>(chk1), static_cast<QWidget*>(chk2), static_cast<QWidget*>(chk3),
                       static_cast<QWidget*>(chk4)})
        layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Any unticked box or a Cancel or close gives false, even though OK itself never refuses.
bool TFormOutputWarning::approved() const {
    return result() == QDialog::Accepted && chk1->isChecked() && chk2->isChecked() && chk3->isChecked() &&
           chk4->isChecked();
}

bool runOutputWarning(TVelControllerProvider& provider) {
    TFormOutputWarning form;
    // The form is passed to the handler before it is shown, so any changes the handler makes are
    // in place when exec starts.
    if (provider.OnTranslateForm) provider.OnTranslateForm(form);
    // Blocks until OK, Cancel or the window is closed; closing counts as rejected.
    form.exec();
    return form.approved();
}

}  // namespace vel::host
