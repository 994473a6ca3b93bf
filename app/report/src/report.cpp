/*
 * Produces the Word report and its file. ExportWord asks whether to save the session, runs the
 * export dialog and passes its choices to RunReport. RunReport gathers the print data, fills the
 * template's bookmarks with address, customer, session, device and settings data, serializes the
 * document and hands the bytes to writeReportFile, which writes them to a new file without
 * overwriting one. Any error inside RunReport goes to the application's error sink instead of
 * reaching the caller.
 */
#include "vel/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vel/customerdb/database.h"
#include "vel/customerdb/db_components.h"
#include "vel/docx/document.h"
#include "vel/host/error_sink.h"
#include "vel/host/provider.h"
#include "vel/paths.h"
#include "vel/report/export_dialog.h"
#include "vel/settings/program_ini.h"
#include "vel/settings/translator.h"

namespace vel::report {

namespace fs = std::filesystem;

namespace {

// The picture sizes in points: the audiogram, and the two diagrams side by side.
constexpr double kAudiogramWidthPt = 100;
constexpr double kAudiogramHeightPt = 100;
constexpr double kDiagramWidthPt = 171.0;
constexpr double kDiagramHeightPt = 100;
// The highest numbered name tried before writeReportFile gives up.
constexpr int kMaxAttempts = 10000;

// A name part as a file name may hold it: control characters, "/" and "\" become "_", a dot
// after a dot too, and it is cut to `maxBytes` on a character boundary.
std::string plainPart(const std::string& text, size_t maxBytes) {
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || (c == '.' && !out.empty() && out.back() == '.'))
            out += '_';
        else
            out += ch;
    }
    if (out.size() > maxBytes) {
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// An existing folder is left as it is, mode included; only a newly made final folder gets 0700.
void createPrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    // Parent folders are created with the default mode, and an error there is ignored; the mkdir
    // below then reports it.
    if (!folder.parent_path().empty() && folder.parent_path() != folder) {
        if (!fs::is_directory(folder.parent_path(), ec)) fs::create_directories(folder.parent_path(), ec);
    }
    // EEXIST is accepted, since the folder may have appeared after the check above; chmod then
    // sets 0700 whatever the umask took away.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("The folder \"" + folder.string() + "\" cannot be created: " + std::strerror(errno));
    ::chmod(folder.c_str(), 0700);
}

// The test lower-cases the value first, so "AUTO OFF" is written "Off" as well.
std::string offText(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).toLower().contains(QStringLiteral("off"))
               ? std::string("Off")
               : value;
}

}  // namespace

std::vector<std::vector<std::string>> settingsTable(const std::vector<PrintLine>& lines, const settings::TTranslator& tr) {
    const size_t n = lines.size();
    std::vector<std::vector<std::string>> rows(n / 2 + n % 2 + 1, std::vector<std::string>(4));
    const std::string parameter = tr.GetTextDef(5207, "Parameter");
    const std::string value = tr.GetTextDef(5208, "Value");
    rows[0] = {parameter, value, parameter, value};
    for (size_t i = 0; i < n; ++i) {
        // Even-numbered lines fill the left pair of columns and odd-numbered ones the right pair
        // of the same row.
        std::vector<std::string>& row = rows[i / 2 + 1];
        row[(i % 2) * 2] = lines[i].first;
        row[(i % 2) * 2 + 1] = offText(lines[i].second);
    }
    return rows;
}

namespace {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("The template \"" + file.string() + "\" cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The cursor is restored on every exit, including returns and exceptions.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}  // namespace

bool openWithDesktop(const fs::path& document) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(document.string())));
}

fs::path defaultDocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return fs::path(documents.toStdString()) / "VelFit2";
}

// For attempt 3 the name ends "_3.docx"; attempt 1 carries no number. Without a customer, both
// name parts are empty and the name starts with "__".
std::string reportFileName(const std::string& lastName, const std::string& firstName, const QDateTime& time, int attempt) {
    std::string name = plainPart(lastName, 100) + "_" + plainPart(firstName, 100) + "_" +
                       time.toString(QStringLiteral("yyyy-MM-dd_HHmm")).toStdString();
    if (attempt > 1) name += "_" + std::to_string(attempt);
    return name + ".docx";
}

fs::path writeReportFile(const fs::path& folder, const std::string& lastName, const std::string& firstName,
                         const QDateTime& time, const std::string& bytes) {
    createPrivateFolder(folder);
    // mkstemp fills in the X's and creates the file exclusively, so the temporary name cannot
    // clash with an existing file.
    std::string pattern = (folder / ".velfit2-report-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("The report cannot be written in \"" + folder.string() + "\": " + std::strerror(errno));
    const fs::path temporary = pattern;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write interrupted by a signal is retried; a zero-byte write ends the loop, and the
        // length check below reports it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // errno is saved before close can change it, so the message names the write or fsync error.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!complete) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("The report cannot be written in \"" + folder.string() + "\": " + std::strerror(error));
    }
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        // The temporary file is complete and synced before any report name appears, so a visible
        // report is never half written.
        const fs::path target = folder / reportFileName(lastName, firstName, time, attempt);
        // A hard link never replaces an existing file.
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return target;
        }
        // Only a taken name moves on to the next number; any other link error removes the
        // temporary file and fails.
        if (errno != EEXIST) {
            const int e = errno;
            ::unlink(temporary.c_str());
            throw std::runtime_error("The report \"" + target.string() + "\" cannot be written: " + std::strerror(e));
        }
    }
    ::unlink(temporary.c_str());
    throw std::runtime_error("The report cannot be named in \"" + folder.string() + "\"");
}

std::optional<fs::path> RunReport(ExportContext& context, const fs::path& templatePath, bool printAddress,
                                  const std::string& addressText) {
    // Everything that follows runs under the wait cursor.
    WaitCursor cursor;
    const settings::TTranslator& tr = *context.sources.translator;
    host::TVelControllerProvider& provider = *context.sources.provider;
    try {
        const TDetectionInfo2& detection = provider.detection();
        const bool right = detection.PortRight.Connected != 0;
        const bool left = detection.PortLeft.Connected != 0;
        // The instruments are visited before the template is checked, so gathering happens even
        // when no template is usable.
        const std::array<TPrintData, 2> data = gatherPrintData(context.sources, right, left);
        std::error_code ec;
        // A missing template shows a message and returns without a document, and nothing is sent
        // to the error sink.
        if (templatePath.empty() || !fs::is_regular_file(templatePath, ec)) {
            tr.ShowMessageBox("Kein Doc-Vorlage", 0, settings::mbOK);
            return std::nullopt;
        }
        docx::DocxDocument doc =
            docx::DocxDocument::fromTemplate(readFile(templatePath), "\"" + templatePath.filename().string() + "\"");
        // A template lacking a bookmark simply leaves that item out.
        auto fill = [&doc](const char* bookmark, const std::string& text) {
            if (doc.hasBookmark(bookmark)) doc.setBookmarkText(bookmark, text);
        };

        customerdb::TCustomerInfo customer;
        bool haveCustomer = false;
        customerdb::TVelCustomDBDialog* db = context.database;
        // Customer fields are filled only when a customer is selected and its record was read.
        if (db && db->CustomerID > -1) haveCustomer = db->GetCustomerInfo(db->CustomerID, customer);
        if (printAddress) fill("Company", addressText);
        if (haveCustomer) {
            fill("Surname", customer.LastName);
            fill("FirstName", customer.FirstName);
            fill("HealthInsurance", customer.Health_insurance);
            fill("BirthDate", customer.BirthDate);
        }
        customerdb::TSessionInfo session;
        // Without a database, the session stays default-constructed, and its date is written only
        // when the session id is 0 or more.
        if (db) db->GetSessionInfo(db->SessionID, session);
        const QLocale locale = QLocale::system();
        const std::string date = session.Date.isValid()
                                     ? (locale.toString(session.Date.date(), QLocale::LongFormat) + " " +
                                        locale.toString(session.Date.time(), QLocale::ShortFormat))
                                           .toStdString()
                                     : std::string();
        fill("SessionName1", session.SessionName);
        if (session.SessionID >= 0) fill("SessionDate1", date);
        fill("SessionName2", session.SessionName);
        if (session.SessionID >= 0) fill("SessionDate2", date);

        struct Side {
            bool connected;
            int index;
            const char *type, *serial, *graph, *parameters;
        };
        for (const Side& s : {Side{right, 0, "DeviceTypeRight", "SerialNo1", "GraphRight", "ParametersRight"},
                              Side{left, 1, "DeviceTypeLeft", "SerialNo2", "GraphLeft", "ParametersLeft"}}) {
            // A side that is not connected leaves its bookmarks untouched.
            if (!s.connected) continue;
            const TPrintData& d = data[static_cast<size_t>(s.index)];
            fill(s.type, provider.GetDeviceDisplayName(s.index));
            fill(s.serial, d.SerialNumber);
            // The audiogram and the memory 0 diagram both go into the same graph bookmark, in that
            // order.
            if (doc.hasBookmark(s.graph)) {
                if (!d.AudiogramPicture.empty()) doc.addPicture(s.graph, d.AudiogramPicture, kAudiogramWidthPt, kAudiogramHeightPt);
                if (const std::string* diagram = d.picture("Diagramm0"))
                    doc.addPicture(s.graph, *diagram, kDiagramWidthPt, kDiagramHeightPt);
            }
            // Only memory 0's settings are printed, even though gathering collects a second
            // memory.
            if (doc.hasBookmark(s.parameters)) doc.addTable(s.parameters, settingsTable(d.Parameters[0], tr));
        }
        if (haveCustomer) fill("Notes", customer.Notes);

        const std::string bytes = doc.save();
        // An empty documentsFolder selects <Documents>/VelFit2.
        const fs::path folder = context.documentsFolder.empty() ? defaultDocumentsFolder() : context.documentsFolder;
        const fs::path document =
            writeReportFile(folder, haveCustomer ? customer.LastName : std::string(),
                            haveCustomer ? customer.FirstName : std::string(), QDateTime::currentDateTime(), bytes);
        // When the opener is missing or fails, the user is shown the path, and the path is still
        // returned.
        if (!context.openDocument || !context.openDocument(document))
            tr.ShowMessageBox(tr.GetTextDef(5200, "Can not open MS-Word") + "\r\n" + document.string(), 1, settings::mbOK);
        return document;
    } catch (...) {
        host::reportApplicationError(std::current_exception());
        return std::nullopt;
    }
}

std::optional<fs::path> ExportWord(ExportContext& context) {
    const settings::TTranslator& tr = *context.sources.translator;
    // The save question is asked only when a customer is current, and only a Yes with a
    // saveSession action runs it.
    if (context.database && context.database->CustomerID >= 0) {
        if (tr.ShowMessageBox(tr.GetTextDef(1731, "Save current session??"), 3, settings::mbYes | settings::mbNo) ==
                settings::idYes &&
            context.saveSession) {
            // A failed save is ignored and the export continues.
            try {
                context.saveSession();
            } catch (...) {
                // The export goes on without the saved session.
            }
        }
    }
    fs::path templatePath;
    bool printAddress = false;
    std::string address;
    {
        // The dialog is destroyed before the report runs, so it is off screen during gathering.
        TFormExportWord dialog(context.parent);
        dialog.SetTemplateLanguage(settings::GetMainSetting("lang_path"));
        // A test-supplied runDialog replaces the modal exec, and the dialog's results are read the
        // same way either way.
        const bool ok = context.runDialog ? context.runDialog(dialog) : dialog.Execute();
        if (!ok) return std::nullopt;
        templatePath = dialog.TemplatePath();
        printAddress = dialog.PrintAddress();
        address = dialog.AddressText();
    }
    return RunReport(context, templatePath, printAddress, address);
}

void ExportCsv() {
    // A translator is made locally, since this action takes no context.
    settings::TTranslator tr;
    tr.ShowMessageBox("Noch nicht", 2, settings::mbOK);
}

}  // namespace vel::report
