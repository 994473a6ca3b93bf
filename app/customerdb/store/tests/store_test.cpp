// The customer store on real SQLite files in a temporary common data folder.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QTimeZone>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vel/customerdb/data.h"
#include "vel/customerdb/testing/temp_data_folder.h"

namespace vel::customerdb {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFileBytes;

// Each test gets its own temporary common data folder; TData instances come from open(), which
// wires in the fixed clock, or are built directly where the clock does not matter.
class Store : public ::testing::Test {
protected:
    testing::TempDataFolder folder;

    std::unique_ptr<TData> open() {
        auto data = std::make_unique<TData>();
        // The lambda reads the clock member on each call, so a test can move the time after
        // opening.
        data->setClock([this] { return clock; });
        return data;
    }
    // A second connection, for looking at what the store wrote.
    static SQLite::Database raw(const fs::path& file) { return SQLite::Database(file, SQLite::OPEN_READWRITE); }
    static std::string one(SQLite::Database& db, const std::string& sql) {
        SQLite::Statement s(db, sql);
        return s.executeStep() && !s.getColumn(0).isNull() ? s.getColumn(0).getString() : "<none>";
    }
    static int count(SQLite::Database& db, const std::string& sql) { return db.execAndGet(sql).getInt(); }

    QDateTime clock{QDate(2024, 3, 5), QTime(14, 7, 9, 250)};
};

// Lists schema objects of one type, leaving out SQLite's own sqlite_ objects such as automatic
// indexes.
std::set<std::string> names(SQLite::Database& db, const std::string& type) {
    std::set<std::string> out;
    SQLite::Statement s(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'");
    s.bind(1, type);
    while (s.executeStep()) out.insert(s.getColumn(0).getString());
    return out;
}

// Column names in table order, so tests can compare the exact layout.
std::vector<std::string> columns(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> out;
    SQLite::Statement s(db, "SELECT name FROM pragma_table_info(?)");
    s.bind(1, table);
    while (s.executeStep()) out.push_back(s.getColumn(0).getString());
    return out;
}

TEST_F(Store, FirstStartCreatesEveryLevelTheTablesIndexesAndVersion101) {
    // With a umask of 077, any group bits seen below must have been set by the store itself; the
    // old umask is put back after the first connection closes.
    const mode_t old = ::umask(077);  // the modes must not depend on the umask
    const fs::path file = folder.common() / "VelFit2" / "DB" / "DBDSP.sqlite";
    // The common folder does not exist yet, so opening must create every level down to the
    // database file.
    ASSERT_FALSE(fs::exists(folder.common()));
    {
        auto data = open();
        EXPECT_EQ(folder.databaseFile(), file);
        ASSERT_TRUE(fs::is_regular_file(file));
        for (const fs::path& level : {folder.common(), folder.common() / "VelFit2", folder.common() / "VelFit2" / "DB"})
            EXPECT_EQ(fileMode(level), 0770) << level;
        EXPECT_EQ(fileMode(file), 0660);
        // The -wal and -shm files appear only with the first write in WAL mode, so a customer is
        // added before their modes are checked.
        data->AddNewCustomer();
        EXPECT_EQ(fileMode(file.string() + "-wal"), 0660);
        EXPECT_EQ(fileMode(file.string() + "-shm"), 0660);
        EXPECT_EQ(data->database().execAndGet("PRAGMA foreign_keys").getInt(), 1);
        EXPECT_EQ(data->database().execAndGet("PRAGMA synchronous").getInt(), 2) << "FULL";
    }
    ::umask(old);
    // A separate connection opened after the store closed shows that the version and WAL mode are
    // kept in the file, not only set on the store's own connection.
    SQLite::Database db = raw(file);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 101);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(names(db, "table"), (std::set<std::string>{"audio", "customers", "sessions"}));
    const std::set<std::string> indexes = names(db, "index");
    // Only these indexes are required; further indexes are allowed.
    for (const char* index : {"iCustomer", "ILastName", "IDateOrder", "iClient"}) EXPECT_TRUE(indexes.count(index)) << index;
    EXPECT_EQ(columns(db, "audio"), (std::vector<std::string>{"ID", "CustomerID", "Changed", "DataLeft", "DataRight", "Coment"}));
    const std::vector<std::string> customerFields = columns(db, "customers");
    // For customers these fields must be present but further columns are allowed, whereas the
    // audio and sessions tables must match exactly and in order.
    for (const char* field : {"CustomerID", "LastName", "FirstName", "Sex", "Adress1", "Adress2", "ZIP", "City", "State",
                              "Country", "Phone_Home", "Phone_Work", "Notes", "BirthDate", "Health_insurance",
                              "First_Created", "Changed"})
        EXPECT_NE(std::find(customerFields.begin(), customerFields.end(), field), customerFields.end()) << field;
    EXPECT_EQ(columns(db, "sessions"), (std::vector<std::string>{"CustomerID", "SessionID", "SessionName", "Date",
                                                                 "DeviceNameLeft", "DeviceNameRight", "DeviceDataLeft",
                                                                 "DeviceDataRight"}));
}

// Each case removes the whole common folder and builds one file that TData must refuse with a
// CustomerDbError naming the file and the cause. The file's bytes must stay unchanged, and no -wal
// file may appear.
TEST_F(Store, NewerAndForeignFilesAreRefusedAndLeftUntouched) {
    const fs::path file = folder.databaseFile();
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] = {
        {"newer version",
         [&] {
             { TData data; }
             // A valid database is made by a TData that closes at once; then its version is raised
             // past the 101 this store writes.
             SQLite::Database db = raw(file);
             db.exec("PRAGMA user_version = 102");
         },
         "newer program (schema version 102)"},
        {"foreign tables at version 0",
         [&] {
             fs::create_directories(file.parent_path());
             // Version 0 with a customers table of another shape: the store must not treat it as a
             // fresh file to set up.
             SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             db.exec("CREATE TABLE customers (Name TEXT); INSERT INTO customers VALUES ('someone')");
         },
         "is not a customer database of this program"},
        {"not a database",
         [&] {
             fs::create_directories(file.parent_path());
             // 4096 bytes of 'x' carry no SQLite header.
             std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
         },
         "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.common());
        c.make();
        // The setup's own connection must have closed cleanly; otherwise the later no -wal check
        // would prove nothing.
        ASSERT_FALSE(fs::exists(file.string() + "-wal"));
        const std::string before = readFileBytes(file);
        try {
            TData data;
            ADD_FAILURE() << "opened";
        } catch (const CustomerDbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << "names the file: " << e.what();
        }
        EXPECT_EQ(readFileBytes(file), before);
        EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    }
}

TEST_F(Store, AnUpgradeStepRunsAfterABackupInsideATransaction) {
    const fs::path file = folder.databaseFile();
    int32_t id = 0;
    {
        auto data = open();
        id = data->AddNewCustomer();
    }
    const fs::path backup = file.parent_path() / "DBDSP.v101.bak";

    // The step adds a column and then throws; the constructor must report a CustomerDbError and
    // roll back both the column and the version.
    SchemaPlan failing{102, {{101, 102, [](SQLite::Database& db) {
                                  db.exec("ALTER TABLE customers ADD COLUMN Email TEXT");
                                  throw std::runtime_error("step failed halfway");
                              }}}};
    EXPECT_THROW(TData(file, failing), CustomerDbError);
    {
        SQLite::Database db = raw(file);
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 101) << "rolled back";
        const auto fields = columns(db, "customers");
        EXPECT_EQ(std::find(fields.begin(), fields.end(), "Email"), fields.end());
    }

    std::vector<std::string> seen;
    // The step records the version it sees, whether a transaction is open (autocommit off means
    // inside one) and whether the backup exists yet.
    SchemaPlan plan{102, {{101, 102, [&](SQLite::Database& db) {
                               seen.push_back(std::to_string(db.execAndGet("PRAGMA user_version").getInt()));
                               seen.push_back(sqlite3_get_autocommit(db.getHandle()) ? "outside" : "inside");
                               seen.push_back(fs::exists(backup) ? "backed up" : "no backup");
                               db.exec("ALTER TABLE customers ADD COLUMN Email TEXT");
                           }}}};
    {
        TData data(file, plan);
        EXPECT_EQ(data.database().execAndGet("PRAGMA user_version").getInt(), 102);
        EXPECT_TRUE(data.CustomerExists(id));
    }
    // The version therefore moves to 102 only after the step, and the step runs inside a
    // transaction with the backup already on disk.
    EXPECT_EQ(seen, (std::vector<std::string>{"101", "inside", "backed up"}));
    EXPECT_EQ(fileMode(backup), 0660);
    // The backup keeps the state before the upgrade: version 101, the customer, and no Email
    // column.
    SQLite::Database copy = raw(backup);
    EXPECT_EQ(copy.execAndGet("PRAGMA user_version").getInt(), 101);
    EXPECT_EQ(count(copy, "SELECT count(*) FROM customers WHERE CustomerID = " + std::to_string(id)), 1);
    const auto fields = columns(copy, "customers");
    EXPECT_EQ(std::find(fields.begin(), fields.end(), "Email"), fields.end());

    // A chain of steps with a gap is refused before any step runs.
    bool ran = false;
    // The plan aims at 104 but offers only 102 to 103, leaving no step from 103. The chain is
    // checked before anything runs, so the file stays at 102.
    SchemaPlan gap{104, {{102, 103, [&](SQLite::Database&) { ran = true; }}}};
    EXPECT_THROW(TData(file, gap), CustomerDbError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(raw(file).execAndGet("PRAGMA user_version").getInt(), 102);
}

}  // namespace
}  // namespace vel::customerdb
