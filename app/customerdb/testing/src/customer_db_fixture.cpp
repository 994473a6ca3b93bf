/*
 * Builds the shared setup for the customer dialog tests: a temporary database seeded with three
 * customers, one customer's details and audiograms, and three sessions stamped by a fixed clock.
 * It also builds queued steps that act on the customer dialog, the search dialog and the session
 * name prompt. Every step comes from stepIn with the dialog class it waits for, and customer
 * dialog steps also wait until the dialog reports started(). Actions click buttons or emit the
 * grids' click signals directly, and a failing assertion inside an action ends only that action.
 * makeReadOnly patches the closed database file so that later connections open it read-only.
 */
#include "vel/customerdb/testing/customer_db_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <deque>
#include <fstream>

#include "vel/controls/audiogram_text.h"

namespace vel::customerdb::testing {

namespace {

// Builds audiogram text from cleared curves: air rises by 5 per point from base, bone lies 5 below
// air, and only the fourth UCL point is set. For example, base 20 gives air 20, 25, 30, … and bone
// 15, 20, 25, …
std::string audiogram(int base) {
    controls::AudiogramCurves c = controls::AudiogramCurves::cleared();
    for (size_t i = 0; i < controls::kAudiogramPoints; ++i) {
        c.air[i] = base + static_cast<double>(i) * 5;
        c.bone[i] = base - 5 + static_cast<double>(i) * 5;
    }
    c.ucl[3] = 100;
    return controls::audiogramToText(c);
}

}  // namespace

DbStep inDbDialog(std::function<void(TFormDBDialog&)> action, std::string description) {
    // Waits for started() so that an action never runs on a dialog that is shown but not yet
    // started.
    return stepIn<TFormDBDialog>(std::move(action), std::move(description), [](TFormDBDialog& d) { return d.started(); });
}
DbStep pressNewCustomer() { return inDbDialog([](TFormDBDialog& d) { d.btnNewCustomer->click(); }, "New Customer"); }
DbStep pressSearchCustomer() { return inDbDialog([](TFormDBDialog& d) { d.btnSearchCustomer->click(); }, "Search Customer"); }
DbStep pressDeleteCustomer() { return inDbDialog([](TFormDBDialog& d) { d.btnDeleteCustomer->click(); }, "Delete Customer"); }
DbStep clickSessionRow(int row) {
    return inDbDialog(
        [row](TFormDBDialog& d) {
            // The signal is emitted for column 0, so the dialog's handlers run as on a user click.
            ASSERT_LT(row, d.gridSessions->rowCount()) << "no session row " << row;
            emit d.gridSessions->cellClicked(row, 0);
        },
        "click session row " + std::to_string(row));
}
DbStep pressNewSession() {
    return inDbDialog(
        [](TFormDBDialog& d) {
            // click() on a disabled button does nothing, and a user could not press a hidden one,
            // so both cases fail the step instead of passing silently.
            ASSERT_TRUE(d.btnNewSession->isVisible() && d.btnNewSession->isEnabled()) << "New Session cannot be pressed";
            d.btnNewSession->click();
        },
        "New Session");
}
DbStep pressLoadSession() {
    return inDbDialog(
        [](TFormDBDialog& d) {
            ASSERT_TRUE(d.btnLoadSession->isVisible() && d.btnLoadSession->isEnabled()) << "Load Session cannot be pressed";
            d.btnLoadSession->click();
        },
        "Load Session");
}
DbStep pressSaveSession() {
    return inDbDialog(
        [](TFormDBDialog& d) {
            ASSERT_TRUE(d.btnSaveSession->isVisible() && d.btnSaveSession->isEnabled()) << "Save Session cannot be pressed";
            d.btnSaveSession->click();
        },
        "Save Session");
}
DbStep pressCancel() { return inDbDialog([](TFormDBDialog& d) { d.btnCancel->click(); }, "Cancel"); }
DbStep typeInto(std::string editName, std::string text) {
    return inDbDialog(
        [editName, text](TFormDBDialog& d) {
            // The field is looked up by object name among all children; replacing the selected
            // text acts like selecting everything and typing.
            auto* edit = d.findChild<QLineEdit*>(QString::fromStdString(editName));
            ASSERT_NE(edit, nullptr) << "no field " << editName;
            edit->selectAll();
            edit->insert(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        },
        "type into " + editName);
}

DbStep inSearch(std::function<void(TDLGFindCustomer&)> action, std::string description) {
    // Search steps have no readiness check: they match as soon as a search dialog is the active
    // modal window.
    return stepIn<TDLGFindCustomer>(std::move(action), std::move(description));
}
DbStep typeSearch(std::string text) {
    return inSearch(
        [text](TDLGFindCustomer& d) {
            d.edName->selectAll();
            d.edName->insert(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        },
        "search for " + text);
}
DbStep clickSearchRow(int row) {
    return inSearch(
        [row](TDLGFindCustomer& d) {
            ASSERT_LT(row, d.model().rowCount()) << "no search row " << row;
            emit d.grid->clicked(d.model().index(row, 0));
        },
        "click search row " + std::to_string(row));
}
DbStep doubleClickSearchRow(int row) {
    return inSearch(
        [row](TDLGFindCustomer& d) {
            ASSERT_LT(row, d.model().rowCount()) << "no search row " << row;
            emit d.grid->doubleClicked(d.model().index(row, 0));
        },
        "double-click search row " + std::to_string(row));
}
DbStep confirmSearch() {
    return inSearch(
        [](TDLGFindCustomer& d) {
            // Clicking a disabled OK would silently do nothing, so that case is reported.
            ASSERT_TRUE(d.btnOK->isEnabled()) << "OK is disabled";
            d.btnOK->click();
        },
        "OK in the search");
}
DbStep abortSearch() { return inSearch([](TDLGFindCustomer& d) { d.btnAbort->click(); }, "Abort in the search"); }
DbStep newCustomerFromSearch() {
    return inSearch([](TDLGFindCustomer& d) { d.btnNewCustomer->click(); }, "New customer in the search");
}

DbStep inNamePrompt(std::function<void(QInputDialog&)> action, std::string description) {
    return stepIn<QInputDialog>(std::move(action), std::move(description));
}
DbStep nameSession(std::string name) {
    return inNamePrompt(
        [name](QInputDialog& d) {
            // The text is set first, and then the prompt is accepted with it.
            d.setTextValue(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            d.accept();
        },
        "name the session " + name);
}
DbStep cancelNamePrompt() { return inNamePrompt([](QInputDialog& d) { d.reject(); }, "cancel the name prompt"); }

CustomerDbFixture::CustomerDbFixture() {
    auto data = open();
    // Each customer is created, read back, renamed and posted; the returned ID goes into seeded.
    auto add = [&](const std::string& last, const std::string& first) {
        const int32_t id = data->AddNewCustomer();
        CustomerRecord r = *data->ReadCustomer(id);
        r.LastName = last;
        r.FirstName = first;
        data->PostCustomer(r);
        return id;
    };
    seeded.mueller = add("M\xC3\xBCller", "Anna");
    seeded.meier = add("Meier", "Ben");
    seeded.schmidt = add("Schmidt", "Carla");
    // Anna's record is read again after the names were posted and gets values with quotes, a
    // non-ASCII letter and a CR LF break.
    CustomerRecord anna = *data->ReadCustomer(seeded.mueller);
    anna.Sex = SexFemale;
    anna.BirthDate = QDate(1948, 7, 3);
    anna.Health_insurance = "AOK \"Nord\"";
    anna.City = "K\xC3\xB6ln";
    anna.Notes = "Tinnitus left;\r\nprefers 'soft' sound";
    data->PostCustomer(anna);
    seeded.muellerAudiogramRight = audiogram(20);
    seeded.muellerAudiogramLeft = audiogram(35);
    data->SaveAudiogram(seeded.mueller, seeded.muellerAudiogramRight, seeded.muellerAudiogramLeft);
    // Fixed clocks give the two Müller sessions distinct stamps, with the follow-up later than the
    // first fitting.
    data->setClock([] { return QDateTime(QDate(2024, 1, 10), QTime(9, 30)); });
    const int32_t first = data->AppendSession(
        seeded.mueller, {"First fitting", "Model L", "Model R", seededDeviceXml("First fitting", 'L'), seededDeviceXml("First fitting", 'R')});
    data->setClock([] { return QDateTime(QDate(2024, 2, 14), QTime(15, 45)); });
    const int32_t second = data->AppendSession(
        seeded.mueller, {"Follow-up", "Model L", "Model R", seededDeviceXml("Follow-up", 'L'), seededDeviceXml("Follow-up", 'R')});
    // Stored newest first, as the header describes, so muellerSessions[0] is the follow-up.
    seeded.muellerSessions = {second, first};
    // The second clock is still set, so Schmidt's session gets the follow-up's stamp; it has only
    // a right side, with an empty left model and empty left XML.
    seeded.schmidtSession = data->AppendSession(
        seeded.schmidt, {"Trial", "", "Model R", "", seededDeviceXml("Trial", 'R')});
}

CustomerDbFixture::~CustomerDbFixture() = default;

// Each call opens a new TData with its default clock.
std::unique_ptr<TData> CustomerDbFixture::open() const { return std::make_unique<TData>(); }

std::string CustomerDbFixture::seededDeviceXml(const std::string& session, char side) {
    // For example, ("Trial", 'R') gives a declaration, a CR LF and a DSP_Device element with
    // session="Trial" and side="R" holding one P element.
    return "<?xml version=\"1.0\"?>\r\n<DSP_Device session=\"" + session + "\" side=\"" + side + "\"><P n='a'>1</P></DSP_Device>";
}

void CustomerDbFixture::makeReadOnly() {
    { auto data = open(); }  // the last connection's close folds the log into the file
    const std::string file = folder.databaseFile().string();
    // Opened for update, so the file is not truncated and only the one byte is rewritten.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Offset 18 is the write-version byte of the SQLite header.
    f.seekp(18);
    const char writeVersion = 3;  // a write version above 2 opens the file read-only
    f.write(&writeVersion, 1);
}

}  // namespace vel::customerdb::testing
