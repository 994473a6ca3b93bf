/*
 * Builds ModalStep values that act on a running TFormExportWord, each by wrapping a lambda and a
 * description through stepIn. The steps are handed to runWithModalSteps in the order the dialog
 * should see them. If no template matches or OK is disabled, the step fails its gtest assertion,
 * and that assertion ends only the step's lambda.
 */
#include "vel/report/testing/export_steps.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vel::report::testing {

ModalStep inExportDialog(std::function<void(TFormExportWord&)> action, std::string description) {
    return customerdb::testing::stepIn<TFormExportWord>(std::move(action), std::move(description));
}

ModalStep chooseTemplate(std::string name) {
    return inExportDialog(
        [name](TFormExportWord& d) {
            const int index = d.cmbTemplateList->findText(QString::fromStdString(name));
            ASSERT_GE(index, 0) << "no template " << name;
            d.cmbTemplateList->setCurrentIndex(index);
        },
        "choose the template " + name);
}

ModalStep printAddress(std::string text) {
    return inExportDialog(
        [text](TFormExportWord& d) {
            // Clicks only when the box is unchecked, so the box ends up ticked however often the
            // step runs.
            if (!d.EnableAdresse->isChecked()) d.EnableAdresse->click();
            d.Memo1->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        },
        "print the address");
}

ModalStep confirmExport() {
    return inExportDialog(
        [](TFormExportWord& d) {
            ASSERT_TRUE(d.btnOK->isEnabled()) << "OK is disabled";
            d.btnOK->click();
        },
        "OK in the export dialog");
}

ModalStep cancelExport() { return inExportDialog([](TFormExportWord& d) { d.btnCancel->click(); }, "cancel the export"); }

}  // namespace vel::report::testing
