// The customer and session dialog through TVelDBDialog, offscreen, with queued steps, on the
// seeded database.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "dialog_test_fixture.h"
#include "vel/controls/audiogram_text.h"
#include "vel/customerdb/birth_date_picker.h"

namespace vel::customerdb {
namespace {

using namespace testing;

// Each test gets a fresh unparented TVelDBDialog on top of the fixture's temporary installation,
// recorded message boxes, error sink and seeded database.
class DbDialog : public DialogTest {
protected:
    TVelDBDialog dialog{nullptr};
};

TEST_F(DbDialog, ANewSessionForACustomerChosenInTheSearch) {
    // Stale device data set beforehand shows that New Session empties both sides instead of
    // passing old values through.
    dialog.SetDeviceDataLeft("stale");
    // Customer -1 makes the dialog start in the search; the typed lowercase prefix must still find
    // the capitalised name, whose record New Session then returns.
    EXPECT_TRUE(db.run([&] { return dialog.ExecuteOpen(-1, -1); },
                       {typeSearch("m\xC3\xBC"), confirmSearch(), pressNewSession()}));
    EXPECT_EQ(dialog.CustomerID, db.seeded.mueller);
    EXPECT_EQ(dialog.SessionID, -1);
    EXPECT_EQ(dialog.LastName, "M\xC3\xBCller");
    EXPECT_EQ(dialog.FirstName, "Anna");
    EXPECT_EQ(dialog.DeviceDataLeft, "");
    EXPECT_EQ(dialog.DeviceDataRight, "");
    EXPECT_EQ(dialog.AudiogramRight, db.seeded.muellerAudiogramRight);
    EXPECT_EQ(dialog.AudiogramLeft, db.seeded.muellerAudiogramLeft);
    // The seeded air curves: 20, 25, ... on the right, 35, 40, ... on the left.
    EXPECT_EQ(dialog.AirCurveRight, (controls::AudiogramCurve{20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70}));
    EXPECT_EQ(dialog.AirCurveLeft, (controls::AudiogramCurve{35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(db.open()->Sessions(db.seeded.mueller).size(), 2u) << "no session is written";
}

TEST_F(DbDialog, LoadSessionWithoutAChosenRowAsksForANameAndStoresAnEmptySession) {
    struct Case {
        std::vector<DbStep> prompt;
        std::string name;
    };
    // Whether the name prompt is answered or cancelled, Load Session without a chosen row stores a
    // new empty session; on cancel it is stored under the default name.
    const Case cases[] = {
        {{nameSession("Walk test 'a'")}, "Walk test 'a'"},
        {{cancelNamePrompt()}, "New session name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts by pressing Load Session and then plays that case's prompt steps.
        std::vector<DbStep> steps = {pressLoadSession()};
        steps.insert(steps.end(), c.prompt.begin(), c.prompt.end());
        // A session id of -1: no row is chosen.
        ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); }, steps));
        auto data = db.open();
        const TSessionInfo info = data->LoadSession(dialog.SessionID);
        EXPECT_EQ(info.SessionName, c.name);
        EXPECT_EQ(info.CustomerID, db.seeded.mueller);
        // Sessions lists the newest first, so the session just stored must be at the front.
        EXPECT_EQ(data->Sessions(db.seeded.mueller).front().SessionID, dialog.SessionID) << "the newest";
        const SessionDevices devices = data->ReadSessionDevices(dialog.SessionID);
        // Concatenating both sides checks that left and right are both empty in one expectation.
        EXPECT_EQ(devices.DeviceDataLeft + devices.DeviceDataRight, "");
        EXPECT_EQ(dialog.DeviceDataLeft + dialog.DeviceDataRight, "");
    }
}

TEST_F(DbDialog, LoadSessionOfAClickedRowTakesItsDeviceData) {
    // The stored date is read before the run so that loading can be shown to leave the session
    // record untouched.
    const TSessionInfo before = db.open()->LoadSession(db.seeded.muellerSessions[1]);
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); },
                       {inDbDialog([&](TFormDBDialog& d) {
                            // Open mode shows Load and hides Save; the grid holds both seeded
                            // sessions, newest in row 0, so row 1 clicked below is the older one.
                            EXPECT_EQ(d.gridSessions->rowCount(), 2);
                            EXPECT_EQ(d.gridSessions->item(0, 0)->text(), "Follow-up") << "newest first";
                            EXPECT_TRUE(d.btnLoadSession->isEnabled());
                            EXPECT_FALSE(d.btnSaveSession->isVisible());
                        }),
                        clickSessionRow(1), pressLoadSession()}));
    // errors.front() is streamed only when the expectation fails, that is, only when errors is not
    // empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(dialog.SessionID, db.seeded.muellerSessions[1]);
    EXPECT_EQ(dialog.DeviceDataLeft, CustomerDbFixture::seededDeviceXml("First fitting", 'L'));
    EXPECT_EQ(dialog.DeviceDataRight, CustomerDbFixture::seededDeviceXml("First fitting", 'R'));
    EXPECT_EQ(db.open()->LoadSession(db.seeded.muellerSessions[1]).Date, before.Date) << "loading changes nothing";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DbDialog, SaveSessionAsANewOne) {
    // These device data and names, set before the call, become the stored session's contents.
    dialog.SetDeviceDataLeft("<DSP_Device left/>");
    dialog.SetDeviceDataRight("<DSP_Device right/>");
    dialog.SetDeviceNameLeft("Left HI");
    dialog.SetDeviceNameRight("Right HI");
    // Customer meier with session -1: Save mode shows only Save, and with no row chosen, Save asks
    // for a name.
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteSave(db.seeded.meier, -1); },
                       {inDbDialog([](TFormDBDialog& d) {
                            EXPECT_TRUE(d.btnSaveSession->isEnabled());
                            EXPECT_FALSE(d.btnLoadSession->isVisible());
                            EXPECT_FALSE(d.btnNewSession->isVisible());
                        }),
                        pressSaveSession(), nameSession("Fitting \"one\"")}));
    auto data = db.open();
    const TSessionInfo info = data->LoadSession(dialog.SessionID);
    EXPECT_EQ(info.SessionName, "Fitting \"one\"");
    EXPECT_EQ(info.CustomerID, db.seeded.meier);
    EXPECT_EQ(info.DeviceNameLeft, "Left HI");
    EXPECT_EQ(info.DeviceNameRight, "Right HI");
    // The stored date must lie within a minute either side of now, which tolerates a slow run.
    EXPECT_LE(std::abs(info.Date.secsTo(QDateTime::currentDateTime())), 60) << "dated now";
    const SessionDevices devices = data->ReadSessionDevices(dialog.SessionID);
    EXPECT_EQ(devices.DeviceDataLeft, "<DSP_Device left/>");
    EXPECT_EQ(devices.DeviceDataRight, "<DSP_Device right/>");
    EXPECT_EQ(dialog.DeviceDataLeft, "<DSP_Device left/>") << "copied back";
    EXPECT_EQ(dialog.LastName, "Meier");
}

TEST_F(DbDialog, OverwritingTheClickedSessionAfterYes) {
    // Overwriting the clicked row: answering Yes to the single Yes/No question writes the new
    // device data into that session in place.
    dialog.SetDeviceDataLeft("<new left/>");
    dialog.SetDeviceDataRight("<new right/>");
    dialog.SetDeviceNameRight("");  // an empty name keeps the stored one
    dialog.SetDeviceNameLeft("New L");
    // Recorded answers are consumed in the order the boxes are shown.
    boxes.answer(settings::idYes);
    // No name prompt follows, because the overwritten session keeps its name.
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteSave(db.seeded.mueller, -1); }, {clickSessionRow(1), pressSaveSession()}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Do you want to overwrite the selected Session?");
    EXPECT_EQ(boxes.shown[0].buttons, settings::ButtonGroup::YesNo);
    const int32_t first = db.seeded.muellerSessions[1];
    EXPECT_EQ(dialog.SessionID, first);
    auto data = db.open();
    EXPECT_EQ(data->ReadSessionDevices(first).DeviceDataLeft, "<new left/>");
    const TSessionInfo info = data->LoadSession(first);
    EXPECT_EQ(info.DeviceNameLeft, "New L");
    EXPECT_EQ(info.DeviceNameRight, "Model R");
    EXPECT_EQ(info.SessionName, "First fitting");
    // No session is added, and the other seeded session keeps its data.
    EXPECT_EQ(data->Sessions(db.seeded.mueller).size(), 2u);
    EXPECT_EQ(data->ReadSessionDevices(db.seeded.muellerSessions[0]).DeviceDataLeft,
              CustomerDbFixture::seededDeviceXml("Follow-up", 'L'));
}

// Answering No to the overwrite question turns the save into a new session, which needs a name;
// the clicked session stays as seeded.
TEST_F(DbDialog, NoToOverwriteSavesANewSession) {
    dialog.SetDeviceDataRight("<r/>");
    boxes.answer(settings::idNo);
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteSave(db.seeded.mueller, -1); },
                       {clickSessionRow(0), pressSaveSession(), nameSession("Another")}));
    auto data = db.open();
    // Two seeded sessions plus the new one.
    EXPECT_EQ(data->Sessions(db.seeded.mueller).size(), 3u);
    EXPECT_EQ(data->LoadSession(dialog.SessionID).SessionName, "Another");
    EXPECT_EQ(data->ReadSessionDevices(db.seeded.muellerSessions[0]).DeviceDataRight,
              CustomerDbFixture::seededDeviceXml("Follow-up", 'R'));
}

// Save then finds that the selected row differs from the chosen session, shows an error box,
// writes nothing and leaves the dialog open; Cancel makes the run return false.
TEST_F(DbDialog, ASessionOtherThanTheChosenOneIsReportedAndNotWritten) {
    dialog.SetDeviceDataLeft("<changed/>");
    boxes.answer(settings::idYes);  // row 0 becomes the chosen session
    boxes.answer(settings::idNo);   // row 1 is clicked but not chosen
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteSave(db.seeded.mueller, -1); },
                        {clickSessionRow(0), clickSessionRow(1), pressSaveSession(),
                         inDbDialog([](TFormDBDialog& d) { EXPECT_TRUE(d.isVisible()) << "stays open"; }), pressCancel()}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Do you want to overwrite the selected Session?",
                                                    "Do you want to overwrite the selected Session?",
                                                    "SessionID is not the Selected session. (Error)"}));
    auto data = db.open();
    // No stored session of this customer received the changed left data.
    for (int32_t s : db.seeded.muellerSessions) EXPECT_NE(data->ReadSessionDevices(s).DeviceDataLeft, "<changed/>");
    EXPECT_EQ(data->Sessions(db.seeded.mueller).size(), 2u);
}

// The first Delete is cancelled and leaves the customer; the second, confirmed, deletes it with
// its sessions and reopens the search, whose abort ends the run as false.
TEST_F(DbDialog, DeletingTheCustomerAfterTheWarningStartsOverWithTheSearch) {
    boxes.answer(settings::idCancel);
    boxes.answer(settings::idOK);  // Yes and Cancel are shown as OK and Cancel
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); },
                        {pressDeleteCustomer(),
                         inDbDialog([&](TFormDBDialog& d) { EXPECT_EQ(d.CustomerID, db.seeded.mueller) << "cancelled"; }),
                         pressDeleteCustomer(),
                         inSearch([&](TDLGFindCustomer& s) { EXPECT_EQ(s.model().rowCount(), 2) << "two customers left"; }),
                         abortSearch()}));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "Do you really want to delete this customer and all his sessions?");
    EXPECT_EQ(boxes.shown[1].icon, settings::MessageIcon::Warning);
    auto data = db.open();
    EXPECT_FALSE(data->CustomerExists(db.seeded.mueller));
    // A deleted session loads as a record with SessionID -1.
    EXPECT_EQ(data->LoadSession(db.seeded.muellerSessions[0]).SessionID, -1);
    std::string right, left;
    data->LoadAudiogram(db.seeded.mueller, right, left);
    EXPECT_EQ(right, db.seeded.muellerAudiogramRight) << "the audio row stays";
    // Only the chosen customer is deleted.
    EXPECT_TRUE(data->CustomerExists(db.seeded.schmidt));
}

TEST_F(DbDialog, AbortInTheSearchClosesTheDialogAsCancelled) {
    // Abort with no customer chosen yields false, leaves no modal widget open and keeps CustomerID
    // at -1.
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteOpen(-1, -1); }, {abortSearch()}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialog.CustomerID, -1);
}

// A search text with no match disables OK; New Customer from the search then uses that text as the
// last name and shows a default birth date.
TEST_F(DbDialog, NewCustomerFromTheSearchIsNamedByTheSearchText) {
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(-1, -1); },
                       {typeSearch("Neumann"),
                        inSearch([](TDLGFindCustomer& s) { EXPECT_FALSE(s.btnOK->isEnabled()) << "nothing listed"; }),
                        newCustomerFromSearch(),
                        inDbDialog([](TFormDBDialog& d) {
                            EXPECT_EQ(d.edLastName->text(), "Neumann");
                            EXPECT_EQ(d.dtBirthDate->shownDate(), QDate(1960, 1, 1));
                        }),
                        typeInto("edFirstName", "Nina"), pressNewSession()}));
    auto data = db.open();
    // ASSERT_TRUE stops the test before r is dereferenced when no record is read.
    const std::optional<CustomerRecord> r = data->ReadCustomer(dialog.CustomerID);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->LastName, "Neumann");
    EXPECT_EQ(r->FirstName, "Nina") << "posted by the gathering step";
    EXPECT_EQ(dialog.FirstName, "Nina");
}

// New Customer replaces the opened customer with a new record named New Name, with no sessions,
// Load disabled and cleared audiograms, and New Session returns it.
TEST_F(DbDialog, NewCustomerButtonOpensANamedRecordWithClearedAudiograms) {
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); },
                       {pressNewCustomer(), inDbDialog([&](TFormDBDialog& d) {
                            EXPECT_NE(d.CustomerID, db.seeded.mueller);
                            EXPECT_EQ(d.edLastName->text(), "New Name");
                            EXPECT_EQ(d.gridSessions->rowCount(), 0);
                            EXPECT_FALSE(d.btnLoadSession->isEnabled());
                        }),
                        pressNewSession()}));
    EXPECT_EQ(dialog.LastName, "New Name");
    // The dialog's audiogram text is parsed back and compared with a cleared set of curves.
    EXPECT_EQ(controls::audiogramFromText(dialog.AudiogramRight), controls::AudiogramCurves::cleared());
    auto data = db.open();
    EXPECT_EQ(data->ReadCustomer(dialog.CustomerID)->LastName, "New Name");
    std::string right, left;
    data->LoadAudiogram(dialog.CustomerID, right, left);
    // The stored audiogram text matches what the dialog returns.
    EXPECT_EQ(right, dialog.AudiogramRight);
}

// With a read-only database, the save fails during the run: one error reaches the error sink and
// the dialog stays open. After Cancel, nothing is written, neither the session nor the city typed
// before the save.
TEST_F(DbDialog, AReadOnlyDatabaseFailsTheSaveVisiblyAndKeepsTheDialogOpen) {
    db.makeReadOnly();
    dialog.SetDeviceDataLeft("<x/>");
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteSave(db.seeded.mueller, -1); },
                        {typeInto("edCity", "Bonn"), pressSaveSession(), nameSession("lost"),
                         inDbDialog([&](TFormDBDialog& d) {
                             EXPECT_TRUE(d.isVisible());
                             ASSERT_EQ(errors.size(), 1u);
                             EXPECT_NE(errors[0].find("readonly"), std::string::npos) << errors[0];
                         }),
                         pressCancel()}));
    auto data = db.open();
    EXPECT_EQ(data->Sessions(db.seeded.mueller).size(), 2u);
    EXPECT_EQ(data->ReadCustomer(db.seeded.mueller)->City, "K\xC3\xB6ln");
}

TEST_F(DbDialog, CustomerMissingAndTheInfoRecords) {
    EXPECT_FALSE(dialog.CustomerMissing(db.seeded.mueller));
    // schmidt + 100 is taken as an id that no seeded customer has.
    EXPECT_TRUE(dialog.CustomerMissing(db.seeded.schmidt + 100));
    TCustomerInfo info;
    ASSERT_TRUE(dialog.GetCustomerInfo(db.seeded.mueller, info));
    EXPECT_EQ(info.LastName, "M\xC3\xBCller");
    EXPECT_EQ(info.Health_insurance, "AOK \"Nord\"");
    EXPECT_EQ(info.Sex, 2);
    // The birth date comes back as text in the system locale's short format, so the expectation
    // builds the same string.
    EXPECT_EQ(info.BirthDate, QLocale::system().toString(QDate(1948, 7, 3), QLocale::ShortFormat).toStdString());
    EXPECT_FALSE(dialog.GetCustomerInfo(-1, info));
    TSessionInfo session;
    EXPECT_TRUE(dialog.GetSessionInfo(db.seeded.schmidtSession, session));
    EXPECT_EQ(session.SessionName, "Trial");
    EXPECT_EQ(session.DeviceNameRight, "Model R");
    // The failed lookup overwrites the record filled by the previous call; SessionID -1 shows it
    // is reset rather than left as it was.
    EXPECT_FALSE(dialog.GetSessionInfo(-1, session));
    EXPECT_EQ(session.SessionID, -1);
}

// Receiver type 0 starts both audiograms in imKnochenleitung with btnKL checked, and type 1 starts
// them in imLuftLeitung with btnLL; each run ends with Cancel, so it returns false.
TEST_F(DbDialog, TheReceiverTypeChoosesTheFirstCurveAndTheButtonsSwitchBoth) {
    struct Case {
        uint8_t receiver;
        controls::TAudiogrammInputMode mode;
        const char* pressed;
    };
    for (const Case& c : {Case{0, controls::imKnochenleitung, "btnKL"}, Case{1, controls::imLuftLeitung, "btnLL"}}) {
        // The same dialog is reused, so each case's receiver type must take effect on the next
        // ExecuteOpen.
        dialog.SetReceiverType(c.receiver);
        EXPECT_FALSE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); },
                            {inDbDialog([&](TFormDBDialog& d) {
                                 EXPECT_EQ(d.audiogramRight().inputMode(), c.mode);
                                 EXPECT_EQ(d.audiogramLeft().inputMode(), c.mode);
                                 EXPECT_TRUE(d.findChild<QToolButton*>(c.pressed)->isChecked());
                                 // One press switches both curves; the left one is checked here.
                                 d.btnUS->click();
                                 EXPECT_EQ(d.audiogramLeft().inputMode(), controls::imUSchwelle);
                                 d.btnClearAll->click();
                                 EXPECT_EQ(d.audiogramRight().curves(), controls::AudiogramCurves::cleared());
                             }),
                             pressCancel()}));
    }
}

// Each edit is limited by its field's maxLength: the 14-digit ZIP typed below is stored cut to its
// first 10 characters.
TEST_F(DbDialog, FieldsEditTheRecordWithinTheirLimits) {
    ASSERT_TRUE(db.run([&] { return dialog.ExecuteOpen(db.seeded.meier, -1); },
                       {inDbDialog([](TFormDBDialog& d) {
                            EXPECT_EQ(d.edLastName->maxLength(), 80);
                            EXPECT_EQ(d.edZIP->maxLength(), 10);
                            EXPECT_EQ(d.edPhoneHome->maxLength(), 40);
                            EXPECT_EQ(d.edState->maxLength(), 60);
                            // rbMale is stored as Sex 1.
                            d.rbMale->click();
                            d.dtBirthDate->setDate(QDate(1975, 5, 17));
                            d.mmNotes->setPlainText("a\nb");
                        }),
                        typeInto("edZIP", "12345678901234"), typeInto("edLastName", "Meier-Lange"), pressNewSession()}));
    const CustomerRecord r = *db.open()->ReadCustomer(db.seeded.meier);
    EXPECT_EQ(r.LastName, "Meier-Lange");
    EXPECT_EQ(r.ZIP, "1234567890");
    EXPECT_EQ(r.Sex, 1);
    EXPECT_EQ(r.BirthDate, QDate(1975, 5, 17));
    EXPECT_EQ(r.Notes, "a\nb");
    EXPECT_EQ(db.open()->SearchCustomers("meier-l", 0, 5).size(), 1u) << "the search key follows the name";
}

TEST_F(DbDialog, CancelDropsTheEdits) {
    // Cancel returns false and the typed city is not stored; the seeded city for meier is empty.
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteOpen(db.seeded.meier, -1); }, {typeInto("edCity", "Bonn"), pressCancel()}));
    EXPECT_EQ(db.open()->ReadCustomer(db.seeded.meier)->City, "");
}

TEST_F(DbDialog, TextsAreTranslatedById) {
    // The language INI is written after the dialog was constructed, so the texts are expected to
    // be read when the dialog runs. Ids present in Lang.ini are translated; captions without an
    // entry, such as Search Customer and the Audiogram tab, stay in English, and message box texts
    // are translated as well.
    installation.writeFile("Vel.INI", "[Main]\r\nlang_path=de\r\nLangFile=languages\\de\\Lang.ini\r\n");
    installation.writeFile("Ini/languages/de/Lang.ini",
                           "[Translation]\r\n2017=Neuer Kunde\r\n2100=Kundendatenbank\r\n2037=Sitzung\r\n4000=Kunde suchen\r\n"
                           "4002=Abbrechen\r\n2035=Wirklich l\xC3\xB6schen?\r\n");
    // Cancel answers the delete question, so the customer stays.
    boxes.answer(settings::idCancel);
    EXPECT_FALSE(db.run([&] { return dialog.ExecuteOpen(db.seeded.mueller, -1); },
                        {inDbDialog([](TFormDBDialog& d) {
                             EXPECT_EQ(d.windowTitle(), "Kundendatenbank");
                             EXPECT_EQ(d.btnNewCustomer->text(), "Neuer Kunde");
                             EXPECT_EQ(d.btnSearchCustomer->text(), "Search Customer");
                             EXPECT_EQ(d.gridSessions->horizontalHeaderItem(0)->text(), "Sitzung");
                             EXPECT_EQ(d.pages->tabText(1), "Audiogram");
                         }),
                         pressDeleteCustomer(), pressSearchCustomer(),
                         inSearch([](TDLGFindCustomer& s) {
                             EXPECT_EQ(s.windowTitle(), "Kunde suchen");
                             EXPECT_EQ(s.btnAbort->text(), "Abbrechen");
                         }),
                         abortSearch()}));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Wirklich l\xC3\xB6schen?"});
}

}  // namespace
}  // namespace vel::customerdb

namespace vel::customerdb {
namespace {

TEST(DbComponents, TheDialogComponentsAreInTheReflectionTables) {
    registerCustomerDbClasses();
    const components::ClassInfo* custom = components::ClassRegistry::instance().find("TVelCustomDBDialog");
    // Lookup by class name is expected to ignore case, since the lowercase name finds
    // TVelDBDialog.
    const components::ClassInfo* dialog = components::ClassRegistry::instance().find("tveldbdialog");
    ASSERT_TRUE(custom && dialog);
    EXPECT_TRUE(dialog->isA("TVelCustomDBDialog"));
    EXPECT_TRUE(custom->isA("TComponent"));
    ASSERT_FALSE(dialog->isAbstract());
    // The factory-made object must be a TVelDBDialog with the same -1 defaults as a directly
    // constructed one.
    std::unique_ptr<components::Component> made(dialog->factory()(nullptr));
    auto* db = dynamic_cast<TVelDBDialog*>(made.get());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->CustomerID, -1);
    EXPECT_EQ(db->SessionID, -1);
    const components::PropInfo* dummy = dialog->findProperty("Dummy");
    ASSERT_NE(dummy, nullptr);
    // A value set through the reflected property is read back through the Dummy() accessor.
    dummy->set(*db, components::Value::of("kept"));
    EXPECT_EQ(db->Dummy(), "kept");
    EXPECT_EQ(custom->findProperty("Dummy"), nullptr) << "only TVelDBDialog publishes it";
}

}  // namespace
}  // namespace vel::customerdb
