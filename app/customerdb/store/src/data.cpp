/*
 * Implements the customer store on one SQLite connection: each public operation prepares its own
 * statement, binds its values and maps the rows into the records of schema.h. Writes run inside a
 * Transaction, whose nesting counter depth_ and failure flag failed_ live in TData, so only the
 * outermost level issues BEGIN IMMEDIATE and COMMIT or ROLLBACK. The helpers writing and reading
 * turn SQLite failures into CustomerDbError, and a Transaction left by an exception rolls back
 * during unwinding, before the caller sees the error. Lookup operations catch failures themselves
 * and answer with empty or default values.
 */
#include "vel/customerdb/data.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <QLocale>
#include <QString>
#include <cstdint>

#include "vel/customerdb/schema.h"

namespace vel::customerdb {

namespace {

// NULL columns read as an empty string, so callers never see a difference between NULL and ''.
std::string text(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

// Characters (code points) of a UTF-8 text.
int characters(std::string_view utf8) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx); "M\xC3\xBC" is three
    // bytes, the last is a continuation, so it counts 2.
    int n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void checkLength(std::string_view field, const std::string& value) {
    // A limit of 0 means no limit, so memo and non-text fields pass; LastName with 81 characters
    // against 80 is refused before any SQL runs.
    const int limit = fieldLimit(field);
    if (limit > 0 && characters(value) > limit)
        throw CustomerDbError("The value of " + std::string(field) + " is longer than " + std::to_string(limit) +
                              " characters");
}

// Runs a write; SQLite's failure becomes CustomerDbError with the database's message.
template <class F>
auto writing(const char* what, F&& body) {
    // Errors raised as CustomerDbError inside the body pass unchanged, so texts such as "does not
    // exist" keep no prefix; any other std::exception gets `what` in front.
    try {
        return body();
    } catch (const CustomerDbError&) {
        throw;
    } catch (const std::exception& e) {
        throw CustomerDbError(std::string(what) + ": " + e.what());
    }
}

// Reads share the same error mapping; the separate name only marks the intent at the call sites.
template <class F>
auto reading(const char* what, F&& body) {
    return writing(what, std::forward<F>(body));
}

// Row ids arrive as 64-bit values; ids beyond the int32 range or negative ones are refused rather
// than cut off.
int32_t id32(int64_t id) {
    if (id < 0 || id > INT32_MAX) throw CustomerDbError("The id " + std::to_string(id) + " is out of range");
    return static_cast<int32_t>(id);
}

void bindText(SQLite::Statement& s, const char* name, const std::string& value) { s.bind(name, value); }

// An invalid date is stored as NULL, never as an empty or malformed text.
void bindDate(SQLite::Statement& s, const char* name, const QDate& date) {
    if (date.isValid())
        s.bind(name, dateText(date));
    else
        s.bind(name);
}

void bindDateTime(SQLite::Statement& s, const char* name, const QDateTime& time) {
    if (time.isValid())
        s.bind(name, dateTimeText(time));
    else
        s.bind(name);
}

// The first key after every key that begins with `key` (valid UTF-8 never holds the byte 0xFF).
std::string keyEnd(const std::string& key) { return key + '\xFF'; }

}  // namespace

// ---- connection and transactions

TData::TData(const std::filesystem::path& file, const SchemaPlan& plan) : db_(openDatabaseFile(file, plan)) {}

// With an empty upgrade list and no file path, a copy at a lower version is refused, so this
// constructor never changes an existing schema.
TData::TData(std::unique_ptr<SQLite::Database> db) : db_(std::move(db)) {
    if (!db_) throw CustomerDbError("No database");
    SchemaPlan noUpgrades{kSchemaVersion, {}};
    prepareDatabase(*db_, noUpgrades, nullptr);
}

TData::~TData() = default;

// Without a clock set by setClock the current local time is used.
QDateTime TData::now() const { return now_ ? now_() : QDateTime::currentDateTime(); }

void TData::begin() {
    // Only the outermost level opens the SQLite transaction; inner levels just count. failed_ is
    // reset there so a failure of an earlier transaction cannot spoil this one.
    if (depth_++ > 0) return;
    failed_ = false;
    try {
        db_->exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
        // The Transaction constructor throws here, so its destructor never runs; depth_ must be
        // reset here or every later begin would believe a transaction is open.
        depth_ = 0;
        throw CustomerDbError(std::string("The customer database cannot be written: ") + e.what());
    }
}

void TData::commitOutermost() {
    // An inner Transaction was destroyed without commit, so the whole outermost transaction is
    // undone even though its own commit was called.
    if (failed_) {
        rollbackOutermost();
        throw CustomerDbError("The change was rolled back");
    }
    try {
        db_->exec("COMMIT");
    } catch (const std::exception& e) {
        rollbackOutermost();
        throw CustomerDbError(std::string("The customer database cannot be written: ") + e.what());
    }
}

void TData::rollbackOutermost() noexcept {
    // sqlite3_get_autocommit is nonzero when no transaction is open, so a second ROLLBACK is not
    // sent.
    if (sqlite3_get_autocommit(db_->getHandle())) return;  // SQLite already rolled back
    try {
        db_->exec("ROLLBACK");
    } catch (...) {
    }
}

TData::Transaction::Transaction(TData& data) : data_(data) { data_.begin(); }

// A committed Transaction has already left the count. Otherwise an outermost one rolls back at
// once, while an inner one only marks the failure for the outermost commit.
TData::Transaction::~Transaction() {
    if (done_) return;
    if (--data_.depth_ == 0)
        data_.rollbackOutermost();
    else
        data_.failed_ = true;
}

void TData::Transaction::commit() {
    if (done_) return;
    // done_ is set before committing, so when commitOutermost throws (having rolled back) the
    // destructor does not decrement depth_ a second time.
    done_ = true;
    if (--data_.depth_ == 0) data_.commitOutermost();
}

// ---- customers

int32_t TData::AddNewCustomer() {
    // If any step throws, including id32, t rolls back during unwinding and neither the customer
    // nor the audio row remains.
    return writing("A new customer cannot be added", [&] {
        Transaction t(*this);
        const std::string created = dateTimeText(now());
        SQLite::Statement insert(*db_,
                                 "INSERT INTO customers (LastName, LastNameKey, BirthDate, First_Created, Changed) "
                                 "VALUES (:name, :key, :birth, :created, :created)");
        insert.bind(":name", kNewCustomerName);
        insert.bind(":key", lastNameKey(kNewCustomerName));
        insert.bind(":birth", dateText(kNewCustomerBirthDate));
        // One placeholder fills both First_Created and Changed, so the two stamps are equal.
        insert.bind(":created", created);
        insert.exec();
        const int32_t id = id32(db_->getLastInsertRowid());
        // A kept row of the same id (ids are never reused, so only a row written for a customer that
        // did not exist) starts empty too.
        SQLite::Statement audio(*db_,
                                "INSERT INTO audio (CustomerID, DataLeft, DataRight) VALUES (:id, '', '') "
                                "ON CONFLICT (CustomerID) DO UPDATE SET DataLeft = '', DataRight = ''");
        audio.bind(":id", id);
        audio.exec();
        t.commit();
        return id;
    });
}

// Every failure, from BEGIN, either DELETE or COMMIT, lands in the catch after t has rolled back;
// an id without a row still returns true, as no row count is checked.
bool TData::DeleteCustomer(int32_t customerId) {
    try {
        Transaction t(*this);
        SQLite::Statement sessions(*db_, "DELETE FROM sessions WHERE CustomerID = :id");
        sessions.bind(":id", customerId);
        sessions.exec();
        SQLite::Statement customer(*db_, "DELETE FROM customers WHERE CustomerID = :id");
        customer.bind(":id", customerId);
        customer.exec();
        t.commit();
        lastError_.clear();
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
}

// Any failure to prepare or step, for example a missing table, answers false.
bool TData::CustomerExists(int32_t customerId) {
    try {
        SQLite::Statement s(*db_, "SELECT CustomerID FROM customers WHERE CustomerID = :id");
        s.bind(":id", customerId);
        return s.executeStep();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<CustomerRecord> TData::ReadCustomer(int32_t customerId) {
    // Column indexes follow the SELECT list; getInt on a NULL gives 0, and date texts that are not
    // ISO values become null dates.
    return reading("The customer cannot be read", [&]() -> std::optional<CustomerRecord> {
        SQLite::Statement s(*db_,
                            "SELECT CustomerID, LastName, FirstName, Sex, Adress1, Adress2, ZIP, City, State, Country, "
                            "Phone_Home, Phone_Work, Notes, BirthDate, Health_insurance, First_Created, Changed "
                            "FROM customers WHERE CustomerID = :id");
        s.bind(":id", customerId);
        if (!s.executeStep()) return std::nullopt;
        CustomerRecord r;
        r.CustomerID = s.getColumn(0).getInt();
        r.LastName = text(s.getColumn(1));
        r.FirstName = text(s.getColumn(2));
        r.Sex = s.getColumn(3).getInt();
        r.Adress1 = text(s.getColumn(4));
        r.Adress2 = text(s.getColumn(5));
        r.ZIP = text(s.getColumn(6));
        r.City = text(s.getColumn(7));
        r.State = text(s.getColumn(8));
        r.Country = text(s.getColumn(9));
        r.Phone_Home = text(s.getColumn(10));
        r.Phone_Work = text(s.getColumn(11));
        r.Notes = text(s.getColumn(12));
        r.BirthDate = dateFromText(text(s.getColumn(13)));
        r.Health_insurance = text(s.getColumn(14));
        r.First_Created = dateTimeFromText(text(s.getColumn(15)));
        r.Changed = dateTimeFromText(text(s.getColumn(16)));
        return r;
    });
}

// ReadCustomer wraps every failure into CustomerDbError, so catching that type covers all reading
// errors; info is written only after a row was found.
bool TData::LoadCustomer(int32_t customerId, TCustomerInfo& info) {
    std::optional<CustomerRecord> r;
    try {
        r = ReadCustomer(customerId);
    } catch (const CustomerDbError&) {
        return false;
    }
    if (!r) return false;
    info.FirstName = r->FirstName;
    info.LastName = r->LastName;
    info.Adress1 = r->Adress1;
    info.Adress2 = r->Adress2;
    info.City = r->City;
    info.State = r->State;
    info.Country = r->Country;
    info.ZIP = r->ZIP;
    info.Sex = r->Sex;
    // The birth date is formatted with the system locale's short format, so the same row reads
    // differently on differently configured machines.
    info.BirthDate = r->BirthDate.isValid()
                         ? QLocale::system().toString(r->BirthDate, QLocale::ShortFormat).toUtf8().toStdString()
                         : std::string();
    info.Phone_Home = r->Phone_Home;
    info.Phone_Work = r->Phone_Work;
    info.Health_insurance = r->Health_insurance;
    info.Notes = r->Notes;
    return true;
}

// Lengths and the empty LastName are checked before a transaction starts, so a refused record
// opens no transaction and writes nothing.
void TData::PostCustomer(const CustomerRecord& r) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"LastName", &r.LastName},     {"FirstName", &r.FirstName},   {"Adress1", &r.Adress1},
        {"Adress2", &r.Adress2},       {"ZIP", &r.ZIP},               {"City", &r.City},
        {"State", &r.State},           {"Country", &r.Country},       {"Phone_Home", &r.Phone_Home},
        {"Phone_Work", &r.Phone_Work}, {"Health_insurance", &r.Health_insurance}};
    for (const auto& [field, value] : texts) checkLength(field, *value);
    if (r.LastName.empty()) throw CustomerDbError("The field LastName must have a value");
    writing("The customer cannot be saved", [&] {
        Transaction t(*this);
        SQLite::Statement s(*db_,
                            "UPDATE customers SET LastName = :LastName, LastNameKey = :key, FirstName = :FirstName, "
                            "Sex = :Sex, Adress1 = :Adress1, Adress2 = :Adress2, ZIP = :ZIP, City = :City, "
                            "State = :State, Country = :Country, Phone_Home = :Phone_Home, Phone_Work = :Phone_Work, "
                            "Notes = :Notes, BirthDate = :BirthDate, Health_insurance = :Health_insurance, "
                            "First_Created = :First_Created, Changed = :Changed WHERE CustomerID = :id");
        // The placeholder names are ":" plus the field name, so each name in texts must match a
        // placeholder of the UPDATE, or binding throws and the save is refused.
        for (const auto& [field, value] : texts) bindText(s, (std::string(":") + field).c_str(), *value);
        s.bind(":key", lastNameKey(r.LastName));
        s.bind(":Sex", r.Sex);
        s.bind(":Notes", r.Notes);
        bindDate(s, ":BirthDate", r.BirthDate);
        const QDateTime stamp = now();
        // Valid stamps of the record are written as they are; only missing ones take the current
        // time, both from the same stamp.
        s.bind(":First_Created", dateTimeText(r.First_Created.isValid() ? r.First_Created : stamp));
        s.bind(":Changed", dateTimeText(r.Changed.isValid() ? r.Changed : stamp));
        s.bind(":id", r.CustomerID);
        // exec returns the changed row count; anything but 1 means no row with this id, and the
        // throw rolls t back.
        if (s.exec() != 1) throw CustomerDbError("The customer " + std::to_string(r.CustomerID) + " does not exist");
        t.commit();
    });
}

// ---- audiograms

void TData::LoadAudiogram(int32_t customerId, std::string& right, std::string& left) {
    // Cleared first so that a customer without an audio row leaves both texts empty.
    right.clear();
    left.clear();
    try {
        SQLite::Statement s(*db_, "SELECT DataRight, DataLeft FROM audio WHERE CustomerID = :id");
        s.bind(":id", customerId);
        if (s.executeStep()) {
            right = text(s.getColumn(0));
            left = text(s.getColumn(1));
        }
    } catch (const std::exception&) {
        // Cleared again because right may already hold a value when reading left fails.
        right.clear();
        left.clear();
    }
}

// The update and the fallback insert share one transaction opened with BEGIN IMMEDIATE, so no
// other writer can add the row between them.
void TData::SaveAudiogram(int32_t customerId, const std::string& right, const std::string& left) {
    writing("The audiogram cannot be saved", [&] {
        Transaction t(*this);
        SQLite::Statement update(*db_, "UPDATE audio SET DataLeft = :left, DataRight = :right WHERE CustomerID = :id");
        update.bind(":left", left);
        update.bind(":right", right);
        update.bind(":id", customerId);
        // Zero changed rows means the customer has no audio row yet.
        if (update.exec() == 0) {
            SQLite::Statement insert(*db_,
                                     "INSERT INTO audio (CustomerID, DataLeft, DataRight) VALUES (:id, :left, :right)");
            insert.bind(":id", customerId);
            insert.bind(":left", left);
            insert.bind(":right", right);
            insert.exec();
        }
        t.commit();
    });
}

// ---- sessions

std::vector<SessionRow> TData::Sessions(int32_t customerId) {
    return reading("The sessions cannot be read", [&] {
        SQLite::Statement s(*db_,
                            "SELECT SessionID, SessionName, Date, DeviceNameLeft, DeviceNameRight FROM sessions "
                            "WHERE CustomerID = :id ORDER BY Date DESC, SessionID DESC");
        s.bind(":id", customerId);
        std::vector<SessionRow> rows;
        while (s.executeStep()) {
            SessionRow r;
            r.SessionID = s.getColumn(0).getInt();
            r.SessionName = text(s.getColumn(1));
            r.Date = dateTimeFromText(text(s.getColumn(2)));
            r.DeviceNameLeft = text(s.getColumn(3));
            r.DeviceNameRight = text(s.getColumn(4));
            rows.push_back(std::move(r));
        }
        return rows;
    });
}

// A missing session leaves the defaults, so SessionID stays -1.
TSessionInfo TData::LoadSession(int32_t sessionId) {
    TSessionInfo info;
    try {
        SQLite::Statement s(*db_,
                            "SELECT CustomerID, SessionID, SessionName, Date, DeviceNameLeft, DeviceNameRight "
                            "FROM sessions WHERE SessionID = :id");
        s.bind(":id", sessionId);
        if (s.executeStep()) {
            info.CustomerID = s.getColumn(0).getInt();
            info.SessionID = s.getColumn(1).getInt();
            info.SessionName = text(s.getColumn(2));
            info.Date = dateTimeFromText(text(s.getColumn(3)));
            info.DeviceNameLeft = text(s.getColumn(4));
            info.DeviceNameRight = text(s.getColumn(5));
        }
    } catch (const std::exception&) {
        // A failure after some fields were read resets the whole record, so SessionID reads -1 and
        // no half-filled record is returned.
        info = TSessionInfo{};
    }
    return info;
}

// Unlike UpdateSessionDevices, an unknown session is not an error here: both texts stay empty.
SessionDevices TData::ReadSessionDevices(int32_t sessionId) {
    return reading("The session cannot be read", [&] {
        SQLite::Statement s(*db_, "SELECT DeviceDataLeft, DeviceDataRight FROM sessions WHERE SessionID = :id");
        s.bind(":id", sessionId);
        SessionDevices d;
        if (s.executeStep()) {
            d.DeviceDataLeft = text(s.getColumn(0));
            d.DeviceDataRight = text(s.getColumn(1));
        }
        return d;
    });
}

int32_t TData::AppendSession(int32_t customerId, const SessionValues& v) {
    // Only the name fields have limits; device data is not checked.
    checkLength("SessionName", v.SessionName);
    checkLength("DeviceNameLeft", v.DeviceNameLeft);
    checkLength("DeviceNameRight", v.DeviceNameRight);
    return writing("The session cannot be saved", [&] {
        Transaction t(*this);
        SQLite::Statement s(*db_,
                            "INSERT INTO sessions (CustomerID, SessionName, Date, DeviceNameLeft, DeviceNameRight, "
                            "DeviceDataLeft, DeviceDataRight) VALUES (:customer, :name, :date, :nameLeft, :nameRight, "
                            ":dataLeft, :dataRight)");
        s.bind(":customer", customerId);
        s.bind(":name", v.SessionName);
        bindDateTime(s, ":date", now());
        s.bind(":nameLeft", v.DeviceNameLeft);
        s.bind(":nameRight", v.DeviceNameRight);
        s.bind(":dataLeft", v.DeviceDataLeft);
        s.bind(":dataRight", v.DeviceDataRight);
        s.exec();
        // The new id comes from the connection's last insert rowid, read before the commit.
        const int32_t id = id32(db_->getLastInsertRowid());
        t.commit();
        return id;
    });
}

// Reads the row and compares inside one transaction, so the values compared are the ones the
// UPDATE replaces.
bool TData::UpdateSessionDevices(int32_t sessionId, const SessionValues& v) {
    checkLength("DeviceNameLeft", v.DeviceNameLeft);
    checkLength("DeviceNameRight", v.DeviceNameRight);
    return writing("The session cannot be saved", [&] {
        Transaction t(*this);
        SQLite::Statement read(*db_,
                               "SELECT DeviceDataLeft, DeviceDataRight, DeviceNameLeft, DeviceNameRight FROM sessions "
                               "WHERE SessionID = :id");
        read.bind(":id", sessionId);
        if (!read.executeStep()) throw CustomerDbError("The session " + std::to_string(sessionId) + " does not exist");
        std::string dataLeft = text(read.getColumn(0));
        std::string dataRight = text(read.getColumn(1));
        std::string nameLeft = text(read.getColumn(2));
        std::string nameRight = text(read.getColumn(3));
        // Resets the SELECT so it is not left active while the UPDATE runs on the same connection.
        read.reset();
        bool changed = false;
        // Names change only when given, data always: a stored left name "A" with an empty new name
        // stays "A", while stored left data "x" with empty new data becomes empty and counts as a
        // change.
        auto take = [&changed](std::string& field, const std::string& value, bool onlyWhenGiven) {
            if ((onlyWhenGiven && value.empty()) || field == value) return;
            field = value;
            changed = true;
        };
        take(dataLeft, v.DeviceDataLeft, false);
        take(dataRight, v.DeviceDataRight, false);
        take(nameLeft, v.DeviceNameLeft, true);
        take(nameRight, v.DeviceNameRight, true);
        if (!changed) {
            // Nothing differs: the empty transaction is closed and Date keeps its value.
            t.commit();
            return false;
        }
        SQLite::Statement s(*db_,
                            "UPDATE sessions SET DeviceDataLeft = :dataLeft, DeviceDataRight = :dataRight, "
                            "DeviceNameLeft = :nameLeft, DeviceNameRight = :nameRight, Date = :date WHERE SessionID = :id");
        s.bind(":dataLeft", dataLeft);
        s.bind(":dataRight", dataRight);
        s.bind(":nameLeft", nameLeft);
        s.bind(":nameRight", nameRight);
        bindDateTime(s, ":date", now());
        s.bind(":id", sessionId);
        s.exec();
        t.commit();
        return true;
    });
}

// ---- search

std::vector<CustomerListRow> TData::SearchCustomers(std::string_view typed, int offset, int limit) {
    return reading("The customers cannot be listed", [&] {
        // The typed text gets the same folding as the stored keys, so "mü" and "MÜ" search alike.
        const std::string key = lastNameKey(typed);
        // The prefix becomes a range on LastNameKey, [key, key + 0xFF), which an index on the key
        // can serve; an empty key lists every customer.
        SQLite::Statement s(*db_,
                            key.empty()
                                ? "SELECT CustomerID, LastName, FirstName, Changed FROM customers "
                                  "ORDER BY LastNameKey, LastName, FirstName, CustomerID LIMIT :limit OFFSET :offset"
                                : "SELECT CustomerID, LastName, FirstName, Changed FROM customers "
                                  "WHERE LastNameKey >= :from AND LastNameKey < :to "
                                  "ORDER BY LastNameKey, LastName, FirstName, CustomerID LIMIT :limit OFFSET :offset");
        if (!key.empty()) {
            s.bind(":from", key);
            s.bind(":to", keyEnd(key));
        }
        // SQLite reads a negative LIMIT as no limit, so a negative `limit` returns every row from
        // `offset`.
        s.bind(":limit", limit);
        s.bind(":offset", offset);
        std::vector<CustomerListRow> rows;
        while (s.executeStep()) {
            CustomerListRow r;
            r.CustomerID = s.getColumn(0).getInt();
            r.LastName = text(s.getColumn(1));
            r.FirstName = text(s.getColumn(2));
            // The result is not checked: a Changed text that is no date-time leaves ChangedDate
            // and ChangedTime null.
            splitDateTimeText(text(s.getColumn(3)), r.ChangedDate, r.ChangedTime);
            rows.push_back(std::move(r));
        }
        return rows;
    });
}

}  // namespace vel::customerdb
