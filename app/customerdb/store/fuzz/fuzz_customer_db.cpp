// A customer database is a file anyone with access to the folder may have replaced: any bytes,
// taken as a database file, must give a clear refusal or values, through every read operation.
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "vel/customerdb/data.h"

using namespace vel::customerdb;

namespace {

std::unique_ptr<SQLite::Database> fromBytes(const uint8_t* data, size_t size) {
    auto db = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (!copy) std::abort();
    if (size) std::memcpy(copy, data, size);
    // An in-memory copy has no write-ahead log: a file in WAL mode is read as a plain one.
    if (size > 19 && copy[18] == 2 && copy[19] == 2) copy[18] = copy[19] = 1;
    const int rc = sqlite3_deserialize(db->getHandle(), "main", copy, static_cast<sqlite3_int64>(size),
                                       static_cast<sqlite3_int64>(size),
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) return nullptr;
    return db;
}

void readEverything(TData& data) {
    std::set<int32_t> customers{0, 1, 2, -1};
    for (const char* typed : {"", "a", "M\xC3\xBC", "%"}) {
        try {
            for (const CustomerListRow& row : data.SearchCustomers(typed, 0, 20)) customers.insert(row.CustomerID);
        } catch (const CustomerDbError&) {
        }
    }
    for (int32_t id : customers) {
        data.CustomerExists(id);
        TCustomerInfo info;
        data.LoadCustomer(id, info);
        try {
            data.ReadCustomer(id);
        } catch (const CustomerDbError&) {
        }
        std::string right, left;
        data.LoadAudiogram(id, right, left);
        std::set<int32_t> sessions{id};
        try {
            for (const SessionRow& s : data.Sessions(id)) sessions.insert(s.SessionID);
        } catch (const CustomerDbError&) {
        }
        for (int32_t s : sessions) {
            data.LoadSession(s);
            try {
                data.ReadSessionDevices(s);
            } catch (const CustomerDbError&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<SQLite::Database> db = fromBytes(data, size);
    if (!db) return 0;
    try {
        TData store(std::move(db));
        readEverything(store);
    } catch (const CustomerDbError&) {
        // refused: not ours, newer, or unreadable
    }
    return 0;
}
