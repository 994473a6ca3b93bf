// The report export: a .docx made from a template with the customer, the session and, for each
// connected instrument, its model, serial number, audiogram and response pictures and its
// printable settings; saved below the user's documents and opened. And the CSV export, which
// does not exist yet.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "vel/report/print_data.h"

class QWidget;

namespace vel::customerdb {
class TVelCustomDBDialog;
}

namespace vel::report {

// Opens a saved document for the user; false when it could not be opened.
using DocumentOpener = std::function<bool(const std::filesystem::path&)>;
// The desktop's opener (QDesktopServices).
bool openWithDesktop(const std::filesystem::path& document);

// What the export takes from the main window.
struct ExportContext {
    GatherSources sources;                              // workspace panel, host, port, fitting provider, translator
    customerdb::TVelCustomDBDialog* database = nullptr;  // the current customer and session
    std::function<void()> saveSession;                  // the save-session action
    DocumentOpener openDocument = openWithDesktop;
    // Where documents go; empty: <Documents>/VelFit2.
    std::filesystem::path documentsFolder;
    // The export dialog's run (tests drive it); empty: TFormExportWord::Execute.
    std::function<bool(class TFormExportWord&)> runDialog;
    QWidget* parent = nullptr;
};

// <Documents>/VelFit2 (mode 0700, made when missing).
std::filesystem::path defaultDocumentsFolder();
// "<LastName>_<FirstName>_<yyyy-MM-dd_HHmm>.docx" with every character a plain file name cannot
// hold replaced by "_"; "_2", "_3", ... before ".docx" for the n-th try.
std::string reportFileName(const std::string& lastName, const std::string& firstName, const QDateTime& time, int attempt = 1);
// Writes the bytes under a temporary name in the folder and gives them the first report file
// name not taken; never replaces a file. Returns the path.
std::filesystem::path writeReportFile(const std::filesystem::path& folder, const std::string& lastName,
                                      const std::string& firstName, const QDateTime& time, const std::string& bytes);

// The settings table of a side: a header row ("Parameter", "Value" twice), then two lines per
// row; a value whose lower-case form contains "off" is written "Off".
std::vector<std::vector<std::string>> settingsTable(const std::vector<PrintLine>& lines, const settings::TTranslator& translator);

// The report itself: gathers, fills the template and saves and opens the document. Errors go to
// the application's error sink; then no document is saved or opened. Returns the document's path.
std::optional<std::filesystem::path> RunReport(ExportContext& context, const std::filesystem::path& templatePath,
                                               bool printAddress, const std::string& addressText);

// The "Microsoft Word" action: offers to save the session of a current customer first, runs the
// export dialog and the report.
std::optional<std::filesystem::path> ExportWord(ExportContext& context);

// The "Export CSV" action: reports that it does not exist yet.
void ExportCsv();

}  // namespace vel::report
