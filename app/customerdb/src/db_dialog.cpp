/*
 * Lets the user pick or create a customer, edit the record and audiograms, and then load, start or
 * save a session. The dialog builds its widgets up front but loads nothing until first shown; then
 * it opens CustomerID or runs the search dialog. openCustomer, closeCustomer and showRecord keep
 * record_, the edits, the session grid and the buttons in step, while user edits mark modified_
 * through recordEdited. The session buttons write through postCustomer inside one TData
 * transaction, and the public fields CustomerID, SessionID, the names and the device data carry
 * input in and results out.
 */
#include "vel/customerdb/db_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "button_panel.h"
#include "vel/customerdb/birth_date_picker.h"
#include "vel/customerdb/find_customer.h"
#include "vel/host/error_sink.h"

namespace vel::customerdb {

namespace {

// The byte count is passed so the whole string converts, not only the part before a first NUL.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Holds a self-drawn audiogram control inside a Qt layout.
class AudiogramHost : public QWidget {
public:
    // control is created without a parent; only its widget is put into this host, and each resize
    // stretches the control over the full host area.
    AudiogramHost(controls::TAudiogrammSeite side, QWidget* parent) : QWidget(parent) {
        control = new controls::TCustomAudiogramm(nullptr);
        control->setSeite(side);
        control->widget()->setParent(this);  // the control goes with its widget
        control->widget()->show();
        setMinimumSize(240, 200);
    }
    controls::TCustomAudiogramm* control;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        control->setBounds(0, 0, event->size().width(), event->size().height());
    }
};

}  // namespace

// One row of the customer page: where to store the created edit, the record member the edit writes
// to, the name used for the object name and the length limit, and the translated caption.
struct TFormDBDialog::Field {
    QLineEdit** edit;
    std::string CustomerRecord::*member;
    const char* name;
    int32_t textId;
    const char* caption;
};

// Receiver type 0 starts the audiograms in bone conduction mode; every other value starts them in
// air conduction.
controls::TAudiogrammInputMode inputModeForReceiver(uint8_t receiverType) {
    return receiverType == 0 ? controls::imKnochenleitung : controls::imLuftLeitung;
}

// Only builds widgets; the mode decides the bottom buttons, New Session and Load Session in Open
// mode, Save Session in Save mode, with Cancel in both. Customer data is loaded later by
// showEvent.
TFormDBDialog::TFormDBDialog(DbDialogMode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    setObjectName("FormDBDialog");
    setModal(true);
    setWindowTitle(text(2100, "Customer database"));
    resize(760, 640);
    data_ = std::make_unique<TData>();

    auto* layout = new QVBoxLayout(this);
    topPanel_ = new ButtonPanel(false, this);
    auto makeButton = [this](const char* name, int32_t id, const char* fallback, QStyle::StandardPixmap icon) {
        auto* b = new QPushButton(text(id, fallback), this);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        return b;
    };
    btnNewCustomer = makeButton("btnNewCustomer", 2017, "New Customer", QStyle::SP_FileIcon);
    btnSearchCustomer = makeButton("btnSearchCustomer", 2018, "Search Customer", QStyle::SP_FileDialogContentsView);
    btnDeleteCustomer = makeButton("btnDeleteCustomer", 2019, "Delete Customer", QStyle::SP_TrashIcon);
    for (QPushButton* b : {btnNewCustomer, btnSearchCustomer, btnDeleteCustomer}) topPanel_->add(b);
    layout->addWidget(topPanel_);

    pages = new QTabWidget(this);
    pages->setObjectName("pages");
    auto* customerPage = new QWidget(pages);
    auto* audiogramPage = new QWidget(pages);
    buildCustomerPage(customerPage);
    buildAudiogramPage(audiogramPage);
    pages->addTab(customerPage, text(2028, "Customer"));
    pages->addTab(audiogramPage, text(2029, "Audiogram"));
    layout->addWidget(pages, 3);

    gridSessions = new QTableWidget(0, 4, this);
    gridSessions->setObjectName("gridSessions");
    gridSessions->setHorizontalHeaderLabels({text(2037, "Session name or remark"), text(2038, "Date"), text(2039, "Left"),
                                             text(2040, "Right")});
    gridSessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridSessions->setSelectionMode(QAbstractItemView::SingleSelection);
    gridSessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridSessions->verticalHeader()->setVisible(false);
    gridSessions->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(gridSessions, 2);

    bottomPanel_ = new ButtonPanel(true, this);
    btnNewSession = makeButton("btnNewSession", 2025, "New Session", QStyle::SP_FileIcon);
    btnLoadSession = makeButton("btnLoadSession", 2027, "Load Session", QStyle::SP_DialogOpenButton);
    btnSaveSession = makeButton("btnSaveSession", 2026, "Save Session", QStyle::SP_DialogSaveButton);
    btnCancel = makeButton("btnCancel", 2024, "Cancel", QStyle::SP_DialogCancelButton);
    const bool open = mode_ == DbDialogMode::Open;
    btnNewSession->setVisible(open);
    btnLoadSession->setVisible(open);
    btnSaveSession->setVisible(!open);
    for (QPushButton* b : {btnNewSession, btnLoadSession, btnSaveSession, btnCancel}) bottomPanel_->add(b);
    layout->addWidget(bottomPanel_);

    connect(btnNewCustomer, &QPushButton::clicked, this, [this] { NewCustomerClick(); });
    connect(btnSearchCustomer, &QPushButton::clicked, this, [this] { SearchCustomerClick(); });
    connect(btnDeleteCustomer, &QPushButton::clicked, this, [this] { DeleteCustomerClick(); });
    connect(btnNewSession, &QPushButton::clicked, this, [this] { NewSessionClick(); });
    connect(btnLoadSession, &QPushButton::clicked, this, [this] { LoadSessionClick(); });
    connect(btnSaveSession, &QPushButton::clicked, this, [this] { SaveSessionClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(gridSessions, &QTableWidget::cellClicked, this, [this](int row, int) { SessionRowClick(row); });
    // With no customer open yet this disables Delete Customer and all session buttons.
    updateButtons();
}

TFormDBDialog::~TFormDBDialog() = default;

// Looks the caption up by id in the translator, with fallback as the default text.
QString TFormDBDialog::text(int32_t id, const char* fallback) const { return qs(translator_.GetTextDef(id, fallback)); }

void TFormDBDialog::buildCustomerPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    // Eleven edits are built from this table, so a new text field needs a row here and a matching
    // pair in showRecord.
    const Field fields[] = {
        {&edLastName, &CustomerRecord::LastName, "LastName", 2001, "Last Name"},
        {&edFirstName, &CustomerRecord::FirstName, "FirstName", 2002, "First Name"},
        {&edAdress1, &CustomerRecord::Adress1, "Adress1", 2003, "Adress 1"},
        {&edAdress2, &CustomerRecord::Adress2, "Adress2", 2004, "Adress 2"},
        {&edCity, &CustomerRecord::City, "City", 2005, "City"},
        {&edState, &CustomerRecord::State, "State", 2006, "State/Province"},
        {&edCountry, &CustomerRecord::Country, "Country", 2007, "Country"},
        {&edZIP, &CustomerRecord::ZIP, "ZIP", 2008, "ZIP/Postal"},
        {&edPhoneHome, &CustomerRecord::Phone_Home, "Phone_Home", 2013, "Home Phone"},
        {&edPhoneWork, &CustomerRecord::Phone_Work, "Phone_Work", 2014, "Work Phone"},
        {&edHealthInsurance, &CustomerRecord::Health_insurance, "Health_insurance", 2015, "Health insurance"},
    };
    int row = 0;
    for (const Field& f : fields) {
        auto* label = new QLabel(text(f.textId, f.caption), page);
        // The edit is also stored through f.edit into its dialog member, which showRecord later
        // fills.
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString("ed") + f.name);
        edit->setMaxLength(fieldLimit(f.name));
        label->setBuddy(edit);
        *f.edit = edit;
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
        // The member pointer is copied because fields is a local array that is gone by the time
        // the lambda runs.
        const auto member = f.member;
        // textEdited fires only for typing, not for setText, so showRecord filling the edits does
        // not mark the record modified.
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& t) {
            record_.*member = utf8(t);
            recordEdited();
        });
    }
    auto* sexLabel = new QLabel(text(2009, "Sex"), page);
    rbMale = new QRadioButton(text(2010, "Male"), page);
    rbMale->setObjectName("rbMale");
    rbFemale = new QRadioButton(text(2011, "Female"), page);
    rbFemale->setObjectName("rbFemale");
    auto* sexes = new QButtonGroup(page);
    // The button ids are the values stored in record_.Sex.
    sexes->addButton(rbMale, SexMale);
    sexes->addButton(rbFemale, SexFemale);
    auto* sexRow = new QHBoxLayout;
    sexRow->addWidget(rbMale);
    sexRow->addWidget(rbFemale);
    sexRow->addStretch();
    grid->addWidget(sexLabel, row, 0);
    grid->addLayout(sexRow, row++, 1);
    connect(sexes, &QButtonGroup::idClicked, this, [this](int id) {
        record_.Sex = id;
        recordEdited();
    });

    auto* birthLabel = new QLabel(text(2012, "Birth Date"), page);
    dtBirthDate = new TBirthDatePicker(page);
    // The picker passes an invalid QDate when the user picks the blank minimum date.
    dtBirthDate->onDatePicked = [this](const QDate& d) {
        record_.BirthDate = d;
        recordEdited();
    };
    grid->addWidget(birthLabel, row, 0);
    grid->addWidget(dtBirthDate, row++, 1);

    auto* notesLabel = new QLabel(text(2016, "Notes"), page);
    mmNotes = new QPlainTextEdit(page);
    mmNotes->setObjectName("mmNotes");
    grid->addWidget(notesLabel, row, 0, Qt::AlignTop);
    grid->addWidget(mmNotes, row++, 1);
    connect(mmNotes, &QPlainTextEdit::textChanged, this, [this] {
        // Unlike textEdited, textChanged also fires for setPlainText, so loads are skipped here.
        if (loading_) return;
        record_.Notes = utf8(mmNotes->toPlainText());
        recordEdited();
    });
}

void TFormDBDialog::buildAudiogramPage(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    auto* curves = new QHBoxLayout;
    // The right side is added first, so it is shown on the left.
    auto* rightHost = new AudiogramHost(controls::fRechts, page);
    auto* leftHost = new AudiogramHost(controls::fLinks, page);
    right_ = rightHost->control;
    left_ = leftHost->control;
    right_->setName("AudiogrammRight");
    left_->setName("AudiogrammLeft");
    curves->addWidget(rightHost);
    curves->addWidget(leftHost);
    layout->addLayout(curves, 1);

    auto* buttons = new QHBoxLayout;
    auto makeMode = [this, page](const char* name, int32_t id, const char* fallback, controls::TAudiogrammInputMode m) {
        auto* b = new QToolButton(page);
        b->setObjectName(name);
        b->setText(text(id, fallback));
        b->setCheckable(true);
        // Auto exclusivity among these sibling tool buttons leaves one input mode checked at a
        // time.
        b->setAutoExclusive(true);
        connect(b, &QToolButton::clicked, this, [this, m] { SetAudiogramInputMode(m); });
        return b;
    };
    btnLL = makeMode("btnLL", 2041, "LL", controls::imLuftLeitung);
    btnKL = makeMode("btnKL", 2042, "KL", controls::imKnochenleitung);
    btnUS = makeMode("btnUS", 2043, "US", controls::imUSchwelle);
    btnClearAll = new QPushButton(text(2044, "Clear all"), page);
    btnClearAll->setObjectName("btnClearAll");
    connect(btnClearAll, &QPushButton::clicked, this, [this] { ClearAllClick(); });
    for (QWidget* w : std::initializer_list<QWidget*>{btnLL, btnKL, btnUS, btnClearAll}) buttons->addWidget(w);
    buttons->addStretch();
    layout->addLayout(buttons);
    lblAudiogramNote = new QLabel(text(2036, "Audiogram just for documentation. No effect on device programming."), page);
    lblAudiogramNote->setObjectName("lblAudiogramNote");
    lblAudiogramNote->setWordWrap(true);
    layout->addWidget(lblAudiogramNote);
}

void TFormDBDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later show events do nothing, so a hidden and reshown dialog keeps its state.
    if (shown_) return;
    shown_ = true;
    SetAudiogramInputMode(InputMode);
    // The search dialog opens over this one once it is on screen.
    QTimer::singleShot(0, this, [this] {
        showCustomer();
        started_ = true;
    });
}

// Both audiograms get the same mode; KL and US check their own buttons, any other mode checks LL.
void TFormDBDialog::SetAudiogramInputMode(controls::TAudiogrammInputMode m) {
    right_->setInputMode(m);
    left_->setInputMode(m);
    QToolButton* pressed = m == controls::imKnochenleitung ? btnKL : m == controls::imUSchwelle ? btnUS : btnLL;
    pressed->setChecked(true);
}

// Clears only the curves shown; the stored audiograms change when postCustomer next saves them.
void TFormDBDialog::ClearAllClick() {
    right_->ClearCurves();
    left_->ClearCurves();
}

// ---- customers

void TFormDBDialog::showCustomer() {
    // A negative CustomerID means no customer was given, so the search dialog opens instead.
    if (CustomerID < 0) {
        runSearch();
        return;
    }
    openCustomer(CustomerID);
}

// Returns true when a customer was opened or created. A ResultChosen without a valid id falls
// through to the abort path.
bool TFormDBDialog::runSearch() {
    TDLGFindCustomer search(*data_, translator_, this);
    const int result = search.exec();
    if (result == TDLGFindCustomer::ResultChosen && search.CustomerID() >= 0) {
        openCustomer(search.CustomerID());
        return true;
    }
    if (result == TDLGFindCustomer::ResultNewCustomer) {
        createCustomer(search.searchText());
        return true;
    }
    // Abort (also Esc and the close button): the whole dialog closes as cancelled.
    closeAtOnce_ = true;
    // The reject runs from the event loop after the current handler has returned.
    QTimer::singleShot(0, this, [this] { reject(); });
    return false;
}

void TFormDBDialog::openCustomer(int32_t id) {
    std::optional<CustomerRecord> r;
    try {
        // A read that throws is reported and then handled like a missing record.
        r = data_->ReadCustomer(id);
    } catch (...) {
        host::reportApplicationError(std::current_exception());
    }
    // Missing customer: the dialog shows an empty, disabled record and CustomerID becomes -1.
    if (!r) {
        closeCustomer();
        CustomerID = -1;
        return;
    }
    record_ = *r;
    customerOpen_ = true;
    modified_ = false;
    CustomerID = id;
    // A record without a last name gets kNewCustomerName and is marked modified, so the next
    // postCustomer writes it.
    if (record_.LastName.empty()) {
        record_.LastName = kNewCustomerName;
        modified_ = true;
    }
    showRecord();
    // Curves are reloaded only for a different customer, so reopening the same one keeps curves
    // drawn but not yet saved.
    if (audiogramCustomer_ != id) {
        std::string right, left;
        data_->LoadAudiogram(id, right, left);
        right_->SetDataText(qs(right));
        left_->SetDataText(qs(left));
        audiogramCustomer_ = id;
    }
    fillSessions();
    updateButtons();
}

// Leaves CustomerID as it is; callers that drop the customer reset it themselves.
void TFormDBDialog::closeCustomer() {
    customerOpen_ = false;
    modified_ = false;
    record_ = CustomerRecord{};
    sessions_.clear();
    currentRow_ = -1;
    showRecord();
    fillSessions();
    updateButtons();
}

void TFormDBDialog::createCustomer(const std::string& name) {
    try {
        const int32_t id = data_->AddNewCustomer();
        // The search text, if any, becomes the new customer's last name at once.
        if (!name.empty()) {
            CustomerRecord r = *data_->ReadCustomer(id);
            r.LastName = name;
            data_->PostCustomer(r);
        }
        // SessionID -1 means the next save appends a new session.
        SessionID = -1;
        openCustomer(id);
    } catch (...) {
        host::reportApplicationError(std::current_exception());
    }
}

void TFormDBDialog::showRecord() {
    // loading_ stops the notes handler and recordEdited from treating these updates as user edits.
    loading_ = true;
    const std::pair<QLineEdit*, const std::string*> edits[] = {
        {edLastName, &record_.LastName},     {edFirstName, &record_.FirstName},   {edAdress1, &record_.Adress1},
        {edAdress2, &record_.Adress2},       {edCity, &record_.City},             {edState, &record_.State},
        {edCountry, &record_.Country},       {edZIP, &record_.ZIP},               {edPhoneHome, &record_.Phone_Home},
        {edPhoneWork, &record_.Phone_Work}, {edHealthInsurance, &record_.Health_insurance}};
    for (const auto& [edit, value] : edits) {
        edit->setText(qs(*value));
        edit->setEnabled(customerOpen_);
    }
    // Sex 1 ticks "Male", 2 "Female", anything else neither.
    for (QRadioButton* b : {rbMale, rbFemale}) b->group()->setExclusive(false);
    rbMale->setChecked(record_.Sex == SexMale);
    rbFemale->setChecked(record_.Sex == SexFemale);
    // Exclusivity returns only after both states are set; an exclusive group does not let its
    // checked button be unchecked, so a record with neither sex could not be shown otherwise.
    for (QRadioButton* b : {rbMale, rbFemale}) b->group()->setExclusive(true);
    // showDate does not fire onDatePicked, and an invalid BirthDate shows blank.
    dtBirthDate->showDate(record_.BirthDate);
    mmNotes->setPlainText(qs(record_.Notes));
    for (QWidget* w : std::initializer_list<QWidget*>{rbMale, rbFemale, dtBirthDate, mmNotes}) w->setEnabled(customerOpen_);
    loading_ = false;
}

void TFormDBDialog::recordEdited() {
    // Changes made while loading or with no customer open never mark the record modified.
    if (loading_ || !customerOpen_) return;
    modified_ = true;
}

// Rebuilds the grid from the database for the open customer; a read error is reported and leaves
// the grid empty.
void TFormDBDialog::fillSessions() {
    sessions_.clear();
    currentRow_ = -1;
    if (customerOpen_) {
        try {
            sessions_ = data_->Sessions(CustomerID);
        } catch (...) {
            host::reportApplicationError(std::current_exception());
        }
    }
    gridSessions->setRowCount(static_cast<int>(sessions_.size()));
    for (size_t i = 0; i < sessions_.size(); ++i) {
        const SessionRow& s = sessions_[i];
        const int row = static_cast<int>(i);
        gridSessions->setItem(row, 0, new QTableWidgetItem(qs(s.SessionName)));
        gridSessions->setItem(
            row, 1, new QTableWidgetItem(s.Date.isValid() ? QLocale::system().toString(s.Date, QLocale::ShortFormat) : QString()));
        gridSessions->setItem(row, 2, new QTableWidgetItem(qs(s.DeviceNameLeft)));
        gridSessions->setItem(row, 3, new QTableWidgetItem(qs(s.DeviceNameRight)));
        // The grid starts on the session the dialog was given, else on the newest.
        if (s.SessionID == SessionID) currentRow_ = row;
    }
    // Example: if SessionID is -1 or not among the rows, row 0 is selected; with no rows nothing
    // is selected and currentRow_ stays -1.
    if (currentRow_ < 0 && !sessions_.empty()) currentRow_ = 0;
    if (currentRow_ >= 0) gridSessions->selectRow(currentRow_);
}

// Delete needs an open customer; New Session also needs Open mode, Load Session also needs at
// least one session, and Save Session needs Save mode.
void TFormDBDialog::updateButtons() {
    const bool open = mode_ == DbDialogMode::Open;
    btnDeleteCustomer->setEnabled(customerOpen_);
    btnNewSession->setEnabled(open && customerOpen_);
    btnLoadSession->setEnabled(open && customerOpen_ && !sessions_.empty());
    btnSaveSession->setEnabled(!open && customerOpen_);
}

// openCustomer first shows the new record; the last name is then set to a placeholder and marked
// modified so it will be posted, and the curves are cleared for the new customer.
void TFormDBDialog::NewCustomerClick() {
    try {
        const int32_t id = data_->AddNewCustomer();
        openCustomer(id);
        record_.LastName = "New Name";
        // setText does not fire textEdited, so modified_ is set by hand below.
        edLastName->setText(qs(record_.LastName));
        modified_ = true;
        ClearAllClick();
        SessionID = -1;
    } catch (...) {
        host::reportApplicationError(std::current_exception());
    }
}

void TFormDBDialog::SearchCustomerClick() {
    if (customerOpen_) {
        if (record_.LastName.empty()) {
            closeCustomer();  // the edits are dropped
        } else if (modified_) {
            // Switching customers keeps what was typed.
            try {
                // commit is reached only when postCustomer succeeds; on an error the search does
                // not open.
                TData::Transaction t(*data_);
                postCustomer();
                t.commit();
            } catch (...) {
                host::reportApplicationError(std::current_exception());
                return;
            }
        }
    }
    runSearch();
}

void TFormDBDialog::DeleteCustomerClick() {
    if (!customerOpen_) return;
    const int answer = translator_.ShowMessageBox(
        translator_.GetTextDef(2035, "Do you really want to delete this customer and all his sessions?"), 0,
        settings::mbYes | settings::mbCancel);
    // Yes and Cancel are shown as the system's OK and Cancel.
    if (answer != settings::idYes && answer != settings::idOK) return;
    ClearAllClick();
    // DeleteCustomer reports failure by its return value; its lastError is reported and the dialog
    // stays on this customer, though its curves were already cleared.
    if (!data_->DeleteCustomer(CustomerID)) {
        host::reportApplicationError(std::make_exception_ptr(CustomerDbError(data_->lastError())));
        return;
    }
    closeCustomer();
    CustomerID = -1;
    SessionID = -1;
    // Resetting audiogramCustomer_ makes the next opened customer load its curves, and
    // showCustomer then opens the search because CustomerID is -1.
    audiogramCustomer_ = -1;
    showCustomer();
}

// Out of range rows are ignored. In Open mode the click chooses the session; in Save mode only a
// confirmed overwrite does, and a No keeps the old SessionID, which save rejects when it names a
// session other than the selected one.
void TFormDBDialog::SessionRowClick(int row) {
    if (row < 0 || row >= static_cast<int>(sessions_.size())) return;
    currentRow_ = row;
    gridSessions->selectRow(row);
    const int32_t id = sessions_[static_cast<size_t>(row)].SessionID;
    if (mode_ == DbDialogMode::Open) {
        SessionID = id;
    } else {
        const int answer = translator_.ShowMessageBox(
            translator_.GetTextDef(2034, "Do you want to overwrite the selected Session?"), 3, settings::mbYes | settings::mbNo);
        if (answer == settings::idYes) SessionID = id;
    }
    // These set the session buttons by mode alone, since grid rows exist only while a customer is
    // open.
    btnSaveSession->setEnabled(mode_ == DbDialogMode::Save);
    btnLoadSession->setEnabled(mode_ == DbDialogMode::Open);
}

// ---- gathering and saving

void TFormDBDialog::postCustomer() {
    // Runs inside the caller's transaction. The record is written only when modified, but the
    // names are always copied out and both audiograms are always saved for CustomerID.
    if (!customerOpen_) return;
    if (modified_) {
        data_->PostCustomer(record_);
        modified_ = false;
    }
    LastName = record_.LastName;
    FirstName = record_.FirstName;
    data_->SaveAudiogram(CustomerID, utf8(right_->GetDataText()), utf8(left_->GetDataText()));
}

// Used by New Session: with SessionID -1 the device data is emptied, otherwise it is read from the
// session in the selected row. Errors are reported and give false.
bool TFormDBDialog::gather() {
    try {
        TData::Transaction t(*data_);
        postCustomer();
        if (customerOpen_) {
            if (SessionID == -1) {
                DeviceDataLeft.clear();
                DeviceDataRight.clear();
            } else if (currentRow_ >= 0) {
                const SessionDevices d = data_->ReadSessionDevices(sessions_[static_cast<size_t>(currentRow_)].SessionID);
                DeviceDataLeft = d.DeviceDataLeft;
                DeviceDataRight = d.DeviceDataRight;
            }
        }
        t.commit();
        return true;
    } catch (...) {
        host::reportApplicationError(std::current_exception());
        return false;
    }
}

std::string TFormDBDialog::askSessionName() {
    const std::string fallback = translator_.GetTextDef(2030, "New session name");
    QInputDialog prompt(this);
    prompt.setObjectName("SessionNamePrompt");
    prompt.setWindowTitle(text(2031, "Save new session"));
    prompt.setLabelText(text(2032, "Pleas give this session a remakable name"));
    prompt.setTextValue(qs(fallback));
    // The prompt's line edit gets the same length limit as the SessionName field.
    if (auto* edit = prompt.findChild<QLineEdit*>()) edit->setMaxLength(fieldLimit("SessionName"));
    // Cancelling the prompt does not stop the save; the default name is used.
    if (prompt.exec() != QDialog::Accepted) return fallback;
    return utf8(prompt.textValue());
}

// Example: in Save mode with SessionID naming a session, the user clicks another row but answers
// No, so currentId differs from SessionID and save shows an error and returns false.
bool TFormDBDialog::save(bool gatherFirst) {
    const bool sessionsOpen = customerOpen_;
    const int32_t currentId = currentRow_ >= 0 ? sessions_[static_cast<size_t>(currentRow_)].SessionID : -1;
    if (sessionsOpen && SessionID != -1 && currentId != SessionID) {
        translator_.ShowMessageBox(translator_.GetTextDef(2033, "SessionID is not the Selected session. (Error)"), 1,
                                   settings::mbOK);
        return false;
    }
    std::string name;
    // The name is asked before the transaction starts, and only for a new session.
    if (sessionsOpen && SessionID == -1) name = askSessionName();
    try {
        TData::Transaction t(*data_);
        // gatherFirst, used by Load Session, replaces the device data with that of the selected
        // session, or empties it for a new one; Save Session keeps the data passed in by the
        // caller.
        if (gatherFirst) {
            postCustomer();
            if (SessionID == -1) {
                DeviceDataLeft.clear();
                DeviceDataRight.clear();
            } else if (currentId >= 0) {
                const SessionDevices d = data_->ReadSessionDevices(currentId);
                DeviceDataLeft = d.DeviceDataLeft;
                DeviceDataRight = d.DeviceDataRight;
            }
        } else {
            postCustomer();
        }
        int32_t newId = -1;
        // With a customer open, SessionID -1 appends a session under CustomerID and any other id
        // rewrites that session's values. With no customer open only the commit happens and the
        // caller still accepts.
        if (sessionsOpen) {
            const SessionValues values{name, DeviceNameLeft, DeviceNameRight, DeviceDataLeft, DeviceDataRight};
            if (SessionID == -1)
                newId = data_->AppendSession(CustomerID, values);
            else
                data_->UpdateSessionDevices(SessionID, values);
        }
        t.commit();
        // SessionID takes the new id only after the commit succeeded.
        if (newId >= 0) SessionID = newId;
        return true;
    } catch (...) {
        host::reportApplicationError(std::current_exception());
        return false;
    }
}

void TFormDBDialog::NewSessionClick() {
    // Forces a new session, so gather empties the device data returned to the caller.
    SessionID = -1;
    if (gather()) accept();
}

void TFormDBDialog::LoadSessionClick() {
    if (save(true)) accept();
}

void TFormDBDialog::SaveSessionClick() {
    if (save(false)) accept();
}

}  // namespace vel::customerdb
