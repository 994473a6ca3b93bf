/*
 * Offers the Word export's choices in a modal dialog: whether to print an address and what it
 * says, and which .dotx template from the program's Templates folder to fill. Each time the dialog
 * is shown, showEvent rebuilds the template list, preselects one for the language given through
 * SetTemplateLanguage and clears the address. Once Execute has returned true, the caller reads
 * TemplatePath, PrintAddress and AddressText.
 */
#include "vel/report/export_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>

#include "vel/paths.h"
#include "vel/text/utf.h"

namespace vel::report {

namespace {

// Passes the byte length explicitly, so the conversion does not depend on a terminating NUL.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The folder is looked up through findCaseInsensitive, and TemplatePath joins the chosen name to
// this same folder.
std::filesystem::path templateFolder() { return findCaseInsensitive(programFolder() / "Templates"); }

}  // namespace

// Collects non-directory entries whose name ends in ".dotx" in any letter case and is longer than
// the suffix alone, sorted by byte order. An error opening or advancing the iterator ends the
// loop, and the names found so far are returned.
std::vector<std::string> templateFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        const std::string name = it->path().filename().string();
        if (name.size() > 5 && asciiIEquals(std::string_view(name).substr(name.size() - 5), ".dotx")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TFormExportWord::TFormExportWord(QWidget* parent) : QDialog(parent) {
    setObjectName("FormExportWord");
    setModal(true);
    setWindowTitle(qs(translator_.GetTextDef(1020, "Exportieren nach Word")));
    resize(420, 320);
    auto* layout = new QVBoxLayout(this);
    EnableAdresse = new QCheckBox(qs(translator_.GetTextDef(1021, "Adresse des H\xC3\xB6rger\xC3\xA4teakustikers drucken")), this);
    EnableAdresse->setObjectName("EnableAdresse");
    lblAddress = new QLabel(qs(translator_.GetTextDef(1022, "Adressfeld")), this);
    lblAddress->setObjectName("lblAddress");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setEnabled(false);
    lblTemplate = new QLabel(qs(translator_.GetTextDef(1023, "Verwende Vorlage")), this);
    lblTemplate->setObjectName("lblTemplate");
    cmbTemplateList = new QComboBox(this);
    cmbTemplateList->setObjectName("cmbTemplateList");
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(qs(translator_.GetTextDef(4002, "Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    layout->addWidget(EnableAdresse);
    layout->addWidget(lblAddress);
    layout->addWidget(Memo1, 1);
    layout->addWidget(lblTemplate);
    layout->addWidget(cmbTemplateList);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // The address memo can be edited only while the print-address box is ticked.
    connect(EnableAdresse, &QCheckBox::toggled, Memo1, &QWidget::setEnabled);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormExportWord::~TFormExportWord() = default;

bool TFormExportWord::Execute() { return exec() == QDialog::Accepted; }

// The list is rebuilt on every show, so templates added while the program runs appear the next
// time the dialog opens.
void TFormExportWord::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    cmbTemplateList->clear();
    for (const std::string& name : templateFiles(templateFolder())) cmbTemplateList->addItem(qs(name));
    // Without a language match, the first template is chosen; with an empty list, nothing is
    // chosen and OK is disabled below.
    int selected = cmbTemplateList->count() > 0 ? 0 : -1;
    if (!language_.empty()) {
        // A substring match on "_<lang>.dot" also finds ".dotx" names: with language "en",
        // "Report_en.dotx" is preselected.
        const QString wanted = qs("_" + language_ + ".dot");
        for (int i = 0; i < cmbTemplateList->count(); ++i)
            if (cmbTemplateList->itemText(i).contains(wanted)) {
                selected = i;
                break;
            }
    }
    cmbTemplateList->setCurrentIndex(selected);
    btnOK->setEnabled(cmbTemplateList->count() > 0);
    // The address starts empty on every show, so text from an earlier run is not carried over.
    Memo1->clear();
    Memo1->setEnabled(EnableAdresse->isChecked());
}

std::string TFormExportWord::AddressText() const {
    // The memo's lines joined with CR LF.
    QString text = Memo1->toPlainText();
    // The memo separates lines with "\n" alone; they are written with CR LF in the document.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text.toUtf8().toStdString();
}

std::filesystem::path TFormExportWord::TemplatePath() const {
    // No selection gives an empty path, which RunReport answers with its no-template message.
    if (cmbTemplateList->currentIndex() < 0) return {};
    return templateFolder() / cmbTemplateList->currentText().toUtf8().toStdString();
}

bool TFormExportWord::PrintAddress() const { return EnableAdresse->isChecked(); }

}  // namespace vel::report
