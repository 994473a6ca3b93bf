// The export dialog, the Word and CSV actions.
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "report_fixture.h"
#include "vel/report/export_dialog.h"
#include "vel/report/testing/export_steps.h"

namespace vel::report {
namespace {

namespace fs = std::filesystem;
using namespace report::testing;
using customerdb::testing::runWithModalSteps;

class Export : public ReportFixture {};

// Only files ending in .dotx, in any letter case, are listed. The folder with that ending and the
// .dot and .txt files are left out. Names compare byte by byte, so "Z.dotx" comes before the
// lower-case names. A missing folder gives an empty list.
TEST_F(Export, TemplatesAreListedSortedIgnoringCaseWithoutFolders) {
    const fs::path folder = installation.path() / "T";
    for (const char* name : {"b_de.DOTX", "a_en.dotx", "notes.txt", "c.dot", "Z.dotx"}) installation.writeFile(std::string("T/") + name, "x");
    fs::create_directories(folder / "folder.dotx");
    EXPECT_EQ(templateFiles(folder), (std::vector<std::string>{"Z.dotx", "a_en.dotx", "b_de.DOTX"}));
    EXPECT_TRUE(templateFiles(installation.path() / "missing").empty());
}

TEST_F(Export, TheDialogPreselectsTheLanguageAndTiesTheMemoToTheBox) {
    struct Case {
        const char* language;
        const char* selected;
    };
    // German and English each pick their own template, while an empty or unknown language falls
    // back to the German one.
    for (const Case& c : {Case{"de", "VelFit2Report_de.dotx"}, Case{"en", "VelFit2Report_en.dotx"},
                          Case{"", "VelFit2Report_de.dotx"}, Case{"fr", "VelFit2Report_de.dotx"}}) {
        SCOPED_TRACE(c.language);
        TFormExportWord dialog;
        dialog.SetTemplateLanguage(c.language);
        // One step checks that the combo holds the fixture's two templates and that the memo
        // follows the address box both ways; then the address is typed and OK is pressed.
        EXPECT_TRUE(runWithModalSteps([&] { return dialog.Execute(); },
                                      {inExportDialog([&](TFormExportWord& d) {
                                           EXPECT_EQ(d.cmbTemplateList->count(), 2);
                                           EXPECT_EQ(d.cmbTemplateList->currentText().toStdString(), c.selected);
                                           EXPECT_FALSE(d.Memo1->isEnabled());
                                           d.EnableAdresse->click();
                                           EXPECT_TRUE(d.Memo1->isEnabled());
                                           d.EnableAdresse->click();
                                           EXPECT_FALSE(d.Memo1->isEnabled());
                                       }),
                                       printAddress("Shop\nStreet 1"), confirmExport()}));
        EXPECT_TRUE(dialog.PrintAddress());
        // The "\n" typed into the memo comes back as "\r\n".
        EXPECT_EQ(dialog.AddressText(), "Shop\r\nStreet 1");
        EXPECT_EQ(dialog.TemplatePath(), templates / c.selected);
    }
}

TEST_F(Export, WithoutTemplatesOkIsDisabled) {
    fs::remove_all(templates);
    TFormExportWord dialog;
    // With the templates folder removed, the combo is empty and OK stays disabled, so only Cancel
    // closes the dialog. Execute then returns false and no template path is set.
    EXPECT_FALSE(runWithModalSteps([&] { return dialog.Execute(); },
                                   {inExportDialog([](TFormExportWord& d) {
                                        EXPECT_EQ(d.cmbTemplateList->count(), 0);
                                        EXPECT_FALSE(d.btnOK->isEnabled());
                                    }),
                                    cancelExport()}));
    EXPECT_TRUE(dialog.TemplatePath().empty());
}

TEST_F(Export, TheWordActionOffersToSaveTheSessionThenRunsTheDialogAndTheReport) {
    connectSides(true, true);
    loadWorkspace();
    writeProgramIni("[Main]\r\nlang_path=de\r\n");
    settings::RecordingMessageBoxes boxes;
    int saves = 0;
    ExportContext c = context();
    // The save callback throws, yet the export still succeeds, so an error while saving does not
    // stop the report; saves counts the calls.
    c.saveSession = [&] {
        ++saves;
        throw std::runtime_error("ignored");
    };
    // Answering Yes makes the question call saveSession once.
    boxes.answer(settings::idYes);
    std::optional<fs::path> document;
    EXPECT_TRUE(runWithModalSteps(
        [&] {
            document = ExportWord(c);
            return document.has_value();
        },
        {inExportDialog([](TFormExportWord& d) { EXPECT_EQ(d.cmbTemplateList->currentText(), "VelFit2Report_de.dotx"); }),
         printAddress("Shop"), confirmExport()}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Save current session??");
    EXPECT_EQ(boxes.shown[0].buttons, settings::ButtonGroup::YesNo);
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(document);
    EXPECT_EQ(inspect(*document).bookmarkText("Company"), "Shop");
    // German template: its heading text.
    EXPECT_EQ(inspect(*document).select("//w:t[.='Anpassbericht']").size(), 1u);

    // No: no save; cancelled dialog: no report.
    boxes.answer(settings::idNo);
    EXPECT_FALSE(runWithModalSteps([&] { return ExportWord(c).has_value(); }, {cancelExport()}));
    EXPECT_EQ(saves, 1);
    // Without a current customer nothing is asked.
    database.SetCustomerID(-1);
    EXPECT_FALSE(runWithModalSteps([&] { return ExportWord(c).has_value(); }, {cancelExport()}));
    // The second run asked again, giving two boxes in all, while the third asked nothing; only the
    // first run left a document.
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(documentsFiles().size(), 1u);
}

TEST_F(Export, CsvIsNotThereYet) {
    settings::RecordingMessageBoxes boxes;
    // ExportCsv produces nothing but the single message box.
    ExportCsv();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Noch nicht");
}

}  // namespace
}  // namespace vel::report
