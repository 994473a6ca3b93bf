// TFormDBDialog: the modal customer and session dialog. In open mode it loads a session ("New
// Session", "Load Session"), in save mode it stores the current instruments into a session
// ("Save Session"). It shows one customer (found through the search dialog), the customer's
// fields and audiograms, and the customer's sessions newest first. The database is open while
// the dialog exists.
//
// Every step that writes (customer edits, audiogram, session) runs in one transaction; when it
// fails, the error goes to the application's error sink and the dialog stays open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "vel/controls/audiogram.h"
#include "vel/customerdb/data.h"
#include "vel/settings/translator.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace vel::customerdb {

class TBirthDatePicker;
class ButtonPanel;

enum class DbDialogMode { Open, Save };

// The audiogram curve a receiver type shows first: 0 bone conduction, 1 air conduction.
controls::TAudiogrammInputMode inputModeForReceiver(uint8_t receiverType);

class TFormDBDialog : public QDialog {
public:
    // Opens the database; throws CustomerDbError when it cannot be opened.
    explicit TFormDBDialog(DbDialogMode mode, QWidget* parent = nullptr);
    ~TFormDBDialog() override;

    // ---- state (set before showing; read after OK)
    int32_t CustomerID = -1;
    int32_t SessionID = -1;
    std::string LastName;
    std::string FirstName;
    std::string DeviceDataLeft;
    std::string DeviceDataRight;
    std::string DeviceNameLeft;
    std::string DeviceNameRight;
    controls::TAudiogrammInputMode InputMode = controls::imLuftLeitung;

    DbDialogMode mode() const { return mode_; }
    // True once the dialog, after showing, has shown its customer or run its first search.
    bool started() const { return started_; }
    TData& data() { return *data_; }
    // The customer shown (none: CustomerID of the record is -1).
    bool customerOpen() const { return customerOpen_; }
    const CustomerRecord& record() const { return record_; }
    bool recordModified() const { return modified_; }
    const std::vector<SessionRow>& sessions() const { return sessions_; }
    // The session grid's current row (-1 none).
    int currentSessionRow() const { return currentRow_; }
    controls::TCustomAudiogramm& audiogramRight() const { return *right_; }
    controls::TCustomAudiogramm& audiogramLeft() const { return *left_; }

    // ---- the dialog's actions (also reached through its buttons)
    void NewCustomerClick();
    void SearchCustomerClick();
    void DeleteCustomerClick();
    void SessionRowClick(int row);
    void NewSessionClick();
    void LoadSessionClick();
    void SaveSessionClick();
    void SetAudiogramInputMode(controls::TAudiogrammInputMode mode);
    void ClearAllClick();

    // ---- widgets
    QPushButton* btnNewCustomer;
    QPushButton* btnSearchCustomer;
    QPushButton* btnDeleteCustomer;
    QPushButton* btnNewSession;
    QPushButton* btnLoadSession;
    QPushButton* btnSaveSession;
    QPushButton* btnCancel;
    QTabWidget* pages;
    QLineEdit* edLastName;
    QLineEdit* edFirstName;
    QLineEdit* edAdress1;
    QLineEdit* edAdress2;
    QLineEdit* edCity;
    QLineEdit* edState;
    QLineEdit* edCountry;
    QLineEdit* edZIP;
    QRadioButton* rbMale;
    QRadioButton* rbFemale;
    TBirthDatePicker* dtBirthDate;
    QLineEdit* edPhoneHome;
    QLineEdit* edPhoneWork;
    QLineEdit* edHealthInsurance;
    QPlainTextEdit* mmNotes;
    QToolButton* btnLL;
    QToolButton* btnKL;
    QToolButton* btnUS;
    QPushButton* btnClearAll;
    QLabel* lblAudiogramNote;
    QTableWidget* gridSessions;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Field;
    void buildCustomerPage(QWidget* page);
    void buildAudiogramPage(QWidget* page);
    QString text(int32_t id, const char* fallback) const;

    // Shows the customer of CustomerID, or runs the search first without one.
    void showCustomer();
    // Runs the search dialog; false when it was aborted (the dialog then closes as cancelled).
    bool runSearch();
    // Opens a customer: record, sessions, audiograms; a missing one shows nobody.
    void openCustomer(int32_t id);
    void closeCustomer();
    void createCustomer(const std::string& name);
    void showRecord();
    void fillSessions();
    void updateButtons();
    void recordEdited();
    // Writes the customer's pending edits and the audiograms (inside the caller's transaction).
    void postCustomer();
    // The gathering and saving steps; false (error reported) when the writing failed.
    bool gather();
    bool save(bool gatherFirst);
    // Asks for a new session's name; the default when the prompt is cancelled.
    std::string askSessionName();

    DbDialogMode mode_;
    settings::TTranslator translator_;
    std::unique_ptr<TData> data_;
    CustomerRecord record_;
    bool customerOpen_ = false;
    bool modified_ = false;
    bool loading_ = false;
    bool closeAtOnce_ = false;
    bool shown_ = false;
    bool started_ = false;
    int32_t audiogramCustomer_ = -1;
    std::vector<SessionRow> sessions_;
    int currentRow_ = -1;
    controls::TCustomAudiogramm* right_;
    controls::TCustomAudiogramm* left_;
    ButtonPanel* topPanel_;
    ButtonPanel* bottomPanel_;
};

}  // namespace vel::customerdb
