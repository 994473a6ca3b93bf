// The customer database's schema: table, field and index names, the text limits of the fields,
// the schema version, and the records the store hands out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace vel::customerdb {

// PRAGMA user_version of the schema this program writes (1.1: Adress2 and State hold 60
// characters).
inline constexpr int kSchemaVersion = 101;

inline constexpr const char* kTableAudio = "audio";
inline constexpr const char* kTableCustomers = "customers";
inline constexpr const char* kTableSessions = "sessions";

// The last name case-folded, kept beside it for the prefix search.
inline constexpr const char* kFieldLastNameKey = "LastNameKey";

// The most characters a text field holds.
struct FieldLimit {
    std::string_view table;
    std::string_view field;
    int maxLength;
};
inline constexpr std::array<FieldLimit, 14> kFieldLimits = {{
    {"customers", "LastName", 80},
    {"customers", "FirstName", 80},
    {"customers", "Adress1", 60},
    {"customers", "Adress2", 60},
    {"customers", "ZIP", 10},
    {"customers", "City", 60},
    {"customers", "State", 60},
    {"customers", "Country", 60},
    {"customers", "Phone_Home", 40},
    {"customers", "Phone_Work", 40},
    {"customers", "Health_insurance", 60},
    {"sessions", "SessionName", 40},
    {"sessions", "DeviceNameLeft", 60},
    {"sessions", "DeviceNameRight", 60},
}};
// The limit of a field (0: none, the field is a memo or not a text).
int fieldLimit(std::string_view field);

// The name a new customer gets, and the birth date written with it.
inline constexpr const char* kNewCustomerName = "New Customer";
inline const QDate kNewCustomerBirthDate{1960, 1, 1};

// Sex: 1 male, 2 female (0: not given).
enum CustomerSex : int32_t { SexUnknown = 0, SexMale = 1, SexFemale = 2 };

// A customer row as the dialog edits it.
struct CustomerRecord {
    int32_t CustomerID = -1;
    std::string LastName;
    std::string FirstName;
    int32_t Sex = SexUnknown;
    std::string Adress1;
    std::string Adress2;
    std::string ZIP;
    std::string City;
    std::string State;
    std::string Country;
    std::string Phone_Home;
    std::string Phone_Work;
    std::string Notes;
    QDate BirthDate;  // null: none
    std::string Health_insurance;
    QDateTime First_Created;
    QDateTime Changed;
    friend bool operator==(const CustomerRecord&, const CustomerRecord&) = default;
};

// The customer info record of the report and the main window, in this order.
struct TCustomerInfo {
    std::string FirstName;
    std::string LastName;
    std::string Adress1;
    std::string Adress2;
    std::string City;
    std::string State;
    std::string Country;
    std::string ZIP;
    int32_t Sex = SexUnknown;
    std::string BirthDate;  // the system's short date format; "" without a date
    std::string Phone_Home;
    std::string Phone_Work;
    std::string Health_insurance;
    std::string Notes;
};

// The session info record; SessionID is -1 when the session does not exist.
struct TSessionInfo {
    int32_t CustomerID = -1;
    int32_t SessionID = -1;
    std::string SessionName;
    QDateTime Date;
    std::string DeviceNameLeft;
    std::string DeviceNameRight;
};

// A row of a customer's session list (the device data stays in the database).
struct SessionRow {
    int32_t SessionID = -1;
    std::string SessionName;
    QDateTime Date;
    std::string DeviceNameLeft;
    std::string DeviceNameRight;
};

// The device data of a session: one device-description XML text per side.
struct SessionDevices {
    std::string DeviceDataLeft;
    std::string DeviceDataRight;
};

// A new session's values, or the values an update writes.
struct SessionValues {
    std::string SessionName;
    std::string DeviceNameLeft;
    std::string DeviceNameRight;
    std::string DeviceDataLeft;
    std::string DeviceDataRight;
};

// A row of the customer search. Changed is kept as date and time of day (no time zone work for
// each row of a list).
struct CustomerListRow {
    int32_t CustomerID = -1;
    std::string LastName;
    std::string FirstName;
    QDate ChangedDate;
    QTime ChangedTime;
};

// Dates and date-times are stored as ISO-8601 text: "yyyy-MM-dd" and "yyyy-MM-ddTHH:mm:ss.zzz"
// (local time). Text that is not such a value reads as null.
std::string dateText(const QDate& date);
std::string dateTimeText(const QDateTime& time);
QDate dateFromText(std::string_view text);
QDateTime dateTimeFromText(std::string_view text);
// The date and the time of day of a stored date-time text (false when it is not one).
bool splitDateTimeText(std::string_view text, QDate& date, QTime& time);

// The search key of a last name: its case-folded form.
std::string lastNameKey(std::string_view lastName);

}  // namespace vel::customerdb
