// TFormExportWord: the modal choice of the report's template and of the address block
// ("Exportieren nach Word").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QDialog>

#include "vel/settings/translator.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vel::report {

// The template files of a folder: "*.dotx" ignoring case, no folders, sorted by name.
std::vector<std::string> templateFiles(const std::filesystem::path& folder);

class TFormExportWord : public QDialog {
public:
    explicit TFormExportWord(QWidget* parent = nullptr);
    ~TFormExportWord() override;

    // Modal; true on OK.
    bool Execute();
    // The memo's lines joined with line breaks.
    std::string AddressText() const;
    // <program folder>/Templates/<selected entry>; empty without an entry.
    std::filesystem::path TemplatePath() const;
    bool PrintAddress() const;
    // The language path whose template ("_<path>.dot") is preselected.
    void SetTemplateLanguage(std::string languagePath) { language_ = std::move(languagePath); }

    QCheckBox* EnableAdresse;
    QLabel* lblAddress;
    QPlainTextEdit* Memo1;
    QLabel* lblTemplate;
    QComboBox* cmbTemplateList;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    settings::TTranslator translator_;
    std::string language_;
};

}  // namespace vel::report
