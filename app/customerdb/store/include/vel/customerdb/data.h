// TData: the customer store. Customers with their audiograms and fitting sessions in SQLite;
// every statement takes its data as bound parameters, every change of more than one row runs
// in one transaction. A TData opens the database for the time a dialog or an operation needs it.
//
// Read operations of the lists the dialogs show and of the single records raise CustomerDbError;
// the lookups LoadAudiogram, LoadCustomer, LoadSession and CustomerExists answer "nothing" when
// reading fails. Every write raises CustomerDbError and changes nothing when it fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDateTime>

#include "vel/customerdb/database.h"
#include "vel/customerdb/schema.h"

namespace vel::customerdb {

class TData {
public:
    // Opens the database file (see openDatabaseFile).
    explicit TData(const std::filesystem::path& file = databaseFile(), const SchemaPlan& plan = currentSchemaPlan());
    // Takes an open connection (e.g. an in-memory copy) and checks its schema; no upgrades.
    explicit TData(std::unique_ptr<SQLite::Database> db);
    ~TData();
    TData(const TData&) = delete;
    TData& operator=(const TData&) = delete;

    // ---- customers
    // A customer named "New Customer", born 1960-01-01, created and changed now, with an audio
    // row of two empty audiogram texts, all in one transaction. Returns its id.
    int32_t AddNewCustomer();
    // Deletes the customer's sessions and the customer in one transaction; the audio row stays.
    // False when it failed (lastError() says why); nothing is deleted then.
    bool DeleteCustomer(int32_t customerId);
    bool CustomerExists(int32_t customerId);
    // The info record; false (info untouched) when there is no such customer or reading failed.
    bool LoadCustomer(int32_t customerId, TCustomerInfo& info);
    // The whole row; nullopt when there is none.
    std::optional<CustomerRecord> ReadCustomer(int32_t customerId);
    // Writes every field of the record's row (CustomerID). Texts longer than their field are
    // refused, naming the field; LastName must not be empty.
    void PostCustomer(const CustomerRecord& record);

    // ---- audiograms (one row per customer)
    // The two audiogram texts; both empty when there is no row or reading failed.
    void LoadAudiogram(int32_t customerId, std::string& right, std::string& left);
    // Updates the customer's audio row, or inserts one when there is none.
    void SaveAudiogram(int32_t customerId, const std::string& right, const std::string& left);

    // ---- sessions
    // The customer's sessions, newest first (by Date, then by SessionID).
    std::vector<SessionRow> Sessions(int32_t customerId);
    // The info record; SessionID -1 when there is no such session or reading failed.
    TSessionInfo LoadSession(int32_t sessionId);
    // The device data of a session (both empty when there is none).
    SessionDevices ReadSessionDevices(int32_t sessionId);
    // Appends a session of the customer dated now; returns its SessionID.
    int32_t AppendSession(int32_t customerId, const SessionValues& values);
    // Writes DeviceDataLeft/Right where they differ from the row, and DeviceNameLeft/Right where
    // the given name is not empty and differs; when anything changed, Date becomes now. Returns
    // whether the row changed. A missing session raises.
    bool UpdateSessionDevices(int32_t sessionId, const SessionValues& values);

    // ---- search
    // Customers whose last name begins with `typed`, ignoring case (everyone for ""): ordered by
    // the case-folded last name, then last name, first name and id; `limit` rows from `offset`.
    std::vector<CustomerListRow> SearchCustomers(std::string_view typed, int offset, int limit);

    // ---- transactions
    // A transaction over this database; nested ones join the outermost, which alone commits.
    // Destroyed without commit, the whole transaction rolls back.
    class Transaction {
    public:
        explicit Transaction(TData& data);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        TData& data_;
        bool done_ = false;
    };

    // The text of the last failure that DeleteCustomer reported as false.
    const std::string& lastError() const { return lastError_; }
    // "Now" for the dates the store writes (tests replace it).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    // The connection, for tests and measurements.
    SQLite::Database& database() { return *db_; }

private:
    friend class Transaction;
    QDateTime now() const;
    void begin();
    void commitOutermost();
    void rollbackOutermost() noexcept;

    std::unique_ptr<SQLite::Database> db_;
    std::function<QDateTime()> now_;
    std::string lastError_;
    int depth_ = 0;
    bool failed_ = false;
};

}  // namespace vel::customerdb
